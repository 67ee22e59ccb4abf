// The tray icon in a real XEmbed tray (trayer on the test's X server), balloons sent to a
// notification service on the test's own session bus, and the fall-back without a tray.
#include "cover_fixtures.h"
#include "window_fixture.h"
#include "x11_probe.h"

#include "player/playback/track_player.h"
#include "player/shell/player_services.h"
#include "player/shell/tray.h"
#include "platform/resolve_long_path.h"
#include "platform/window_hints.h"
#include "tests/support/private_display.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusContext>
#include <QGuiApplication>
#include <QProcess>
#include <QSystemTrayIcon>

namespace vorn {
namespace {

    using test::WindowTest;

    // A notification service that keeps every Notify call.
    class NotificationServer : public QObject {
        Q_OBJECT
        Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
    public:
        struct Call {
            uint replacesId;
            QString summary;
            QString body;
            int timeout;
            QVariantMap hints;
        };
        QList<Call> calls;
    public slots:
        QStringList GetCapabilities() { return { QStringLiteral("body") }; }
        uint Notify(const QString&, uint replacesId, const QString&, const QString& summary,
            const QString& body, const QStringList&, const QVariantMap& hints, int timeout)
        {
            calls.append({ replacesId, summary, body, timeout, hints });
            return 7;
        }
    };

    class TrayTest : public WindowTest {
    protected:
        void SetUp() override
        {
            // The tray host is this test's alone: on an X server of its own when the process
            // has not opened a display yet (each test runs as its own process under ctest).
            if (!QGuiApplication::instance())
                test::usePrivateDisplay();
            WindowTest::SetUp();
        }
        void TearDown() override
        {
            WindowTest::TearDown();
            if (trayHost_) {
                trayHost_->terminate();
                trayHost_->waitForFinished(5000);
                trayHost_.reset();
            }
            if (notifyBus_) {
                notifyBus_->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
                notifyBus_.reset();
                QDBusConnection::disconnectFromBus(QStringLiteral("tray-notify"));
            }
        }
        // A system tray on the X server: trayer, an XEmbed host.
        void startTrayHost()
        {
            trayHost_ = std::make_unique<QProcess>();
            trayHost_->start(QStringLiteral("trayer"), { QStringLiteral("--edge"), QStringLiteral("top"),
                QStringLiteral("--align"), QStringLiteral("right"), QStringLiteral("--widthtype"),
                QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24") });
            ASSERT_TRUE(trayHost_->waitForStarted(5000)) << "trayer is not installed";
            ASSERT_TRUE(test::waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
        }
        void startNotificationService()
        {
            notifyBus_ = std::make_unique<QDBusConnection>(
                QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray-notify")));
            ASSERT_TRUE(notifyBus_->registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                &server_, QDBusConnection::ExportAllSlots));
            ASSERT_TRUE(notifyBus_->registerService(QStringLiteral("org.freedesktop.Notifications")));
        }
        Tray* tray() const { return dynamic_cast<Tray*>(window->services()->tray()); }
        void openTrayMenu() { emit window->trayMenu()->aboutToShow(); }
        bool windowShown() const { return window->isVisible() && !window->isMinimized(); }

        std::unique_ptr<QProcess> trayHost_;
        std::unique_ptr<QDBusConnection> notifyBus_;
        NotificationServer server_;
    };

    TEST_F(TrayTest, IconMenuAndHidingInARealTray)
    {
        startTrayHost();
        start("ShowTray=1\r\nMinimizeToTray=1\r\n");
        ASSERT_NE(tray(), nullptr);
        EXPECT_TRUE(tray()->available());
        EXPECT_TRUE(test::waitFor([&] { return tray()->iconVisible(); }, 5000));
        // The icon shows and Show In Taskbar is off: the taskbar button goes.
        EXPECT_TRUE(window->trayIconVisible());
        EXPECT_TRUE(test::waitFor([&] { return skipTaskbar(window.get()); }, 3000));

        // Stopped, no current entry: "(none)", "Play" greyed, our item offers to hide.
        addFiles(2);
        openTrayMenu();
        EXPECT_EQ(act("PlayingSong")->text(), QStringLiteral("(none)"));
        EXPECT_FALSE(act("PlayingSong")->isEnabled());
        EXPECT_EQ(act("Play1")->text(), QStringLiteral("Play"));
        EXPECT_FALSE(act("Play1")->isEnabled());
        EXPECT_FALSE(act("Next1")->isEnabled());
        EXPECT_FALSE(act("Stop1")->isEnabled());
        ASSERT_EQ(window->trayMenu()->actions().first(), tray()->showHideItem());
        EXPECT_EQ(tray()->showHideItem()->text(), QStringLiteral("Hide Vorn Player"));

        // The last entry is current: Next only with Shuffle.
        window->playlist()->setCurrentIndex(1);
        openTrayMenu();
        EXPECT_TRUE(act("Play1")->isEnabled());
        EXPECT_TRUE(act("Previous1")->isEnabled());
        EXPECT_FALSE(act("Next1")->isEnabled());
        act("Shuffle1")->trigger(); // the mode is the playlist's; the item only shows it
        openTrayMenu();
        EXPECT_TRUE(act("Next1")->isEnabled());

        // A click hides the window into the tray (Minimize To Tray on), the menu item brings it
        // back, and the menu then offers to hide it again.
        tray()->click();
        EXPECT_TRUE(test::waitFor([&] { return !window->isVisible(); }, 5000));
        EXPECT_TRUE(tray()->mainWindowHidden());
        EXPECT_TRUE(tray()->iconVisible());
        openTrayMenu();
        EXPECT_EQ(tray()->showHideItem()->text(), QStringLiteral("Show Vorn Player"));
        tray()->showHideItem()->trigger();
        EXPECT_TRUE(test::waitFor([&] { return windowShown(); }, 5000));
        EXPECT_FALSE(tray()->mainWindowHidden());

        // Minimising with Minimize To Tray on hides the window too.
        window->showMinimized();
        EXPECT_TRUE(test::waitFor([&] { return !window->isVisible(); }, 5000));
        EXPECT_TRUE(tray()->mainWindowHidden());
        tray()->click();
        EXPECT_TRUE(test::waitFor([&] { return windowShown(); }, 5000));

        // Show Tray Icon off: the icon goes and the window takes its taskbar button back.
        act("ShowTrayIcon")->trigger();
        EXPECT_FALSE(tray()->iconVisible());
        EXPECT_FALSE(window->trayIconVisible());
        EXPECT_TRUE(test::waitFor([&] { return !skipTaskbar(window.get()); }, 3000));
    }

    TEST_F(TrayTest, CloseGoesToTheTrayOnlyWhileOneExists)
    {
        startTrayHost();
        start("CloseToTray=1\r\n"); // Show Tray Icon off: closing must still show the icon
        EXPECT_FALSE(tray()->iconVisible());
        window->close();
        EXPECT_TRUE(test::waitFor([&] { return !window->isVisible(); }, 5000));
        EXPECT_TRUE(tray()->iconVisible());
        EXPECT_TRUE(tray()->mainWindowHidden());
        tray()->click();
        EXPECT_TRUE(test::waitFor([&] { return windowShown(); }, 5000));
        // Show Tray Icon is off: once the window is back the icon goes.
        EXPECT_FALSE(tray()->iconVisible());

        // The tray menu's Close ends the program although Close To Tray is on (and keeps the
        // setting).
        act("Close1")->trigger();
        EXPECT_TRUE(test::waitFor([&] { return !window->isVisible(); }, 5000));
        EXPECT_FALSE(tray()->iconVisible());
        EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("CloseToTray")), QStringLiteral("1"));
    }

