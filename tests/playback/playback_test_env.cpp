/*
 * Gives the playback tests a shared application, waits that keep the event loop turning, a local
 * radio server in a child process, and a temporary home folder per test. SetUp creates the
 * application first, then points the environment variables at a new folder, so a player has to be
 * constructed after it. TearDown puts process-wide engine options back before the folder goes. A
 * server hands out usable addresses once start() has read the port from the child's output.
 */
#include "tests/support/qt_wait.h"
#include "playback_test_env.h"

#include "player/playback/track_player.h"
#include "vornaudio/engine.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace vorn::test {

namespace {
    // The application lives from the first test that needs it until the end of the test run; it is
    // deleted before exit handlers run, while the toolkit's own globals still exist.
    class ApplicationEnvironment : public ::testing::Environment {
    public:
        void TearDown() override { delete QApplication::instance(); }
    };
    // Registered during static initialisation, before main runs the tests; the test framework owns
    // and deletes the object.
    const auto* const applicationEnvironment
        = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);
} // namespace

void ensureApplication()
{
    if (QApplication::instance())
        return;
    // QApplication keeps references to argc and argv, so they have to outlive this function.
    static int argc = 1;
    static char name[] = "playback_tests";
    static char* argv[] = { name, nullptr };
    new QApplication(argc, argv);
}

bool waitFor(const std::function<bool()>& pred, int timeoutMs)
{
    return vorn::test::waitWithEvents(pred, timeoutMs);
}

bool waitPlaying(const TrackPlayer& player)
{
    // The channel state alone is not enough, because a start may still be opening; both conditions
    // must hold in the same poll.
    return waitFor([&] {
        return !player.opening() && player.channelState() == vornaudio::State::Playing;
    });
}

void nearEnd(const TrackPlayer& player)
{
    const vornaudio::Handle h = player.currentChannel();
    const std::int64_t len = vornaudio::length(h);
    ASSERT_GT(len, 0);
    // A channel shorter than 0.3 s would give a negative position, so the target is clamped to 0:
    // a 0.2 s file plays from its start.
    ASSERT_TRUE(vornaudio::setPosition(
        h, std::max<std::int64_t>(0, len - vornaudio::secondsToBytes(h, 0.3))));
}

void pumpEvents(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is pending; the sleep keeps the loop from
        // spinning.
        QThread::msleep(5);
    }
}

QString fixture(const QString& name)
{
    const QString path = QStringLiteral(VORN_FIXTURE_DIR "/") + name;
    EXPECT_TRUE(QFileInfo::exists(path)) << "missing fixture " << path.toStdString();
    return path;
}

bool IcyServer::start()
{
    process_.setProgram(QStringLiteral(VORN_PYTHON3));
    process_.setArguments({ QStringLiteral(VORN_SOURCE_DIR "/tests/engine_net/icy_server.py"),
        QStringLiteral("--root"), QStringLiteral(VORN_FIXTURE_DIR) });
    process_.start();
    if (!process_.waitForStarted(20000))
        return false;
    QByteArray out;
    // The line may arrive in pieces, so output is collected until the newline; each wait has its
    // own 20 s limit.
    while (!out.contains('\n')) {
        if (!process_.waitForReadyRead(20000))
            return false;
        out += process_.readAllStandardOutput();
    }
    const QList<QByteArray> words = out.trimmed().split(' ');
    if (words.size() != 2 || words[0] != "PORT")
        return false;
    // "PORT 40123" yields 40123; text that is no number converts to 0, which the check below turns
    // into a failed start.
    port_ = words[1].toInt();
    return port_ > 0;
}

IcyServer::~IcyServer()
{
    process_.closeWriteChannel(); // the server exits when its stdin closes
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString IcyServer::url(const QString& pathAndQuery) const
{
    // The path goes in last, since a "%2B" inside it would otherwise be taken for a place marker
    // by a later arg().
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(pathAndQuery);
}

void PlaybackHome::SetUp()
{
    ensureApplication();
    dir_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir_->isValid());
    qputenv("VORNPLAYER_HOME", dir_->path().toUtf8());
    qputenv("XDG_DATA_HOME", (dir_->path() + QStringLiteral("/xdg-data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir_->path() + QStringLiteral("/xdg-config")).toUtf8());
    QDir().mkpath(dir_->path() + QStringLiteral("/xdg-data"));
    QDir().mkpath(dir_->path() + QStringLiteral("/xdg-config"));
}

void PlaybackHome::TearDown()
{
    vornaudio::closeOutput();
    vornaudio::freePlugin(0);
    // Engine options are process-wide: give the next test the engine's defaults again.
    vornaudio::setProxy(std::nullopt);
    vornaudio::setOption(vornaudio::Option::NetTimeoutMs, 10000);
    vornaudio::setOption(vornaudio::Option::NetPassiveFtp, 1);
    vornaudio::setOption(vornaudio::Option::StreamVolume, 10000);
    vornaudio::setOption(vornaudio::Option::MusicVolume, 10000);
    dir_.reset();
}

void PlaybackHome::writeSettings(const QByteArray& ini)
{
    QFile f(home() + QStringLiteral("settings.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ini);
}

void PlaybackHome::openOutput()
{
    if (!vornaudio::outputIsOpen())
        ASSERT_TRUE(vornaudio::openOutput(1, 44100));
}

} // namespace vorn::test
