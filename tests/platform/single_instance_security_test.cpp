// The single-instance socket against other local users and against file names that hold the
// hand-off's own separators.
#include "platform/resolve_long_path.h"
#include "platform/single_instance.h"

#include "desktop_test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <poll.h>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn {
namespace {

constexpr uid_t kOtherUser = 65534; // nobody

// Builds a hand-off as it travels over the socket: the number of UTF-8 bytes as four big-endian
// bytes, then the text. "/intruder.mp3|" has 14 bytes, so it starts with 00 00 00 0E.
QByteArray frame(const QByteArray& utf8)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(utf8.size()), out.data());
    return out + utf8;
}

// Needs a path shorter than sun_path; the zeroed structure supplies the closing NUL.
sockaddr_un addressOf(const QString& path)
{
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(a.sun_path, name.constData(), size_t(name.size()));
    return a;
}

// A process of another user listening at a path: it binds while it still may, then drops to
// the other user before listen(), so the kernel records that user as the listener. Whatever a
// client sends it is written to `report`; it answers like a player would.
pid_t foreignListener(const QString& path, int report)
{
    // The parent returns with the child's pid and has to kill it. The child never returns into the
    // test: it leaves through _exit(), so the test program's clean-up does not run twice.
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a = addressOf(path);
    ::unlink(a.sun_path);
    // The order matters: bind() needs the rights of the first user, and the group is changed
    // before the user because that right is lost with the user.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
        || ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0
        || ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0 || ::listen(fd, 8) != 0)
        ::_exit(1);
    ::write(report, "L", 1); // listening
    for (;;) {
        const int c = ::accept(fd, nullptr, nullptr);
        if (c < 0)
            ::_exit(2);
        char buffer[4096];
        const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
        if (n > 0)
            ::write(report, buffer, size_t(n));
        ::send(c, "K", 1, MSG_NOSIGNAL);
        ::close(c);
    }
}

class SingleInstanceSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ensureApplication();
        ASSERT_TRUE(tmp.isValid());
        // The shared temporary folder every local user may write to.
        ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 01777), 0);
        savedTmp = qgetenv("TMPDIR");
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", tmp.path().toUtf8());
        qunsetenv("XDG_RUNTIME_DIR");
        own = tmp.path() + QStringLiteral("/vornplayer-%1").arg(::geteuid());
    }
    // Children still listed are killed here, so a test that stops at a failed ASSERT leaves no
    // process behind.
    void TearDown() override
    {
        for (pid_t p : children) {
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
        qputenv("TMPDIR", savedTmp);
        if (savedRuntime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }
    // Reads until end of file, which comes only when every copy of the pipe's write end is closed.
    // The test must first close its own and end the child, or this blocks.
    static QByteArray drain(int fd)
    {
        QByteArray all;
        char b[4096];
        for (ssize_t n; (n = ::read(fd, b, sizeof b)) > 0;)
            all.append(b, n);
        return all;
    }

    // Created before SetUp() changes TMPDIR; temporary folders made inside the tests then land
    // within this one.
    QTemporaryDir tmp;
    QString own;
    QByteArray savedTmp, savedRuntime;
    std::vector<pid_t> children;
};

TEST_F(SingleInstanceSafety, WithoutRuntimeDirTheSocketLivesInAPrivateFolderOfOurs)
{
    SingleInstance instance;
    ASSERT_EQ(instance.start(QString()), SingleInstance::Outcome::Primary);
    EXPECT_EQ(QFileInfo(SingleInstance::socketPath()).absolutePath(), own);
    struct stat st {};
    // lstat() does not follow links, so a link in place of the folder would not pass for it.
    ASSERT_EQ(::lstat(QFile::encodeName(own).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST_F(SingleInstanceSafety, AFolderThatIsNotPrivatelyOursIsRefusedAndLeftAlone)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0700), 0);
    struct Case {
        const char* name;
        std::function<bool(const QByteArray&)> make;
        bool needsRoot;
    };
    // The chmod() after mkdir() is needed because the umask may take bits away from the mode given
    // to mkdir(). Giving a folder to another user needs root, so that row is passed over
    // otherwise.
    const Case cases[] = {
        { "open to everybody", [](const QByteArray& p) { return ::mkdir(p, 0777) == 0 && ::chmod(p, 0777) == 0; }, false },
        { "readable by the group", [](const QByteArray& p) { return ::mkdir(p, 0750) == 0 && ::chmod(p, 0750) == 0; }, false },
        { "a link to a private folder", [&elsewhere](const QByteArray& p) {
              return ::symlink(QFile::encodeName(elsewhere.path()).constData(), p) == 0; }, false },
        { "a plain file", [](const QByteArray& p) { return QFile(QFile::decodeName(p)).open(QIODevice::WriteOnly); }, false },
        { "made 0700 by another user", [](const QByteArray& p) {
              return ::mkdir(p, 0700) == 0 && ::chown(p, kOtherUser, kOtherUser) == 0; }, true },
    };
    const QByteArray path = QFile::encodeName(own);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        // The first call clears a folder left by the previous row, the second a file or link.
        QDir(own).removeRecursively();
        QFile::remove(own);
        ASSERT_TRUE(c.make(path));
        struct stat before {};
        ASSERT_EQ(::lstat(path.constData(), &before), 0);
        EXPECT_EQ(SingleInstance::socketPath(), QString());
        SingleInstance instance;
        // The start has to fail outright instead of falling back to another place or acting as the
        // primary instance.
        EXPECT_EQ(instance.start(QStringLiteral("/secret.mp3|")), SingleInstance::Outcome::Failed);
        struct stat after {};
        ASSERT_EQ(::lstat(path.constData(), &after), 0);
        // Mode and owner must be as before: the folder is not repaired, and nothing is written
        // through the link into the other folder.
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    }
    ::unlink(path.constData());
    ::rmdir(path.constData());
}

