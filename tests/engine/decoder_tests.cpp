// The dedicated decoders (libmpg123, libFLAC, libvorbisfile), the choice of decoder by content,
// and the converter to the output's format.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <vector>

#include "content_sniff.h"
#include "decoder.h"
#include "engine_test_util.h"
#include "output_converter.h"
#include "vornaudio/engine.h"

using namespace enginetest;
namespace va = vornaudio;
namespace vd = vornaudio::detail;
namespace fs = std::filesystem;

namespace {

// Encodes a 3 s test signal with the ffmpeg program: a 440 Hz tone on the left, 660 Hz on the
// right (so that swapped or shifted channels show), more channels each a tone of their own.
fs::path encode(const std::string& name, int rate, int channels, const std::string& options)
{
    const fs::path out = tempDir() / name;
    std::string expr;
    for (int ch = 0; ch < channels; ++ch)
        expr += (ch ? "|" : "") + std::string("0.4*sin(2*PI*") + std::to_string(440 + 220 * ch)
            + "*t)";
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i 'aevalsrc=" + expr
        + ":s=" + std::to_string(rate) + ":d=3' " + options + " " + quoted(out);
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
}

std::vector<std::int16_t> readAll(vd::Decoder& d, std::int64_t limitFrames = 1 << 24)
{
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> block(4096 * static_cast<std::size_t>(d.channelCount()));
    while (static_cast<std::int64_t>(all.size()) / d.channelCount() < limitFrames) {
        const long n = d.read(block.data(), 4096);
        if (n <= 0)
            break;
        all.insert(all.end(), block.begin(), block.begin() + n * d.channelCount());
    }
    return all;
}

int maxDifference(const std::int16_t* a, const std::int16_t* b, std::size_t samples)
{
    int worst = 0;
    for (std::size_t i = 0; i < samples; ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// The fixture MP3 with 300 bytes of junk between two of its frames: a frame count must come
// from decoding, not from walking the headers.
fs::path mp3WithJunk()
{
    std::ifstream in(fixture("notags.mp3"), std::ios::binary);
    std::vector<char> mp3 { std::istreambuf_iterator<char>(in), {} };
    const fs::path out = tempDir() / "junk.mp3";
    std::ofstream f(out, std::ios::binary);
    const std::size_t cut = 20 * 418; // inside the data, not necessarily on a frame boundary
    f.write(mp3.data(), static_cast<std::streamsize>(cut));
    f.write(std::string(300, 'x').data(), 300);
    f.write(mp3.data() + cut, static_cast<std::streamsize>(mp3.size() - cut));
    return out;
}

} // namespace

TEST(DedicatedDecoders, ReportExactLengthsAndSeekToTheExactSample)
{
    using Open = std::unique_ptr<vd::Decoder> (*)(const std::string&);
    struct Case {
        const char* name;
        fs::path file;
        Open open;
        int rate;
        int channels;
        std::uint32_t type;
        std::int64_t slack; // frames the reported length may differ from 3 s
        int seekError; // largest sample difference after a seek (0: lossless)
    };
    const Case cases[] = {
        { "mp3 with a LAME header (gapless)",
            encode("lame.mp3", 44100, 2, "-c:a libmp3lame -b:a 128k"), vd::openMpegFile, 44100, 2,
            va::ctype::kStreamMp3, 0, 64 },
        { "mp3 without a header frame (every frame counted)", fixture("tone.mp3"), vd::openMpegFile,
            44100, 2, va::ctype::kStreamMp3, 2 * 1152, 64 },
        { "mp3 with junk inside (every frame decoded to count)", mp3WithJunk(), vd::openMpegFile,
            44100, 2, va::ctype::kStreamMp3, 3 * 1152, 1000 },
        { "mp2", fixture("tone.mp2"), vd::openMpegFile, 44100, 2, va::ctype::kStreamMp2, 1152, 64 },
        { "mono 22050 Hz mp3 without LAME header",
            encode("mono.mp3", 22050, 1, "-c:a libmp3lame -b:a 64k -write_xing 0"),
            vd::openMpegFile, 22050, 1, va::ctype::kStreamMp3, 2 * 1152, 64 },
        { "flac", fixture("tone.flac"), vd::openFlacFile, 44100, 2, va::ctype::kStreamOther, 0, 0 },
        { "24-bit 48 kHz flac", encode("deep.flac", 48000, 2, "-c:a flac -sample_fmt s32"),
            vd::openFlacFile, 48000, 2, va::ctype::kStreamOther, 0, 0 },
        { "6-channel flac", encode("surround.flac", 44100, 6, "-c:a flac"), vd::openFlacFile, 44100,
            6, va::ctype::kStreamOther, 0, 0 },
        { "ogg vorbis", fixture("tone.ogg"), vd::openVorbisFile, 44100, 2, va::ctype::kStreamOgg, 0,
            64 },
        { "mono 32 kHz ogg vorbis", encode("mono.ogg", 32000, 1, "-c:a libvorbis"),
            vd::openVorbisFile, 32000, 1, va::ctype::kStreamOgg, 0, 64 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fs::exists(c.file));
        auto d = c.open(c.file);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->sampleRate(), c.rate);
        EXPECT_EQ(d->channelCount(), c.channels);
        EXPECT_EQ(d->type(), c.type);
        EXPECT_TRUE(d->canSeek());
        const std::int64_t length = d->lengthFrames();
        EXPECT_NEAR(static_cast<double>(length), 3.0 * c.rate, static_cast<double>(c.slack));

        // The decoded data is exactly as long as the reported length.
        const std::vector<std::int16_t> whole = readAll(*d);
        const std::int64_t frames = static_cast<std::int64_t>(whole.size()) / c.channels;
        EXPECT_EQ(frames, length);
        EXPECT_EQ(d->read(std::vector<std::int16_t>(64 * c.channels).data(), 64), 0);

        // A seek to an odd frame gives the very samples found there when decoding from the
        // start; one frame off would differ by hundreds at these tones.
        for (const std::int64_t target : { c.rate * 2 + 123LL, 777LL, 0LL }) {
            SCOPED_TRACE(target);
            ASSERT_TRUE(d->seek(target));
            std::vector<std::int16_t> after(2048 * static_cast<std::size_t>(c.channels));
            ASSERT_EQ(d->read(after.data(), 2048), 2048);
            ASSERT_LE(target + 2048, frames);
            EXPECT_LE(maxDifference(after.data(), whole.data() + target * c.channels, after.size()),
                c.seekError);
        }
        // The rest after a seek ends where the data ends.
        ASSERT_TRUE(d->seek(length - 1000));
        EXPECT_EQ(static_cast<std::int64_t>(readAll(*d).size()) / c.channels, 1000);
    }
}

TEST(DedicatedDecoders, SixteenBitSamplesComeFromEveryFlacDepth)
{
    // The same tone at 16 and 24 bits decodes to the same 16-bit samples (within a step).
    const fs::path f16 = encode("d16.flac", 44100, 2, "-c:a flac -sample_fmt s16");
    const fs::path f24 = encode("d24.flac", 44100, 2, "-c:a flac -sample_fmt s32");
    auto a = vd::openFlacFile(f16);
    auto b = vd::openFlacFile(f24);
    ASSERT_TRUE(a && b);
    const auto sa = readAll(*a);
    const auto sb = readAll(*b);
    ASSERT_EQ(sa.size(), sb.size());
    EXPECT_LE(maxDifference(sa.data(), sb.data(), sa.size()), 1);
    EXPECT_GT(*std::max_element(sb.begin(), sb.end()), 12000); // 0.4 of full scale
}

TEST(StreamFiles, TheDecoderIsChosenByContentNotByName)
{
    const fs::path dir = tempDir();
    std::vector<std::uint8_t> noise(4096);
    std::mt19937 random(7);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random());
    std::ofstream(dir / "noise.mp3", std::ios::binary)
        .write(reinterpret_cast<const char*>(noise.data()), noise.size());
    // A FLAC signature over garbage: the FLAC decoder refuses it, FFmpeg gets its turn.
    {
        std::ofstream f(dir / "fake.flac", std::ios::binary);
        f << "fLaC";
        f.write(reinterpret_cast<const char*>(noise.data()), noise.size());
    }
    // An MP3 behind a 100 kB ID3v2 tag (a cover picture) is still MPEG audio.
    {
        std::ifstream in(fixture("notags.mp3"), std::ios::binary);
        std::vector<char> mp3 { std::istreambuf_iterator<char>(in), {} };
        const std::uint32_t body = 100000;
        std::ofstream f(dir / "cover.mp3", std::ios::binary);
        const char header[10] = { 'I', 'D', '3', 3, 0, 0, static_cast<char>((body >> 21) & 127),
            static_cast<char>((body >> 14) & 127), static_cast<char>((body >> 7) & 127),
            static_cast<char>(body & 127) };
        f.write(header, 10);
        f.write(std::string(body, '\0').data(), body);
        f.write(mp3.data(), mp3.size());
    }
    struct Case {
        const char* name;
        fs::path from; // copied to `as` in the test's folder
        const char* as;
        vd::FileContent content;
        std::uint32_t type; // of the opened stream; 0: no stream opens
    };
    const Case cases[] = {
        { "ogg named mp3", fixture("tone.ogg"), "a.mp3", vd::FileContent::OggVorbis,
            va::ctype::kStreamOgg },
        { "mp3 named flac", fixture("tone.mp3"), "b.flac", vd::FileContent::Mpeg,
            va::ctype::kStreamMp3 },
        { "flac named ogg", fixture("tone.flac"), "c.ogg", vd::FileContent::Flac,
            va::ctype::kStreamOther },
        { "mp2 named mp3", fixture("tone.mp2"), "d.mp3", vd::FileContent::Mpeg,
            va::ctype::kStreamMp2 },
        { "wav named mp3 (FFmpeg)", fixture("tone.wav"), "e.mp3", vd::FileContent::Unknown,
            va::ctype::kStreamWav },
        { "opus named ogg (FFmpeg)", fixture("tone.opus"), "f.ogg", vd::FileContent::Unknown,
            va::ctype::kStreamOther },
        { "m4a named mp3 (FFmpeg)", fixture("tone.m4a"), "g.mp3", vd::FileContent::Unknown,
            va::ctype::kStreamOther },
        { "module named mp3", fixture("tone.mod"), "h.mp3", vd::FileContent::ModuleMusic, 0 },
        { "xm named ogg", fixture("tone.xm"), "i.ogg", vd::FileContent::ModuleMusic, 0 },
        { "mp3 behind a large ID3v2 tag", dir / "cover.mp3", "", vd::FileContent::Mpeg,
            va::ctype::kStreamMp3 },
        { "random bytes", dir / "noise.mp3", "", vd::FileContent::Unknown, ~0u },
        { "FLAC signature over garbage", dir / "fake.flac", "", vd::FileContent::Flac, ~0u },
        { "empty file", fixture("empty.mp3"), "", vd::FileContent::Unknown, 0 },
        { "text", fixture("textfile.mp3"), "", vd::FileContent::Unknown, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fs::exists(c.from));
        fs::path file = c.from;
        if (*c.as) {
            file = dir / c.as;
            fs::copy_file(c.from, file);
        }
        EXPECT_EQ(vd::sniffContent(file), c.content);
        auto d = vd::openStreamFile(file);
        if (c.type == ~0u) {
            // Whatever FFmpeg makes of it: if it opens, it decodes to an end.
            if (d)
                readAll(*d, 60 * 48000);
            continue;
        }
        if (c.type == 0) {
            EXPECT_EQ(d, nullptr);
            continue;
        }
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->type(), c.type);
        EXPECT_NEAR(static_cast<double>(d->lengthFrames()) / d->sampleRate(), 3.0, 0.06);
    }
}

