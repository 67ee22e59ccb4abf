#include "search_match.h"

#include <array>

namespace vorn {
namespace {

    inline char16_t foldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

    // A search text prepared once for many rows: folded, with a Horspool shift table, so a row
    // is passed over in steps of up to the text's length instead of one character at a time.
    // The table is indexed by the low byte of a folded character; characters sharing a low
    // byte share the smaller shift, which keeps every shift safe.
    class Needle {
    public:
        explicit Needle(QStringView needle)
            : folded_(needle.size(), Qt::Uninitialized)
        {
            const qsizetype m = needle.size();
            char16_t* f = reinterpret_cast<char16_t*>(folded_.data());
            for (qsizetype j = 0; j < m; ++j)
                f[j] = foldAscii(needle.utf16()[j]);
            shift_.fill(m);
            for (qsizetype j = 0; j + 1 < m; ++j)
                shift_[f[j] & 0xFF] = m - 1 - j;
        }

        bool foundIn(QStringView text) const
        {
            const qsizetype m = folded_.size();
            const qsizetype n = text.size();
            if (m == 0 || m > n)
                return false;
            const char16_t* t = text.utf16();
            const char16_t* f = reinterpret_cast<const char16_t*>(folded_.constData());
            if (m == 1) {
                // Qt's vectorised character search, in both letter cases for A-Z.
                const char16_t lower = f[0];
                const char16_t upper = (lower >= u'a' && lower <= u'z') ? char16_t(lower - 32) : lower;
                return text.contains(QChar(lower)) || (upper != lower && text.contains(QChar(upper)));
            }
            if (m == 2) {
                // Shifts of two save nothing over a plain scan, whose steps do not wait on a
                // table look-up.
                for (qsizetype i = 0; i + 1 < n; ++i)
                    if (foldAscii(t[i]) == f[0] && foldAscii(t[i + 1]) == f[1])
                        return true;
                return false;
            }
            const char16_t lastOfNeedle = f[m - 1];
            for (qsizetype i = 0; i <= n - m;) {
                const char16_t c = foldAscii(t[i + m - 1]);
                if (c == lastOfNeedle) {
                    qsizetype k = 0;
                    while (k < m - 1 && foldAscii(t[i + k]) == f[k])
                        ++k;
                    if (k == m - 1)
                        return true;
                }
                i += shift_[c & 0xFF];
            }
            return false;
        }

    private:
        QString folded_;
        std::array<qsizetype, 256> shift_ {};
    };

} // namespace

bool searchMatches(QStringView text, QStringView needle) { return Needle(needle).foundIn(text); }

namespace {
    template <typename Rows> std::vector<int> hitsOf(const Rows& rows, qsizetype count, QStringView needle)
    {
        std::vector<int> hits;
        if (needle.isEmpty()) {
            hits.resize(static_cast<std::size_t>(count));
            for (int i = 0; i < static_cast<int>(hits.size()); ++i)
                hits[static_cast<std::size_t>(i)] = i;
            return hits;
        }
        const Needle prepared(needle);
        for (qsizetype i = 0; i < count; ++i)
            if (prepared.foundIn(rows(i)))
                hits.push_back(static_cast<int>(i));
        return hits;
    }
} // namespace

std::vector<int> searchHits(const QStringList& rows, QStringView needle)
{
    return hitsOf([&rows](qsizetype i) { return QStringView(rows[i]); }, rows.size(), needle);
}

std::vector<int> searchHits(const PackedRows& rows, QStringView needle)
{
    return hitsOf([&rows](qsizetype i) { return rows.row(i); }, rows.count(), needle);
}

void PackedRows::clear()
{
    text_.clear();
    starts_.assign(1, 0);
}

void PackedRows::reserve(qsizetype rows, qsizetype characters)
{
    starts_.reserve(static_cast<std::size_t>(rows) + 1);
    text_.reserve(characters);
}

void PackedRows::append(QStringView row)
{
    text_.append(row);
    starts_.push_back(text_.size());
}

} // namespace vorn
