/*
 * Converts equalizer curves to and from text in two forms: a line-based parametric format with
 * Preamp and Filter lines, and compact one-line lists of bands or filters. Reading cuts the text
 * into views with trim and words, then passes each field to number or typeOf, which return nothing
 * on a mismatch so that the caller rejects the whole input. Writing sends nearly every value
 * through formatEqNumber, so numbers come out short and can be parsed again. The parametric reader
 * checks ranges and reports the failing line, while the compact parsers check only the syntax.
 */
#include "vornaudio/equalizer_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace vornaudio {
namespace {

    std::string_view trim(std::string_view s)
    {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
            s.remove_prefix(1);
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
            s.remove_suffix(1);
        return s;
    }

    bool sameWord(std::string_view a, std::string_view b)
    {
        // The lengths are compared first because this form of std::equal reads as many characters
        // from b as a has.
        return a.size() == b.size()
            && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x))
                       == std::tolower(static_cast<unsigned char>(y));
               });
    }

    // Splits at runs of whitespace, so no word is ever empty. The words are views into s and are
    // valid only as long as its text is.
    std::vector<std::string_view> words(std::string_view s)
    {
        std::vector<std::string_view> out;
        std::size_t i = 0;
        while (i < s.size()) {
            while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
                ++i;
            const std::size_t start = i;
            while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])))
                ++i;
            if (i > start)
                out.push_back(s.substr(start, i - start));
        }
        return out;
    }

    // A whole finite decimal number, with an optional sign.
    std::optional<double> number(std::string_view s)
    {
        // std::from_chars accepts a leading minus but not a plus, so the plus is removed by hand.
        // A second one, as in "++5", is refused below.
        if (!s.empty() && s.front() == '+')
            s.remove_prefix(1);
        if (s.empty() || s.front() == '+')
            return std::nullopt;
        double v = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // The end check refuses trailing characters, as in "3.5x". The finite check is needed
        // because from_chars also accepts "inf" and "nan".
        if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
            return std::nullopt;
        return v;
    }

    // A number followed by its unit, either as the next word or glued to it ("-6.2dB").
    // Advances i past what it used.
    std::optional<double> numberWithUnit(
        const std::vector<std::string_view>& w, std::size_t& i, std::string_view unit)
    {
        if (i >= w.size())
            return std::nullopt;
        std::string_view n = w[i];
        // The word must be longer than the unit, so a bare "dB" is not taken for a number with its
        // unit. "-6.2dB" loses two characters and leaves "-6.2".
        if (n.size() > unit.size() && sameWord(n.substr(n.size() - unit.size()), unit)) {
            n.remove_suffix(unit.size());
            ++i;
            return number(n);
        }
        ++i;
        const auto v = number(n);
        // The unit may be missing: in "Fc 100 Gain 3" the word after 100 is not "Hz", so i stays
        // on "Gain" for the caller to read as the next key.
        if (v && i < w.size() && sameWord(w[i], unit))
            ++i;
        return v;
    }

    const char* typeCode(FilterType t)
    {
        switch (t) {
        case FilterType::LowShelf:
            return "LSC";
        case FilterType::HighShelf:
            return "HSC";
        case FilterType::Peaking:
        default:
            return "PK";
        }
    }

    // Accepts every code typeCode writes, plus a second spelling for each type, in either case.
    std::optional<FilterType> typeOf(std::string_view code)
    {
        if (sameWord(code, "PK") || sameWord(code, "PEQ"))
            return FilterType::Peaking;
        if (sameWord(code, "LSC") || sameWord(code, "LS"))
            return FilterType::LowShelf;
        if (sameWord(code, "HSC") || sameWord(code, "HS"))
            return FilterType::HighShelf;
        return std::nullopt;
    }

    // A NaN in any field fails these comparisons and so counts as out of range.
    bool inRange(const EqFilter& f)
    {
        return f.frequency >= kFilterMinFrequency && f.frequency <= kFilterMaxFrequency
            && std::fabs(f.gain) <= kFilterGainLimitDb && f.q >= kFilterMinQ
            && f.q <= kFilterMaxQ;
    }

    ParametricEqRead failure(ParametricEqError error, int line)
    {
        ParametricEqRead r;
        r.error = error;
        r.line = line;
        return r;
    }

} // namespace

