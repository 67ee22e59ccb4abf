// Settings writes across processes: a writer killed at any moment never leaves a torn file, and
// processes writing different keys at the same time lose none.
#include "core_test_home.h"

#include "ini_file.h"
#include "settings.h"

#include <chrono>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vorn;

namespace {

class SettingsProcesses : public vorn::test::CoreHome { };

// A value whose every byte tells whether it was written whole: n copies of a letter, then "#n".
QString patternValue(int n) { return QString(n, QChar(u'a' + n % 26)) + "#" + QString::number(n); }

bool isWholePattern(const QString& v)
{
    const qsizetype hash = v.lastIndexOf(QLatin1Char('#'));
    if (hash < 0)
        return false;
    bool ok = false;
    const int n = v.mid(hash + 1).toInt(&ok);
    return ok && v == patternValue(n);
}

// Runs body in a child process that ends with _exit (no exit handlers, no leak report).
template <typename Body> pid_t runChild(Body body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 0;
        try {
            body();
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    return pid;
}

int waitChild(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

} // namespace

TEST_F(SettingsProcesses, WriterKilledAtAnyMomentLeavesAWholeFile)
{
    // A file written by hand, with lines the writer never touches.
    QByteArray original = "; hand-written comment\r\n[Settings]\r\nLanguage=Deutsch\r\n";
    for (int i = 0; i < 40; ++i)
        original += "old" + QByteArray::number(i) + "=" + QByteArray::number(i * 7) + "\r\n";
    original += "[History]\r\n1=/home/u/list.vpl\r\n";
    writeBytes(settingsPath(), original);

    std::mt19937 random(12345);
    int killedWhileWriting = 0;
    for (int round = 0; round < 30; ++round) {
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t child = runChild([&progress] {
            ::close(progress[0]);
            for (int n = 0;; ++n) {
                // A large value makes each write take long enough to be interrupted.
                writeSetting("settings", "big", patternValue(20000 + n % 50000), kSettingString);
                writeSetting("settings", "count", QString::number(n), kSettingInteger);
                writeSetting(
                    "History", QString::number(2 + n % 4), patternValue(n % 300), kSettingString);
                const char done = 1;
                (void)!::write(progress[1], &done, 1); // one more round of writes finished
            }
        });
        ASSERT_GT(child, 0);
        ::close(progress[1]);
        // Let the writer finish 0 to 2 rounds, then kill it a random moment later, so that the
        // kill falls before, between and inside writes.
        const int rounds = std::uniform_int_distribution<int>(0, 2)(random);
        for (int i = 0; i < rounds; ++i) {
            char done;
            ASSERT_EQ(::read(progress[0], &done, 1), 1);
        }
        ::close(progress[0]);
        // Readers meanwhile always find the whole file too.
        const auto until = std::chrono::steady_clock::now()
            + std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60000)(random));
        do {
            const SettingsReader reader;
            ASSERT_EQ(reader.read("settings", "old39", ""), "273");
        } while (std::chrono::steady_clock::now() < until);
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        const int status = waitChild(child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: status " << status;

        const IniFile file(settingsPath());
        ASSERT_TRUE(file.exists()) << "round " << round;
        EXPECT_TRUE(file.bytes().startsWith(original.left(original.indexOf("[History]"))))
            << "round " << round;
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(
                file.read("settings", "old" + QString::number(i), ""), QString::number(i * 7));
        ASSERT_EQ(file.read("settings", "Language", ""), "Deutsch");
        ASSERT_EQ(file.read("History", "1", ""), "/home/u/list.vpl");
        if (const auto big = file.value("settings", "big")) {
            ASSERT_TRUE(isWholePattern(*big)) << "round " << round;
            ++killedWhileWriting;
        }
        for (const QString& key : file.keys("History")) {
            if (key != "1") {
                ASSERT_TRUE(isWholePattern(file.read("History", key, ""))) << key.toStdString();
            }
        }
        EXPECT_EQ(file.sections(), QStringList({ "Settings", "History" }));
    }
    EXPECT_GT(killedWhileWriting, 0) << "the writer never got to write";

    // The next write clears the temporary files that killed writers left behind.
    writeSetting("settings", "after", "1", kSettingInteger);
    EXPECT_EQ(QDir(programFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList({ "settings.ini" }));
    EXPECT_EQ(readSetting("settings", "old0", ""), "0");
}

TEST_F(SettingsProcesses, TwoWritersOfDifferentKeysLoseNone)
{
    constexpr int kKeys = 60;
    writeBytes(settingsPath(), "[settings]\r\nkeep=1\r\n");
    std::vector<pid_t> children;
    for (const char* prefix : { "first", "second" }) {
        children.push_back(runChild([prefix] {
            for (int i = 0; i < kKeys; ++i) {
                writeSetting(i % 2 ? "settings" : "Settings", prefix + QString::number(i),
                    QString::number(i), kSettingInteger);
            }
        }));
        ASSERT_GT(children.back(), 0);
    }
    for (const pid_t child : children) {
        const int status = waitChild(child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    const SettingsReader reader;
    EXPECT_EQ(reader.readInt("settings", "keep", 0), 1);
    for (const char* prefix : { "first", "second" }) {
        for (int i = 0; i < kKeys; ++i)
            EXPECT_EQ(reader.readInt("settings", prefix + QString::number(i), -1), i)
                << prefix << i;
    }
    EXPECT_EQ(reader.ini().sections().size(), 1);
}