TEST_F(SingleInstanceSafety, ARuntimeDirOpenToOthersIsNotUsed)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0777), 0);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    // The same folder is refused at 0777 and accepted at 0700 below, so its mode alone makes the
    // difference.
    EXPECT_EQ(SingleInstance::runtimeDir(), own);
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    EXPECT_EQ(SingleInstance::runtimeDir(), QDir::cleanPath(runtime.path()));
}

TEST_F(SingleInstanceSafety, AnotherUsersListenerGetsNoPathsAndIsReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a process as another user";
    const QString socket = SingleInstance::socketPath();
    ASSERT_FALSE(socket.isEmpty());
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    children.push_back(foreignListener(socket, report[1]));
    ::close(report[1]);
    char ready = 0;
    // Waits until the child is listening. Since the parent has closed its write end, a child that
    // failed gives end of file here and not an endless wait.
    ASSERT_EQ(::read(report[0], &ready, 1), 1);
    ASSERT_EQ(ready, 'L');

    SingleInstance instance;
    // Primary means the text was not handed to the listener already there; its path is what must
    // not turn up in the pipe.
    ASSERT_EQ(instance.start(QStringLiteral("/home/me/secret.mp3|")), SingleInstance::Outcome::Primary);
    instance.setReady(true);
    QStringList received;
    QObject::connect(&instance, &SingleInstance::handoffReceived,
        [&received](const QString& t) { received.append(t); });
    // A later start of ours now reaches us.
    bool answered = false;
    // sendHandoff() blocks until it is answered, and the answer comes from this thread's event
    // loop, so it has to run in a thread of its own.
    std::thread later([&answered, socket] {
        answered = SingleInstance::sendHandoff(socket, QStringLiteral("/later.mp3|"), 20000);
    });
    EXPECT_TRUE(test::waitWithEvents([&answered] { return answered; }, 20000));
    later.join();
    EXPECT_EQ(received, QStringList { QStringLiteral("/later.mp3|") });
    ::kill(children.back(), SIGKILL);
    ::waitpid(children.back(), nullptr, 0);
    // The child has been waited for, so its pid may be reused; left in the list, TearDown() would
    // send a kill to it.
    children.pop_back();
    // The "L" was read above, so whatever is left in the pipe would be data a client sent.
    EXPECT_EQ(drain(report[0]), QByteArray()); // nothing ever reached the other process
    ::close(report[0]);
}

