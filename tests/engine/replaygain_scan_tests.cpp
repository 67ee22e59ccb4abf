// The ReplayGain scanner: loudness of generated signals of known level (EBU Tech 3341's 1 kHz
// sine, pink noise, silence), album loudness over the gating blocks of all tracks, the tags
// written into every format and read back by our reader, the audio left untouched, and the
// safety rules (in place only into the old tag's room, otherwise a renamed copy; write-protected,
// removed and changed files; cancelling).
#include <gtest/gtest.h>

#include <taglib/apetag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>
#include <taglib/flacfile.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>

#include <ebur128.h>

#include "engine_test_util.h"
#include "loudness_meter.h"
#include "true_peak.h"
#include "tag_writer.h"
#include "tags/staged_file.h"
#include "vornaudio/engine.h"
#include "vornaudio/replaygain_scan.h"
#include "vornaudio/tags.h"

using namespace enginetest;
namespace va = vornaudio;
namespace fs = std::filesystem;

namespace {

// Makes a file with ffmpeg from a lavfi source; the extension picks the codec.
void makeAudio(const fs::path& dest, const std::string& source, const std::string& codecOptions = "")
{
    // The source stands in single quotes for the shell, because filter graphs contain characters
    // such as | and ; and brackets; it must hold no single quote itself. An existing destination
    // is overwritten without a question.
    const std::string cmd = "ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i '" + source
        + "' " + codecOptions + " " + quoted(dest);
    // A failed ASSERT leaves this helper but not the calling test, which carries on and then fails
    // on the missing file.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ASSERT_TRUE(fs::exists(dest));
}

// A sine of `amplitude` (1 = full scale) on both channels (or one).
std::string sine(double hz, double amplitude, double seconds, int rate = 44100, bool mono = false,
    double phase = 0)
{
    // Six decimals for amplitude and phase. sine(1000, 0.1, 10) yields
    // 0.100000*sin(2*PI*1000.000*t+0.000000), and snprintf cuts off whatever would not fit the
    // buffer.
    char expr[160];
    std::snprintf(expr, sizeof expr, "%.6f*sin(2*PI*%.3f*t+%.6f)", amplitude, hz, phase);
    std::string src = "aevalsrc=" + std::string(expr);
    // aevalsrc makes one channel per expression, separated by |, so repeating the expression gives
    // two identical channels.
    if (!mono)
        src += "|" + std::string(expr);
    return src + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds);
}

std::string readAll(const fs::path& p)
{
    // Binary and unformatted, so whitespace and NUL bytes survive. A file that can't be opened
    // reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A checksum of the decoded PCM, as the player would hear the file.
std::uint64_t decodedChecksum(const fs::path& p)
{
    // A decode channel needs no output, so this works without a sound device.
    const va::Handle h = va::openFile(p.string(), va::kDecodeOnly);
    EXPECT_NE(h, 0u) << p;
    // The failed expectation is already recorded; 0 just lets the caller go on.
    if (!h)
        return 0;
    // Each byte is mixed in and then multiplied through, so the order of the samples counts as
    // well as their values. Tags and container bytes do not enter, which lets a retagged file keep
    // its checksum.
    std::uint64_t hash = 1469598103934665603ull;
    std::array<char, 65536> buffer;
    // Ends at the first result that is not positive, so the end of the file and a decoding error
    // stop it alike.
    for (std::int64_t n; (n = va::decode(h, buffer.data(), buffer.size())) > 0;)
        for (std::int64_t i = 0; i < n; ++i)
            hash = (hash ^ static_cast<unsigned char>(buffer[static_cast<std::size_t>(i)])) * 1099511628211ull;
    va::freeChannel(h);
    return hash;
}

// Hidden copies a failed or cancelled write might have left in a folder.
std::vector<std::string> leftovers(const fs::path& dir)
{
    std::vector<std::string> out;
    // Looks at this one folder without going into subfolders, so tests that use several folders
    // call it for each.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".vorn-") != std::string::npos)
            out.push_back(e.path().filename().string());
    return out;
}

va::detail::TrackMeasurement measure(const fs::path& p, va::PeakMode peak = va::PeakMode::True)
{
    return va::detail::measureFile(p.string(), peak, false);
}

std::vector<va::ScanFileReport> runScan(const std::vector<std::string>& files, va::ScanOptions options)
{
    // Starting, waiting and then reading the reports is the order used throughout: reports are
    // complete once wait has returned.
    va::ReplayGainScan scan(files, std::move(options));
    scan.start();
    scan.wait();
    return scan.reports();
}

} // namespace

// ---- Loudness -----------------------------------------------------------------------------

