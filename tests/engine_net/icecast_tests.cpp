// A real Icecast server (Debian's icecast2) fed by ezstream with the MP3 and Ogg fixtures, all
// on 127.0.0.1, started and stopped by the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "net_test_env.h"
#include "vornaudio/engine.h"

using namespace std::chrono_literals;
namespace va = vornaudio;
using nettest::waitFor;

namespace {

const char* kSourcePassword = "source-secret";
const char* kAdminPassword = "admin-secret";

bool writeFile(const std::string& path, const std::string& text, mode_t mode)
{
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << text;
        if (!f)
            return false;
    }
    return chmod(path.c_str(), mode) == 0;
}

// The HTTP status of a GET (the body is dropped after the first bytes); 0 without an answer.
long httpStatus(const std::string& url, const std::string& userPassword = {})
{
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 5000L);
    if (!userPassword.empty())
        curl_easy_setopt(easy, CURLOPT_USERPWD, userPassword.c_str());
    curl_easy_setopt(
        easy, CURLOPT_WRITEFUNCTION,
        +[](char*, std::size_t, std::size_t, void*) -> std::size_t { return 0; });
    curl_easy_perform(easy);
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(easy);
    return code;
}

std::string urlEncode(const std::string& text)
{
    CURL* easy = curl_easy_init();
    char* out = curl_easy_escape(easy, text.c_str(), static_cast<int>(text.size()));
    std::string s = out;
    curl_free(out);
    curl_easy_cleanup(easy);
    return s;
}

class IcecastTest : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        env_ = new Env;
        env_->setUp();
    }
    static void TearDownTestSuite()
    {
        delete env_;
        env_ = nullptr;
        va::closeOutput();
    }

protected:
    void SetUp() override
    {
        if (!env_->missing.empty())
            GTEST_SKIP() << env_->missing;
        ASSERT_TRUE(env_->error.empty()) << env_->error;
        ASSERT_TRUE(va::outputIsOpen() || va::openOutput(1));
        va::setOption(va::Option::NetTimeoutMs, 10000);
        va::setProxy(std::nullopt);
    }

    // Kills the server and its sources and starts them again on the same port, as a radio
    // whose server is restarted. False (with the reason in error) when they do not come back.
    static bool restartServer(std::string& error)
    {
        env_->mp3Source.stop();
        env_->oggSource.stop();
        env_->icecast.stop();
        env_->startAll();
        error = env_->error;
        return error.empty();
    }

    static std::string mountUrl(const std::string& mount)
    {
        return "http://127.0.0.1:" + std::to_string(env_->port) + mount;
    }

    // Sets artist and title of a mount the way a source client does.
    static long setTitle(
        const std::string& mount, const std::string& artist, const std::string& title)
    {
        return httpStatus(
            mountUrl("/admin/metadata?mount=" + urlEncode(mount)
                + "&mode=updinfo&artist=" + urlEncode(artist) + "&title=" + urlEncode(title)),
            std::string("source:") + kSourcePassword);
    }

