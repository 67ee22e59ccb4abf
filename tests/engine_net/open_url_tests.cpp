// openUrl through the real engine (SDL dummy output) against our ICY server on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net_test_env.h"
#include "vornaudio/engine.h"

using namespace std::chrono_literals;
namespace va = vornaudio;
using nettest::msSince;
using nettest::waitFor;

namespace {

// Records the Meta syncs of a channel with the tag read inside the callback.
struct MetaLog {
    std::mutex m;
    std::vector<std::string> tags;
    void add(va::Handle h)
    {
        auto tag = va::metaTag(h);
        std::lock_guard lock(m);
        tags.push_back(tag.value_or("<none>"));
    }
    std::vector<std::string> snapshot()
    {
        std::lock_guard lock(m);
        return tags;
    }
};

class OpenUrlTest : public nettest::IcyServerTest {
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
        ASSERT_TRUE(outputOpen_) << "no output (SDL_AUDIODRIVER=dummy expected)";
        va::setOption(va::Option::NetTimeoutMs, 10000);
        va::setOption(va::Option::NetPassiveFtp, 1);
        va::setProxy(std::nullopt);
        va::setUserAgent("Vorn Player v1.30");
    }

private:
    static inline bool outputOpen_ = false;
};

} // namespace

TEST_F(OpenUrlTest, OtherLocationsFailAtOnceWithoutNetwork)
{
    const std::string hostPort = "127.0.0.1:" + std::to_string(port());
    const std::vector<std::string> locations = {
        nettest::fixturePath("tone.mp3"),
        "file://" + nettest::fixturePath("tone.mp3"),
        "rtsp://" + hostPort + "/stream",
        "mms://" + hostPort + "/stream",
        "httpx://" + hostPort + "/stream",
        hostPort + "/stream",
        "//" + hostPort + "/stream",
        "",
    };
    const std::size_t before = requestLog().size();
    for (const auto& location : locations) {
        SCOPED_TRACE(location);
        nettest::DownloadCapture capture;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(va::openUrl(location, va::kBlockStream, capture.callback()), 0u);
        EXPECT_LT(msSince(start), 200.0);
        EXPECT_EQ(capture.blocks() + capture.finals(), 0);
    }
    EXPECT_EQ(requestLog().size(), before);
}

TEST_F(OpenUrlTest, IcyRadioPlaysWithTitlesAndRecordsTheAudioBytes)
{
    const std::string song = nettest::fixture("long.mp3");
    ASSERT_FALSE(song.empty());
    nettest::DownloadCapture capture;
    // Twice real time so the test does not wait long for the second title.
    va::Handle h = va::openUrl(
        url("/stream?file=long.mp3&metaint=8192&titles=First|Second&every=6&rate=32000"),
        va::kBlockStream, capture.callback());
    ASSERT_NE(h, 0u);
    EXPECT_EQ(va::channelType(h), va::ctype::kStreamMp3);
    EXPECT_EQ(va::metaTag(h), std::optional<std::string>("StreamTitle='First';StreamUrl='';"));
    MetaLog metas;
    ASSERT_NE(va::setSync(h, va::SyncType::Meta, [&](va::Handle c) { metas.add(c); }), 0u);
    ASSERT_TRUE(va::play(h));
    ASSERT_TRUE(waitFor([&] { return !metas.snapshot().empty(); }, 20s));
    EXPECT_EQ(metas.snapshot().front(), "StreamTitle='Second';StreamUrl='';");
    EXPECT_TRUE(waitFor([&] { return va::position(h) > 0; }, 10s));

    ASSERT_TRUE(va::freeChannel(h));
    // The download ended with the channel: one final call, nothing after it.
    EXPECT_EQ(capture.finals(), 1);
    const std::string got = capture.bytes();
    EXPECT_GE(got.size(), 6u * 8192); // the second title comes after six blocks
    EXPECT_TRUE(song.compare(0, got.size(), got) == 0) << "recorded bytes differ from the audio";
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(capture.finals(), 1);
    EXPECT_FALSE(capture.dataAfterFinal());
}