TEST(ReplayGainScan, MeasuresGeneratedSignalsOfKnownLoudness)
{
    const fs::path dir = tempDir();
    struct Case {
        const char* name;
        std::string source;
        // NAN marks a case whose loudness is not checked, just its peaks.
        double lufs;
        double samplePeak;
        double truePeak;
    };
    // EBU Tech 3341: a 1 kHz sine at -20 dBFS on both channels reads -20.0 LUFS (within 0.1;
    // BS.1770's weighting is exactly 0 dB at 997 Hz, so that one reads -20.00). A mono file
    // counts as both speakers (dual mono), so the same sine in mono reads the same. A sine at a
    // quarter of the rate, 45 degrees off its peaks, has samples at 0.707 of its true peak.
    const Case cases[] = {
        { "sine.flac", sine(1000, 0.1, 10), -20.0, 0.1, 0.1 },
        { "sine997.flac", sine(997, 0.1, 10), -20.0, 0.1, 0.1 },
        { "sine48k.wav", sine(1000, 0.1, 10, 48000), -20.0, 0.1, 0.1 },
        { "mono.flac", sine(1000, 0.1, 10, 44100, true), -20.0, 0.1, 0.1 },
        { "quiet.flac", sine(1000, 0.05, 10), -26.02, 0.05, 0.05 },
        { "quarter.wav", sine(11025, 0.5, 5, 44100, false, M_PI / 4), NAN, 0.3536, 0.5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeAudio(dir / c.name, c.source);
        // Each file is measured both ways; the other sines have samples close enough to their tops
        // for the two peaks to agree.
        const va::detail::TrackMeasurement t = measure(dir / c.name, va::PeakMode::True);
        const va::detail::TrackMeasurement s = measure(dir / c.name, va::PeakMode::Sample);
        ASSERT_EQ(t.issue, va::ScanIssue::None);
        ASSERT_EQ(s.issue, va::ScanIssue::None);
        if (!std::isnan(c.lufs)) {
            EXPECT_NEAR(t.loudness.lufs, c.lufs, 0.05);
            // The gain brings a track to the -18 LUFS reference, so -20 LUFS asks for +2 dB.
            EXPECT_NEAR(va::replayGainDb(t.loudness.lufs), -18.0 - c.lufs, 0.05);
        }
        EXPECT_NEAR(s.loudness.peak, c.samplePeak, 0.002);
        EXPECT_NEAR(t.loudness.peak, c.truePeak, c.truePeak * 0.02);
    }
    // The sine's gain as written: +2.00 dB.
    EXPECT_NEAR(measure(dir / "sine997.flac").loudness.lufs, -20.0, 0.005);
    // Two decimals come out as +2.00 if the measurement lies within 0.005 of -20, which is why the
    // 997 Hz sine is used and not the 1 kHz one.
    EXPECT_EQ(va::formatGainDb(va::replayGainDb(measure(dir / "sine997.flac").loudness.lufs)), "+2.00 dB");
}

// Feeds the same samples to the library and to the scanner's own meter and expects the same peak,
// whatever the channel count, the rate and the way the samples are cut into blocks.
TEST(ReplayGainScan, TruePeakEqualsLibebur128sOwnInBlocksOfAnySize)
{
    struct Case {
        const char* name;
        int channels;
        int rate;
        // Takes the frame number counted from the start of the signal, not of the block, so a
        // waveform runs on unbroken across blocks.
        std::function<std::int16_t(std::size_t frame, int channel)> sample;
    };
    // A fixed seed makes the noise the same on every run. The lambda keeps a reference, so the
    // sequence goes on from one case to the next.
    std::uint32_t seed = 12345;
    auto noise = [&seed](std::size_t, int) {
        // Unsigned arithmetic wraps by definition. The upper 16 bits are then shifted from
        // 0..65535 down to the whole range of a 16-bit sample.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::int16_t>(static_cast<std::int32_t>(seed >> 16) - 32768);
    };
    // Signals chosen to strain the filter: peaks that fall between samples, hard edges at full
    // scale, and lone impulses at a different frame in each of six channels, 7 apart, so that
    // mixed-up channel histories show. The two high rates cover less oversampling and none.
    const Case cases[] = {
        { "white noise, stereo", 2, 44100, noise },
        { "a quarter of the rate, 45 degrees off its peaks", 2, 44100,
            [](std::size_t f, int) { return static_cast<std::int16_t>(std::lround(16000 * std::sin(M_PI / 2 * f + M_PI / 4))); } },
        { "full-scale square wave, mono", 1, 48000,
            [](std::size_t f, int) { return static_cast<std::int16_t>((f / 37) % 2 ? 32767 : -32768); } },
        { "lone impulses, 5.1", 6, 48000,
            [](std::size_t f, int c) { return static_cast<std::int16_t>(f % 5000 == static_cast<std::size_t>(c) * 7 ? 30000 : 0); } },
        { "noise at 96 kHz (2x)", 2, 96000, noise },
        { "noise at 192 kHz (sample peak)", 2, 192000, noise },
    };
    // Blocks of changing sizes: the filter's history must carry over from one to the next.
    const std::size_t blocks[] = { 1, 7, 1000, 4096, 5003, 3, 12, 13, 20000 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ebur128_state* reference = ebur128_init(static_cast<unsigned>(c.channels), static_cast<unsigned long>(c.rate),
            EBUR128_MODE_TRUE_PEAK);
        ASSERT_NE(reference, nullptr);
        va::detail::TruePeakMeter ours(c.channels, c.rate);
        std::size_t frame = 0;
        for (std::size_t n : blocks) {
            // One interleaved buffer is generated per block and given to both meters, so the noise
            // is drawn once and both see identical data.
            std::vector<std::int16_t> pcm(n * static_cast<std::size_t>(c.channels));
            for (std::size_t i = 0; i < n; ++i)
                for (int ch = 0; ch < c.channels; ++ch)
                    pcm[i * static_cast<std::size_t>(c.channels) + static_cast<std::size_t>(ch)] = c.sample(frame + i, ch);
            frame += n;
            ebur128_add_frames_short(reference, pcm.data(), n);
            ours.add(pcm.data(), n);
        }
        // The library reports each channel separately, while our meter gives one peak for all,
        // hence the maximum.
        double expected = 0;
        for (int ch = 0; ch < c.channels; ++ch) {
            double p = 0;
            ASSERT_EQ(ebur128_true_peak(reference, static_cast<unsigned>(ch), &p), EBUR128_SUCCESS);
            expected = std::max(expected, p);
        }
        ebur128_destroy(&reference);
        // With an expected peak of 0 the relative tolerance below would shrink to nothing and the
        // comparison would say little.
        EXPECT_GT(expected, 0.0);
        EXPECT_NEAR(ours.peak(), expected, expected * 1e-5);
    }
}

TEST(ReplayGainScan, SilenceAroundAndBetweenSoundIsGatedOut)
{
    const fs::path dir = tempDir();
    // Pink noise alone, the same noise as a burst between silences, and at half the amplitude.
    const std::string noise = "anoisesrc=color=pink:amplitude=0.25:seed=7:r=44100:d=6";
    makeAudio(dir / "noise.flac", noise, "-ac 2");
    // The graph names the noise n and two 4-second silences a and b, then joins them as a, n, b.
    // All are mono at 44100 Hz, since concat needs matching inputs; the channels are doubled
    // afterwards.
    makeAudio(dir / "burst.flac",
        noise + "[n];anullsrc=r=44100:cl=mono:d=4[a];anullsrc=r=44100:cl=mono:d=4[b];[a][n][b]concat=n=3:v=0:a=1",
        "-ac 2");
    makeAudio(dir / "half.flac", "anoisesrc=color=pink:amplitude=0.125:seed=7:r=44100:d=6", "-ac 2");
    makeAudio(dir / "silence.flac", "anullsrc=r=44100:cl=stereo:d=5");

    const va::Loudness alone = measure(dir / "noise.flac").loudness;
    const va::Loudness burst = measure(dir / "burst.flac").loudness;
    const va::Loudness half = measure(dir / "half.flac").loudness;
    // Had the noise itself been gated out, its loudness would be infinite and the comparisons
    // below would mean nothing.
    ASSERT_TRUE(std::isfinite(alone.lufs));
    // The silent gating blocks (400 ms, every 100 ms) fall below the -70 LUFS gate and count
    // for nothing; the 57 blocks of the noise count, and so do the 3 blocks at each edge that
    // hold 3/4, 1/2 and 1/4 of noise: 60 blocks' energy over 63. Silence that counted would
    // take the burst about 4 dB down.
    EXPECT_NEAR(burst.lufs, alone.lufs + 10 * std::log10(60.0 / 63.0), 0.03);
    // Half the amplitude is 20 * log10(0.5) = -6.02 dB, and the relative gate moves down along
    // with it.
    EXPECT_NEAR(half.lufs, alone.lufs - 6.02, 0.1);

    // Nothing passes the gate in pure silence, so the loudness is infinite. The gains must turn
    // that into 0 and not into an endless boost, while the file still counts as measured.
    const va::detail::TrackMeasurement silence = measure(dir / "silence.flac");
    EXPECT_EQ(silence.issue, va::ScanIssue::None);
    EXPECT_TRUE(std::isinf(silence.loudness.lufs));
    EXPECT_EQ(silence.loudness.peak, 0.0);
    EXPECT_EQ(va::replayGainDb(silence.loudness.lufs), 0.0);
    EXPECT_EQ(va::opusR128Gain(silence.loudness.lufs), 0);
}

TEST(ReplayGainScan, AlbumLoudnessComesFromTheGatingBlocksOfAllTracks)
{
    // A folder of its own, so that nothing else shares the album's folder.
    const fs::path dir = tempDir() / "album";
    fs::create_directories(dir);
    // 4 s at -20 dBFS and 12 s at -26 dBFS: as one programme, the mean energy of their gating
    // blocks (37 and 117 of them, 400 ms every 100 ms within each track) gives -23.66 LUFS;
    // the mean of the two track values would be -23.0 and a duration-weighted mean -24.5.
    makeAudio(dir / "1.flac", sine(1000, 0.1, 4), "-metadata album=Levels");
    makeAudio(dir / "2.flac", sine(1000, 0.05, 12), "-metadata album=Levels");
    const std::vector<std::string> files = { (dir / "1.flac").string(), (dir / "2.flac").string() };
    va::ScanOptions options;
    // With two workers the tracks may finish in either order, and the album value must not depend
    // on it.
    options.workers = 2;
    const auto reports = runScan(files, options);
    ASSERT_EQ(reports.size(), 2u);
    // The energies are the squared amplitudes, 0.1 and 0.05, weighted by their block counts: (0.37
    // + 0.2925) / 154 = 0.0043, which is -23.66.
    const double expected = 10 * std::log10((37 * 0.01 + 117 * 0.0025) / 154.0);
    for (const auto& r : reports) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(r.issue, va::ScanIssue::None) << r.detail;
        EXPECT_TRUE(r.written);
        ASSERT_TRUE(r.albumLoudness);
        EXPECT_NEAR(r.albumLoudness->lufs, expected, 0.02);
        // The album's peak is the highest of its tracks, here the first one's.
        EXPECT_NEAR(r.albumLoudness->peak, 0.1, 0.003);
        // Both reports point to the same album, the first.
        EXPECT_EQ(r.album, 0u);
    }
    EXPECT_NEAR(reports[0].track.lufs, -20.0, 0.05);
    EXPECT_NEAR(reports[1].track.lufs, -26.02, 0.05);

    // Read back by our reader: each file its own track gain, both the album's.
    const va::TagFields first = va::readFileTags(files[0]);
    const va::TagFields second = va::readFileTags(files[1]);
    // Checked together before the optionals are read below.
    ASSERT_TRUE(first.trackGain && second.trackGain && first.albumGain && second.albumGain);
    // The tag keeps two decimals, so its rounding comes on top of the measuring tolerance.
    EXPECT_NEAR(*first.trackGain, 2.0, 0.051);
    EXPECT_NEAR(*second.trackGain, 8.02, 0.051);
    EXPECT_NEAR(*first.albumGain, -18.0 - expected, 0.025);
    // Exact equality is right here: one album value is written to both files, and nothing is
    // measured twice.
    EXPECT_EQ(*first.albumGain, *second.albumGain);
    EXPECT_EQ(*first.albumPeak, *second.albumPeak);
    // The gain tags are added beside the existing ones, which have to survive.
    EXPECT_EQ(first.album, "Levels");
}

