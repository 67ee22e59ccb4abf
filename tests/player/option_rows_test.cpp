// The on/off options are made from one row each: its item in its submenu, its check mark from
// the stored value at start-up, and a click that applies and stores it. And the player's parts
// all exist even where a desktop service is missing: such a feature stays inert and says so.
#include "window_fixture.h"

#include "core/language_keys.h"
#include "core/setting_keys.h"
#include "player/playback/track_player.h"
#include "player/shell/player_services.h"
#include "player/shell/tray.h"

#include <QLoggingCategory>
#include <QProgressBar>
#include <QSystemTrayIcon>

#include <mutex>

namespace vorn::test {
namespace {

using Option = MainWindow::OptionDef;

// The scrobbling items sign in to a server when stored on; the network is left out here.
bool signsIn(const Option& row)
{
    return row.setting == &setting::lastFm || row.setting == &setting::listenBrainz;
}

QByteArray storedNonDefaults()
{
    QByteArray ini;
    for (const Option& row : MainWindow::options()) {
        if (row.setting && !signsIn(row))
            ini += QByteArray(row.setting->key) + (row.setting->defaultValue ? "=0\r\n" : "=1\r\n");
    }
    return ini;
}

class OptionRowsTest : public WindowTest { };

TEST_F(OptionRowsTest, EveryRowIsACheckItemOfItsSubmenuWithItsCaptionKey)
{
    start();
    for (const Option& row : MainWindow::options()) {
        SCOPED_TRACE(row.name);
        QAction* item = act(row.name);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isCheckable());
        QMenu* parent = window->submenu(QString::fromLatin1(row.parent));
        ASSERT_NE(parent, nullptr);
        EXPECT_TRUE(parent->actions().contains(item));
        EXPECT_EQ(item->property("langSection").toString(), row.text->sectionName());
        EXPECT_EQ(item->property("langKey").toString(), row.text->keyName());
    }
}

TEST_F(OptionRowsTest, StoredValuesCheckEveryOptionAtStartAndTakeEffect)
{
    start(storedNonDefaults());
    for (const Option& row : MainWindow::options()) {
        if (!row.setting || signsIn(row))
            continue;
        SCOPED_TRACE(row.name);
        EXPECT_EQ(act(row.name)->isChecked(), !row.setting->defaultValue);
    }
    // Options applied by their own step of the settings pass. The meter's timer stops itself at
    // its first idle tick when nothing plays, which may come before this line: what the option
    // decides is whether a start wakes it.
    window->wakeDisplays();
    EXPECT_TRUE(window->meterTimer()->isActive());
    EXPECT_FALSE(window->seekBar()->isVisible());
    EXPECT_FALSE(window->services()->trackPlayer()->gapless());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(act("History1")->isVisible());
    EXPECT_TRUE(window->slim());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(OptionRowsTest, AClickStoresTheNewStateOfEveryOption)
{
    // From the stored non-defaults back to the defaults: each click applies and stores the
    // item's new check mark, whichever part writes it.
    start(storedNonDefaults());
    // Without a notification service on the test's bus the balloon item is greyed out once the
    // bus has been asked; its setting is what this test is about.
    waitFor([this] { return !act("ShowBalloonHints1")->isEnabled(); }, 5000);
    act("ShowBalloonHints1")->setEnabled(true);
    for (const Option& row : MainWindow::options()) {
        // Proxy and the scrobbling services ask for an address or an account first.
        if (!row.setting || signsIn(row))
            continue;
        SCOPED_TRACE(row.name);
        act(row.name)->trigger();
        EXPECT_EQ(act(row.name)->isChecked(), row.setting->defaultValue);
        EXPECT_EQ(setting(row.setting->section.text(), row.setting->keyName()),
            QString::fromLatin1(row.setting->defaultValue ? "1" : "0"));
    }
    window->wakeDisplays();
    EXPECT_FALSE(window->meterTimer()->isActive());
    EXPECT_TRUE(window->seekBar()->isVisible());
    EXPECT_TRUE(window->services()->trackPlayer()->gapless());
    EXPECT_FALSE(window->slim());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

// Log lines of one category, collected while the object lives.
class LogCapture {
public:
    explicit LogCapture(const char* rules)
    {
        QLoggingCategory::setFilterRules(QString::fromLatin1(rules));
        lines() = {};
        previous() = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext& context, const QString& text) {
                std::lock_guard lock(mutex());
                lines().append(QString::fromLatin1(context.category) + QLatin1Char(' ') + text);
            });
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous());
        QLoggingCategory::setFilterRules(QString());
    }
    QStringList taken() const
    {
        std::lock_guard lock(mutex());
        return lines();
    }

private:
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler p = nullptr;
        return p;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
};

class PlayerPartsTest : public WindowTest { };

TEST_F(PlayerPartsTest, WithoutATrayTheTrayOptionsAreInertAndTheLogSaysWhy)
{
    // The test display has no system tray.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "this display has a tray";
    LogCapture log("vorn.tray.info=true");
    start("ShowTray=1\r\nMinimizeToTray=1\r\nCloseToTray=1\r\n");
    ASSERT_TRUE(waitFor([&] {
        return log.taken().filter(QStringLiteral("vorn.tray no system tray")).size() == 1;
    }, 5000)) << log.taken().join(QLatin1Char('\n')).toStdString();
    Tray* tray = window->services()->tray();
    EXPECT_FALSE(tray->iconVisible());
    // Switching the icon on and off again changes nothing, and is said once.
    act("ShowTrayIcon")->trigger();
    act("ShowTrayIcon")->trigger();
    EXPECT_FALSE(tray->iconVisible());
    EXPECT_EQ(log.taken().filter(QStringLiteral("vorn.tray no system tray")).size(), 1);
    EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("ShowTray")), QStringLiteral("1"));
    // Close To Tray without a tray closes.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace vorn::test
