// The stream recorder: fed by a real network channel (our ICY server on 127.0.0.1, the engine
// on SDL's dummy output), writing real files; split parts checked by their bytes and, where
// ffprobe is installed, by decoding each part from its first byte.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "content_sniff.h"
#include "net_test_env.h"
#include "vornaudio/engine.h"
#include "vornaudio/recorder.h"

using namespace std::chrono_literals;
namespace va = vornaudio;
using Recorder = vornaudio::Recorder;

namespace {

class RecorderTest : public nettest::IcyServerTest {
public:
    static void SetUpTestSuite()
    {
        nettest::IcyServerTest::SetUpTestSuite();
        outputOpen_ = va::outputIsOpen() || va::openOutput(1);
    }
    static void TearDownTestSuite()
    {
        va::closeOutput();
        nettest::IcyServerTest::TearDownTestSuite();
    }

protected:
    void SetUp() override
    {
        nettest::IcyServerTest::SetUp();
        ASSERT_TRUE(outputOpen_);
        va::setOption(va::Option::NetTimeoutMs, 10000);
        dir_ = nettest::makeTempDir("vorn-rec-");
    }
    void TearDown() override { nettest::removeTree(dir_); }

    // Opens the location with the recorder on its download and the Meta sync (both on the
    // download thread, in stream order, as the player wires them); waits for the download
    // to end and returns the recorder's result. *download: every byte the engine downloaded.
    Recorder::Result record(const std::string& query, Recorder& recorder, std::string* download,
        std::string* extension = nullptr)
    {
        nettest::DownloadCapture capture;
        auto sink = capture.callback();
        va::Handle h = va::openUrl(url(query), va::kBlockStream,
            [&](const void* data, std::size_t size) {
                sink(data, size);
                recorder.write(data, size);
            });
        EXPECT_NE(h, 0u);
        if (h == 0)
            return recorder.finish();
        va::setSync(h, va::SyncType::Meta, [&](va::Handle c) {
            if (auto meta = va::metaTag(c))
                if (auto title = Recorder::titleFromMeta(*meta))
                    recorder.titleChanged(*title);
        });
        if (extension)
            *extension = va::contentExtension(h);
        va::play(h);
        EXPECT_TRUE(capture.waitFinal(30s));
        va::freeChannel(h);
        *download = capture.bytes();
        return recorder.finish();
    }

    std::string dir_;

private:
    static inline bool outputOpen_ = false;
};

// True when ffprobe reads an audio stream from the file (from its first byte).
bool decodesAlone(const std::string& path)
{
    const std::string command = "ffprobe -v error -select_streams a:0 -show_entries "
                                "stream=codec_name -of csv=p=0 '"
        + path + "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return false;
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    return pclose(p) == 0 && got && line[0] != '\n';
}

bool startsCleanly(Recorder::Framing framing, const std::string& bytes)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (bytes.size() < 64)
        return false;
    switch (framing) {
    case Recorder::Framing::Mpeg: {
        vornaudio::detail::MpegHeader a, b;
        return vornaudio::detail::parseMpegHeader(p, a)
            && vornaudio::detail::parseMpegHeader(p + a.frameBytes, b);
    }
    case Recorder::Framing::Adts:
        return p[0] == 0xFF && (p[1] & 0xF6) == 0xF0;
    case Recorder::Framing::Ogg:
        return bytes.compare(0, 4, "OggS") == 0 && (p[5] & 0x02);
    case Recorder::Framing::Raw:
        break;
    }
    return false;
}

} // namespace

TEST_F(RecorderTest, FileHoldsExactlyTheDownloadedAudio)
{
    const std::string song = nettest::fixture("long.mp3");
    ASSERT_GT(song.size(), 200000u);
    const std::string path = dir_ + "/radio.mp3";
    Recorder recorder({ path, false, Recorder::Framing::Mpeg });
    std::string download;
    const auto result = record(
        "/stream?file=long.mp3&metaint=8192&titles=A|B&every=2&rate=64000&drop=120000", recorder,
        &download);
    EXPECT_TRUE(result.complete) << result.error;
    EXPECT_EQ(result.files, std::vector<std::string> { path });
    const std::string file = nettest::readFile(path);
    EXPECT_EQ(result.written, file.size());
    ASSERT_EQ(file.size(), 120000u);
    EXPECT_TRUE(file == download);
    EXPECT_TRUE(file == song.substr(0, file.size())) << "not the server's audio bytes";
    struct stat st { };
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0044, 0u) << "a recording is an ordinary file";
}