// The same six files are grouped in three ways. They include one album title in two folders, two
// titles in one folder and two files without a title.
TEST(ReplayGainScan, FilesGroupIntoAlbumsByTagAndFolderOrByFolder)
{
    const fs::path root = tempDir();
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    auto tagged = [&](const fs::path& p, const std::string& album) {
        tagfixture::TagSet set;
        // The title is set to the file name, so even the files without an album carry a tag.
        set.title = p.filename().string();
        set.album = album;
        ASSERT_TRUE(tagfixture::writeTaggedCopy(tagfixture::Style::FlacVorbis, p.string(), set));
    };
    tagged(root / "a/1.flac", "X");
    tagged(root / "b/1.flac", "X");
    tagged(root / "a/2.flac", "Y");
    tagged(root / "a/3.flac", "X");
    tagged(root / "a/4.flac", "");
    tagged(root / "a/5.flac", "");
    const std::vector<std::string> files = { (root / "a/1.flac").string(), (root / "b/1.flac").string(),
        (root / "a/2.flac").string(), (root / "a/3.flac").string(), (root / "a/4.flac").string(),
        (root / "a/5.flac").string() };
    using Groups = std::vector<std::vector<std::string>>;
    struct Case {
        const char* name;
        va::AlbumGrouping grouping;
        Groups expected;
    };
    // Groups appear in the order of their first file, and files keep their order inside a group.
    // By tag and folder, X in folder a holds files 0 and 3, while X in folder b stays apart. Files
    // with an empty album are not taken as one album together.
    const Case cases[] = {
        { "album tag and folder; untagged files alone", va::AlbumGrouping::ByTagAndFolder,
            { { files[0], files[3] }, { files[1] }, { files[2] }, { files[4] }, { files[5] } } },
        { "folder alone", va::AlbumGrouping::ByFolder,
            { { files[0], files[2], files[3], files[4], files[5] }, { files[1] } } },
        { "none: every file alone", va::AlbumGrouping::None,
            { { files[0] }, { files[1] }, { files[2] }, { files[3] }, { files[4] }, { files[5] } } },
    };
    // Vectors are compared as a whole, so the order of groups and of members is part of what is
    // tested.
    for (const Case& c : cases)
        EXPECT_EQ(va::groupIntoAlbums(files, c.grouping), c.expected) << c.name;
}

