// The equalizer on the real output, heard through SDL's disk driver: the gain of each band at
// its centre, combined and imported curves against the cookbook formulas, transparency when
// flat or off, the limiter, and a change during playback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sys/wait.h>
#include <thread>

#include "engine_test_util.h"
#include "vornaudio/engine.h"
#include "vornaudio/equalizer.h"
#include "vornaudio/equalizer_text.h"

using namespace enginetest;
namespace va = vornaudio;

namespace {

constexpr int kRate = 44100;

struct Tone {
    double frequency;
    double seconds;
};

// Interleaved stereo frames of consecutive cosine tones (both channels alike), each starting
// at its peak so the first frame is sound.
std::vector<std::int16_t> tones(const std::vector<Tone>& parts, double amplitude)
{
    std::vector<std::int16_t> s;
    for (const Tone& t : parts) {
        // The fraction of a frame is cut off. Phase starts afresh with each tone, so the waveform
        // may jump where two tones meet.
        const auto n = static_cast<std::size_t>(t.seconds * kRate);
        for (std::size_t i = 0; i < n; ++i) {
            const auto v = static_cast<std::int16_t>(std::lround(
                amplitude * std::cos(2 * std::numbers::pi * t.frequency * i / kRate)));
            s.push_back(v);
            s.push_back(v);
        }
    }
    return s;
}

// Writes a 16-bit stereo PCM file with the plain 44-byte header. The numbers go out in the
// machine's own byte order, which has to be little-endian for a valid WAV file.
std::filesystem::path writeWav(const std::vector<std::int16_t>& samples)
{
    static int counter = 0;
    const auto path = tempDir() / ("tones" + std::to_string(++counter) + ".wav");
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, plus the samples.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(kRate);
    // Bytes per second: 44100 frames of 4 bytes, 176400.
    u32(kRate * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
    return path;
}

// Plays the file to its end through a fresh disk output with the curve set, and returns the
// output from its first sound on (so frame i is the file's frame i).
std::vector<std::int16_t> playThrough(const std::filesystem::path& file, const va::EqualizerCurve& curve)
{
    DiskOutput out;
    EXPECT_TRUE(out.open());
    // The curve is in place before playback starts, so it applies from the first frame.
    va::setEqualizer(curve);
    const va::Handle h = va::openFile(file.string());
    EXPECT_NE(h, 0u);
    EXPECT_EQ(playToEnd(h), 1);
    va::closeOutput();
    // The curve is engine-wide state that outlasts the channel and the output; without this reset
    // it would colour the next playback.
    va::setEqualizer({});
    std::vector<std::int16_t> s = out.samples();
    // With threshold 0 the first non-zero sample counts as the start. A higher threshold could cut
    // quiet frames off the beginning and shift the output against the input.
    const Analysis a = analyse(s, 0);
    s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(a.firstSound * 2));
    return s;
}

// RMS of the left channel over whole periods of a tone, from frame `from`, about 0.25 s.
double rms(const std::vector<std::int16_t>& s, std::size_t from, double frequency)
{
    const double period = kRate / frequency;
    // Rounds up to whole periods, because a partial period would bias the mean: 1000 Hz gives 250
    // periods of 44.1 frames, 11025 frames; 40 Hz gives 10 periods of 1102.5, also 11025.
    const auto n = static_cast<std::size_t>(std::lround(std::ceil(0.25 * frequency) * period));
    EXPECT_LE((from + n) * 2, s.size());
    double sum = 0;
    // The second condition keeps the loop inside the data, as the failed expectation above does
    // not stop the function.
    for (std::size_t i = from; i < from + n && 2 * i < s.size(); ++i)
        sum += static_cast<double>(s[2 * i]) * s[2 * i];
    return std::sqrt(sum / static_cast<double>(n));
}

// Converts an amplitude ratio, not a power ratio: 2 gives about 6.02 dB.
double db(double ratio) { return 20 * std::log10(ratio); }

// The response in dB of one filter at f, evaluated from the Audio EQ Cookbook's own
// coefficients at z = e^(jw).
double cookbookDb(const va::EqFilter& filter, double f)
{
    // A is the square root of the amplitude gain, hence 40 and not 20. For 6 dB it is about 1.41,
    // and a peaking filter reaches A * A, about 2, at its centre.
    const double A = std::pow(10, filter.gain / 40), w0 = 2 * std::numbers::pi * filter.frequency / kRate;
    const double alpha = std::sin(w0) / (2 * filter.q), c = std::cos(w0), sA = 2 * std::sqrt(A) * alpha;
    std::array<double, 3> b, a;
    switch (filter.type) {
    case va::FilterType::Peaking:
        b = { 1 + alpha * A, -2 * c, 1 - alpha * A };
        a = { 1 + alpha / A, -2 * c, 1 - alpha / A };
        break;
    case va::FilterType::LowShelf:
        b = { A * ((A + 1) - (A - 1) * c + sA), 2 * A * ((A - 1) - (A + 1) * c),
            A * ((A + 1) - (A - 1) * c - sA) };
        a = { (A + 1) + (A - 1) * c + sA, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - sA };
        break;
    case va::FilterType::HighShelf:
        b = { A * ((A + 1) + (A - 1) * c + sA), -2 * A * ((A - 1) + (A + 1) * c),
            A * ((A + 1) + (A - 1) * c - sA) };
        a = { (A + 1) - (A - 1) * c + sA, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - sA };
        break;
    }
    // This is z to the power -1, one sample of delay, so the exponent is negative.
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * f / kRate);
    // The coefficients are not normalized to a[0] = 1; dividing the two polynomials cancels any
    // common factor.
    const auto h = (b[0] + b[1] * z1 + b[2] * z1 * z1) / (a[0] + a[1] * z1 + a[2] * z1 * z1);
    return db(std::abs(h));
}