    // A later start finds the window hidden in the tray: it comes back as from the tray itself,
    // raised with the user action of that start (the time in its startup id).
    TEST_F(TrayTest, AHandoffBringsTheWindowBackFromTheTrayWithTheLaunchersToken)
    {
        startTrayHost();
        start("CloseToTray=1\r\n");
        test::ActivationRequests activations;
        ASSERT_TRUE(activations.connected());
        window->close();
        ASSERT_TRUE(test::waitFor([&] { return !window->isVisible(); }, 5000));
        ASSERT_TRUE(tray()->iconVisible());

        constexpr uint32_t launchTime = 123456789;
        window->receiveHandoff(handoffText({}, QStringLiteral("vorn-test_TIME123456789")));
        EXPECT_TRUE(test::waitFor([&] { return windowShown(); }, 5000));
        EXPECT_FALSE(tray()->mainWindowHidden());
        EXPECT_FALSE(tray()->iconVisible()); // Show Tray Icon is off
        EXPECT_TRUE(test::waitFor([&] {
            return activations.heard(static_cast<uint32_t>(window->winId()), launchTime);
        }, 5000));

        // With the icon on, the first click after such a return hides the window again.
        act("ShowTrayIcon")->trigger();
        window->close();
        ASSERT_TRUE(test::waitFor([&] { return !window->isVisible(); }, 5000));
        window->receiveHandoff(QString());
        ASSERT_TRUE(test::waitFor([&] { return windowShown(); }, 5000));
        EXPECT_TRUE(tray()->iconVisible());
        tray()->click();
        EXPECT_TRUE(test::waitFor([&] { return !windowShown(); }, 5000));
        EXPECT_TRUE(tray()->mainWindowHidden());
    }

