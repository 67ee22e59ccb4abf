/*
 * Exercises the rule that one player runs per user and display, and that a later start hands its
 * paths to the running one over a local socket. Some tests hold a listener in this process and
 * talk to it through raw sockets or a sender thread; others launch the real player binary and
 * watch its processes, its remembered list and its activation request. The rest check the plain
 * text functions that build and split a hand-off. The socket path depends on XDG_RUNTIME_DIR, so
 * the fixture sets that variable before a test asks for the path.
 */
#include "player_test_env.h"
#include "x11_probe.h"

#include "platform/resolve_long_path.h"
#include "platform/single_instance.h"
#include "platform/window_hints.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QtEndian>
#include <future>
#include <thread>

#include <unistd.h>

namespace vorn {
namespace {

using test::PlayerHome;

// Gives each test its own runtime folder inside the test home, so its socket cannot meet that of a
// player running on the same desktop. It also owns the processes a test launches.
class SingleInstanceTest : public PlayerHome {
protected:
    void SetUp() override
    {
        PlayerHome::SetUp();
        runtime = home() + QStringLiteral("run");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Set in this process too, because the tests call SingleInstance::socketPath() themselves
        // and must get the same path as the launched players.
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    }
    void TearDown() override
    {
        // Children go first: they use the home and runtime folders, which the base class handles
        // last. A test that stopped early at an ASSERT may leave players running, so those are
        // killed and waited for before their QProcess is deleted.
        for (QProcess* p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
            delete p;
        }
        qunsetenv("XDG_RUNTIME_DIR");
        PlayerHome::TearDown();
    }
    // Starts the player binary against this test's home and runtime folder. The returned process
    // stays owned by the processes list, so callers must not delete it.
    QProcess* launch(const QStringList& arguments, const QString& startupId = {})
    {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Activation variables inherited from the desktop running the tests would reach the player
        // as if they belonged to this launch. Both are removed, and only an id the test passes is
        // put back.
        env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        if (!startupId.isEmpty())
            env.insert(QStringLiteral("DESKTOP_STARTUP_ID"), startupId);
        env.insert(QStringLiteral("VORNPLAYER_HOME"), home());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QStringLiteral(VORN_PLAYER_BINARY), arguments);
        processes.append(p);
        return p;
    }
    // A hand-off sent from another thread while this one keeps serving.
    std::future<bool> sendAsync(const QString& text)
    {
        // Worked out on the calling thread and captured by value, so the sender thread shares
        // nothing with the test.
        const QString socket = SingleInstance::socketPath();
        return std::async(std::launch::async, [socket, text] {
            return SingleInstance::sendHandoff(socket, text, 20000);
        });
    }
    // Polls with a zero wait instead of blocking in get(), since the listener being tested lives
    // on this thread and could not answer while it is blocked. The result is false on a time-out
    // as well as on a failed send. get() empties the future, so each future can be passed here
    // only once after it is ready.
    bool waitAnswered(std::future<bool>& f)
    {
        test::waitFor([&f] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000);
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready && f.get();
    }

    QString runtime;
    QList<QProcess*> processes;
};

TEST_F(SingleInstanceTest, SocketIsPerUserAndDisplayAndOwnerOnly)
{
    SingleInstance instance;
    ASSERT_EQ(instance.start(QString()), SingleInstance::Outcome::Primary);
    const QString path = SingleInstance::socketPath();
    EXPECT_TRUE(path.startsWith(runtime));
    EXPECT_TRUE(path.contains(QString::number(getuid())));
    const QFileDevice::Permissions perms = QFileInfo(path).permissions();
    // Only the read and write bits of group and others are checked; execute bits are ignored.
    EXPECT_FALSE(perms & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup));
}

// Three misbehaving peers connect before a proper sender does. An answer to the proper one shows
// that none of them holds up the listener.
TEST_F(SingleInstanceTest, BadPeersNeitherBlockNorCrashTheListener)
{
    SingleInstance instance;
    ASSERT_EQ(instance.start(QString()), SingleInstance::Outcome::Primary);
    instance.setReady(true);
    QStringList received;
    QObject::connect(&instance, &SingleInstance::handoffReceived, [&received](const QString& t) { received.append(t); });

    // Connects and never writes, so only the listener's own time-out can end it.
    QLocalSocket silent;
    silent.connectToServer(SingleInstance::socketPath());
    ASSERT_TRUE(silent.waitForConnected(5000));

    QLocalSocket huge;
    huge.connectToServer(SingleInstance::socketPath());
    ASSERT_TRUE(huge.waitForConnected(5000));
    QByteArray header(4, '\0');
    // A hand-off starts with its length as four big-endian bytes. This one announces 4294967280
    // bytes while only 4 MiB follow, so waiting for the full length would never end.
    qToBigEndian<quint32>(0xFFFFFFF0u, header.data());
    huge.write(header + QByteArray(4 * 1024 * 1024, 'x'));

    QLocalSocket badUtf8;
    badUtf8.connectToServer(SingleInstance::socketPath());
    ASSERT_TRUE(badUtf8.waitForConnected(5000));
    const QByteArray junk("\xff\xfe/a\xc3(.mp3|", 10);
    // The announced length matches the payload, so this frame is complete and only its bytes are
    // invalid as UTF-8.
    qToBigEndian<quint32>(static_cast<quint32>(junk.size()), header.data());
    badUtf8.write(header + junk);

    auto answered = sendAsync(QStringLiteral("/music/x.mp3|"));
    EXPECT_TRUE(waitAnswered(answered));
    EXPECT_TRUE(received.contains(QStringLiteral("/music/x.mp3|")));
    // The second text is the one with invalid UTF-8: it is still delivered, while the silent and
    // the oversized peer deliver nothing. The order of the two is not checked.
    EXPECT_TRUE(test::waitFor([&received] { return received.size() == 2; }, 5000));
    // The oversized peer is dropped, the silent one after its time-out.
    EXPECT_TRUE(test::waitFor([&huge] { return huge.state() == QLocalSocket::UnconnectedState; }, 10000));
    // The wait has to be longer than the listener's peer time-out; the extra ten seconds are slack
    // for a slow machine.
    EXPECT_TRUE(test::waitFor([&silent] { return silent.state() == QLocalSocket::UnconnectedState; },
        SingleInstance::kPeerTimeoutMs + 10000));
}