// Reads line by line and stops at the first error, returning its kind and line number without the
// partly read curve.
ParametricEqRead readParametricEq(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    EqualizerCurve curve;
    curve.enabled = true;
    curve.mode = EqMode::Parametric;
    bool any = false;
    int lineNo = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        // On the last line nl may be npos, and substr then takes all that remains. Trimming also
        // removes the carriage return of Windows line ends.
        std::string_view line = trim(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        ++lineNo;
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return failure(ParametricEqError::BadLine, lineNo);
        const auto head = words(line.substr(0, colon));
        const auto body = words(line.substr(colon + 1));
        if (head.size() == 1 && sameWord(head[0], "Preamp")) {
            std::size_t i = 0;
            const auto db = numberWithUnit(body, i, "dB");
            if (!db || i != body.size())
                return failure(ParametricEqError::BadLine, lineNo);
            // Several Preamp lines add up: -3 dB and then -2 dB give -5 dB. The running sum is
            // checked after each line, so the error names the line that left the range.
            curve.preamp += *db;
            if (curve.preamp < kPreampMinDb || curve.preamp > kPreampMaxDb)
                return failure(ParametricEqError::OutOfRange, lineNo);
            any = true;
            continue;
        }
        // The number after "Filter" is optional and only has to be a number. Filters are kept in
        // the order of their lines, whatever their numbers say.
        const bool filterHead = !head.empty() && head.size() <= 2 && sameWord(head[0], "Filter")
            && (head.size() == 1 || number(head[1]));
        if (!filterHead || body.empty())
            return failure(ParametricEqError::BadLine, lineNo);
        // Tested before the type, so a disabled filter may have an unsupported type or no
        // parameters. It does not count as content for the final check.
        if (sameWord(body[0], "OFF"))
            continue;
        if (!sameWord(body[0], "ON") || body.size() < 2)
            return failure(ParametricEqError::BadLine, lineNo);
        const auto type = typeOf(body[1]);
        if (!type)
            return failure(ParametricEqError::UnsupportedType, lineNo);
        EqFilter f;
        f.type = *type;
        // The keys may come in any order, but each exactly once. A repeated or unknown key matches
        // no branch, leaves v empty and makes the line bad.
        bool fc = false, gain = false, q = false;
        for (std::size_t i = 2; i < body.size();) {
            const std::string_view key = body[i++];
            std::optional<double> v;
            if (sameWord(key, "Fc") && !fc) {
                v = numberWithUnit(body, i, "Hz");
                f.frequency = v.value_or(0);
                fc = true;
            } else if (sameWord(key, "Gain") && !gain) {
                v = numberWithUnit(body, i, "dB");
                f.gain = v.value_or(0);
                gain = true;
            } else if (sameWord(key, "Q") && !q) {
                if (i < body.size())
                    v = number(body[i++]);
                f.q = v.value_or(0);
                q = true;
            }
            if (!v)
                return failure(ParametricEqError::BadLine, lineNo);
        }
        if (!fc || !gain || !q)
            return failure(ParametricEqError::BadLine, lineNo);
        if (!inRange(f))
            return failure(ParametricEqError::OutOfRange, lineNo);
        if (curve.filters.size() == static_cast<std::size_t>(kMaxParametricFilters))
            return failure(ParametricEqError::TooManyFilters, lineNo);
        curve.filters.push_back(f);
        any = true;
    }
    if (!any)
        return failure(ParametricEqError::NoFilters, 0);
    ParametricEqRead r;
    r.curve = std::move(curve);
    return r;
}

std::string formatEqNumber(double value)
{
    // Far beyond any gain, frequency or Q; keeps the text short and a number.
    constexpr double kLargest = 1e9;
    value = std::isfinite(value) ? std::clamp(value, -kLargest, kLargest) : 0.0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", std::round(value * 100.0) / 100.0);
    std::string s = buf;
    // Two decimals are always printed, so the stripping ends at the point and leaves the zeros of
    // whole numbers alone: "100.00" becomes "100." and then "100".
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    // A small negative value such as -0.001 rounds to negative zero and prints as "-0.00", which
    // is "-0" by now.
    if (s == "-0")
        s = "0";
    return s;
}

// A graphic curve is written as its equivalent peaking filters, so reading the text back gives a
// parametric curve. The enabled flag is not written.
std::string writeParametricEq(const EqualizerCurve& curve)
{
    std::string out = "Preamp: " + formatEqNumber(curve.preamp) + " dB\n";
    int n = 0;
    for (const EqFilter& f : curve.activeFilters()) {
        char q[32];
        std::snprintf(q, sizeof q, "%.2f", f.q);
        out += "Filter " + std::to_string(++n) + ": ON " + typeCode(f.type) + " Fc "
            + formatEqNumber(f.frequency) + " Hz Gain " + formatEqNumber(f.gain) + " dB Q "
            + q + "\n";
    }
    return out;
}

std::string formatBands(const std::array<double, kGraphicBandCount>& bands)
{
    std::string out;
    for (std::size_t i = 0; i < bands.size(); ++i)
        out += (i ? "," : "") + formatEqNumber(bands[i]);
    return out;
}

std::optional<std::array<double, kGraphicBandCount>> parseBands(std::string_view text)
{
    std::array<double, kGraphicBandCount> bands {};
    std::size_t n = 0;
    while (true) {
        const std::size_t comma = text.find(',');
        const auto v = number(trim(text.substr(0, comma)));
        // The count is tested before storing, so a value too many cannot be written past the
        // array. Empty text and a trailing comma fail too, since an empty field is not a number.
        if (!v || n == bands.size())
            return std::nullopt;
        bands[n++] = *v;
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    if (n != bands.size())
        return std::nullopt;
    return bands;
}

std::string formatFilters(const std::vector<EqFilter>& filters)
{
    std::string out;
    for (const EqFilter& f : filters) {
        if (!out.empty())
            out += ";";
        out += std::string(typeCode(f.type)) + " " + formatEqNumber(f.frequency) + " "
            + formatEqNumber(f.gain) + " " + formatEqNumber(f.q);
    }
    return out;
}

// Each entry is type, frequency, gain and Q, as formatFilters writes them. Ranges and the number
// of filters are not checked here; EqualizerCurve::clamped limits both.
std::optional<std::vector<EqFilter>> parseFilters(std::string_view text)
{
    std::vector<EqFilter> filters;
    // Blank text is a valid empty list, as formatFilters gives for no filters. An empty entry
    // elsewhere, such as after a trailing semicolon, has no words and is refused.
    if (trim(text).empty())
        return filters;
    while (true) {
        const std::size_t semi = text.find(';');
        const auto w = words(text.substr(0, semi));
        if (w.size() != 4)
            return std::nullopt;
        const auto type = typeOf(w[0]);
        const auto f = number(w[1]), g = number(w[2]), q = number(w[3]);
        if (!type || !f || !g || !q)
            return std::nullopt;
        filters.push_back({ *type, *f, *g, *q });
        if (semi == std::string_view::npos)
            break;
        text.remove_prefix(semi + 1);
    }
    return filters;
}

} // namespace vornaudio