TEST_F(OpenUrlTest, EndedConnectionPlaysOutThenFiresEnd)
{
    struct Case {
        const char* name;
        std::string query;
        // A reset may discard bytes the client had not read yet, so how much audio arrives
        // depends on timing; the channel must still play out all that did arrive.
        bool resetMayLoseUnreadData;
    };
    const std::vector<Case> cases = {
        { "server closes after the file", "/stream?metaint=8192", false },
        { "connection reset mid-stream", "/stream?file=long.mp3&metaint=8192&drop=48000&rst=1",
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nettest::DownloadCapture capture;
        va::Handle h = va::openUrl(url(c.query), va::kBlockStream, capture.callback());
        ASSERT_NE(h, 0u);
        std::atomic<int> ends { 0 };
        ASSERT_NE(va::setSync(h, va::SyncType::End, [&](va::Handle) { ++ends; }), 0u);
        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(va::play(h));
        EXPECT_TRUE(waitFor([&] { return ends.load() > 0; }, 20s));
        // What arrived (128 kbit/s: 16000 bytes a second) was played out, not cut short.
        const double played = va::bytesToSeconds(h, va::position(h));
        const double arrived = capture.bytes().size() / 16000.0;
        EXPECT_GT(played, arrived - 0.5);
        EXPECT_GT(msSince(start), (arrived - 0.5) * 1000.0);
        if (!c.resetMayLoseUnreadData) {
            EXPECT_GT(msSince(start), 2000.0);
            EXPECT_GT(played, 2.0);
        }
        EXPECT_EQ(ends.load(), 1);
        EXPECT_EQ(capture.finals(), 1);
        va::freeChannel(h);
    }
}

TEST_F(OpenUrlTest, DryBufferStallsAndResumesByItself)
{
    // About 2 s of audio at once, then 3 s of silence from the server, then the rest.
    va::Handle h = va::openUrl(
        url("/stream?file=long.mp3&metaint=8192&pause_at=32000&pause_ms=3000&rate=24000"));
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(va::play(h));
    EXPECT_TRUE(waitFor([&] { return va::state(h) == va::State::Stalled; }, 15s));
    EXPECT_TRUE(waitFor([&] { return va::state(h) == va::State::Playing; }, 15s));
    va::freeChannel(h);
}

TEST_F(OpenUrlTest, DroppedRadioReconnectsAndPlaysOnWithoutEndingTheDownload)
{
    const std::string song = nettest::fixture("long.mp3");
    ASSERT_GT(song.size(), 128000u);
    std::mutex m;
    std::vector<std::string> lines;
    va::setLogSink([&](const std::string& line) {
        std::lock_guard lock(m);
        lines.push_back(line);
    });
    auto logged = [&](const std::string& text) {
        std::lock_guard lock(m);
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    };
    // A radio sending 4 s of audio at twice real time, after which its source goes away
    // (the server answers 503) until the test brings it back.
    nettest::DownloadCapture capture;
    va::Handle h = va::openUrl(
        url("/stream?file=long.mp3&metaint=8192&live=1&rate=32000&drop=64000&gone=engine"),
        va::kBlockStream, capture.callback());
    ASSERT_NE(h, 0u);
    std::atomic<int> ends { 0 };
    std::mutex sm;
    std::vector<bool> syncs;
    ASSERT_NE(va::setSync(h, va::SyncType::End, [&](va::Handle) { ++ends; }), 0u);
    ASSERT_NE(va::setSync(h, va::SyncType::Reconnect,
                  [&](va::Handle c) {
                      std::lock_guard lock(sm);
                      syncs.push_back(va::reconnecting(c));
                  }),
        0u);
    ASSERT_TRUE(va::play(h));
    ASSERT_TRUE(waitFor([&] { return logged("reconnecting (try 2 of 5)"); }, 20s));
    EXPECT_TRUE(va::reconnecting(h));
    EXPECT_EQ(capture.finals(), 0) << "a reconnect is no end of the download";
    EXPECT_EQ(ends.load(), 0);
    nettest::DownloadCapture revived;
    va::Handle r = va::openUrl(url("/revive?gone=engine"), va::kBlockStream, revived.callback());
    va::freeChannel(r); // a text answer: no channel, but the server has heard it
    // The radio is back: the channel plays on into the new connection's audio.
    EXPECT_TRUE(waitFor([&] { return !va::reconnecting(h); }, 20s));
    EXPECT_TRUE(waitFor([&] { return va::bytesToSeconds(h, va::position(h)) > 4.5; }, 20s));
    EXPECT_EQ(ends.load(), 0);
    EXPECT_TRUE(logged("reconnecting (try 1 of 5)"));
    va::freeChannel(h);
    va::setLogSink({});
    EXPECT_EQ(capture.finals(), 1);
    // The download holds the first connection's audio, then the second's: nothing lost in
    // between, nothing twice.
    const std::string got = capture.bytes();
    ASSERT_GT(got.size(), 64000u);
    EXPECT_TRUE(got.compare(0, 64000, song, 0, 64000) == 0);
    EXPECT_TRUE(got.compare(64000, std::string::npos, song, 0, got.size() - 64000) == 0);
    std::lock_guard lock(sm);
    ASSERT_GE(syncs.size(), 2u);
    EXPECT_TRUE(syncs[0]);
    EXPECT_FALSE(syncs[1]);
}

TEST_F(OpenUrlTest, RefusedAndUndecodableLocationsGiveNoHandle)
{
    struct Case {
        const char* name;
        std::string location;
    };
    const std::vector<Case> cases = {
        { "HTML page with status 200", url("/html") },
        { "JSON error with status 200", url("/json") },
        { "text served as audio", url("/stream?file=textfile.mp3") },
        { "404", url("/status?code=404") },
        { "500", url("/status?code=500") },
        { "redirect loop", url("/loop") },
        { "plain bytes on https", "https://127.0.0.1:" + std::to_string(port()) + "/stream" },
        { "nothing listening", "http://127.0.0.1:" + std::to_string(nettest::freePort()) + "/" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nettest::DownloadCapture capture;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(va::openUrl(c.location, va::kBlockStream, capture.callback()), 0u);
        EXPECT_LT(msSince(start), 8000.0);
        EXPECT_EQ(capture.finals(), 1);
    }
}

TEST_F(OpenUrlTest, CallerIsNeverHeldPastTheTimeOut)
{
    const int timeoutMs = 1500;
    ASSERT_TRUE(va::setOption(va::Option::NetTimeoutMs, timeoutMs));
    struct Case {
        const char* name;
        std::string query;
    };
    const std::vector<Case> cases = {
        { "accepts, then silence", "/silent" },
        // Headers, then a trickle: each piece comes well within the time-out, yet the
        // stream never has enough to start.
        { "trickle", "/stream?metaint=0&chunk=200&rate=400" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nettest::DownloadCapture capture;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(va::openUrl(url(c.query), va::kBlockStream, capture.callback()), 0u);
        const double elapsed = msSince(start);
        EXPECT_GE(elapsed, timeoutMs - 100.0);
        EXPECT_LT(elapsed, timeoutMs + 1500.0);
        EXPECT_EQ(capture.finals(), 1);
    }
}

TEST_F(OpenUrlTest, UserAgentAndProxyHoldForLaterChannels)
{
    va::setUserAgent("Vorn Player v1.30");
    va::Handle h = va::openUrl(url("/stream?metaint=8192"));
    ASSERT_NE(h, 0u);
    va::freeChannel(h);
    ASSERT_FALSE(requestLog().empty());
    EXPECT_EQ(requestLog().back().header("user-agent"), "Vorn Player v1.30");
    EXPECT_EQ(requestLog().back().header("icy-metadata"), "1");

    nettest::IcyServer proxy;
    ASSERT_TRUE(proxy.start({ "--proxy-auth", "user:pa@ss" }));
    const std::string proxyAt = "127.0.0.1:" + std::to_string(proxy.port());
    const std::string target = url("/stream?metaint=8192");

    va::setProxy("user:wrong@" + proxyAt);
    EXPECT_EQ(va::openUrl(target), 0u);
    ASSERT_FALSE(proxy.requestLog().empty());
    EXPECT_EQ(proxy.requestLog().back().header("proxy-authorization"),
        "Basic " + nettest::base64("user:wrong"));

    va::setProxy("user:pa@ss@" + proxyAt);
    h = va::openUrl(target);
    EXPECT_NE(h, 0u);
    va::freeChannel(h);
    EXPECT_EQ(proxy.requestLog().back().header("proxy-authorization"),
        "Basic " + nettest::base64("user:pa@ss"));

    va::setProxy(proxyAt);
    EXPECT_EQ(va::openUrl(target), 0u);
    EXPECT_EQ(proxy.requestLog().back().header("proxy-authorization"), "");

    // No proxy again: straight to the server.
    const std::size_t proxied = proxy.requestLog().size();
    va::setProxy(std::nullopt);
    h = va::openUrl(target);
    EXPECT_NE(h, 0u);
    va::freeChannel(h);
    EXPECT_EQ(proxy.requestLog().size(), proxied);
}

TEST_F(OpenUrlTest, FreeingDuringTheDownloadEndsItOnce)
{
    for (int i = 0; i < 3; ++i) {
        nettest::DownloadCapture capture;
        va::Handle h = va::openUrl(url("/stream?file=long.mp3&metaint=8192&rate=32000"),
            va::kBlockStream, capture.callback());
        ASSERT_NE(h, 0u);
        if (i > 0)
            va::play(h);
        std::this_thread::sleep_for(std::chrono::milliseconds(100 * i));
        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(va::freeChannel(h));
        EXPECT_LT(msSince(start), 1000.0);
        EXPECT_EQ(capture.finals(), 1);
        const int blocks = capture.blocks();
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(capture.blocks(), blocks);
        EXPECT_FALSE(capture.dataAfterFinal());
        EXPECT_FALSE(va::metaTag(h).has_value());
    }
}

TEST_F(OpenUrlTest, FtpStreamPlaysInEitherMode)
{
    const std::string dir = nettest::makeTempDir("vorn-ftp-");
    nettest::ServerProcess ftp;
    ASSERT_TRUE(ftp.start({ VORN_PYTHON3, std::string(VORN_NET_TEST_DIR) + "/ftp_server.py",
        "--root", VORN_FIXTURE_DIR, "--log", dir + "/ftp.log" }));
    const std::string location = "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/tone.mp3";
    for (int passive : { 1, 0 }) {
        SCOPED_TRACE(passive ? "passive" : "active");
        std::remove((dir + "/ftp.log").c_str());
        ASSERT_TRUE(va::setOption(va::Option::NetPassiveFtp, passive));
        nettest::DownloadCapture capture;
        va::Handle h = va::openUrl(location, va::kBlockStream, capture.callback());
        ASSERT_NE(h, 0u);
        EXPECT_EQ(va::channelType(h), va::ctype::kStreamMp3);
        EXPECT_TRUE(capture.waitFinal(10s));
        EXPECT_TRUE(capture.bytes() == nettest::fixture("tone.mp3"));
        va::freeChannel(h);
        const std::string verbs = nettest::readFile(dir + "/ftp.log");
        EXPECT_EQ(verbs.find(passive ? "EPRT" : "EPSV"), std::string::npos) << verbs;
    }
    ftp.stop();
    nettest::removeTree(dir);
}

TEST_F(OpenUrlTest, FailuresAreLoggedWithoutSecrets)
{
    std::mutex m;
    std::vector<std::string> lines;
    va::setLogSink([&](const std::string& line) {
        std::lock_guard lock(m);
        lines.push_back(line);
    });
    nettest::IcyServer proxy;
    ASSERT_TRUE(proxy.start({ "--proxy-auth", "user:right" }));
    EXPECT_EQ(va::openUrl("http://fan:s3cret@127.0.0.1:" + std::to_string(port())
                  + "/status?code=404&key=t0psecret"),
        0u);
    EXPECT_EQ(va::openUrl(url("/html")), 0u);
    va::setProxy("user:pr0xypass@127.0.0.1:" + std::to_string(proxy.port()));
    EXPECT_EQ(va::openUrl(url("/stream")), 0u);
    va::setProxy(std::nullopt);
    va::setLogSink({});

    std::lock_guard lock(m);
    std::string all;
    for (const auto& l : lines)
        all += l + "\n";
    EXPECT_NE(all.find("/status"), std::string::npos) << all;
    EXPECT_NE(all.find("404"), std::string::npos) << all;
    EXPECT_NE(all.find("/html"), std::string::npos) << all;
    EXPECT_NE(all.find("407"), std::string::npos) << all;
    for (const char* secret : { "s3cret", "t0psecret", "pr0xypass", "fan:" })
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in " << all;
}
