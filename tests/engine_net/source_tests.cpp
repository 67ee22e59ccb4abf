// The network byte source against a real HTTP/ICY server on 127.0.0.1: the audio bytes that
// reach the decoder and the download callback, metadata handling, failures and time-outs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/curl_source.h"
#include "net_test_env.h"

using namespace std::chrono_literals;
using vornaudio::detail::CurlSource;
using vornaudio::detail::NetRequest;

using nettest::msSince;

namespace {

// The named agent is what the header test looks for on the server. Tests that need a small buffer,
// short pauses, active FTP or a proxy change the returned copy first.
NetRequest request(const std::string& url, int timeoutMs = 5000)
{
    NetRequest r;
    r.url = url;
    r.options.userAgent = "Test Agent/1.0";
    r.timeoutMs = timeoutMs;
    return r;
}

// Reads the source to its end (or -1).
std::string readAll(CurlSource& source, long* last = nullptr)
{
    // Calls read() until it gives 0 or less, so it blocks as long as the stream lasts. Through
    // last the caller can tell the end of the data (0) from an aborted source (-1).
    std::string out;
    std::vector<std::uint8_t> buf(3000);
    for (;;) {
        long n = source.read(buf.data(), buf.size());
        if (n <= 0) {
            if (last)
                *last = n;
            return out;
        }
        out.append(reinterpret_cast<char*>(buf.data()), static_cast<std::size_t>(n));
    }
}

class SourceTest : public nettest::IcyServerTest { };

} // namespace

// Each case compares what read() returns, what the download callback gets and what metaTag() holds
// at the end. Metadata must show in the last and leave no byte in the other two.
TEST_F(SourceTest, AudioReachesDecoderAndRecordingWithoutMetadata)
{
    const std::string tone = nettest::fixture("tone.mp3");
    ASSERT_FALSE(tone.empty());
    const std::string title = "StreamTitle='Artist - Song';StreamUrl='';";
    struct Case {
        const char* name;
        std::string query;
        std::size_t audioBytes; // the first bytes of tone.mp3 the stream carries
        std::optional<std::string> meta; // the metadata text at the end
    };
    // Size of the whole intervals: a file of 20,000 bytes would give 20,000 - 3,616 = 16,384. The
    // "past the end" case delivers no audio beyond this point.
    const std::size_t cut = tone.size() - tone.size() % 8192;
    std::string binaryMeta; // the server's 4080-byte block up to its first NUL
    // An interval that is 0, negative or not a number means no metadata, so all bytes are audio.
    // With 1000000000 the first block is never reached. The reset comes after 20,000 audio bytes;
    // by then four blocks have passed (4 * 4096 = 16,384), so the title is known.
    const std::vector<Case> cases = {
        { "interval 8192", "metaint=8192", tone.size(), title },
        { "ICY status line", "metaint=8192&status=icy", tone.size(), title },
        { "interval 16", "metaint=16", tone.size(), title },
        { "interval 0", "metaint=0", tone.size(), std::nullopt },
        { "negative interval", "metaint=-5", tone.size(), std::nullopt },
        { "interval not a number", "metaint=abc", tone.size(), std::nullopt },
        { "interval larger than the data", "metaint=1000000000", tone.size(), std::nullopt },
        { "length byte past the end", "metaint=8192&pastend=1", cut, title },
        { "no quotes", "metaint=8192&meta=noquotes", tone.size(),
            std::string("StreamTitle=No Quotes Here;") },
        { "no semicolon", "metaint=8192&meta=nosemi", tone.size(),
            std::string("StreamTitle='No Semicolon'") },
        { "empty blocks", "metaint=8192&meta=empty", tone.size(), std::nullopt },
        { "connection reset mid-stream", "metaint=4096&drop=20000&rst=1", 20000, title },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the source, so it is destroyed after it: the source's destructor may
        // still call the callback.
        nettest::DownloadCapture capture;
        CurlSource source(request(url("/stream?" + c.query)), capture.callback());
        source.start();
        // 99 is no end value of read(), so the 0 checked below must have been set by readAll().
        // The reset case expects 0 too, not -1.
        long last = 99;
        std::string decoded = readAll(source, &last);
        EXPECT_EQ(last, 0);
        EXPECT_TRUE(decoded == tone.substr(0, c.audioBytes))
            << "decoder got " << decoded.size() << " bytes, want " << c.audioBytes;
        // The reader's end does not say that the callback has had its final call, so wait for that
        // before looking at the recorded bytes.
        ASSERT_TRUE(capture.waitFinal(10s));
        EXPECT_TRUE(capture.bytes() == tone.substr(0, c.audioBytes))
            << "recording got " << capture.bytes().size() << " bytes, want " << c.audioBytes;
        EXPECT_EQ(capture.finals(), 1);
        EXPECT_FALSE(capture.dataAfterFinal());
        EXPECT_EQ(source.metaTag(), c.meta);
        EXPECT_FALSE(source.starving());
    }
}

