#include "search_match.h"

#include <array>
#include <numeric>

namespace vorn {
namespace {

    inline char16_t foldAscii(char16_t c)
    {
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    }

} // namespace

// A search text prepared once for many rows: folded, with a Horspool shift table, so a row
// is passed over in steps of up to the text's length instead of one character at a time.
// The table is indexed by the low byte of a folded character; characters sharing a low
// byte share the smaller shift, which keeps every shift safe.
class SearchNeedle {
public:
    explicit SearchNeedle(QStringView needle)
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

    // The text with A-Z lower-cased.
    const QString& folded() const { return folded_; }

private:
    QString folded_;
    std::array<qsizetype, 256> shift_ {};
};

bool searchMatches(QStringView text, QStringView needle)
{
    return SearchNeedle(needle).foundIn(text);
}

namespace {
    template <typename Rows>
    std::vector<int> hitsOf(const Rows& rows, qsizetype count, QStringView needle)
    {
        std::vector<int> hits;
        if (needle.isEmpty()) {
            hits.resize(static_cast<std::size_t>(count));
            for (int i = 0; i < static_cast<int>(hits.size()); ++i)
                hits[static_cast<std::size_t>(i)] = i;
            return hits;
        }
        const SearchNeedle prepared(needle);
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

namespace vorn {

SlicedSearch::SlicedSearch() = default;
SlicedSearch::~SlicedSearch() = default;

void SlicedSearch::begin(const PackedRows& rows, QStringView needle, bool rowsChanged)
{
    rows_ = &rows;
    needle_ = std::make_unique<SearchNeedle>(needle);
    hits_.clear();
    candidates_.clear();
    next_ = 0;
    if (rowsChanged)
        haveDone_ = false;
    const QString& folded = needle_->folded();
    if (folded.isEmpty()) {
        // Every row, at once: there is nothing to compare.
        hits_.resize(static_cast<std::size_t>(rows.count()));
        std::iota(hits_.begin(), hits_.end(), 0);
        allRows_ = false;
        doneNeedle_.clear();
        doneHits_.clear();
        haveDone_ = true;
        return;
    }
    // An empty finished text stands for every row: no narrowing then.
    allRows_ = !(haveDone_ && !doneNeedle_.isEmpty() && folded.contains(doneNeedle_));
    if (!allRows_)
        candidates_ = doneHits_;
}

qsizetype SlicedSearch::candidateCount() const
{
    if (!rows_)
        return 0;
    return allRows_ ? rows_->count() : static_cast<qsizetype>(candidates_.size());
}

bool SlicedSearch::advance(qsizetype maxRows)
{
    const qsizetype count = candidateCount();
    if (next_ >= count)
        return true;
    const qsizetype end = std::min(count, next_ + std::max<qsizetype>(maxRows, 1));
    const SearchNeedle& prepared = *needle_;
    if (allRows_) {
        for (qsizetype i = next_; i < end; ++i)
            if (prepared.foundIn(rows_->row(i)))
                hits_.push_back(static_cast<int>(i));
    } else {
        for (qsizetype k = next_; k < end; ++k) {
            const int i = candidates_[static_cast<std::size_t>(k)];
            if (prepared.foundIn(rows_->row(i)))
                hits_.push_back(i);
        }
    }
    next_ = end;
    if (next_ < count)
        return false;
    doneNeedle_ = prepared.folded();
    doneHits_ = hits_;
    haveDone_ = true;
    candidates_.clear();
    return true;
}

} // namespace vorn