private:
    struct Env {
        std::string missing, error, dir;
        int port = 0;
        std::vector<std::string> icecastArgv;
        nettest::ServerProcess icecast, mp3Source, oggSource;

        ~Env()
        {
            mp3Source.stop();
            oggSource.stop();
            icecast.stop();
            nettest::removeTree(dir);
        }

        void setUp()
        {
            for (const char* program : { "/usr/bin/icecast2", "/usr/bin/ezstream" }) {
                if (access(program, X_OK) != 0) {
                    missing = std::string(program) + " is not installed";
                    return;
                }
            }
            for (const char* name : { "long.mp3", "tone.ogg" }) {
                if (nettest::fixture(name).empty()) {
                    error = std::string("missing fixture ") + name;
                    return;
                }
            }
            dir = nettest::makeTempDir("vorn-icecast-");
            port = nettest::freePort();
            // Icecast refuses to run as root; the test then runs it as nobody, who must be able
            // to read the configuration and write the logs.
            const bool root = geteuid() == 0;
            chmod(dir.c_str(), 0755);
            std::filesystem::create_directory(dir + "/log");
            chmod((dir + "/log").c_str(), 0777);
            const std::string p = std::to_string(port);
            const std::string config = "<icecast>\n"
                                       "<location>test</location><admin>test@localhost</admin>\n"
                                       "<hostname>127.0.0.1</hostname>\n"
                                       "<limits><clients>20</clients><sources>4</sources>"
                                       "<burst-size>65536</burst-size>"
                                       "<source-timeout>10</source-timeout></limits>\n"
                                       "<authentication><source-password>"
                + std::string(kSourcePassword)
                + "</source-password><admin-user>admin</admin-user><admin-password>"
                + kAdminPassword
                + "</admin-password></authentication>\n"
                  "<listen-socket><port>"
                + p
                + "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
                  "<fileserve>0</fileserve>\n"
                  "<paths><basedir>"
                + dir + "</basedir><logdir>" + dir
                + "/log</logdir><webroot>/usr/share/icecast2/web</webroot>"
                  "<adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
                  "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
                  "<loglevel>3</loglevel></logging>\n"
                  "<security><chroot>0</chroot></security>\n"
                  "</icecast>\n";
            if (!writeFile(dir + "/icecast.xml", config, 0644)) {
                error = "cannot write the icecast configuration";
                return;
            }
            std::vector<std::string> argv = { "/usr/bin/setpriv", "--pdeathsig", "TERM" };
            if (root) {
                for (const char* a : { "--reuid=nobody", "--regid=nogroup", "--clear-groups" })
                    argv.push_back(a);
            }
            argv.insert(argv.end(), { "/usr/bin/icecast2", "-c", dir + "/icecast.xml" });
            icecastArgv = argv;
            startAll();
        }

        void startAll()
        {
            if (!icecast.startPlain(icecastArgv) || !nettest::waitForListener(port, 20s)) {
                error = "icecast2 did not start: " + nettest::readFile(dir + "/log/error.log");
                return;
            }
            if (!startSource(mp3Source, "mp3", "/radio.mp3", "MP3", "long.mp3")
                || !startSource(oggSource, "ogg", "/radio.ogg", "Ogg", "tone.ogg"))
                return;
        }

        bool startSource(nettest::ServerProcess& process, const std::string& name,
            const std::string& mount, const std::string& format, const std::string& file)
        {
            const std::string config = "<ezstream>\n<servers><server><hostname>127.0.0.1</hostname>"
                                       "<port>"
                + std::to_string(port) + "</port><password>" + kSourcePassword
                + "</password></server></servers>\n"
                  "<streams><stream><mountpoint>"
                + mount + "</mountpoint><format>" + format
                + "</format></stream></streams>\n"
                  "<intakes><intake><type>file</type><filename>"
                + nettest::fixturePath(file)
                + "</filename><stream_once>No</stream_once></intake></intakes>\n"
                  "</ezstream>\n";
            const std::string path = dir + "/ezstream-" + name + ".xml";
            if (!writeFile(path, config, 0600)) {
                error = "cannot write " + path;
                return false;
            }
            if (!process.startPlain({ "/usr/bin/setpriv", "--pdeathsig", "TERM",
                    "/usr/bin/ezstream", "-c", path })) {
                error = "ezstream did not start";
                return false;
            }
            // Ready when the mount answers.
            if (!waitFor([&] { return httpStatus(mountUrl(mount)) == 200; }, 20s)) {
                error = "mount " + mount
                    + " did not come up: " + nettest::readFile(dir + "/log/error.log");
                return false;
            }
            return true;
        }

        std::string mountUrl(const std::string& mount) const
        {
            return "http://127.0.0.1:" + std::to_string(port) + mount;
        }
    };
    static inline Env* env_ = nullptr;
};

} // namespace