TEST_F(SourceTest, BinaryMetadataIsKeptUpToItsFirstNul)
{
    nettest::DownloadCapture capture;
    CurlSource source(request(url("/stream?metaint=8192&meta=binary")), capture.callback());
    source.start();
    std::string decoded = readAll(source);
    EXPECT_TRUE(decoded == nettest::fixture("tone.mp3"));
    auto meta = source.metaTag();
    ASSERT_TRUE(meta.has_value());
    // A length byte counts units of 16, so the largest block has 255 * 16 = 4080 bytes. With its
    // first NUL in the very last byte, 4079 characters are left.
    EXPECT_EQ(meta->size(), 4079u);
    EXPECT_EQ(meta->find('\0'), std::string::npos);
}

TEST_F(SourceTest, ListenerFiresOnlyWhenTheTextChanges)
{
    nettest::DownloadCapture capture;
    CurlSource source(
        request(url("/stream?metaint=2048&titles=One|Two|Three&every=3")), capture.callback());
    std::mutex m;
    std::vector<std::string> seen;
    // Set before start(), so the first title is not missed. It calls metaTag() from inside the
    // callback, so the source must not hold a lock that metaTag() takes.
    source.setMetaListener([&] {
        auto tag = source.metaTag();
        std::lock_guard lock(m);
        seen.push_back(tag.value_or("<none>"));
    });
    source.start();
    readAll(source);
    ASSERT_TRUE(capture.waitFinal(10s));

    // The server repeats each title in three blocks in a row.
    const std::size_t blocks = (nettest::fixture("tone.mp3").size() - 1) / 2048;
    // The count above takes the blocks that have audio after them: a file of 4096 bytes would give
    // 4095 / 2048 = 1, one of 4097 bytes 2.
    std::vector<std::string> expected;
    const char* names[] = { "One", "Two", "Three" };
    for (std::size_t i = 0; i < blocks; ++i) {
        // Blocks 0 to 2 carry One, 3 to 5 Two, 6 to 8 Three, and block 9 One again. Equal
        // neighbours are folded together, but One after Three is a new change.
        std::string text = std::string("StreamTitle='") + names[(i / 3) % 3] + "';StreamUrl='';";
        if (expected.empty() || expected.back() != text)
            expected.push_back(text);
    }
    std::lock_guard lock(m);
    EXPECT_EQ(seen, expected);
}

TEST_F(SourceTest, RequestCarriesIcyAndUserAgentHeaders)
{
    CurlSource source(request(url("/stream?metaint=8192")), {});
    source.start();
    readAll(source);
    auto requests = requestLog();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().header("icy-metadata"), "1");
    EXPECT_EQ(requests.back().header("user-agent"), "Test Agent/1.0");
}

