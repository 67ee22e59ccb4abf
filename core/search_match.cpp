#include "search_match.h"

namespace vorn {
namespace {

    inline char16_t foldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + 32 : c; }

} // namespace

bool searchMatches(QStringView text, QStringView needle)
{
    const qsizetype n = needle.size();
    if (n == 0 || n > text.size())
        return false;
    const char16_t* t = text.utf16();
    const char16_t* s = needle.utf16();
    const char16_t first = foldAscii(s[0]);
    const qsizetype last = text.size() - n;
    for (qsizetype i = 0; i <= last; ++i) {
        if (foldAscii(t[i]) != first)
            continue;
        qsizetype k = 1;
        while (k < n && foldAscii(t[i + k]) == foldAscii(s[k]))
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

std::vector<int> searchHits(const QStringList& rows, QStringView needle)
{
    std::vector<int> hits;
    if (needle.isEmpty()) {
        hits.resize(static_cast<std::size_t>(rows.size()));
        for (int i = 0; i < static_cast<int>(hits.size()); ++i)
            hits[static_cast<std::size_t>(i)] = i;
        return hits;
    }
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (searchMatches(rows[i], needle))
            hits.push_back(static_cast<int>(i));
    return hits;
}

} // namespace vorn