// Filters in series multiply their gains, so their decibels add up, with the preamp as the
// starting value.
double curveDb(const va::EqualizerCurve& curve, double f)
{
    double sum = curve.preamp;
    for (const va::EqFilter& filter : curve.activeFilters())
        sum += cookbookDb(filter, f);
    return sum;
}

va::EqualizerCurve graphic(std::array<double, 10> bands, double preamp = 0)
{
    va::EqualizerCurve c;
    c.enabled = true;
    c.bands = bands;
    c.preamp = preamp;
    return c;
}

// Measures the curve's gain at each frequency: one file of consecutive tones, each 0.5 s,
// measured after the filters settled (0.15 s into it).
std::vector<double> measuredDb(const va::EqualizerCurve& curve, const std::vector<double>& freqs, double amplitude = 3000)
{
    // The default amplitude of 3000 leaves room for boosts: 12 dB brings it to about 11900, far
    // from full scale, so the filters are measured and not the limiter.
    std::vector<Tone> parts;
    for (double f : freqs)
        parts.push_back({ f, 0.5 });
    const auto input = tones(parts, amplitude);
    const auto output = playThrough(writeWav(input), curve);
    std::vector<double> out;
    for (std::size_t k = 0; k < freqs.size(); ++k) {
        // Tone k starts at 0.5 * k seconds; for k = 1 the window starts at 0.65 s, frame 28665. It
        // lasts about 0.25 s and so ends before the next tone begins.
        const auto from = static_cast<std::size_t>((0.5 * k + 0.15) * kRate);
        // Input and output are compared over the same frames, so the amplitude and the window
        // cancel out and the gain remains.
        out.push_back(db(rms(output, from, freqs[k]) / rms(input, from, freqs[k])));
    }
    return out;
}

} // namespace

TEST(EqualizerOutput, EachBandAloneGivesItsGainAtItsCentre)
{
    for (std::size_t band = 0; band < 10; ++band) {
        // Even bands get +12 dB and odd ones -9.5 dB, while the other nine stay at 0, so the level
        // at the centre comes from one band.
        const double gain = band % 2 ? -9.5 : 12; // boosts and cuts
        SCOPED_TRACE(va::kGraphicBandCentres[band]);
        std::array<double, 10> bands {};
        bands[band] = gain;
        const auto measured = measuredDb(graphic(bands), { va::kGraphicBandCentres[band] });
        EXPECT_NEAR(measured[0], gain, 0.5);
    }
}

TEST(EqualizerOutput, CombinedAndImportedCurvesFollowTheFiltersFormulas)
{
    const std::vector<double> freqs { 40, 180, 1000, 3300, 12000 };
    // Filter 4 is OFF but centred on 1000 Hz, one of the measured frequencies, so a 9 dB
    // disagreement between the output and activeFilters() would show there.
    const auto autoEq = va::readParametricEq("Preamp: -6.2 dB\n"
                                             "Filter 1: ON LSC Fc 105 Hz Gain 5.5 dB Q 0.71\n"
                                             "Filter 2: ON PK Fc 180 Hz Gain -3.1 dB Q 0.70\n"
                                             "Filter 3: ON PK Fc 3300 Hz Gain 4.4 dB Q 2.53\n"
                                             "Filter 4: OFF PK Fc 1000 Hz Gain 9 dB Q 1\n"
                                             "Filter 5: ON HSC Fc 10000 Hz Gain -4.0 dB Q 0.71\n");
    ASSERT_TRUE(autoEq.curve);
    struct Case {
        const char* what;
        va::EqualizerCurve curve;
    };
    const Case cases[] = {
        { "graphic, every band", graphic({ 6, -3, 2, 4, -6, 3, -2, 5, -4, 8 }, -5) },
        { "Rock preset", graphic(va::builtInPresets()[1].bands) },
        { "imported AutoEq file", *autoEq.curve },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto measured = measuredDb(c.curve, freqs);
        // The expected value sums the preamp and all active filters at this frequency, so the
        // overlap of neighbouring filters is part of the check.
        for (std::size_t k = 0; k < freqs.size(); ++k)
            EXPECT_NEAR(measured[k], curveDb(c.curve, freqs[k]), 0.1) << freqs[k] << " Hz";
    }
}