    TEST_F(TrayTest, WithoutATrayTheWindowIsNeverHiddenIntoNowhere)
    {
        start("ShowTray=1\r\nMinimizeToTray=1\r\nCloseToTray=1\r\n");
        ASSERT_FALSE(tray()->available());
        EXPECT_FALSE(tray()->iconVisible());
        // A click (from the menu item) minimises instead of hiding.
        tray()->click();
        EXPECT_TRUE(test::waitFor([&] { return window->isMinimized() || !window->isVisible(); }, 5000));
        EXPECT_TRUE(window->isMinimized());
        tray()->click();
        EXPECT_TRUE(test::waitFor([&] { return windowShown(); }, 5000));
        // Close To Tray cannot hide into a tray that is not there: the close ends the program.
        window->close();
        EXPECT_TRUE(test::waitFor([&] { return !window->isVisible(); }, 5000));
        EXPECT_EQ(window->services()->trackPlayer()->currentChannel(), 0u);
    }

    TEST_F(TrayTest, BalloonsAndTheCopiedTitle)
    {
        startNotificationService();
        start("ShowBalloonHints=1\r\nBalloonHintTimeOut=300\r\n");
        EXPECT_TRUE(act("ShowBalloonHints1")->isEnabled());
        TrackPlayer* player = window->services()->trackPlayer();

        // The title as the menu shows it ("&" doubled) and as the clipboard gets it.
        emit player->playingTitleChanged(QStringLiteral("Tom & Jerry &&& \U0001F3B5"));
        EXPECT_EQ(act("PlayingSong")->text(), QStringLiteral("Tom && Jerry &&&&&& \U0001F3B5"));
        act("PlayingSong")->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Tom & Jerry &&& \U0001F3B5"));
        EXPECT_EQ(tray()->icon()->toolTip(), QStringLiteral("Tom & Jerry &&& \U0001F3B5"));

        // A balloon: the title from the language, the time-out's low 8 bits (300 -> 44 s).
        emit player->nowPlayingBalloon(QString(10000, QLatin1Char('x')));
        ASSERT_TRUE(test::waitFor([&] { return server_.calls.size() == 1; }, 5000));
        EXPECT_EQ(server_.calls.at(0).summary, QStringLiteral("Now Playing:"));
        EXPECT_EQ(server_.calls.at(0).body, QString(255, QLatin1Char('x')));
        EXPECT_EQ(server_.calls.at(0).timeout, 44000);
        emit player->nowPlayingBalloon(QStringLiteral("next"));
        ASSERT_TRUE(test::waitFor([&] { return server_.calls.size() == 2; }, 5000));
        EXPECT_EQ(server_.calls.at(1).replacesId, 7u);
    }

    TEST_F(TrayTest, TheNowPlayingBalloonShowsTheNewTracksCover)
    {
        startNotificationService();
        start("ShowBalloonHints=1\r\n");
        TrackPlayer* player = window->services()->trackPlayer();
        const QColor red(220, 20, 30);
        const QString tagged = test::withPictures("tone.mp3", home() + QStringLiteral("apic.mp3"),
            { test::frontCover(test::solidPicture(700, 700, red)) });
        window->playlist()->replaceAll({ tagged, test::mediaFixture("notags.mp3") }, { QString(), QString() });

        // Asked for while the cover is still being looked up: the balloon waits for it.
        window->playRow(0);
        emit player->nowPlayingBalloon(QStringLiteral("with cover"));
        ASSERT_TRUE(test::waitFor([&] { return server_.calls.size() == 1; }, 5000));
        const QString image = server_.calls.at(0).hints.value(QStringLiteral("image-path")).toString();
        ASSERT_TRUE(QUrl(image).isLocalFile()) << image.toStdString();
        const QImage cover = test::coverImage(image);
        EXPECT_EQ(cover.size(), QSize(512, 512));
        EXPECT_TRUE(test::sameColour(cover.pixelColor(256, 256), red));

        window->playRow(1);
        emit player->nowPlayingBalloon(QStringLiteral("without"));
        ASSERT_TRUE(test::waitFor([&] { return server_.calls.size() == 2; }, 5000));
        EXPECT_EQ(server_.calls.at(1).body, QStringLiteral("without"));
        EXPECT_FALSE(server_.calls.at(1).hints.contains(QStringLiteral("image-path")));
    }

    TEST_F(TrayTest, NoNotificationServiceGreysOutBalloons)
    {
        start("ShowBalloonHints=1\r\n");
        EXPECT_TRUE(test::waitFor([&] { return !act("ShowBalloonHints1")->isEnabled(); }, 5000));
        EXPECT_TRUE(act("ShowBalloonHints1")->isChecked()); // the setting's check mark stays
    }

} // namespace
} // namespace vorn

#include "tray_test.moc"
