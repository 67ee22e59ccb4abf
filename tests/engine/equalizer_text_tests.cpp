// Equalizer curves as text: AutoEq's ParametricEQ.txt read and written, and the settings'
// short forms of the bands and the filter list.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vornaudio/equalizer.h"
#include "vornaudio/equalizer_text.h"

namespace va = vornaudio;

namespace {

// The head of a real AutoEq result (Sennheiser HD 600), with the line endings of Windows.
const char* const kAutoEqFile = "Preamp: -6.2 dB\r\n"
                                "Filter 1: ON LSC Fc 105 Hz Gain 5.5 dB Q 0.71\r\n"
                                "Filter 2: ON PK Fc 105 Hz Gain -3.1 dB Q 0.70\r\n"
                                "Filter 3: OFF PK Fc 2000 Hz Gain 9.9 dB Q 1.00\r\n"
                                "Filter 4: ON PK Fc 3300 Hz Gain 2.4 dB Q 2.53\r\n"
                                "Filter 5: ON HSC Fc 10000 Hz Gain -2.0 dB Q 0.71\r\n";

} // namespace

TEST(EqualizerText, AutoEqFileGivesItsPreampAndTheFiltersThatAreOn)
{
    const va::ParametricEqRead r = va::readParametricEq(kAutoEqFile);
    ASSERT_TRUE(r.curve) << static_cast<int>(r.error) << " line " << r.line;
    EXPECT_TRUE(r.curve->enabled);
    EXPECT_EQ(r.curve->mode, va::EqMode::Parametric);
    EXPECT_DOUBLE_EQ(r.curve->preamp, -6.2);
    const std::vector<va::EqFilter> expected {
        { va::FilterType::LowShelf, 105, 5.5, 0.71 },
        { va::FilterType::Peaking, 105, -3.1, 0.70 },
        { va::FilterType::Peaking, 3300, 2.4, 2.53 },
        { va::FilterType::HighShelf, 10000, -2.0, 0.71 },
    };
    EXPECT_EQ(r.curve->filters, expected);
}