// ---- Tags ---------------------------------------------------------------------------------

TEST(ReplayGainScan, GainTagsInEveryFormatReadBackAndLeaveTheAudioAsItWas)
{
    // Every format goes through the same steps: note the tags and audio, write gains, read them
    // back, then write again with other values.
    const fs::path dir = tempDir();
    // Track: -11.48 LUFS = -6.52 dB; album: -24.52 LUFS = +6.52 dB.
    const va::GainTagValues values { va::Loudness { -11.48, 0.988547 }, va::Loudness { -24.52, 0.5 } };
    struct Case {
        const char* name;
        std::string fixture; // a generated file, or "" for a tagged copy in `style`
        // Counts when the fixture name is empty; for the ready-made files it is ignored.
        tagfixture::Style style = tagfixture::Style::Id3v1;
    };
    const Case cases[] = {
        { "mp3 with ID3v2.4", "tone.mp3" },
        { "mp3 without tags", "notags.mp3" },
        { "mp3 with ID3v2.3", "", tagfixture::Style::Id3v23Latin1 },
        { "mp3 with ID3v1 only", "", tagfixture::Style::Id3v1 },
        { "flac", "tone.flac" },
        { "ogg vorbis", "tone.ogg" },
        { "wav", "tone.wav" },
        { "aiff", "tone.aiff" },
        { "tta", "tone.tta" },
        { "wavpack", "tone.wv" },
        { "m4a", "tone.m4a" },
        { "wma", "tone.wma" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A tagged copy is made as an MP3, and the others keep their extension.
        const std::string ext = c.fixture.empty() ? ".mp3" : fs::path(c.fixture).extension().string();
        // The distance from the start of the table is the case's index, which gives each copy a
        // name of its own.
        const fs::path file = dir / (std::string("f") + std::to_string(&c - cases) + ext);
        if (c.fixture.empty()) {
            tagfixture::TagSet set;
            set.title = "Kept Title";
            ASSERT_TRUE(tagfixture::writeTaggedCopy(c.style, file.string(), set));
        } else {
            ASSERT_TRUE(fs::exists(fixture(c.fixture)));
            fs::copy_file(fixture(c.fixture), file);
        }
        // Noted before the first write; everything but the gains is compared with this state.
        const va::TagFields before = va::readFileTags(file.string());
        const std::uint64_t audio = decodedChecksum(file);

        const va::TagWriteResult r = va::writeGainTags(file.string(), values);
        ASSERT_EQ(r.issue, va::ScanIssue::None) << r.detail;

        const va::TagFields after = va::readFileTags(file.string());
        ASSERT_TRUE(after.trackGain && after.trackPeak && after.albumGain && after.albumPeak);
        // Compared as doubles without a tolerance: the text holds -6.52, and reading it has to
        // give the very value that literal has.
        EXPECT_DOUBLE_EQ(*after.trackGain, -6.52);
        EXPECT_DOUBLE_EQ(*after.trackPeak, 0.988547);
        EXPECT_DOUBLE_EQ(*after.albumGain, 6.52);
        EXPECT_DOUBLE_EQ(*after.albumPeak, 0.5);
        EXPECT_EQ(after.title, before.title);
        EXPECT_EQ(after.artist, before.artist);
        EXPECT_EQ(after.album, before.album);
        // The tags may move the audio within the file, but what the decoder gets out of it must be
        // the same to the byte.
        EXPECT_EQ(decodedChecksum(file), audio);
        EXPECT_TRUE(leftovers(dir).empty());

        // A second scan with other values replaces them rather than adding a second frame.
        const va::GainTagValues other { va::Loudness { -20, 0.1 }, std::nullopt };
        // The album part is empty this time, which means leaving the stored album values alone and
        // not deleting them.
        ASSERT_EQ(va::writeGainTags(file.string(), other).issue, va::ScanIssue::None);
        const va::TagFields again = va::readFileTags(file.string());
        // -18 - (-20) = 2. A missing tag reads as 0 here and fails the comparison, so the optional
        // need not be tested first.
        EXPECT_DOUBLE_EQ(again.trackGain.value_or(0), 2.0);
        EXPECT_DOUBLE_EQ(again.albumGain.value_or(0), 6.52); // album values left as they were
        EXPECT_EQ(decodedChecksum(file), audio);
    }
}

TEST(ReplayGainScan, ValuesAreWrittenAsGainInDecibelsAndPeakWithSixDecimals)
{
    const fs::path file = tempDir() / "values.flac";
    fs::copy_file(fixture("notags.flac"), file);
    // The first peak has seven decimals to show the rounding to six. The second lies above 1, as a
    // true peak can, and must be written unclamped.
    ASSERT_EQ(va::writeGainTags(file.string(), { va::Loudness { -11.48, 0.9885474 }, va::Loudness { -20, 1.25 } }).issue,
        va::ScanIssue::None);
    // Read with TagLib and not with our own reader, so that an error shared by writer and reader
    // can't hide. The false skips the audio properties, which are not needed.
    TagLib::FLAC::File f(file.c_str(), false);
    ASSERT_TRUE(f.isValid() && f.xiphComment());
    const auto& fields = f.xiphComment()->fieldListMap();
    // Gives an empty string for an absent field, so a missing tag shows up as a plain mismatch.
    auto value = [&](const char* key) {
        const auto it = fields.find(key);
        return it == fields.end() || it->second.isEmpty() ? std::string() : it->second.front().to8Bit();
    };
    EXPECT_EQ(value("REPLAYGAIN_TRACK_GAIN"), "-6.52 dB");
    EXPECT_EQ(value("REPLAYGAIN_TRACK_PEAK"), "0.988547");
    EXPECT_EQ(value("REPLAYGAIN_ALBUM_GAIN"), "+2.00 dB");
    EXPECT_EQ(value("REPLAYGAIN_ALBUM_PEAK"), "1.250000");

    struct Case {
        double db;
        const char* text;
    };
    // The sign is settled after rounding: -0.001 becomes +0.00 and not -0.00. Gains of zero and
    // above carry a plus.
    const Case cases[] = { { -6.52, "-6.52 dB" }, { 2, "+2.00 dB" }, { -0.001, "+0.00 dB" }, { 0, "+0.00 dB" },
        { 12.345, "+12.35 dB" } };
    for (const Case& c : cases)
        EXPECT_EQ(va::formatGainDb(c.db), c.text);
}

TEST(ReplayGainScan, Mp3KeepsItsId3v2VersionGetsNoId3v1AndItsApeTagIsUpdatedToo)
{
    const fs::path dir = tempDir();
    const va::GainTagValues values { va::Loudness { -11.48, 0.75 }, std::nullopt };

    // ID3v2.3 stays 2.3; a file without ID3v1 gets none.
    const fs::path v23 = dir / "v23.mp3";
    // Shared by both files below; the second one just adds the old gain.
    tagfixture::TagSet set;
    set.title = "T";
    ASSERT_TRUE(tagfixture::writeTaggedCopy(tagfixture::Style::Id3v23Utf16, v23.string(), set));
    // The fourth byte is the tag's major version. The explicit length is there to count bytes, and
    // the check makes sure that the copy starts out as 2.3.
    ASSERT_EQ(readAll(v23).substr(0, 4), std::string("ID3\x03", 4));
    ASSERT_EQ(va::writeGainTags(v23.string(), values).issue, va::ScanIssue::None);
    const std::string bytes = readAll(v23);
    EXPECT_EQ(bytes.substr(0, 4), std::string("ID3\x03", 4));
    // An ID3v1 tag takes up the last 128 bytes of a file and starts with "TAG".
    EXPECT_NE(bytes.substr(bytes.size() - 128, 3), "TAG");
    {
        // The same facts asked of TagLib, which parses the tag where the checks above looked at
        // raw bytes.
        TagLib::MPEG::File f(v23.c_str(), false);
        ASSERT_TRUE(f.hasID3v2Tag());
        EXPECT_EQ(f.ID3v2Tag()->header()->majorVersion(), 3u);
        EXPECT_FALSE(f.hasID3v1Tag());
        // Counts the frames with this description, each match adding 1. The file must hold exactly
        // one, since readers may differ in which of two they take. The cast skips TXXX frames that
        // TagLib does not present as user text.
        int frames = 0;
        for (auto* frame : f.ID3v2Tag()->frameList("TXXX"))
            if (auto* t = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame))
                frames += t->description() == "REPLAYGAIN_TRACK_GAIN";
        EXPECT_EQ(frames, 1);
    }

    // An MP3 with an APE tag (as mp3gain leaves it): both tags hold the new values, so no
    // reader that prefers APE sees the old one.
    const fs::path ape = dir / "ape.mp3";
    // A clearly different old gain, so that a stale value is easy to recognise.
    set.extra = { { "REPLAYGAIN_TRACK_GAIN", "+9.99 dB" } };
    ASSERT_TRUE(tagfixture::writeTaggedCopy(tagfixture::Style::ApeOnMp3, ape.string(), set));
    ASSERT_EQ(va::writeGainTags(ape.string(), values).issue, va::ScanIssue::None);
    TagLib::MPEG::File f(ape.c_str(), false);
    // The ID3v2 tag is expected beside the APE tag, which stays and is not replaced by it.
    ASSERT_TRUE(f.hasAPETag() && f.hasID3v2Tag());
    EXPECT_EQ(f.APETag()->itemListMap()["REPLAYGAIN_TRACK_GAIN"].toString().to8Bit(), "-6.52 dB");
    // Whichever of the two tags our reader prefers, it has to arrive at the new value.
    EXPECT_EQ(va::readFileTags(ape.string()).trackGain.value_or(0), -6.52);
}

