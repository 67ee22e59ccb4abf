#include "tests/support/private_bus.h"
#include "tests/support/qt_wait.h"
#include "player_test_env.h"

#include "core/settings.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace vorn::test {

void ensureApplication()
{
    if (QApplication::instance())
        return;
    // A session bus of this process's own: the player's media-player name and the test
    // notification services never meet those of tests running beside it.
    usePrivateSessionBus();
    static int argc = 1;
    static char name[] = "player_tests";
    static char* argv[] = { name, nullptr };
    // Kept for the whole process: destroying it after main() returns crashes in Qt's clean-up.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

bool waitFor(const std::function<bool()>& pred, int timeoutMs)
{
    return vorn::test::waitWithEvents(pred, timeoutMs);
}

void PlayerHome::SetUp()
{
    ensureApplication();
    dir_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir_->isValid());
    qputenv("VORNPLAYER_HOME", dir_->path().toUtf8());
    // File associations and the desktop entry go to these folders: never to the user's own.
    qputenv("XDG_DATA_HOME", (dir_->path() + QStringLiteral("/xdg-data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir_->path() + QStringLiteral("/xdg-config")).toUtf8());
    QDir().mkpath(dir_->path() + QStringLiteral("/xdg-data"));
    QDir().mkpath(dir_->path() + QStringLiteral("/xdg-config"));
    writeSettings("[settings]\r\nDonationMsg=0\r\n");
}

void PlayerHome::TearDown()
{
    qunsetenv("VORNPLAYER_HOME");
    dir_.reset();
}

void PlayerHome::writeSettings(const QByteArray& ini)
{
    writeFile(home() + QStringLiteral("settings.ini"), ini);
}

QString PlayerHome::setting(const QString& section, const QString& key, const QString& def) const
{
    return readSetting(section, key, def);
}

} // namespace vorn::test