TEST_F(RecorderTest, SplitPartsBeginWhereTheyPlayOnTheirOwn)
{
    struct Case {
        const char* name;
        const char* ext;
        std::string query;
        std::vector<std::string> partTitles; // of the parts after the chosen file
    };
    const std::vector<Case> cases = {
        { "MP3, ICY titles", "mp3",
            "/stream?file=long.mp3&metaint=8192&titles=First|Second|Third&every=6&rate=64000"
            "&drop=140000",
            { "Second", "Third" } },
        { "AAC, ICY titles", "aac",
            // FFmpeg reads up to 64 KiB while the channel opens: the title changes after that.
            "/stream?file=tone.aac%2Btone.aac%2Btone.aac&type=audio/aac&metaint=4096"
            "&titles=One|Two&every=24&rate=32000",
            { "Two" } },
        // Titles from the comments of each chained stream; the second one arrives while the
        // channel is still opening, before the sync exists, so the third makes the part.
        { "Ogg Vorbis, chained streams", "ogg",
            "/stream?file=tone.ogg%2Bspecial.ogg%2Btone.ogg&type=audio/ogg&metaint=0"
            "&pause_at=23725&pause_ms=1000",
            { "Tone Artist - Tone Title" } },
        // One logical stream: nothing to split, but the content names it (its type does not).
        { "Opus, one stream", "opus", "/stream?file=tone.opus&type=audio/ogg&metaint=0", {} },
    };
    const bool ffprobe = access("/usr/bin/ffprobe", X_OK) == 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ + "/radio." + c.ext;
        const auto framing = Recorder::framingFor(c.ext);
        std::string download, extension;
        Recorder recorder({ path, true, framing });
        const auto result = record(c.query, recorder, &download, &extension);
        EXPECT_EQ(extension, c.ext) << "the extension the content calls for";
        EXPECT_TRUE(result.complete) << result.error;
        std::vector<std::string> expectedFiles = { path };
        for (std::size_t i = 0; i < c.partTitles.size(); ++i)
            expectedFiles.push_back(
                Recorder::partPath(path, static_cast<int>(i + 1), c.partTitles[i]));
        ASSERT_EQ(result.files, expectedFiles);
        // Cut, not lost: the parts one after the other are the download.
        std::string joined;
        for (std::size_t i = 0; i < result.files.size(); ++i) {
            const std::string bytes = nettest::readFile(result.files[i]);
            if (i > 0) {
                EXPECT_TRUE(startsCleanly(framing, bytes)) << result.files[i];
                if (ffprobe)
                    EXPECT_TRUE(decodesAlone(result.files[i])) << result.files[i];
            }
            joined += bytes;
        }
        EXPECT_TRUE(joined == download) << joined.size() << " of " << download.size();
        EXPECT_EQ(result.written, download.size());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directory(dir_);
    }
}

TEST(RecorderNames, PartNamesStayInTheChosenFolder)
{
    struct Case {
        const char* name;
        std::string chosen;
        int number;
        std::string title;
        std::string expected;
    };
    const std::string longTitle(70000, 'x');
    const std::vector<Case> cases = {
        { "plain", "/music/radio.mp3", 1, "Artist - Song", "/music/radio 001 - Artist - Song.mp3" },
        { "slashes and dots", "/music/radio.mp3", 2, "../../etc/passwd",
            "/music/radio 002 - _.._etc_passwd.mp3" },
        { "only dots", "/music/radio.ogg", 3, "..", "/music/radio 003.ogg" },
        { "characters a name cannot hold", "/r/x.aac", 12, "a:b*c?\"d<e>f|g\\h\ti",
            "/r/x 012 - a_b_c__d_e_f_g_h_i.aac" },
        { "no title", "/r/x.mp3", 4, "", "/r/x 004.mp3" },
        { "no extension", "/r/radio", 5, "T", "/r/radio 005 - T" },
        { "UTF-8 kept whole", "/r/x.mp3", 1, "Björk Ñandú 東京", "/r/x 001 - Björk Ñandú 東京.mp3" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Recorder::partPath(c.chosen, c.number, c.title), c.expected);
    }
    // A title of 64 KB: cut to a name the file system takes, at a character boundary.
    const std::string cut = Recorder::partPath("/r/x.mp3", 1, longTitle);
    EXPECT_LT(cut.size(), 200u);
    EXPECT_EQ(cut.rfind("/r/x 001 - xxx", 0), 0u);
    std::string accents = "a";
    for (int i = 0; i < 80; ++i)
        accents += "é";
    const std::string name = Recorder::partPath("/r/x.mp3", 1, accents);
    ASSERT_GT(name.size(), std::string("/r/x 001 - a.mp3").size());
    EXPECT_EQ(name.substr(name.size() - 6), "é.mp3") << "a character was cut in two";
}