TEST_F(SourceTest, FailuresEndQuicklyWithoutData)
{
    struct Case {
        const char* name;
        std::string url;
    };
    const int closedPort = nettest::freePort();
    // The https case speaks TLS to the plain HTTP port, so it fails in the handshake, before there
    // is any HTTP status to look at.
    const std::vector<Case> cases = {
        { "404", url("/status?code=404") },
        { "500", url("/status?code=500") },
        { "redirect loop", url("/loop") },
        { "ICY error status", url("/icyerror") },
        { "plain bytes on https", "https://127.0.0.1:" + std::to_string(port()) + "/stream" },
        { "connection refused", "http://127.0.0.1:" + std::to_string(closedPort) + "/x" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nettest::DownloadCapture capture;
        auto start = std::chrono::steady_clock::now();
        CurlSource source(request(c.url, 8000), capture.callback());
        source.start();
        EXPECT_EQ(source.waitReady(4096, start + 8s), CurlSource::Readiness::Failed);
        // The request's time-out and the wait above are both 8 s; less than 5 s shows that the
        // failure itself woke the waiter.
        EXPECT_LT(msSince(start), 5000.0);
        EXPECT_FALSE(source.errorText().empty());
        // A failed request still makes its one final call, and the body of an error reply is not
        // passed on as audio.
        ASSERT_TRUE(capture.waitFinal(5s));
        EXPECT_EQ(capture.bytes().size(), 0u);
        EXPECT_EQ(capture.finals(), 1);
    }
}

TEST_F(SourceTest, RedirectIsFollowed)
{
    // %3F and %3D are the escaped ? and =: they keep metaint a part of the target address and not
    // a parameter of /redirect itself.
    CurlSource source(request(url("/redirect?to=/stream%3Fmetaint%3D4096")), {});
    source.start();
    EXPECT_TRUE(readAll(source) == nettest::fixture("tone.mp3"));
    EXPECT_EQ(source.responseCode(), 200);
    EXPECT_TRUE(source.metaTag().has_value());
}

TEST_F(SourceTest, SilentServerTimesOutAndAbortIsPrompt)
{
    const int timeoutMs = 1500;
    {
        nettest::DownloadCapture capture;
        auto start = std::chrono::steady_clock::now();
        CurlSource source(request(url("/silent"), timeoutMs), capture.callback());
        source.start();
        // The wait and the download's own silence time-out end at about the same moment:
        // either way there is no stream.
        EXPECT_NE(source.waitReady(4096, start + std::chrono::milliseconds(timeoutMs)),
            CurlSource::Readiness::Ready);
        EXPECT_GE(msSince(start), timeoutMs - 50.0);
        ASSERT_TRUE(capture.waitFinal(10s)); // the download gives up by itself too
        EXPECT_LT(msSince(start), timeoutMs + 2000.0);
        long last = 99;
        readAll(source, &last);
        EXPECT_EQ(last, 0);
    }
    {
        // A read blocked on a silent server returns at once when the source is aborted.
        CurlSource source(request(url("/silent"), 60000), {});
        // With a time-out of 60 s, the read below can only return this early because of abort().
        source.start();
        std::atomic<long> result { 99 };
        std::thread reader([&] {
            std::uint8_t b[16];
            result = source.read(b, sizeof b);
        });
        // Gives the reader time to block in read(); the 99 that is still there shows that it has
        // not returned.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(result.load(), 99);
        auto start = std::chrono::steady_clock::now();
        // Called from this thread while the other one is inside read(), so abort() has to wake a
        // blocked reader.
        source.abort();
        reader.join();
        EXPECT_EQ(result.load(), -1);
        EXPECT_LT(msSince(start), 1000.0);
    }
}

TEST_F(SourceTest, SilenceMidFileEndsTheData)
{
    // A file (it has a length) whose server goes silent half-way: the data ends after the
    // time-out with what came; a file is never fetched again.
    const int timeoutMs = 1500;
    nettest::DownloadCapture capture;
    CurlSource source(
        request(url("/stream?metaint=0&drop=20000&hold=30"), timeoutMs), capture.callback());
    source.start();
    auto start = std::chrono::steady_clock::now();
    long last = 99;
    std::string decoded = readAll(source, &last);
    EXPECT_EQ(last, 0);
    EXPECT_TRUE(decoded == nettest::fixture("tone.mp3").substr(0, 20000));
    EXPECT_LT(msSince(start), timeoutMs + 5000.0);
    EXPECT_TRUE(capture.waitFinal(5s));
    EXPECT_FALSE(source.reconnecting());
}

// A live stream (no length) whose connection is lost: connected again to the same location,
// the download going on without an end, until the tries of a minute are used up.
TEST_F(SourceTest, LostLiveStreamIsConnectedAgain)
{
    const std::string tone = nettest::fixture("tone.mp3");
    struct Case {
        const char* name;
        std::string query; // "KEY" is replaced by a key of the case's own
        int timeoutMs;
        bool reviveAfterSecondTry; // the radio comes back: its bytes follow in the same download
    };
    // The first two lose the stream for good, by a closed connection and by silence; the short
    // time-out makes the stall noticed soon.
    const std::vector<Case> cases = {
        { "server closes, then refuses", "metaint=4096&live=1&gone=KEY", 5000, false },
        { "server stalls past the time-out", "metaint=4096&live=1&hold=30&gone=KEY", 1500, false },
        { "server is back after two tries", "metaint=4096&live=1&gone=KEY", 5000, true },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is told by key which stream is gone, so each case takes a fresh one (lost1,
        // lost2, lost3) and finds its stream alive at first.
        const std::string key = "lost" + std::to_string(++n);
        std::string query = c.query;
        query.replace(query.find("KEY"), 3, key);
        const std::size_t before = requestLog().size();
        std::mutex m;
        std::vector<bool> changes;
        nettest::DownloadCapture capture;
        NetRequest r = request(url("/stream?" + query), c.timeoutMs);
        r.reconnectPauses.assign(5, 50ms); // the real pauses add 15 s a case
        CurlSource source(r, capture.callback());
        source.setReconnectListener([&] {
            std::lock_guard lock(m);
            changes.push_back(source.reconnecting());
        });
        source.start();
        std::string got;
        // Reads in the background, because this thread has to watch the log and bring the server
        // back. got belongs to the reader until the join.
        std::thread reader([&] { got = readAll(source); });
        if (c.reviveAfterSecondTry) {
            const auto end = std::chrono::steady_clock::now() + 20s;
            // The first request and two tries make three new log entries. The 20 s limit keeps a
            // source that never retries from hanging the test here.
            while (requestLog().size() < before + 3 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(20ms);
            EXPECT_TRUE(source.reconnecting());
            EXPECT_EQ(capture.finals(), 0) << "no end while reconnecting";
            CurlSource revive(request(url("/revive?gone=" + key)), {});
            revive.start();
            readAll(revive);
        }
        reader.join();
        ASSERT_TRUE(capture.waitFinal(5s));
        EXPECT_EQ(capture.finals(), 1);
        // The new connection gets the file from its beginning, and both parts follow each other in
        // one download: hence tone twice.
        const std::string expected = c.reviveAfterSecondTry ? tone + tone : tone;
        EXPECT_TRUE(got == expected) << got.size() << " bytes read";
        EXPECT_TRUE(capture.bytes() == expected) << capture.bytes().size() << " bytes downloaded";
        // The first request, then five tries (one of them answered when the radio is back).
        const std::size_t requests = requestLog().size() - before - (c.reviveAfterSecondTry ? 1 : 0);
        // An answered try does not give back the ones used: for example two that fail, one
        // answered and two after the second loss make five, plus the first request.
        EXPECT_EQ(requests, 6u);
        std::lock_guard lock(m);
        // True when the connection is lost, false when it is back or given up. After a revival the
        // second loss adds another pair.
        const std::vector<bool> expectedChanges = c.reviveAfterSecondTry
            ? std::vector<bool> { true, false, true, false }
            : std::vector<bool> { true, false };
        EXPECT_EQ(changes, expectedChanges);
    }
}

TEST_F(SourceTest, FullBufferHoldsTheDownloadWithoutLosingBytes)
{
    const std::string song = nettest::fixture("long.mp3");
    ASSERT_GT(song.size(), 200000u);
    nettest::DownloadCapture capture;
    NetRequest r = request(url("/stream?file=long.mp3&metaint=8192"));
    r.capacity = 16384;
    CurlSource source(r, capture.callback());
    source.start();
    ASSERT_EQ(source.waitReady(16384, std::chrono::steady_clock::now() + 10s),
        CurlSource::Readiness::Ready);
    std::this_thread::sleep_for(300ms);
    // Nothing read yet: the download waits for room instead of dropping or growing.
    EXPECT_LT(capture.bytes().size(), song.size() / 2);
    EXPECT_TRUE(readAll(source) == song);
    ASSERT_TRUE(capture.waitFinal(10s));
    EXPECT_TRUE(capture.bytes() == song);
}

TEST_F(SourceTest, DestroyingAWaitingSourceEndsTheDownloadOnce)
{
    nettest::DownloadCapture capture;
    auto start = std::chrono::steady_clock::now();
    {
        NetRequest r = request(url("/stream?file=long.mp3&metaint=8192"));
        r.capacity = 4096;
        CurlSource source(r, capture.callback());
        source.start();
        // 4096 ready bytes fill the buffer, so the scope is left while the download waits for
        // room. The destructor has to wake it, or leaving would hang.
        ASSERT_EQ(source.waitReady(4096, start + 10s), CurlSource::Readiness::Ready);
    }
    EXPECT_LT(msSince(start), 5000.0);
    // No waitFinal() here: the final call must have been made by the time the destructor returns,
    // since the owner of the callback may go next.
    EXPECT_EQ(capture.finals(), 1);
    EXPECT_FALSE(capture.dataAfterFinal());
}

TEST_F(SourceTest, ProxyReceivesTheCredentials)
{
    nettest::IcyServer proxy;
    ASSERT_TRUE(proxy.start({ "--proxy-auth", "user:s3cret" }));
    const std::string target
        = "http://127.0.0.1:" + std::to_string(port()) + "/stream?metaint=4096";
    struct Case {
        const char* name;
        std::string credentials;
        bool accepted;
    };
    const std::vector<Case> cases = {
        { "right credentials", "user:s3cret", true },
        { "wrong password", "user:wrong", false },
        { "no credentials", "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetRequest r = request(target);
        r.options.proxy
            = vornaudio::detail::ProxySetting { "127.0.0.1:" + std::to_string(proxy.port()),
                  c.credentials };
        CurlSource source(r, {});
        source.start();
        auto ready = source.waitReady(4096, std::chrono::steady_clock::now() + 8s);
        if (c.accepted) {
            EXPECT_EQ(ready, CurlSource::Readiness::Ready);
            EXPECT_TRUE(readAll(source) == nettest::fixture("tone.mp3"));
        } else {
            EXPECT_EQ(ready, CurlSource::Readiness::Failed);
            long last = 0;
            readAll(source, &last);
            EXPECT_EQ(source.responseCode(), 407);
        }
        auto log = proxy.requestLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().target, target);
        // The credentials are sent as set, right or wrong. Without any the header is missing, for
        // which header() gives an empty string.
        std::string expected
            = c.credentials.empty() ? std::string() : "Basic " + nettest::base64(c.credentials);
        EXPECT_EQ(log.back().header("proxy-authorization"), expected);
    }
}

TEST(ProxyText, SplitsCredentialsAtTheLastAt)
{
    using vornaudio::detail::parseProxy;
    EXPECT_FALSE(parseProxy("").has_value());
    auto plain = parseProxy("proxy.example:8080");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->server, "proxy.example:8080");
    EXPECT_EQ(plain->credentials, "");
    auto withUser = parseProxy("me:p@ss@proxy.example:3128");
    ASSERT_TRUE(withUser);
    EXPECT_EQ(withUser->server, "proxy.example:3128");
    EXPECT_EQ(withUser->credentials, "me:p@ss");
}

TEST(FtpSource, PassiveAndActiveTransfersFollowTheOption)
{
    const std::string tone = nettest::fixture("tone.mp3");
    ASSERT_FALSE(tone.empty());
    const std::string dir = nettest::makeTempDir("vorn-ftp-");
    nettest::ServerProcess ftp;
    ASSERT_TRUE(ftp.start({ VORN_PYTHON3, std::string(VORN_NET_TEST_DIR) + "/ftp_server.py",
        "--root", VORN_FIXTURE_DIR, "--log", dir + "/ftp.log" }));
    const std::string location = "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/tone.mp3";
    for (bool passive : { true, false }) {
        SCOPED_TRACE(passive ? "passive" : "active");
        // Each round must see just the commands of its own transfer: old entries would make both
        // modes look used.
        std::remove((dir + "/ftp.log").c_str());
        nettest::DownloadCapture capture;
        NetRequest r = request(location);
        r.passiveFtp = passive;
        CurlSource source(r, capture.callback());
        source.start();
        EXPECT_TRUE(readAll(source) == tone) << source.errorText();
        ASSERT_TRUE(capture.waitFinal(10s));
        EXPECT_TRUE(capture.bytes() == tone);
        const std::string verbs = nettest::readFile(dir + "/ftp.log");
        // In passive mode the client opens the data connection (EPSV or the older PASV), in active
        // mode the server does (EPRT or PORT). Either form counts; the other mode must not appear.
        const bool usedPassive
            = verbs.find("EPSV") != std::string::npos || verbs.find("PASV") != std::string::npos;
        const bool usedActive
            = verbs.find("EPRT") != std::string::npos || verbs.find("PORT") != std::string::npos;
        EXPECT_EQ(usedPassive, passive) << verbs;
        EXPECT_EQ(usedActive, !passive) << verbs;
    }
    {
        SCOPED_TRACE("missing file");
        NetRequest r = request("ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/nothing.mp3");
        CurlSource source(r, {});
        source.start();
        EXPECT_EQ(source.waitReady(4096, std::chrono::steady_clock::now() + 8s),
            CurlSource::Readiness::Failed);
    }
    ftp.stop();
    nettest::removeTree(dir);
}

TEST(IcyDemuxer, SplitsTheSameWayHoweverTheDataIsCut)
{
    using vornaudio::detail::IcyDemuxer;
    // 10 audio bytes, a block "A" (1 * 16), 10 audio bytes, an empty block, 10 bytes, a
    // block "BB" (2 * 16 with a NUL inside), 10 audio bytes and a block cut short.
    std::string body = "0123456789";
    // Length byte 1, then "A" filled up with NULs to 16 bytes. Further down, 7 bytes and 25 NULs
    // make 2 * 16 = 32; "junk" stands after the first NUL and is not text.
    body += '\x01' + std::string("A") + std::string(15, '\0');
    body += "abcdefghij" + std::string(1, '\0') + "ABCDEFGHIJ";
    body += '\x02' + std::string("BB\0junk", 7) + std::string(25, '\0');
    body += "wxyz012345";
    // The length byte promises 5 * 16 = 80 bytes but 16 come. An incomplete block gives no text,
    // and its bytes must not slip into the audio.
    body += '\x05' + std::string("StreamTitle='cut");
    const std::string audio = "0123456789abcdefghijABCDEFGHIJwxyz012345";
    // The empty block leaves no entry: it means that nothing has changed.
    const std::vector<std::string> metas = { "A", "BB" };

    // Feeds firstCut bytes, then the rest in pieces, to a fresh demuxer. The output must not
    // depend on the split, so the demuxer has to carry its place in the audio or in a block from
    // one feed() to the next.
    auto run = [&](std::size_t piece, std::size_t firstCut) {
        IcyDemuxer icy(IcyDemuxer::parseInterval("10"));
        std::string gotAudio;
        std::vector<std::string> gotMeta;
        auto onAudio = [&](const std::uint8_t* d, std::size_t n) {
            gotAudio.append(reinterpret_cast<const char*>(d), n);
        };
        auto onMeta = [&](std::string t) { gotMeta.push_back(std::move(t)); };
        const auto* data = reinterpret_cast<const std::uint8_t*>(body.data());
        icy.feed(data, firstCut, onAudio, onMeta);
        for (std::size_t pos = firstCut; pos < body.size(); pos += piece)
            icy.feed(data + pos, std::min(piece, body.size() - pos), onAudio, onMeta);
        EXPECT_EQ(gotAudio, audio);
        EXPECT_EQ(gotMeta, metas);
    };
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        run(body.size(), cut);
    }
    for (std::size_t piece : { 1, 2, 3, 7, 16, 17 }) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        run(piece, 0);
    }
}

