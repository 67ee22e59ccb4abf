// The engine's log sink: every failed open of the output, a file, a module, a location or a
// plug-in leaves one line saying what failed and why.
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "vornaudio/engine.h"

using namespace enginetest;
namespace va = vornaudio;

namespace {

// Collects the engine's log lines while it lives.
class LogCapture {
public:
    // The sink captures this, so the object must stay where it is from here until the destructor
    // takes the sink away.
    LogCapture()
    {
        va::setLogSink([this](const std::string& line) {
            // The engine may log from a thread other than the test's, so the sink and take() share
            // this lock.
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    // Swaps in an empty sink before the members go, since the lambda would otherwise write to a
    // destroyed vector.
    ~LogCapture() { va::setLogSink({}); }

    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex_);
        // Emptying the list while handing it over makes each call return just the lines logged
        // since the last one.
        return std::exchange(lines_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const auto& l : lines)
        all += l + "\n";
    return all;
}

} // namespace

TEST(EngineLog, EveryFailedOpenSaysWhy)
{
    const std::string missing = fixture("no-such-file.mp3").string();
    const std::string folder = fixture("").parent_path().string();
    const std::string text = fixture("textfile.mp3").string();
    const std::string emptyModule = fixture("empty.mod").string();
    // Without this check a missing empty.mod would still satisfy its case, which looks for no more
    // than the prefix and the path.
    ASSERT_TRUE(std::filesystem::is_regular_file(text));
    ASSERT_TRUE(std::filesystem::is_regular_file(emptyModule));
    // Opened first because a closed output is itself a reason for openFile to fail, and because
    // the last case needs an output already open.
    DiskOutput out;
    ASSERT_TRUE(out.open());

    struct Case {
        const char* name;
        std::function<bool()> fails; // true when the call failed as it should
        std::vector<std::string> said; // every text appears in the one line logged
    };
    const Case cases[] = {
        { "missing file", [&] { return va::openFile(missing) == 0; },
            { "open: ", missing, "No such file or directory" } },
        { "folder", [&] { return va::openFile(folder) == 0; },
            { "open: ", folder, "not a regular file" } },
        { "no decoder takes it", [&] { return va::openFile(text) == 0; },
            { "open: ", text, "no decoder" } },
        { "missing module", [&] { return va::openModule(missing) == 0; },
            { "module: ", missing, "No such file or directory" } },
        { "empty module", [&] { return va::openModule(emptyModule) == 0; },
            { "module: ", emptyModule } },
        { "no network location", [&] { return va::openUrl("gopher://127.0.0.1/x") == 0; },
            { "gopher://127.0.0.1/x", "not an http://, https:// or ftp:// location" } },
        { "missing plug-in", [&] { return va::loadPlugin(missing) == 0; },
            { "plug-in: ", missing, "No such file or directory" } },
        { "plug-in that is no shared object", [&] { return va::loadPlugin(text) == 0; },
            { "plug-in: ", text } },
        { "output open twice", [&] { return !va::openOutput(1); }, { "output: already open" } },
    };
    // Started after the output is open, so nothing logged while opening counts towards the first
    // case.
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.fails());
        const auto lines = log.take();
        // Exactly one line per failure: a silent failure and a doubled message both stop here,
        // before lines[0] is read.
        ASSERT_EQ(lines.size(), 1u) << joined(lines);
        for (const auto& s : c.said)
            EXPECT_NE(lines[0].find(s), std::string::npos) << s << " not in " << lines[0];
    }

    // With the output closed, the same call on a good file has to fail for a different reason.
    va::closeOutput();
    EXPECT_EQ(va::openFile(fixture("tone.wav")), 0u);
    EXPECT_NE(joined(log.take()).find("the output is not open"), std::string::npos);
    EXPECT_FALSE(va::openOutput(-1));
    EXPECT_NE(joined(log.take()).find("output: no device -1"), std::string::npos);
    EXPECT_FALSE(va::openOutput(1, 1000));
    EXPECT_NE(joined(log.take()).find("1000 Hz"), std::string::npos);
    // Device 1 is taken as given and higher numbers are tried until one has no name. With names
    // for 1 to 3, count ends at 3 and device 4 is asked for below.
    int count = 1;
    while (va::deviceName(count + 1))
        ++count;
    EXPECT_FALSE(va::openOutput(count + 1));
    EXPECT_NE(joined(log.take()).find("output: no device " + std::to_string(count + 1)),
        std::string::npos);
}

TEST(EngineLog, ModuleMusicTriedAsAStreamFirstIsNoFailure)
{
    // Players open a file as a stream, then as a module: the first refusal is no failure.
    DiskOutput out;
    ASSERT_TRUE(out.open());
    LogCapture log;
    EXPECT_EQ(va::openFile(fixture("tone.mod")), 0u);
    const va::Handle h = va::openModule(fixture("tone.mod"));
    EXPECT_NE(h, 0u);
    va::freeChannel(h);
    va::closeOutput();
    // Read after closing, so neither the refused stream, the module nor the shutdown may have
    // logged a line.
    EXPECT_EQ(joined(log.take()), "");
}
