// `vornaudio record URL FILE` against our ICY server: the file holds the stream's audio bytes
// without metadata, titles are printed, a stream that cannot be opened leaves no file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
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

    std::string command(const std::string& url, const std::string& file, const char* extra = "")
    {
        return "SDL_AUDIODRIVER=dummy '" + std::string(VORN_OUT_DIR) + "/vornaudio' record '" + url
            + "' '" + file + "' " + extra + " 2>/dev/null";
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