TEST(EqualizerOutput, FlatOrOffIsBitIdenticalToNoEqualizer)
{
    // Full-scale tones make this strict: a small gain error, a limiter acting at the top of the
    // range or a different rounding would change samples.
    const auto input = tones({ { 50, 0.3 }, { 1000, 0.3 }, { 9000, 0.3 } }, 32767);
    const auto file = writeWav(input);
    va::EqualizerCurve off = graphic({ 12, 12, 12, 12, 12, 12, 12, 12, 12, 12 }, 6);
    off.enabled = false;
    // These filters are switched on and have real frequencies and widths; their gain of 0 dB is
    // what must make them transparent.
    va::EqualizerCurve flatParametric;
    flatParametric.enabled = true;
    flatParametric.mode = va::EqMode::Parametric;
    flatParametric.filters = { { va::FilterType::LowShelf, 100, 0, 0.71 },
        { va::FilterType::Peaking, 1000, 0, 4 } };
    struct Case {
        const char* what;
        va::EqualizerCurve curve;
    };
    const Case cases[] = {
        { "off, with boosts set", off },
        { "on, every band at 0 dB", graphic({}) },
        { "parametric, its filters at 0 dB", flatParametric },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto output = playThrough(file, c.curve);
        ASSERT_GE(output.size(), input.size());
        // Whatever the output holds after the file's last frame is cut off before the exact
        // comparison.
        output.resize(input.size());
        EXPECT_TRUE(output == input);
    }
}

TEST(EqualizerOutput, BoostedFullScaleSineIsLimitedNotClipped)
{
    // Band 5 adds 12 dB at 1000 Hz and the preamp another 12. Together that is a factor of about
    // 15.8, which would take a peak of 32767 to roughly 519000 without limiting.
    std::array<double, 10> bands {};
    bands[5] = 12;
    const auto output = playThrough(writeWav(tones({ { 1000, 1.0 } }, 32767)), graphic(bands, 12));
    ASSERT_GT(output.size(), static_cast<std::size_t>(kRate) * 2);
    int peak = 0;
    for (std::size_t i = 0; i < output.size(); i += 2)
        peak = std::max(peak, std::abs(static_cast<int>(output[i])));
    // Below full scale by the limiter's own margin: the final clamp to 16 bits never acts.
    EXPECT_LE(peak, 32113);
    EXPECT_GT(peak, 31000) << "the level stays up to near full scale";
    // Still a sine (RMS/peak 0.707), not the squared-off wave of a clipped one.
    const double crest = rms(output, kRate / 2, 1000) / peak;
    // Clipping such an overdriven sine would push the ratio towards 1. The lower bound catches the
    // opposite: the peak covers the whole output and the RMS starts at 0.5 s, so an early
    // overshoot or a later sag in level lowers the ratio.
    EXPECT_GT(crest, 0.69);
    EXPECT_LT(crest, 0.72);
}