TEST(ReplayGainScan, OpusGetsR128GainsThatTheReaderTurnsIntoReplayGain)
{
    const fs::path dir = tempDir();
    const fs::path file = dir / "sine.opus";
    // Starts with a stale ReplayGain comment, to see that it does not stay beside the R128 fields.
    makeAudio(file, sine(1000, 0.1, 6, 48000), "-c:a libopus -b:a 128k -metadata REPLAYGAIN_TRACK_GAIN=+9.99");
    const std::uint64_t audio = decodedChecksum(file);
    const std::vector<std::string> files = { file.string() };
    va::ScanOptions options;
    // One file alone in its folder still makes an album, so the album gain is written as well.
    options.grouping = va::AlbumGrouping::ByFolder;
    const auto reports = runScan(files, options);
    ASSERT_EQ(reports[0].issue, va::ScanIssue::None) << reports[0].detail;
    // Twice the usual margin, because the lossy codec changes the level a little.
    EXPECT_NEAR(reports[0].track.lufs, -20.0, 0.1);

    TagLib::Ogg::Opus::File f(file.c_str(), false);
    ASSERT_TRUE(f.isValid() && f.tag());
    const auto& fields = f.tag()->fieldListMap();
    ASSERT_TRUE(fields.contains("R128_TRACK_GAIN") && fields.contains("R128_ALBUM_GAIN"));
    // -23 - (-20) = -3 dB = -768/256, give or take the codec's rounding.
    EXPECT_NEAR(fields["R128_TRACK_GAIN"].front().toInt(), -768, 30);
    // Two gains against different references in one file would leave it to each player which one
    // to use.
    EXPECT_FALSE(fields.contains("REPLAYGAIN_TRACK_GAIN"));
    EXPECT_EQ(decodedChecksum(file), audio);

    const va::TagFields tags = va::readFileTags(file.string());
    ASSERT_TRUE(tags.trackGain && tags.albumGain);
    EXPECT_NEAR(*tags.trackGain, 2.0, 0.12);
    // R128 gains count in 1/256 dB towards -23 LUFS, ReplayGain towards -18, so the reader divides
    // by 256 and adds 5: -768 / 256 + 5 = 2.
    EXPECT_DOUBLE_EQ(*tags.trackGain, fields["R128_TRACK_GAIN"].front().toInt() / 256.0 + 5.0);
}