TEST_F(IcecastTest, Mp3RadioCarriesTitlesAndTitleChangesReachTheMetaSync)
{
    nettest::DownloadCapture capture;
    va::Handle h = va::openUrl(mountUrl("/radio.mp3"), va::kBlockStream, capture.callback());
    ASSERT_NE(h, 0u);
    EXPECT_EQ(va::channelType(h), va::ctype::kStreamMp3);
    std::mutex m;
    std::vector<std::string> tags;
    ASSERT_NE(va::setSync(h, va::SyncType::Meta,
                  [&](va::Handle c) {
                      auto tag = va::metaTag(c);
                      std::lock_guard lock(m);
                      tags.push_back(tag.value_or("<none>"));
                  }),
        0u);
    ASSERT_TRUE(va::play(h));
    // ezstream announces the file's tags.
    EXPECT_TRUE(
        waitFor([&] { return va::metaTag(h) == "StreamTitle='Tone Artist - Tone Title';"; }, 15s))
        << va::metaTag(h).value_or("<none>");

    ASSERT_EQ(setTitle("/radio.mp3", "New Artist", "Changed Title"), 200);
    EXPECT_TRUE(waitFor(
        [&] {
            std::lock_guard lock(m);
            return !tags.empty() && tags.back() == "StreamTitle='New Artist - Changed Title';";
        },
        20s));
    EXPECT_EQ(
        va::metaTag(h), std::optional<std::string>("StreamTitle='New Artist - Changed Title';"));
    EXPECT_NE(va::state(h), va::State::Stopped);
    ASSERT_TRUE(va::freeChannel(h));

    // What the recording received is the radio's MP3 data (the looped file), without a
    // single metadata byte in between.
    EXPECT_EQ(capture.finals(), 1);
    const std::string got = capture.bytes();
    const std::string song = nettest::fixture("long.mp3");
    ASSERT_GT(got.size(), 16000u);
    const std::string looped = song + song + song;
    EXPECT_NE(looped.find(got.substr(0, std::min<std::size_t>(got.size(), song.size()))),
        std::string::npos);
}

TEST_F(IcecastTest, ServerRestartWhilePlayingReconnectsIntoTheSameDownload)
{
    nettest::DownloadCapture capture;
    va::Handle h = va::openUrl(mountUrl("/radio.mp3"), va::kBlockStream, capture.callback());
    ASSERT_NE(h, 0u);
    std::atomic<int> ends { 0 };
    std::mutex m;
    std::vector<bool> reconnects;
    ASSERT_NE(va::setSync(h, va::SyncType::End, [&](va::Handle) { ++ends; }), 0u);
    ASSERT_NE(va::setSync(h, va::SyncType::Reconnect,
                  [&](va::Handle c) {
                      std::lock_guard lock(m);
                      reconnects.push_back(va::reconnecting(c));
                  }),
        0u);
    ASSERT_TRUE(va::play(h));
    ASSERT_TRUE(waitFor([&] { return capture.bytes().size() > 32000; }, 15s));
    std::string error;
    ASSERT_TRUE(restartServer(error)) << error;
    // Back on the restarted server: reconnecting began and ended, the download never did.
    EXPECT_TRUE(waitFor(
        [&] {
            std::lock_guard lock(m);
            return reconnects.size() >= 2 && !reconnects.back();
        },
        30s));
    EXPECT_FALSE(va::reconnecting(h));
    const std::size_t before = capture.bytes().size();
    EXPECT_TRUE(waitFor([&] { return capture.bytes().size() > before + 32000; }, 20s));
    EXPECT_EQ(capture.finals(), 0);
    EXPECT_EQ(ends.load(), 0);
    EXPECT_NE(va::state(h), va::State::Stopped);
    ASSERT_TRUE(va::freeChannel(h));
    EXPECT_EQ(capture.finals(), 1);
    {
        std::lock_guard lock(m);
        ASSERT_FALSE(reconnects.empty());
        EXPECT_TRUE(reconnects.front());
    }
    // Both connections carried the radio's MP3 data (the looped file) without metadata.
    const std::string got = capture.bytes();
    const std::string song = nettest::fixture("long.mp3");
    const std::string looped = song + song;
    EXPECT_NE(looped.find(got.substr(0, 16000)), std::string::npos);
    EXPECT_NE(looped.find(got.substr(got.size() - 16000)), std::string::npos);
}

TEST_F(IcecastTest, OggRadioPlays)
{
    va::Handle h = va::openUrl(mountUrl("/radio.ogg"));
    ASSERT_NE(h, 0u);
    EXPECT_EQ(va::channelType(h), va::ctype::kStreamOgg);
    ASSERT_TRUE(va::play(h));
    EXPECT_TRUE(waitFor([&] { return va::bytesToSeconds(h, va::position(h)) > 1.0; }, 15s));
    va::freeChannel(h);
}

TEST_F(IcecastTest, MissingMountGivesNoHandle)
{
    nettest::DownloadCapture capture;
    EXPECT_EQ(va::openUrl(mountUrl("/nothing.mp3"), va::kBlockStream, capture.callback()), 0u);
    EXPECT_EQ(capture.finals(), 1);
}