TEST_F(SingleInstanceSafety, AListenerDoesNotHearAnotherUsersProcess)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a process as another user";
    SingleInstance instance;
    ASSERT_EQ(instance.start(QString()), SingleInstance::Outcome::Primary);
    instance.setReady(true);
    QStringList received;
    QObject::connect(&instance, &SingleInstance::handoffReceived,
        [&received](const QString& t) { received.append(t); });
    // Even with the file modes opened by mistake, the peer's user decides.
    const QString socket = SingleInstance::socketPath();
    // SetUp() already opened the temporary folder, so with these two modes the other user can
    // really connect and a refusal cannot come from the file system.
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(socket).constData(), 0777), 0);
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0
            || ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
            ::_exit(1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a = addressOf(socket);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            ::_exit(2);
        const QByteArray f = frame("/intruder.mp3|");
        ::send(fd, f.constData(), size_t(f.size()), MSG_NOSIGNAL);
        char answer = 0;
        // Reports the answer byte if one came, or "-" when the connection was closed or failed
        // without one.
        const ssize_t n = ::recv(fd, &answer, 1, 0);
        ::write(done[1], n == 1 ? &answer : "-", 1);
        ::_exit(0);
    }
    children.push_back(pid);
    ::close(done[1]);
    char answer = 0;
    EXPECT_TRUE(test::waitWithEvents([&] {
        // A zero timeout only looks, so the event loop keeps serving the socket between looks. A
        // child that died early also ends the wait, and the read below then returns 0.
        pollfd p { done[0], POLLIN, 0 };
        return ::poll(&p, 1, 0) > 0;
    }, 20000));
    ASSERT_EQ(::read(done[0], &answer, 1), 1);
    ::close(done[0]);
    EXPECT_EQ(answer, '-'); // closed without an answer
    // Leaves time for a late signal before the list is taken to be empty.
    test::waitWithEvents([] { return false; }, 200);
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(SingleInstanceSafety, EveryPathArrivesWholeWhateverItsName)
{
    QTemporaryDir music;
    ASSERT_TRUE(music.isValid());
    // File names may hold anything but "/" and NUL, so these try likely separators, among them
    // "|", tabs and line breaks, along with quotes and non-ASCII letters.
    const QStringList names = { "a|b.wav", "two\nlines.mp3", "tab\tand  spaces .ogg", "|", "ends with|",
        "carriage\rreturn.flac", "quote\"and'.mp3", "Björk — 東京.mp3" };
    QStringList paths;
    for (const QString& n : names) {
        const QString path = music.path() + "/" + n;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << n.toStdString();
        paths << path;
    }
    const QString text = handoffText(paths);
    QStringList received = text.split(kHandoffSeparator);
    // The eight paths split into nine pieces, the last one empty. A separator that occurred in a
    // name would give more pieces and fail the comparison below.
    ASSERT_EQ(received.takeLast(), QString()); // every path is followed by the separator
    QStringList expected;
    for (const QString& p : paths)
        expected << QFileInfo(p).canonicalFilePath();
    EXPECT_EQ(received, expected);

    // Through the socket, byte for byte.
    SingleInstance instance;
    ASSERT_EQ(instance.start(QString()), SingleInstance::Outcome::Primary);
    instance.setReady(true);
    QStringList texts;
    QObject::connect(&instance, &SingleInstance::handoffReceived, [&texts](const QString& t) { texts.append(t); });
    bool answered = false;
    const QString socket = SingleInstance::socketPath();
    std::thread later([&answered, socket, text] { answered = SingleInstance::sendHandoff(socket, text, 20000); });
    EXPECT_TRUE(test::waitWithEvents([&answered] { return answered; }, 20000));
    later.join();
    // One hand-off arrives as one signal with the whole text, not as one signal for each path.
    EXPECT_EQ(texts, QStringList { text });
}

} // namespace
} // namespace vorn