TEST(ReplayGainScan, ReaderTakesOnlyWholeR128NumbersWithinSixteenBits)
{
    const fs::path dir = tempDir();
    const fs::path base = dir / "base.opus";
    // Encoded once and copied for each case; the sound does not matter here, just a valid Opus
    // file to put comments in.
    makeAudio(base, sine(440, 0.1, 1, 48000), "-c:a libopus");
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> comments;
        std::optional<double> track;
        std::optional<double> album;
    };
    // Expected values follow gain / 256 + 5, so +256 gives 6, 0 gives 5 and -1280 gives 0. Text
    // after the number makes it invalid as a whole, and 40000 exceeds the 32767 of a signed 16-bit
    // field. An invalid or absent field leaves the gain empty, which is not the same as 0.
    const Case cases[] = {
        { "negative", { { "R128_TRACK_GAIN", "-768" } }, 2.0, std::nullopt },
        { "plus sign and album", { { "R128_TRACK_GAIN", "+256" }, { "R128_ALBUM_GAIN", "0" } }, 6.0, 5.0 },
        { "lower-case name", { { "r128_album_gain", "-1280" } }, std::nullopt, 0.0 },
        { "not a number", { { "R128_TRACK_GAIN", "-3 dB" } }, std::nullopt, std::nullopt },
        { "beyond 16 bits", { { "R128_TRACK_GAIN", "40000" } }, std::nullopt, std::nullopt },
        { "R128 before ReplayGain", { { "R128_TRACK_GAIN", "0" }, { "REPLAYGAIN_TRACK_GAIN", "-9 dB" } }, 5.0, std::nullopt },
        { "ReplayGain fills what R128 leaves", { { "REPLAYGAIN_ALBUM_GAIN", "-9 dB" } }, std::nullopt, -9.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::to_string(&c - cases) + ".opus");
        fs::copy_file(base, file);
        {
            // In a scope of its own, so TagLib has saved and closed the file before our reader
            // opens it.
            TagLib::Ogg::Opus::File f(file.c_str(), false);
            ASSERT_TRUE(f.isValid());
            // The false adds the field without replacing others of the same name.
            for (const auto& [k, v] : c.comments)
                f.tag()->addField(k, v, false);
            ASSERT_TRUE(f.save());
        }
        const va::TagFields t = va::readFileTags(file.string());
        // Comparing the optionals themselves also checks that a gain which should be absent is
        // absent.
        EXPECT_EQ(t.trackGain, c.track);
        EXPECT_EQ(t.albumGain, c.album);
    }
}

// ---- Safety -------------------------------------------------------------------------------

TEST(ReplayGainScan, TagIsWrittenInPlaceOnlyWhenItFitsElseAsARenamedCopyWithTheSameMode)
{
    const fs::path dir = tempDir();
    const va::GainTagValues values { va::Loudness { -20, 0.5 }, std::nullopt };
    // Writing in place keeps the inode, whereas a renamed copy brings a new one. That makes it a
    // witness independent of what the writer reports.
    auto inode = [](const fs::path& p) {
        struct stat st { };
        ::stat(p.c_str(), &st);
        return st.st_ino;
    };
    // Masked down to the permission bits, with setuid, setgid and sticky among them.
    auto mode = [](const fs::path& p) {
        struct stat st { };
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    };
    struct Case {
        const char* name;
        const char* fixture; // "" = ID3v2.4 with TagLib's padding
        bool playing;
        bool inPlace;
    };
    // The first and last case use the same kind of file and differ in playing alone, so the copy
    // in the last one can't be blamed on a lack of room.
    const Case cases[] = {
        { "ID3v2 with padding: in place", "", false, true },
        { "no tag at all: the file grows, a copy", "notags.mp3", false, false },
        { "fits, but the file is playing: a copy", "", true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::to_string(&c - cases) + ".mp3");
        // Tests for the empty name that asks for a tagged copy.
        if (c.fixture[0]) {
            fs::copy_file(fixture(c.fixture), file);
        } else {
            tagfixture::TagSet set;
            set.title = "Padded";
            ASSERT_TRUE(tagfixture::writeTaggedCopy(tagfixture::Style::Id3v24Utf8, file.string(), set));
        }
        ::chmod(file.c_str(), 0640);
        // Taken after the mode is set and before the write, as the state to compare with.
        const auto before = inode(file);
        const auto size = fs::file_size(file);
        va::TagWriteOptions options;
        // Forbids writing into a file that a player has open; a rename leaves the player the old
        // contents under its open handle.
        options.neverInPlace = c.playing;
        const va::TagWriteResult r = va::writeGainTags(file.string(), values, options);
        ASSERT_EQ(r.issue, va::ScanIssue::None) << r.detail;
        EXPECT_EQ(r.inPlace, c.inPlace);
        EXPECT_EQ(inode(file) == before, c.inPlace);
        // A tag that fits uses up padding, so the length stays the same to the byte. For a copy no
        // size is promised.
        if (c.inPlace) {
            EXPECT_EQ(fs::file_size(file), size);
        }
        // A new file would get default permissions, so 0640 shows that the mode was carried over
        // to the copy.
        EXPECT_EQ(mode(file), 0640u);
        EXPECT_EQ(va::readFileTags(file.string()).trackGain.value_or(0), 2.0);
        EXPECT_TRUE(leftovers(dir).empty());
    }
}

TEST(ReplayGainScan, ReadOnlyRemovedAndChangedFilesAreReportedAndLeftAsTheyWere)
{
    const fs::path dir = tempDir();
    const std::vector<std::string> files = { (dir / "ok.flac").string(), (dir / "readonly.flac").string(),
        (dir / "removed.flac").string(), (dir / "changed.flac").string(), (dir / "missing.flac").string() };
    // Stops before the fifth name, which is never created: that is the file missing from the
    // start.
    for (std::size_t i = 0; i < 4; ++i)
        fs::copy_file(fixture("notags.flac"), files[i]);
    ::chmod(files[1].c_str(), 0444);
    const std::string readOnlyBytes = readAll(files[1]);
    std::string changedBytes;

    va::ScanOptions options;
    // Each file is its own album, so trouble with one can't keep another from being written.
    options.grouping = va::AlbumGrouping::None;
    options.workers = 1;
    // Asked right before each write: the moment to pull a file away or change it.
    options.isPlaying = [&](const std::string& path) {
        // The file has been measured by now, so this becomes a file lost between measuring and
        // writing.
        if (path == files[2])
            fs::remove(path);
        if (path == files[3]) {
            // The temporary stream closes at the end of the statement, so the appended byte is on
            // disk when the file is read back.
            std::ofstream(path, std::ios::app) << "x";
            changedBytes = readAll(path);
        }
        // Claims that nothing is playing, so the write goes ahead and meets the altered file.
        return false;
    };
    const auto reports = runScan(files, options);
    ASSERT_EQ(reports.size(), files.size());
    struct Expect {
        va::ScanIssue issue;
        bool measured;
        bool written;
    };
    // Missing occurs twice with different meanings: the removed file was measured first, the last
    // one never could be.
    const Expect expected[] = {
        { va::ScanIssue::None, true, true },
        { va::ScanIssue::ReadOnly, true, false },
        { va::ScanIssue::Missing, true, false },
        { va::ScanIssue::ChangedSinceMeasured, true, false },
        { va::ScanIssue::Missing, false, false },
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(reports[i].path, files[i]);
        EXPECT_EQ(reports[i].issue, expected[i].issue) << reports[i].detail;
        EXPECT_EQ(reports[i].measured, expected[i].measured);
        EXPECT_EQ(reports[i].written, expected[i].written);
    }
    // A write-protected file counts as a failure, while one that changed in the meantime is left
    // for another scan and does not.
    EXPECT_TRUE(va::isFailure(va::ScanIssue::ReadOnly));
    EXPECT_FALSE(va::isFailure(va::ScanIssue::ChangedSinceMeasured));
    EXPECT_TRUE(va::readFileTags(files[0]).trackGain.has_value());
    EXPECT_EQ(readAll(files[1]), readOnlyBytes);
    EXPECT_FALSE(fs::exists(files[2]));
    // The appended byte has to be still there: the scan may not put back what it read earlier.
    EXPECT_EQ(readAll(files[3]), changedBytes);
    EXPECT_TRUE(leftovers(dir).empty());
}