TEST(OutputConverter, MapsChannelsAndChangesTheRate)
{
    struct Case {
        const char* name;
        int rate;
        int channels;
        // Each input channel carries this constant value.
        std::vector<std::int16_t> values;
        int left; // expected output values
        int right;
    };
    const Case cases[] = {
        { "mono at full level on both sides", 44100, 1, { 10000 }, 10000, 10000 },
        { "5.1 keeps the sides apart, LFE out", 44100, 6, { 8000, 0, 0, 30000, 0, 0 }, 3314, 0 },
        { "5.1 all at full scale does not clip", 44100, 6,
            { 32767, 32767, 32767, 32767, 32767, 32767 }, 32767, 32767 },
        { "quad rear right goes right", 44100, 4, { 0, 0, 0, 20000 }, 0, 8284 },
        { "mono at 22050 Hz", 22050, 1, { 10000 }, 10000, 10000 },
        { "stereo at 48 kHz", 48000, 2, { 5000, -7000 }, 5000, -7000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto conv = vd::OutputConverter::create(c.rate, c.channels, 44100);
        ASSERT_NE(conv, nullptr);
        const long frames = c.rate; // one second
        std::vector<std::int16_t> in(static_cast<std::size_t>(frames) * c.channels);
        for (long i = 0; i < frames; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                in[i * c.channels + ch] = c.values[ch];
        std::vector<std::int16_t> out, tail;
        conv->convert(in.data(), frames, out);
        conv->convert(nullptr, 0, tail);
        out.insert(out.end(), tail.begin(), tail.end());
        // One second in is one second out, to a few frames.
        EXPECT_NEAR(static_cast<double>(out.size() / 2), 44100.0, 4.0);
        ASSERT_GT(out.size(), 44100u);
        // The middle is the steady value (the rate change rings only at the edges).
        const std::size_t mid = out.size() / 2 & ~std::size_t(1);
        EXPECT_NEAR(out[mid], c.left, 2);
        EXPECT_NEAR(out[mid + 1], c.right, 2);
    }
    EXPECT_EQ(vd::OutputConverter::create(44100, 0, 44100), nullptr);
    EXPECT_EQ(vd::OutputConverter::create(44100, 9, 44100), nullptr);
    EXPECT_FALSE(vd::OutputConverter::needed(44100, 2, 44100));
    EXPECT_TRUE(vd::OutputConverter::needed(44100, 1, 44100));
    EXPECT_TRUE(vd::OutputConverter::needed(48000, 2, 44100));
}

namespace {

std::string cliCommand()
{
    return std::string("SDL_AUDIODRIVER=dummy ") + VORN_OUT_DIR + "/vornaudio";
}

} // namespace

TEST(FfmpegModule, IsLoadedOnlyForFilesThatNeedIt)
{
    // The dynamic loader lists every library it loads, at start and by dlopen().
    const std::string dedicated = quoted(fixture("tone.mp3")) + " " + quoted(fixture("tone.mp2"))
        + " " + quoted(fixture("tone.flac")) + " " + quoted(fixture("tone.ogg")) + " "
        + quoted(fixture("tone.mod"));
    const CommandRun plain = runCommand(
        "LD_DEBUG=files " + cliCommand() + " info " + dedicated + " 2>&1 >/dev/null </dev/null");
    EXPECT_EQ(plain.status, 0);
    EXPECT_NE(plain.out.find("libmpg123"), std::string::npos); // the listing works
    EXPECT_EQ(plain.out.find("libvornaudio_ffmpeg"), std::string::npos);
    EXPECT_EQ(plain.out.find("libavformat"), std::string::npos);
    EXPECT_EQ(plain.out.find("libavcodec"), std::string::npos);

    const CommandRun wav = runCommand("LD_DEBUG=files " + cliCommand() + " info "
        + quoted(fixture("tone.wav")) + " 2>&1 >/dev/null </dev/null");
    EXPECT_EQ(wav.status, 0);
    EXPECT_NE(wav.out.find("libvornaudio_ffmpeg.so"), std::string::npos);
    EXPECT_NE(wav.out.find("libavformat"), std::string::npos);
}

TEST(FfmpegModule, WithoutItMp3FlacOggAndModulesStillPlayAndOthersFailCleanly)
{
    const std::string env = "VORN_FFMPEG_MODULE=" + quoted(tempDir() / "missing.so") + " ";
    const CommandRun info = runCommand(env + cliCommand() + " info " + quoted(fixture("tone.mp3")) + " "
        + quoted(fixture("tone.wav")) + " " + quoted(fixture("tone.flac")) + " "
        + quoted(fixture("tone.m4a")) + " " + quoted(fixture("tone.ogg")) + " "
        + quoted(fixture("tone.mod")) + " 2>/dev/null </dev/null");
    EXPECT_EQ(info.status, 1); // the WAV and the M4A file
    for (const char* expected : { "type: mp3\nlength: 3\n", "type: stream\nlength: 3\n",
             "type: ogg\nlength: 3\n", "type: mod\nlength: 4\n" })
        EXPECT_NE(info.out.find(expected), std::string::npos) << expected;
    EXPECT_EQ(info.out.find("type: wav"), std::string::npos);
    std::size_t files = 0;
    for (std::size_t at = 0; (at = info.out.find("file: ", at)) != std::string::npos; ++at)
        ++files;
    EXPECT_EQ(files, 4u);

    // Every file plays to its end through the output.
    const CommandRun play = runCommand(env + cliCommand() + " play " + quoted(fixture("tone.mp3")) + " "
        + quoted(fixture("tone.wav")) + " " + quoted(fixture("tone.flac")) + " "
        + quoted(fixture("tone.ogg")) + " " + quoted(fixture("tone.mod"))
        + " 2>/dev/null </dev/null");
    EXPECT_EQ(play.status, 1);
    EXPECT_NE(
        play.out.find("error: cannot open " + fixture("tone.wav").string()), std::string::npos);
    for (const char* name : { "tone.mp3", "tone.flac", "tone.ogg", "tone.mod" })
        EXPECT_NE(play.out.find("end: " + fixture(name).string() + "\n"), std::string::npos)
            << name;
}

TEST(OutputConverter, OtherRatesMonoAndSurroundPlayAtTheirLengthOnBothSides)
{
    struct Case {
        const char* name;
        fs::path file;
        int minPeak; // on each side
        int maxPeak;
    };
    // The signal's tones have an amplitude of 0.4 (13107).
    const Case cases[] = {
        { "mono 22050 Hz mp3", encode("m22.mp3", 22050, 1, "-c:a libmp3lame -b:a 64k"), 12300,
            13700 },
        { "24-bit 48 kHz flac", encode("s48.flac", 48000, 2, "-c:a flac -sample_fmt s32"), 12550,
            13650 },
        { "mono 32 kHz ogg", encode("m32.ogg", 32000, 1, "-c:a libvorbis"), 12300, 13700 },
        // Each side takes its front, half the centre and its rear channel, scaled not to clip.
        { "5.1 flac", encode("s51.flac", 44100, 6, "-c:a flac"), 6000, 13150 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiskOutput out;
        ASSERT_TRUE(out.open());
        const va::Handle h = va::openFile(c.file);
        ASSERT_NE(h, 0u);
        std::atomic<int> ends { 0 };
        ASSERT_NE(va::setSync(h, va::SyncType::End, [&](va::Handle) { ++ends; }), 0u);
        ASSERT_TRUE(va::play(h));
        EXPECT_TRUE(waitFor([&] { return ends.load() == 1; }));
        EXPECT_TRUE(va::freeChannel(h));
        va::closeOutput();
        const Analysis a = analyse(out.samples());
        EXPECT_NEAR(a.soundSeconds(), 3.0, 0.06);
        EXPECT_GE(a.peakLeft, c.minPeak);
        EXPECT_LE(a.peakLeft, c.maxPeak);
        EXPECT_GE(a.peakRight, c.minPeak);
        EXPECT_LE(a.peakRight, c.maxPeak);
    }
}
