// libFuzzer target: ParametricEQ.txt files and the settings' band and filter texts on arbitrary
// bytes. A curve read is within the equalizer's limits, and writing it out reads back the same
// filters; the settings forms round-trip whatever they accept.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vornaudio/equalizer.h"
#include "vornaudio/equalizer_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace va = vornaudio;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const va::ParametricEqRead r = va::readParametricEq(text);
    if (r.curve.has_value() == (r.error != va::ParametricEqError::None))
        std::abort();
    if (r.curve) {
        const va::EqualizerCurve& c = *r.curve;
        if (c.filters.size() > static_cast<std::size_t>(va::kMaxParametricFilters))
            std::abort();
        if (!(c.preamp >= va::kPreampMinDb && c.preamp <= va::kPreampMaxDb))
            std::abort();
        if (!(c.clamped() == c))
            std::abort();
        const va::ParametricEqRead again = va::readParametricEq(va::writeParametricEq(c));
        if (!again.curve || again.curve->filters.size() != c.filters.size())
            std::abort();
        for (std::size_t i = 0; i < c.filters.size(); ++i) {
            const va::EqFilter& a = c.filters[i];
            const va::EqFilter& b = again.curve->filters[i];
            // Written with two decimals.
            if (a.type != b.type || std::fabs(a.frequency - b.frequency) > 0.006
                || std::fabs(a.gain - b.gain) > 0.006 || std::fabs(a.q - b.q) > 0.006)
                std::abort();
        }
    }

    if (const auto bands = va::parseBands(text)) {
        const auto again = va::parseBands(va::formatBands(*bands));
        if (!again)
            std::abort();
    }
    if (const auto filters = va::parseFilters(text)) {
        const auto again = va::parseFilters(va::formatFilters(*filters));
        if (!again || again->size() != filters->size())
            std::abort();
    }
    return 0;
}