TEST(ReplayGainScan, CancelLeavesEveryAlbumWhollyTaggedOrUntouched)
{
    const fs::path root = tempDir();
    std::vector<std::string> files;
    // Gives the order a/1, a/2, b/1, b/2, on which the count of 3 and the check i < 2 below rely.
    for (const char* album : { "a", "b" }) {
        fs::create_directories(root / album);
        for (const char* name : { "1.flac", "2.flac" }) {
            fs::copy_file(fixture("notags.flac"), root / album / name);
            files.push_back((root / album / name).string());
        }
    }
    // Full contents and not just tags, so that any stray byte in the cancelled album is found.
    std::vector<std::string> before;
    for (const auto& f : files)
        before.push_back(readAll(f));

    va::ScanOptions options;
    options.grouping = va::AlbumGrouping::ByFolder;
    // One worker takes the files in order, so three finished files mean that album a is complete
    // and b is half measured.
    options.workers = 1;
    // The callback has to be handed over before the scan exists, so it finds the scan through this
    // pointer. It is atomic because the callback may run on a worker thread.
    std::atomic<va::ReplayGainScan*> self { nullptr };
    // Cancelled once the first file of the second album has been measured.
    va::ReplayGainScan scan(files, options, [&] {
        va::ReplayGainScan* s = self.load();
        // Equality makes the cancel fall at one known point between the two files of the second
        // album.
        if (s && s->progress().filesDone == 3)
            s->cancel();
    });
    // Set before start, so no progress call that comes from the running scan finds it empty.
    self = &scan;
    scan.start();
    scan.wait();
    const auto reports = scan.reports();
    // A cancelled scan still reaches its finished state, so whoever waits for that is not left
    // hanging.
    EXPECT_TRUE(scan.progress().finished);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const bool firstAlbum = i < 2;
        EXPECT_EQ(reports[i].written, firstAlbum);
        // The file b/1 was measured, yet it is reported as cancelled: an album value without b/2
        // would be wrong, so its album is left alone.
        EXPECT_EQ(reports[i].issue, firstAlbum ? va::ScanIssue::None : va::ScanIssue::Cancelled);
        EXPECT_EQ(va::readFileTags(files[i]).albumGain.has_value(), firstAlbum);
        if (!firstAlbum) {
            EXPECT_EQ(readAll(files[i]), before[i]);
        }
    }
    EXPECT_TRUE(leftovers(root / "a").empty());
    EXPECT_TRUE(leftovers(root / "b").empty());
}

TEST(ReplayGainScan, ModulesAreLeftOutUnlessAskedAndUndecodableFilesFail)
{
    const std::vector<std::string> files = { fixture("tone.xm").string(), fixture("textfile.mp3").string() };
    va::ScanOptions options;
    // These are the shared fixtures themselves and not copies, so nothing may be written to them.
    options.writeTags = false;
    auto reports = runScan(files, options);
    // Being left out has its own result, separate from the decoding failure of the text file.
    EXPECT_EQ(reports[0].issue, va::ScanIssue::ModuleExcluded);
    EXPECT_FALSE(reports[0].measured);
    EXPECT_EQ(reports[1].issue, va::ScanIssue::CannotDecode);

    options.includeModules = true;
    reports = runScan(files, options);
    EXPECT_TRUE(reports[0].measured);
    // Silence would also count as measured, so a finite loudness shows that the module was really
    // rendered.
    EXPECT_TRUE(std::isfinite(reports[0].track.lufs));
    EXPECT_EQ(reports[0].issue, va::ScanIssue::None);
}

TEST(ReplayGainScan, ScannedFilesPlayAtTheReferenceLoudness)
{
    // Two sines 6 dB apart come out of the output at the same level once scanned: the -20 dBFS
    // sine with +2 dB, the -26 dBFS one with +8 dB, both at 0.126 of full scale (4125).
    const fs::path dir = tempDir();
    makeAudio(dir / "loud.flac", sine(1000, 0.1, 3));
    // A different format on purpose: its gain is stored as R128 and has to come out at the same
    // level as the FLAC's ReplayGain tag.
    makeAudio(dir / "quiet.opus", sine(1000, 0.05, 3, 48000), "-c:a libopus -b:a 128k");
    const std::vector<std::string> files = { (dir / "loud.flac").string(), (dir / "quiet.opus").string() };
    va::ScanOptions options;
    options.grouping = va::AlbumGrouping::None;
    // Writing has to succeed for both, or the playback below would compare files without gains.
    for (const auto& r : runScan(files, options))
        ASSERT_TRUE(r.written) << r.path << ": " << r.detail;
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        DiskOutput out;
        ASSERT_TRUE(out.open());
        const va::Handle h = va::openFile(f);
        ASSERT_NE(h, 0u);
        // The same steps as a player takes: tags from the open channel, then the factor, then the
        // gain set before playing.
        ASSERT_TRUE(va::setGain(h, va::replayGainFactor(va::readTags(h), va::ReplayGainMode::Track, 0)));
        EXPECT_EQ(playToEnd(h), 1);
        va::closeOutput();
        const Analysis a = analyse(out.samples());
        // A gain to -18 LUFS puts a sine's peak at 10^(-18 / 20) = 0.126 of 32768. The 3 percent,
        // about 124 steps, covers the codec.
        EXPECT_NEAR(a.peakLeft, 4125, 4125 * 0.03);
        EXPECT_NEAR(a.peakRight, 4125, 4125 * 0.03);
    }
}

// ---- The staged file ----------------------------------------------------------------------

