// `vornaudio record URL FILE` against our ICY server: the file holds the stream's audio bytes
// without metadata, titles are printed, a stream that cannot be opened leaves no file, and a
// recording that cannot be written is never reported as a success.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "net_test_env.h"

namespace {

// Runs a shell command; returns its exit status and stdout.
int run(const std::string& command, std::string& out)
{
    out.clear();
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RecordCommandTest : public nettest::IcyServerTest {
protected:
    void SetUp() override
    {
        nettest::IcyServerTest::SetUp();
        dir_ = nettest::makeTempDir("vorn-record-");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { nettest::removeTree(dir_); }

    // errors: where stderr goes.
    std::string command(const std::string& url, const std::string& file, const char* extra = "",
        const std::string& errors = "/dev/null")
    {
        return "SDL_AUDIODRIVER=dummy '" + std::string(VORN_OUT_DIR) + "/vornaudio' record '" + url
            + "' '" + file + "' " + extra + " 2>'" + errors + "'";
    }
    std::string dir_;
};

} // namespace

TEST_F(RecordCommandTest, SavesTheStreamBytesAndPrintsTitles)
{
    const std::string file = dir_ + "/radio.mp3";
    std::string out;
    // The whole file, at four times real time, so the stream ends by itself; the stream holds
    // for a while before the second title, so that a slow start (a loaded machine, the
    // decoder library still loading) still sees the first one.
    ASSERT_EQ(run(command(url("/stream?metaint=4096&titles=One|Two&every=6&rate=64000"
                                  "&pause_at=20000&pause_ms=3000"),
                      file),
                  out),
        0);
    EXPECT_TRUE(nettest::readFile(file) == nettest::fixture("tone.mp3"));
    EXPECT_EQ(out, "One\nTwo\n");
    struct stat st { };
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0044, 0u) << "a recording is an ordinary file, readable by others";
}

TEST_F(RecordCommandTest, StopsAfterTheGivenSeconds)
{
    const std::string file = dir_ + "/long.mp3";
    std::string out;
    ASSERT_EQ(
        run(command(url("/stream?file=long.mp3&metaint=8192&rate=16000"), file, "--seconds 1.5"),
            out),
        0);
    const std::string got = nettest::readFile(file);
    const std::string song = nettest::fixture("long.mp3");
    EXPECT_GT(got.size(), 16000u);
    EXPECT_LT(got.size(), song.size() / 2);
    EXPECT_TRUE(song.compare(0, got.size(), got) == 0);
}

TEST_F(RecordCommandTest, UnopenableStreamLeavesNoFile)
{
    const std::string file = dir_ + "/none.mp3";
    std::string out;
    EXPECT_EQ(run(command(url("/status?code=404"), file), out), 1);
    struct stat st { };
    EXPECT_NE(stat(file.c_str(), &st), 0);
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dir_ + "')\"").c_str()), 0)
        << "a temporary file was left behind";
}

TEST_F(RecordCommandTest, AFileThatCannotBeWrittenFailsAndSaysWhy)
{
    struct Case {
        const char* name;
        std::string file;
        const char* error;
    };
    const Case cases[] = {
        { "folder does not exist", dir_ + "/missing/radio.mp3", "No such file or directory" },
        { "disk full", "/dev/full", "No space left on device" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string errors = dir_ + "/errors.txt";
        std::string out;
        EXPECT_EQ(run(command(url("/stream?metaint=4096&rate=64000"), c.file, "--seconds 5", errors),
                      out),
            1);
        const std::string text = nettest::readFile(errors);
        EXPECT_NE(text.find("cannot write " + c.file + ": " + c.error), std::string::npos) << text;
        EXPECT_NE(text.find("incomplete"), std::string::npos) << text;
        EXPECT_EQ(text.find("recorded"), std::string::npos) << text;
    }
}

TEST_F(RecordCommandTest, AFolderRemovedWhileRecordingStopsItAsAFailure)
{
    const std::string folder = nettest::makeTempDir("vorn-record-gone-");
    ASSERT_FALSE(folder.empty());
    const std::string file = folder + "/radio.mp3";
    const std::string errors = dir_ + "/errors.txt";
    int status = -1;
    std::string out;
    // A long stream in real time; the command stops by itself once the file is gone.
    std::thread recording([&] {
        status = run(command(url("/stream?file=long.mp3&metaint=8192&rate=16000"), file,
                         "--seconds 60", errors),
            out);
    });
    for (int i = 0; i < 200 && access(file.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool created = access(file.c_str(), F_OK) == 0;
    nettest::removeTree(folder);
    recording.join();
    ASSERT_TRUE(created);
    EXPECT_EQ(status, 1);
    const std::string text = nettest::readFile(errors);
    EXPECT_NE(text.find("cannot write " + file + ": the file was removed"), std::string::npos)
        << text;
}
