/*
 * Supports the engine tests with scratch directories, shell commands, polling, and the capture and
 * measurement of played audio. Before the first test a global environment points SDL at its disk
 * driver; after the last one it closes the engine and deletes the process's directory. In between,
 * DiskOutput::open() redirects the driver to a file of its own, the engine plays into it, and once
 * the output is closed samples() reads the file back for analyse().
 */
#include "engine_test_util.h"

#include <atomic>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include "vornaudio/engine.h"

namespace fs = std::filesystem;

namespace enginetest {
namespace {

    // The directory is made on the first call, whoever makes it. The process id keeps test
    // processes running side by side apart, and remove_all() clears what an earlier process with
    // the same id left behind.
    fs::path& processDir()
    {
        static fs::path dir = [] {
            fs::path d = fs::temp_directory_path() / ("vorn_engine_test_" + std::to_string(::getpid()));
            fs::remove_all(d);
            fs::create_directories(d);
            return d;
        }();
        return dir;
    }

    // Every test process plays through SDL's disk driver, into files of its own.
    struct DiskDriverEnvironment : ::testing::Environment {
        void SetUp() override
        {
            ::setenv("SDL_AUDIODRIVER", "disk", 1);
            ::setenv("SDL_DISKAUDIOFILE", (processDir() / "default.raw").c_str(), 1);
        }
        void TearDown() override
        {
            // The output is closed before the directory goes, since its file lies in there.
            vornaudio::closeOutput();
            vornaudio::freePlugin(0);
            // With an error code remove_all() reports a failure instead of throwing, so a failed
            // clean-up does not fail the run.
            std::error_code ec;
            fs::remove_all(processDir(), ec);
        }
    };
    // Registration happens during static initialization, ahead of the test run. GoogleTest takes
    // ownership of the object and deletes it.
    const auto* const environment = ::testing::AddGlobalTestEnvironment(new DiskDriverEnvironment);

} // namespace

fs::path fixture(const std::string& name) { return fs::path(VORN_FIXTURE_DIR) / name; }

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

fs::path tempDir()
{
    static int counter = 0;
    fs::path d = processDir() / ("t" + std::to_string(++counter));
    fs::create_directories(d);
    return d;
}

CommandRun runCommand(const std::string& command)
{
    CommandRun r;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf;
    // Reads to the end of the output before pclose(), so the command cannot block on a full pipe.
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
        r.out.append(buf.data(), n);
    const int w = ::pclose(p);
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    return r;
}

bool shellSucceeds(const std::string& command)
{
    const bool ok = std::system(command.c_str()) == 0;
    EXPECT_TRUE(ok) << command;
    return ok;
}

bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look, for a condition that came true during the final sleep.
    return pred();
}

DiskOutput::DiskOutput()
{
    static int counter = 0;
    file_ = processDir() / ("out" + std::to_string(++counter) + ".raw");
}

DiskOutput::~DiskOutput() { vornaudio::closeOutput(); }

bool DiskOutput::open(int device)
{
    ::setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
    return vornaudio::openOutput(device);
}

std::vector<std::int16_t> DiskOutput::samples() const
{
    std::ifstream in(file_, std::ios::binary);
    std::vector<char> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<std::int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

Analysis analyse(const std::vector<std::int16_t>& samples, int threshold)
{
    Analysis a;
    const std::size_t frames = samples.size() / 2;
    bool any = false;
    for (std::size_t i = 0; i < frames; ++i) {
        const int l = std::abs(samples[2 * i]);
        const int r = std::abs(samples[2 * i + 1]);
        a.peakLeft = std::max(a.peakLeft, l);
        a.peakRight = std::max(a.peakRight, r);
        // Strictly above the threshold on either side counts as sound. If frames 2 and 3 of five
        // are loud, firstSound is 2 and lastSound 4; if none is, both stay 0.
        if (l > threshold || r > threshold) {
            if (!any)
                a.firstSound = i;
            any = true;
            a.lastSound = i + 1;
        }
    }
    return a;
}

// Plays a file to its end and returns the End sync count observed a while after it.
int playToEnd(std::uint32_t h)
{
    std::atomic<int> ends { 0 };
    EXPECT_NE(vornaudio::setSync(h, vornaudio::SyncType::End, [&](vornaudio::Handle) { ++ends; }), 0u);
    EXPECT_TRUE(vornaudio::play(h, true));
    EXPECT_TRUE(waitFor([&] { return ends.load() > 0; }));
    // The pause gives a wrongly repeated End sync time to arrive, so that it shows in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int n = ends.load();
    EXPECT_TRUE(vornaudio::freeChannel(h));
    return n;
}

std::vector<std::int16_t> decodeWhole(const fs::path& file)
{
    const vornaudio::Handle h = vornaudio::openFile(file.string(), vornaudio::kDecodeOnly);
    EXPECT_NE(h, 0u) << file;
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> block(8192);
    while (h) {
        // decode() takes and returns bytes, hence size * 2 here and n / 2 samples below.
        const std::int64_t n = vornaudio::decode(h, block.data(), block.size() * 2);
        if (n <= 0)
            break;
        all.insert(all.end(), block.begin(), block.begin() + n / 2);
    }
    vornaudio::freeChannel(h);
    return all;
}

} // namespace enginetest
