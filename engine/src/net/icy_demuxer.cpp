/*
 * Sets up the splitter's starting state and parses its interval; 0 means audio only.
 */
#include "icy_demuxer.h"

#include <cctype>

namespace vornaudio::detail {

IcyDemuxer::IcyDemuxer(long long metaInterval)
    : interval_(metaInterval > 0 ? metaInterval : 0)
    , remaining_(metaInterval > 0 ? static_cast<unsigned long long>(metaInterval) : 0)
{
}

long long IcyDemuxer::parseInterval(const std::string& value)
{
    std::size_t i = 0;
    while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i])))
        ++i;
    if (i == value.size() || !std::isdigit(static_cast<unsigned char>(value[i])))
        return 0; // empty, negative or not a number: no metadata
    long long n = 0;
    for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
        n = n * 10 + (value[i] - '0');
        // Checked after each digit, so n is at most 2^40 before the next multiplication and cannot
        // overflow.
        if (n > (1LL << 40))
            return 0; // absurd: treat the body as plain audio
    }
    while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i])))
        ++i;
    // Only spaces may follow the digits: "8192 " gives 8192, "8192x" gives 0.
    return i == value.size() ? n : 0;
}

} // namespace vornaudio::detail