TEST(EqualizerOutput, ChangeDuringPlaybackShowsWithin50MsWithoutAStep)
{
    constexpr double kAmplitude = 4000, kFrequency = 1000;
    const auto input = tones({ { kFrequency, 2.5 } }, kAmplitude);
    DiskOutput out;
    ASSERT_TRUE(out.open());
    const va::Handle h = va::openFile(writeWav(input).string());
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(va::play(h));
    // position() is divided by 4 because a stereo frame of 16-bit samples has 4 bytes.
    auto frame = [&] { return static_cast<std::size_t>(va::position(h) / 4); };

    ASSERT_TRUE(waitFor([&] { return frame() > 0.4 * kRate; }));
    std::array<double, 10> bands {};
    bands[5] = 6;
    va::setEqualizer(graphic(bands));
    // Read after the curve was set, so the 50 ms allowed for the change are counted from a frame
    // at which it had already been requested.
    const std::size_t boostedAt = frame();
    // Each setting stays for 0.6 s. The check needs 0.05 s of settling and about 0.25 s of
    // measurement, so the window ends before the next change.
    ASSERT_TRUE(waitFor([&] { return frame() > boostedAt + 0.6 * kRate; }));
    bands[5] = -6;
    va::setEqualizer(graphic(bands));
    const std::size_t cutAt = frame();
    ASSERT_TRUE(waitFor([&] { return frame() > cutAt + 0.6 * kRate; }));
    va::setEqualizer({});
    const std::size_t offAt = frame();
    ASSERT_TRUE(waitFor([&] { return va::state(h) == va::State::Stopped; }));
    va::freeChannel(h);
    va::closeOutput();

    std::vector<std::int16_t> output = out.samples();
    const Analysis a = analyse(output, 0);
    // Dropping the leading silence lines the output up with the input, so the frame numbers noted
    // during playback index both.
    output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(a.firstSound * 2));
    ASSERT_GE(output.size(), input.size());
    // 2205 frames.
    const std::size_t within = kRate / 20; // 50 ms
    auto levelDb = [&](std::size_t from) { return db(rms(output, from, kFrequency) / rms(input, from, kFrequency)); };
    EXPECT_NEAR(levelDb(boostedAt + within), 6, 0.5);
    EXPECT_NEAR(levelDb(cutAt + within), -6, 0.5);
    // Switched off, the output is the input again, sample for sample.
    EXPECT_TRUE(std::equal(input.begin() + static_cast<std::ptrdiff_t>((offAt + within) * 2), input.end(),
        output.begin() + static_cast<std::ptrdiff_t>((offAt + within) * 2)));
    // No step between neighbouring samples beyond the loudest one of the tone itself at +6 dB.
    const double ownStep = 2 * kAmplitude * 2 * std::sin(std::numbers::pi * kFrequency / kRate);
    // The bound above uses twice the amplitude, 8000, or about +6 dB. Neighbouring samples of a
    // 1000 Hz sine at that level differ by at most about 1139.
    int largest = 0;
    for (std::size_t i = 2; i < input.size(); i += 2)
        largest = std::max(largest, std::abs(output[i] - output[i - 2]));
    // The margin of 2 % and 2 steps brings the limit to about 1163. A gain that jumped from +6 to
    // -6 dB at a peak would step by about 6000.
    EXPECT_LE(largest, ownStep * 1.02 + 2);
}

TEST(EqualizerOutput, CommandLineAppliesGraphicBandsAndParametricFiles)
{
    const auto input = tones({ { 1000, 0.6 } }, 3000);
    const auto wav = writeWav(input);
    const auto eqFile = tempDir() / "ParametricEQ.txt";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the program reads it.
    std::ofstream(eqFile) << "Preamp: -2 dB\nFilter 1: ON PK Fc 1000 Hz Gain -4 dB Q 1\n";
    const auto badFile = tempDir() / "bad.txt";
    // The line lacks its gain and Q, and the program is expected to refuse it with status 2.
    std::ofstream(badFile) << "Filter 1: ON PK Fc 1000 Hz\n";
    struct Case {
        const char* what;
        std::string options;
        int status;
        double gainDb;
    };
    // Preamp and band gain add up at 1000 Hz: 3 - 1 gives 2 dB, and -2 - 4 gives -6 dB. Cases with
    // status 2 do not use their gain.
    const Case cases[] = {
        { "graphic band by its centre", "--eq 1000:+6", 0, 6 },
        { "1k, with a preamp", "--eq 1k:3,preamp:-1", 0, 2 },
        { "ParametricEQ.txt", "--eq-file " + quoted(eqFile), 0, -6 },
        { "no such band", "--eq 1001:+6", 2, 0 },
        { "a malformed file", "--eq-file " + quoted(badFile), 2, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto raw = tempDir() / "out.raw";
        // The variables in front of the command hold for this one process and replace the values
        // it would inherit from the test.
        const std::string cmd = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + quoted(raw) + " "
            + VORN_OUT_DIR + "/vornaudio play " + quoted(wav) + " " + c.options
            + " >/dev/null 2>&1 </dev/null";
        const int w = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(w));
        EXPECT_EQ(WEXITSTATUS(w), c.status);
        // A refused command line leaves no playback to measure.
        if (c.status != 0)
            continue;
        std::ifstream in(raw, std::ios::binary);
        std::vector<char> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
        std::vector<std::int16_t> s(bytes.size() / 2);
        std::memcpy(s.data(), bytes.data(), s.size() * 2);
        const Analysis a = analyse(s, 0);
        s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(a.firstSound * 2));
        // Measurement starts 0.2 s in, after the filters have settled, and ends at about 0.45 s,
        // inside the 0.6 s tone.
        EXPECT_NEAR(db(rms(s, kRate / 5, 1000) / rms(input, kRate / 5, 1000)), c.gainDb, 0.2);
    }
}