TEST(RecorderFailures, AreReportedNeverAsSuccess)
{
    const std::string block(4096, 'x');
    {
        SCOPED_TRACE("folder does not exist");
        Recorder r({ "/nonexistent-folder-of-vorn/rec.mp3" });
        r.write(block.data(), block.size());
        const auto result = r.finish();
        EXPECT_TRUE(result.started);
        EXPECT_FALSE(result.complete);
        EXPECT_FALSE(result.error.empty());
        EXPECT_EQ(result.failedPath, "/nonexistent-folder-of-vorn/rec.mp3");
    }
    {
        SCOPED_TRACE("disk full");
        Recorder r({ "/dev/full" });
        r.write(block.data(), block.size());
        r.write(nullptr, 0); // the download ends
        const auto result = r.finish();
        EXPECT_FALSE(result.complete);
        EXPECT_NE(result.error.find("space"), std::string::npos) << result.error;
    }
    {
        SCOPED_TRACE("the disk falls behind: blocks are dropped, not waited for");
        const std::string dir = nettest::makeTempDir("vorn-rec-");
        const std::string fifo = dir + "/slow";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        Recorder::Options o { fifo };
        o.queueLimit = 64 * 1024;
        Recorder r(o);
        // The writer hangs opening the pipe, which has no reader yet; the download goes on.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 64; ++i)
            r.write(block.data(), block.size());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        std::string read;
        std::thread reader([&] { read = nettest::readFile(fifo); });
        r.write(nullptr, 0);
        const auto result = r.finish();
        reader.join();
        EXPECT_FALSE(result.complete);
        // The queue holds 64 KB; the writer may already hold one more block in hand when it
        // hangs on the open, depending on which thread ran first.
        EXPECT_EQ(result.dropped + read.size(), 64u * 4096) << "every byte is written or counted";
        EXPECT_GE(read.size(), 64u * 1024);
        EXPECT_LE(read.size(), 64u * 1024 + block.size());
        nettest::removeTree(dir);
    }
    {
        SCOPED_TRACE("the folder is removed during the recording");
        const std::string dir = nettest::makeTempDir("vorn-rec-");
        const std::string path = dir + "/gone.mp3";
        Recorder r({ path });
        r.write(block.data(), block.size());
        for (int i = 0; i < 100 && r.status().written == 0; ++i)
            std::this_thread::sleep_for(20ms);
        nettest::removeTree(dir); // the open file takes writes still, and vanishes at close
        r.write(block.data(), block.size());
        r.write(nullptr, 0);
        const auto result = r.finish();
        EXPECT_TRUE(result.started);
        EXPECT_FALSE(result.complete);
        EXPECT_EQ(result.failedPath, path);
        EXPECT_NE(result.error.find("removed"), std::string::npos) << result.error;
    }
    {
        SCOPED_TRACE("no block ever arrives: no file");
        const std::string dir = nettest::makeTempDir("vorn-rec-");
        Recorder r({ dir + "/none.mp3" });
        r.write(nullptr, 0);
        const auto result = r.finish();
        EXPECT_FALSE(result.started);
        EXPECT_FALSE(result.complete);
        EXPECT_TRUE(result.files.empty());
        EXPECT_NE(access((dir + "/none.mp3").c_str(), F_OK), 0);
        nettest::removeTree(dir);
    }
}