TEST_F(SingleInstanceTest, EndedListenerDropsItsPeersAndLeavesNoSocketBehind)
{
    const QString path = SingleInstance::socketPath();
    QLocalSocket waiting;
    {
        // The inner scope destroys the listener while the peer is still connected, which is the
        // moment this test is about.
        SingleInstance instance;
        ASSERT_EQ(instance.start(QString()), SingleInstance::Outcome::Primary);
        waiting.connectToServer(path);
        ASSERT_TRUE(waiting.waitForConnected(5000));
        // Half a hand-off: the listener holds the peer open, waiting for the rest.
        QByteArray header(4, '\0');
        // Announces 100 bytes but sends two, so the hand-off stays unfinished.
        qToBigEndian<quint32>(100u, header.data());
        waiting.write(header + "/x");
        waiting.flush();
        // The condition is never true, so this is a plain 200 ms pause that lets the listener take
        // in the partial hand-off.
        test::waitFor([] { return false; }, 200);
    }
    EXPECT_TRUE(test::waitFor([&waiting] { return waiting.state() == QLocalSocket::UnconnectedState; }, 5000));
    EXPECT_FALSE(QFileInfo::exists(path));
    SingleInstance next;
    EXPECT_EQ(next.start(QString()), SingleInstance::Outcome::Primary);
}

TEST_F(SingleInstanceTest, HandoffsBeforeTheWindowIsReadyAreKeptInOrder)
{
    SingleInstance instance;
    ASSERT_EQ(instance.start(QString()), SingleInstance::Outcome::Primary);
    QStringList received;
    QObject::connect(&instance, &SingleInstance::handoffReceived, [&received](const QString& t) { received.append(t); });
    auto first = sendAsync(QStringLiteral("/1.mp3|"));
    // The sender gets its answer although the window is not ready, so a later start need not wait
    // for the running player's window. Waiting here before the second send also fixes the order of
    // the two.
    EXPECT_TRUE(waitAnswered(first));
    auto second = sendAsync(QStringLiteral("/2.mp3|"));
    EXPECT_TRUE(waitAnswered(second));
    EXPECT_TRUE(received.isEmpty());
    instance.setReady(true);
    // Compared without waiting: setReady(true) must deliver the kept texts before it returns.
    EXPECT_EQ(received, (QStringList { "/1.mp3|", "/2.mp3|" }));
}

TEST(resolveLongPath, CanonicalOrMarkedNotFound)
{
    test::ensureApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + QStringLiteral("/Song.mp3");
    test::writeFile(file, "x");
    // The expected value is made canonical too, since the temporary folder may itself be reached
    // through a symbolic link.
    const QString canonical = QFileInfo(file).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/sub")));
    EXPECT_EQ(resolveLongPath(dir.path() + QStringLiteral("/./sub/../Song.mp3")), canonical);
    EXPECT_EQ(resolveLongPath(dir.path() + QStringLiteral("/sub")), QFileInfo(dir.path() + QStringLiteral("/sub")).canonicalFilePath());
    const QString old = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back right after the one
    // relative path is checked.
    QDir::setCurrent(dir.path());
    EXPECT_EQ(resolveLongPath(QStringLiteral("Song.mp3")), canonical);
    QDir::setCurrent(old);
    EXPECT_EQ(resolveLongPath(QStringLiteral("/no/such.mp3")), QStringLiteral("/no/such.mp3 [directory not found]"));
    // Each path is resolved on its own and followed by a separator, the last one included. A
    // missing file does not stop the others; it travels with its mark.
    EXPECT_EQ(handoffText({ file, QStringLiteral("/x.ogg") }),
        canonical + kHandoffSeparator + QStringLiteral("/x.ogg [directory not found]") + kHandoffSeparator);
    EXPECT_EQ(handoffText({}), QString());
}