TEST(EqualizerText, LenientFormsOfTheSameLinesAreRead)
{
    struct Case {
        const char* what;
        const char* text;
        double preamp;
        va::EqFilter filter;
    };
    const Case cases[] = {
        { "byte order mark, comment, blank line",
            "\xEF\xBB\xBF# from AutoEq\n\nFilter 1: ON PK Fc 1000 Hz Gain 3 dB Q 1\n", 0,
            { va::FilterType::Peaking, 1000, 3, 1 } },
        { "any case, units glued, plus sign, no number",
            "preamp: -3dB\nfilter: on hsc fc 8000hz gain +4.5db q 0.5\n", -3,
            { va::FilterType::HighShelf, 8000, 4.5, 0.5 } },
        { "Equalizer APO's LS with a Q, preamps added",
            "Preamp: -1 dB\nPreamp: -2 dB\nFilter 7: ON LS Fc 80 Hz Gain 6 dB Q 0.71\n", -3,
            { va::FilterType::LowShelf, 80, 6, 0.71 } },
        { "fields in another order", "Filter 2: ON PK Q 2 Gain -1 dB Fc 440 Hz\n", 0,
            { va::FilterType::Peaking, 440, -1, 2 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = va::readParametricEq(c.text);
        ASSERT_TRUE(r.curve) << static_cast<int>(r.error) << " line " << r.line;
        EXPECT_DOUBLE_EQ(r.curve->preamp, c.preamp);
        ASSERT_EQ(r.curve->filters.size(), 1u);
        EXPECT_EQ(r.curve->filters[0], c.filter);
    }
}

TEST(EqualizerText, MalformedFilesAreRefusedWithTheLineAtFault)
{
    std::string seventeen;
    for (int i = 1; i <= 17; ++i)
        seventeen += "Filter " + std::to_string(i) + ": ON PK Fc 1000 Hz Gain 1 dB Q 1\n";
    struct Case {
        const char* what;
        std::string text;
        va::ParametricEqError error;
        int line;
    };
    const Case cases[] = {
        { "empty", "", va::ParametricEqError::NoFilters, 0 },
        { "only filters that are off", "Filter 1: OFF PK Fc 1 Hz Gain 1 dB Q 1\n",
            va::ParametricEqError::NoFilters, 0 },
        { "some other text", "Preamp: -1 dB\nHello world\n", va::ParametricEqError::BadLine, 2 },
        { "a playlist", "#EXTM3U\nsong.mp3\n", va::ParametricEqError::BadLine, 2 },
        { "gain no number", "Filter 1: ON PK Fc 100 Hz Gain loud dB Q 1\n",
            va::ParametricEqError::BadLine, 1 },
        { "Q missing", "Filter 1: ON PK Fc 100 Hz Gain 1 dB\n", va::ParametricEqError::BadLine, 1 },
        { "a field twice", "Filter 1: ON PK Fc 100 Hz Fc 200 Hz Gain 1 dB Q 1\n",
            va::ParametricEqError::BadLine, 1 },
        { "preamp with words after", "Preamp: -1 dB extra\n", va::ParametricEqError::BadLine, 1 },
        { "filter type we do not have", "Preamp: 0 dB\nFilter 1: ON LP Fc 100 Hz\n",
            va::ParametricEqError::UnsupportedType, 2 },
        { "frequency past 24 kHz", "Filter 1: ON PK Fc 30000 Hz Gain 1 dB Q 1\n",
            va::ParametricEqError::OutOfRange, 1 },
        { "gain past 30 dB", "Filter 1: ON PK Fc 300 Hz Gain -31 dB Q 1\n",
            va::ParametricEqError::OutOfRange, 1 },
        { "Q of 0", "Filter 1: ON PK Fc 300 Hz Gain 1 dB Q 0\n", va::ParametricEqError::OutOfRange,
            1 },
        { "preamp above +12 dB", "Preamp: 13 dB\n", va::ParametricEqError::OutOfRange, 1 },
        { "seventeen filters", seventeen, va::ParametricEqError::TooManyFilters, 17 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = va::readParametricEq(c.text);
        EXPECT_FALSE(r.curve);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.line, c.line);
    }
}

TEST(EqualizerText, WrittenCurvesReadBackTheSame)
{
    const auto autoEq = va::readParametricEq(kAutoEqFile);
    ASSERT_TRUE(autoEq.curve);
    const std::string written = va::writeParametricEq(*autoEq.curve);
    EXPECT_EQ(written.substr(0, 62),
        "Preamp: -6.2 dB\nFilter 1: ON LSC Fc 105 Hz Gain 5.5 dB Q 0.71\n");
    const auto again = va::readParametricEq(written);
    ASSERT_TRUE(again.curve);
    EXPECT_EQ(*again.curve, *autoEq.curve);

    // A graphic curve goes out as ten peaking filters at the band centres.
    va::EqualizerCurve graphic;
    graphic.bands = { 1.5, 0, 0, 0, 0, -3.25, 0, 0, 0, 12 };
    graphic.preamp = -4;
    const auto asParametric = va::readParametricEq(va::writeParametricEq(graphic));
    ASSERT_TRUE(asParametric.curve);
    EXPECT_DOUBLE_EQ(asParametric.curve->preamp, -4);
    ASSERT_EQ(asParametric.curve->filters.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        const va::EqFilter& f = asParametric.curve->filters[i];
        EXPECT_EQ(f.type, va::FilterType::Peaking);
        EXPECT_DOUBLE_EQ(f.frequency, va::kGraphicBandCentres[i]);
        EXPECT_DOUBLE_EQ(f.gain, graphic.bands[i]);
        EXPECT_DOUBLE_EQ(f.q, va::kGraphicBandQ);
    }
}

TEST(EqualizerText, SettingsFormsRoundTripAndRefuseWhatTheyAreNot)
{
    const std::array<double, 10> bands { 0, 1.5, -3, 12, -12, 0.25, 0, 0, 0, -0.5 };
    EXPECT_EQ(va::formatBands(bands), "0,1.5,-3,12,-12,0.25,0,0,0,-0.5");
    EXPECT_EQ(va::parseBands(va::formatBands(bands)), bands);
    EXPECT_EQ(va::parseBands(" 1 , 2,3,4,5,6,7,8,9,10"),
        (std::array<double, 10> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    for (const char* bad : { "", "1,2,3", "1,2,3,4,5,6,7,8,9,10,11", "1,2,3,4,5,6,7,8,9,x",
             "1,2,3,4,5,6,7,8,9,", "1,2,3,4,5,6,7,8,9,nan" })
        EXPECT_FALSE(va::parseBands(bad)) << bad;

    const std::vector<va::EqFilter> filters { { va::FilterType::Peaking, 105, -3.1, 0.7 },
        { va::FilterType::LowShelf, 105, 5.5, 0.71 },
        { va::FilterType::HighShelf, 10000, -2, 0.71 } };
    EXPECT_EQ(va::formatFilters(filters), "PK 105 -3.1 0.7;LSC 105 5.5 0.71;HSC 10000 -2 0.71");
    EXPECT_EQ(va::parseFilters(va::formatFilters(filters)), filters);
    EXPECT_EQ(va::parseFilters(""), std::vector<va::EqFilter> {});
    for (const char* bad : { "PK 105 -3.1", "XX 105 1 1", "PK 105 -3.1 0.7;", "PK a b c" })
        EXPECT_FALSE(va::parseFilters(bad)) << bad;
}

TEST(EqualizerCurve, TransparentOnlyWhenOffOrEveryGainAndThePreampAreZero)
{
    va::EqualizerCurve c;
    c.bands[3] = 6;
    EXPECT_TRUE(c.isTransparent()) << "off";
    c.enabled = true;
    EXPECT_FALSE(c.isTransparent());
    c.bands[3] = 0;
    EXPECT_TRUE(c.isTransparent()) << "flat";
    c.preamp = -1;
    EXPECT_FALSE(c.isTransparent()) << "preamp alone";
    c.preamp = 0;
    c.mode = va::EqMode::Parametric;
    c.bands[3] = 6; // not the parametric mode's
    c.filters = { { va::FilterType::HighShelf, 8000, 0, 0.71 } };
    EXPECT_TRUE(c.isTransparent()) << "parametric, its filters at 0 dB";
    c.filters[0].gain = -0.5;
    EXPECT_FALSE(c.isTransparent());
}

TEST(EqualizerCurve, ClampedKeepsEveryValueInItsRange)
{
    va::EqualizerCurve c;
    c.bands = { 20, -20, std::numeric_limits<double>::quiet_NaN(), 3, 0, 0, 0, 0, 0, 0 };
    c.preamp = 40;
    EXPECT_EQ(c.clamped().bands[0], 12);
    EXPECT_EQ(c.clamped().bands[1], -12);
    EXPECT_EQ(c.clamped().bands[2], 0);
    EXPECT_EQ(c.clamped().bands[3], 3);
    EXPECT_EQ(c.clamped().preamp, 12);
    c.mode = va::EqMode::Parametric;
    c.preamp = -40;
    c.filters.assign(20, { va::FilterType::Peaking, 50000, -50, 0 });
    const va::EqualizerCurve p = c.clamped();
    EXPECT_EQ(p.preamp, va::kPreampMinDb);
    ASSERT_EQ(p.filters.size(), static_cast<std::size_t>(va::kMaxParametricFilters));
    EXPECT_EQ(p.filters[0], (va::EqFilter { va::FilterType::Peaking, va::kFilterMaxFrequency,
                                -va::kFilterGainLimitDb, va::kFilterMinQ }));
}
