// Global hotkeys through the GlobalShortcuts portal, against a small portal of the test's own on
// a private session bus.
#include "platform/global_hotkeys.h"

#include "core/settings.h"
#include "desktop_test_env.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorn {
namespace {

// Gives each test a bus daemon and a portal process of its own, so a test may kill the portal
// without harming the next. The start order is fixed: the daemon prints the address that both the
// portal and the test's connection need.
class PortalHotkeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ensureApplication();
        // With --nofork the daemon stays the direct child that TearDown() can kill; its address
        // goes to standard output, where the next lines read it.
        daemon.start(QStringLiteral("dbus-daemon"), { "--session", "--nofork", "--print-address=1" });
        ASSERT_TRUE(daemon.waitForStarted(10000));
        ASSERT_TRUE(test::waitFor([this] { return daemon.canReadLine(); }, 10000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set for the portal process alone; this process keeps its own environment and connects by
        // address.
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        portal.setProcessEnvironment(env);
        portal.setProcessChannelMode(QProcess::ForwardedChannels);
        portal.start(QStringLiteral(VORN_FAKE_PORTAL), {});
        ASSERT_TRUE(portal.waitForStarted(10000));
        // The counter gives every connection a new name, since Qt would return an existing
        // connection of the same name, which belongs to an earlier test's bus.
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("portal-test-%1").arg(++connections)));
        ASSERT_TRUE(bus->isConnected());
        // A started process does not own its bus name yet; without this wait a test could find no
        // portal.
        ASSERT_TRUE(test::waitFor([this] {
            return bus->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")).value();
        }, 20000));
    }
    void TearDown() override
    {
        // TearDown() also runs when SetUp() failed early, so the connection may not exist and the
        // processes may not be running.
        if (bus)
            QDBusConnection::disconnectFromBus(bus->name());
        for (QProcess* p : { &portal, &daemon }) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    // Blocking is fine here, as the portal answers from another process. An error or an empty
    // reply gives an invalid QVariant, which reads as false or as an empty string.
    QVariant ask(const char* member, const QVariantList& args = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.vorn.FakePortal"), QLatin1String(member));
        call.setArguments(args);
        const QDBusMessage reply = bus->call(call, QDBus::Block, 10000);
        return reply.arguments().value(0);
    }
    static std::vector<HotkeyBinding> bindings(const QByteArray& ini)
    {
        QTemporaryDir dir;
        QFile f(dir.filePath("settings.ini"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini);
        f.close();
        return hotkeyBindings(SettingsReader(dir.filePath("settings.ini")));
    }

    QProcess daemon, portal;
    QString address;
    std::unique_ptr<QDBusConnection> bus;
    static inline int connections = 0;
};

TEST_F(PortalHotkeys, ShortcutsAreBoundWithTheirTriggersAndActivationsArriveWithTheToken)
{
    GlobalHotkeys hotkeys(nullptr, *bus, GlobalHotkeys::Kind::Portal);
    // Stop is switched off, which leaves the seven shortcuts listed below.
    hotkeys.registerHotkeys(bindings("[settings]\nhotkey_key=4\n[Hot_keys]\nEnable_Stop=0\n"));
    ASSERT_TRUE(test::waitFor([&hotkeys] { return hotkeys.bound().size() == 7; }, 20000));
    EXPECT_EQ(hotkeys.unavailableReason(), QString());
    EXPECT_EQ(ask("Bound").toString(),
        "play-pause=LOGO+x;previous=LOGO+z;next=LOGO+b;record=LOGO+r;volume-up=LOGO+KP_Add;"
        "volume-down=LOGO+KP_Subtract;search=LOGO+s");
    EXPECT_TRUE(ask("SessionOpen").toBool());

    std::vector<std::pair<Hotkey, QString>> seen;
    QObject::connect(&hotkeys, &GlobalHotkeys::activated,
        [&seen](Hotkey h, quint32, const QString& token) { seen.push_back({ h, token }); });
    ask("Activate", { "volume-down", "" });
    ask("Activate", { "stop", "" }); // not bound: ignored
    ask("Activate", { "search", "token-42" });
    ASSERT_TRUE(test::waitFor([&seen] { return seen.size() >= 2; }, 10000));
    // Gives a wrongly delivered "stop" time to arrive before the count is checked.
    test::waitFor([] { return false; }, 200);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, Hotkey::VolumeDown);
    EXPECT_EQ(seen[1].first, Hotkey::Search);
    EXPECT_EQ(seen[1].second, "token-42");

    // Switched off: the session is closed and later activations are not ours.
    hotkeys.unregisterHotkeys();
    EXPECT_TRUE(hotkeys.bound().empty());
    // bound() is empty at once, but the portal hears of the closing later, so it is asked
    // repeatedly.
    EXPECT_TRUE(test::waitFor([this] { return !ask("SessionOpen").toBool(); }, 10000));
    ask("Activate", { "volume-down", "" });
    test::waitFor([] { return false; }, 300);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(PortalHotkeys, WithoutAPortalTheReasonIsGiven)
{
    portal.kill();
    portal.waitForFinished(5000);
    GlobalHotkeys hotkeys(nullptr, *bus, GlobalHotkeys::Kind::Portal);
    // The reason has to appear before anything is registered, and registering afterwards must bind
    // nothing.
    EXPECT_TRUE(test::waitFor([&hotkeys] { return !hotkeys.unavailableReason().isEmpty(); }, 20000));
    hotkeys.registerHotkeys(bindings(""));
    test::waitFor([] { return false; }, 300);
    EXPECT_TRUE(hotkeys.bound().empty());
}

} // namespace
} // namespace vorn