TEST(IcyDemuxer, IntervalHeaderValues)
{
    using vornaudio::detail::IcyDemuxer;
    struct Case {
        const char* text;
        long long expected;
    };
    // 0 stands for no metadata. The number must fill the text apart from spaces around it, so
    // "12abc" is not 12; one too large gives 0, not a clamped value.
    const Case cases[] = {
        { "16000", 16000 },
        { " 8192 ", 8192 },
        { "0", 0 },
        { "-5", 0 },
        { "abc", 0 },
        { "12abc", 0 },
        { "", 0 },
        { "99999999999999999999999", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IcyDemuxer::parseInterval(c.text), c.expected);
    }
}

TEST_F(SourceTest, OggStreamTitlesComeFromTheCommentHeader)
{
    struct Case {
        const char* file;
        std::optional<std::string> meta;
    };
    // With metaint=0 no ICY block can supply the text, so it comes from the file's own tags, in
    // the same StreamTitle form. The MP3 is sent as audio/ogg too: the type alone must not produce
    // a title.
    const Case cases[] = {
        { "tone.ogg", std::string("StreamTitle='Tone Artist - Tone Title';") },
        { "notags.ogg", std::nullopt },
        { "tone.opus", std::string("StreamTitle='Tone Artist - Tone Title';") },
        { "tone.mp3", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string data = nettest::fixture(c.file);
        if (data.empty())
            continue; // this ffmpeg could not make it
        CurlSource source(
            request(url(std::string("/stream?metaint=0&type=audio/ogg&file=") + c.file)), {});
        source.start();
        EXPECT_TRUE(readAll(source) == data);
        EXPECT_EQ(source.metaTag(), c.meta);
    }
}