// A later start's activation token rides after the last separator of the hand-off text, where a
// player that knows no token never looks; the X11 startup id's time stamp raises the window.
TEST(handoffText, CarriesTheActivationTokenAfterThePaths)
{
    const QChar sep = kHandoffSeparator;
    struct Case {
        const char* name;
        QString text;
        QString paths;
        QString token;
    };
    const Case cases[] = {
        { "paths and a token", handoffText({ QStringLiteral("/no/a.mp3") }, QStringLiteral("id_TIME42")),
            QStringLiteral("/no/a.mp3 [directory not found]") + sep, QStringLiteral("id_TIME42") },
        { "a token alone", handoffText({}, QStringLiteral("wl-token")), QString(), QStringLiteral("wl-token") },
        { "an older start: paths only", QStringLiteral("/a.mp3") + sep + QStringLiteral("/b.ogg") + sep,
            QStringLiteral("/a.mp3") + sep + QStringLiteral("/b.ogg") + sep, QString() },
        { "nothing", QString(), QString(), QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The split is at the last separator, which stays with the paths. Text ending in a
        // separator therefore has an empty token, and text without one is all token.
        const HandoffParts parts = splitHandoffText(c.text);
        EXPECT_EQ(parts.paths, c.paths);
        EXPECT_EQ(parts.activationToken, c.token);
    }

    // Zero stands for "no time". The digits after _TIME must run to the end of the id and fit 32
    // bits: 4294967295 is the largest accepted value, one more gives 0, and so does 12ab.
    const struct {
        const char* id;
        quint32 time;
    } ids[] = {
        { "openbox-1234-host-xdg-open-0_TIME5042", 5042 },
        { "kde_TIME4294967295", 4294967295u },
        { "x_TIME4294967296", 0 }, // beyond 32 bits: no X time
        { "x_TIME", 0 },
        { "x_TIME12ab", 0 },
        { "wayland-token-without-time", 0 },
        { "", 0 },
    };
    for (const auto& c : ids)
        EXPECT_EQ(startupIdTimestamp(QString::fromLatin1(c.id)), c.time) << c.id;
}

TEST_F(SingleInstanceTest, LaterStartHandsItsFileToTheRunningPlayer)
{
    const QString song = home() + QStringLiteral("later song.mp3");
    test::writeFile(song, "not really audio");
    // "|" is a legal character of a Linux file name: the file arrives whole.
    const QString piped = home() + QStringLiteral("a|b.mp3");
    test::writeFile(piped, "not really audio either");
    QProcess* first = launch({});
    ASSERT_TRUE(first->waitForStarted(10000));
    // The second start must find a listening player, or it would become the primary itself and not
    // exit.
    ASSERT_TRUE(test::waitFor([] { return QFile::exists(SingleInstance::socketPath()); }, 30000));
    // The second start is launched as a desktop launches it, with a startup id: the running
    // player asks to be raised with the time of that launch.
    test::ActivationRequests activations;
    // Listening has to begin before the second launch, or the request to raise the window could
    // pass unheard.
    ASSERT_TRUE(activations.connected());
    QProcess* second = launch({ song, piped }, QStringLiteral("vorn-test-launch_TIME987654321"));
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    const QString canonical = QFileInfo(song).canonicalFilePath();
    const QString pipedCanonical = QFileInfo(piped).canonicalFilePath();
    // The second process may exit before the first has stored the files, so the list is polled.
    // Each path must be followed by a line end, which shows that the name with "|" was not cut.
    EXPECT_TRUE(test::waitFor([this, &canonical, &pipedCanonical] {
        const QByteArray remembered = test::readFile(home() + QStringLiteral("temp.tmp"));
        return remembered.contains(canonical.toUtf8() + "\r\n")
            && remembered.contains(pipedCanonical.toUtf8() + "\r\n");
    }, 20000));
    EXPECT_TRUE(test::waitFor([&activations] { return activations.heard(0, 987654321u); }, 10000));
    EXPECT_EQ(first->state(), QProcess::Running);
    first->terminate();
    EXPECT_TRUE(first->waitForFinished(20000));
    EXPECT_EQ(first->exitCode(), 0);
}

// Either process may win the race, so the test first finds out which one ended and then judges
// both.
TEST_F(SingleInstanceTest, TwoPlayersStartedTogetherEndAsOne)
{
    QProcess* a = launch({});
    QProcess* b = launch({});
    ASSERT_TRUE(a->waitForStarted(10000));
    ASSERT_TRUE(b->waitForStarted(10000));
    ASSERT_TRUE(test::waitFor([a, b] {
        return a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning;
    }, 40000));
    QProcess* ended = a->state() == QProcess::NotRunning ? a : b;
    QProcess* running = ended == a ? b : a;
    EXPECT_EQ(ended->exitCode(), 0);
    // Gives the survivor another second, to catch the case where both give way to each other.
    test::waitFor([] { return false; }, 1000);
    EXPECT_EQ(running->state(), QProcess::Running);
}

} // namespace
} // namespace vorn