TEST(ReplayGainScan, StagedEditsReachTheFileExactlyAsTheyWouldOnTheFileItself)
{
    const fs::path dir = tempDir();
    // Twenty distinct characters, so a byte that is lost, doubled or moved can be seen in the
    // result.
    const std::string original = "0123456789abcdefghij";
    using Edit = std::function<void(va::detail::StagedFile&)>;
    struct Case {
        const char* name;
        Edit edit;
        std::string expected;
        bool inPlace;
    };
    // Builds the vector from a C string, so the data passed in can't contain a NUL.
    auto bv = [](const char* s) { return TagLib::ByteVector(s); };
    // The numbers given to insert are the position and how many old bytes to replace: ("#", 2, 4)
    // turns 2345 into #. An edit fits in place when the final length equals the original one, even
    // if it shrank in between, as in the last case. The write at 22 in a 20-byte file fills the
    // gap with two NULs.
    const Case cases[] = {
        { "overwrite", [&](auto& f) { f.seek(3); f.writeBlock(bv("XYZ")); }, "012XYZ6789abcdefghij", true },
        { "same bytes: unchanged", [&](auto& f) { f.seek(2); f.writeBlock(bv("234")); }, original, true },
        { "insert", [&](auto& f) { f.insert(bv("++"), 5, 0); }, "01234++56789abcdefghij", false },
        { "replace with shorter", [&](auto& f) { f.insert(bv("#"), 2, 4); }, "01#6789abcdefghij", false },
        { "remove", [&](auto& f) { f.removeBlock(0, 10); }, "abcdefghij", false },
        { "truncate", [&](auto& f) { f.truncate(4); }, "0123", false },
        { "write past the end", [&](auto& f) { f.seek(22); f.writeBlock(bv("Z")); },
            original + std::string(2, '\0') + "Z", false },
        { "insert then overwrite across", [&](auto& f) { f.insert(bv("ABC"), 4, 0); f.seek(2); f.writeBlock(bv("xxxxxx")); },
            "01xxxxxx56789abcdefghij", false },
        { "remove then insert back: in place", [&](auto& f) { f.removeBlock(5, 3); f.insert(bv("567"), 5, 0); },
            original, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::to_string(&c - cases) + ".bin");
        // A temporary, so the file is written and closed before it is opened for staging.
        std::ofstream(file, std::ios::binary) << original;
        va::detail::StagedFile staged(file.string());
        ASSERT_TRUE(staged.isOpen());
        // Edits pile up in the staged view; the checks that follow see them there and not yet on
        // disk.
        c.edit(staged);
        // Reading through the stream shows the edited content before anything is written.
        staged.seek(0);
        // Asks for far more than there is, so the whole content comes back and surplus bytes at
        // the end would be noticed.
        const TagLib::ByteVector seen = staged.readBlock(1000);
        EXPECT_EQ(std::string(seen.data(), seen.size()), c.expected);
        // Nothing may touch the file before the commit, so edits that are dropped cost nothing.
        EXPECT_EQ(readAll(file), original);
        EXPECT_EQ(staged.fitsInPlace(), c.inPlace);
        // With true, an edit that keeps the length may be written into the existing file.
        const auto commit = staged.commit(true);
        EXPECT_EQ(readAll(file), c.expected);
        using Commit = va::detail::StagedFile::Commit;
        // Unchanged comes first: an edit that ends with the original bytes needs no write, even
        // though it would fit. After that the length decides between writing in place and
        // replacing.
        const Commit expected = c.expected == original ? Commit::Unchanged
            : c.inPlace                                ? Commit::InPlace
                                                       : Commit::Replaced;
        EXPECT_EQ(commit, expected);
    }
    EXPECT_TRUE(leftovers(dir).empty());
}

// ---- vornaudio scan -----------------------------------------------------------------------

namespace {
using ScanRun = CommandRun;
ScanRun vornaudioScan(const std::string& args)
{
    // Error output joins the normal output so both can be searched in one string, and the empty
    // input keeps the command from waiting at a terminal.
    const std::string cmd = std::string(VORN_OUT_DIR) + "/vornaudio scan " + args + " 2>&1 </dev/null";
    return runCommand(cmd);
}
} // namespace

TEST(ReplayGainScan, CommandLinePrintsTrackAndAlbumLinesWritesUnlessToldAndFailsOnAFailure)
{
    const fs::path dir = tempDir();
    // 997 Hz is used because its weighting is exactly 0 dB, so the printed text can be compared to
    // the last digit.
    makeAudio(dir / "a.flac", sine(997, 0.1, 4), "-metadata album=Two");
    makeAudio(dir / "b.flac", sine(997, 0.1, 4), "-metadata album=Two");
    const std::string a = (dir / "a.flac").string(), b = (dir / "b.flac").string();
    const std::string qa = quoted(dir / "a.flac"), qb = quoted(dir / "b.flac");
    // Kept to show that --no-write leaves the file as it was.
    const std::string before = readAll(a);

    // The sample peak: 0.1 of full scale as 16-bit PCM holds it (3277 / 32768).
    ScanRun r = vornaudioScan("--album --no-write --sample-peak " + qa + " " + qb);
    EXPECT_EQ(r.status, 0);
    // The whole output is compared: one line per track in the order given, then the album with its
    // title and folder, and nothing else.
    EXPECT_EQ(r.out,
        "track -20.00 LUFS  gain +2.00 dB  peak 0.100006  " + a + "\n"
        "track -20.00 LUFS  gain +2.00 dB  peak 0.100006  " + b + "\n"
        "album -20.00 LUFS  gain +2.00 dB  peak 0.100006  Two (" + dir.string() + ")\n")
        << r.out;
    EXPECT_EQ(readAll(a), before);

    ::chmod(b.c_str(), 0444);
    r = vornaudioScan(qa + " " + qb);
    // One failed file is enough for status 1, although the other was tagged.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("vornaudio: " + b + ": the file is read-only"), std::string::npos) << r.out;
    // Album lines appear on request, and this run did not ask for them.
    EXPECT_EQ(r.out.find("album"), std::string::npos);
    EXPECT_TRUE(va::readFileTags(a).trackGain.has_value());
    EXPECT_FALSE(va::readFileTags(b).trackGain.has_value());

    // A call that can't be carried out as given, with no files or an unknown option, ends with 2,
    // apart from the 1 for files that failed.
    EXPECT_EQ(vornaudioScan("").status, 2);
    EXPECT_EQ(vornaudioScan("--bogus " + qa).status, 2);
}
