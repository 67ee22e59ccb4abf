// The remote control as the player's option: off by default with nothing loaded, switched on in
// Options > Remote Control... (port, code with Renew, address with QR code), a taken port
// reported, started with the player when stored on, and `--remote-url` for a box without screen.
#include "remote_test_client.h"
#include "window_fixture.h"

#include "core/settings.h"
#include "player/remote/remote_control.h"
#include "player/remote/remote_module_loader.h"
#include "player/remote/remote_options_window.h"
#include "player/shell/player_services.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>

namespace vorn::test {
namespace {

    // A port nothing listens on right now.
    quint16 freePort()
    {
        // Port 0 makes the system choose. The probe stops listening when it goes out of scope on
        // return, which leaves the port free for the player.
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        return probe.serverPort();
    }

    bool mapped(const char* library)
    {
        // On Linux this lists every file mapped into the process, so it also finds a library that
        // came in through linking and not through the module loader.
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
    }

    // First in the file: the process has loaded nothing of the remote control yet.
    using RemoteOptionOff = WindowTest;

    TEST_F(RemoteOptionOff, NothingIsLoadedOrListeningWhileTheOptionIsOff)
    {
        start();
        // The menu item has to be there while the module is not, as it is the way to switch the
        // option on.
        QAction* item = act("RemoteControl1");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), "Remote Control...");
        QTest::qWait(50); // the start-up steps queued after the window came up
        EXPECT_FALSE(window->services()->remoteControl()->running());
        EXPECT_FALSE(remoteModuleLoaded());
        EXPECT_FALSE(mapped("libvorn_remote.so"));
        EXPECT_FALSE(mapped("libQt6WebSockets"));
    }

    class RemoteOption : public WindowTest {
    protected:
        RemoteOptionsWindow* openOptions()
        {
            // Goes the user's way through the menu and then looks for the window among the main
            // window's children. The result can be null after a failure, so callers check it
            // before use.
            act("RemoteControl1")->trigger();
            auto* options = window->findChild<RemoteOptionsWindow*>();
            EXPECT_NE(options, nullptr);
            return options;
        }
        template <typename T> T* part(RemoteOptionsWindow* options, const char* name)
        {
            // Looks a control up by type and object name; the name in the message tells which one
            // is missing.
            T* found = options->findChild<T*>(QString::fromLatin1(name));
            EXPECT_NE(found, nullptr) << name;
            return found;
        }
        int status(quint16 port, const QString& code)
        {
            // The code is always sent, and only the status comes back. It is 0 when nothing
            // answers, which the test below uses to see that the port is closed.
            return sendRaw(port, httpRequest("GET", "/api/state", port, code.toLatin1())).status;
        }
    };

    TEST_F(RemoteOption, SwitchedOnItServesAndARenewedCodeRefusesTheOldOne)
    {
        const quint16 port = freePort();
        // Stores only a port, neither a code nor the option itself, so switching on has to create
        // the code.
        start("[RemoteControl]\r\nPort=" + QByteArray::number(port) + "\r\n");
        RemoteOptionsWindow* options = openOptions();
        ASSERT_NE(options, nullptr);
        part<QCheckBox>(options, "Enabled")->click();
        RemoteControl* remote = window->services()->remoteControl();
        // Checked without waiting: the click has to have started the server by the time it
        // returns.
        ASSERT_TRUE(remote->running());
        EXPECT_TRUE(readSetting(setting::remoteEnabled));

        const QString code = readSetting(setting::remoteCode);
        ASSERT_EQ(code.size(), 20);
        // The settings file must not hold the code as readable text, while readSetting() still
        // returns it.
        EXPECT_FALSE(readFile(home() + "settings.ini").contains(code.toLatin1()));
        EXPECT_EQ(part<QLineEdit>(options, "Code")->text(), code);
        // The address shown carries the code for the page to pick up. The API itself takes it only
        // from the header.
        EXPECT_EQ(part<QLineEdit>(options, "Address")->text(),
            QStringLiteral("http://127.0.0.1:%1/?code=%2").arg(port).arg(code));
        EXPECT_FALSE(part<QLabel>(options, "QrCode")->pixmap().isNull());
        EXPECT_EQ(status(port, code), 200);

        // Renewing has to reach the stored setting, the window and the running server together:
        // the old code gives 401 at once and the new one 200 on the same port.
        part<QPushButton>(options, "Renew")->click();
        const QString renewed = readSetting(setting::remoteCode);
        EXPECT_NE(renewed, code);
        EXPECT_EQ(part<QLineEdit>(options, "Code")->text(), renewed);
        EXPECT_EQ(status(port, code), 401);
        EXPECT_EQ(status(port, renewed), 200);

        // The same box clicked again switches off, which has to stop the server as well as store
        // the choice.
        part<QCheckBox>(options, "Enabled")->click();
        EXPECT_FALSE(remote->running());
        EXPECT_FALSE(readSetting(setting::remoteEnabled));
        EXPECT_EQ(status(port, renewed), 0); // nothing listens
    }

    TEST_F(RemoteOption, ATakenPortIsReportedAndTheOptionStaysOff)
    {
        // Stays in scope to the end of the test, so the port is taken for the whole attempt.
        QTcpServer other;
        ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
        start("[RemoteControl]\r\nPort=" + QByteArray::number(other.serverPort()) + "\r\n");
        RemoteOptionsWindow* options = openOptions();
        ASSERT_NE(options, nullptr);
        part<QCheckBox>(options, "Enabled")->click();
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0], QStringLiteral("Port %1 is taken by another program. Choose another port.")
                                 .arg(other.serverPort()));
        // The box has to go back and the setting has to stay off, or the window would show a
        // server that isn't running and the next start would try the same port again.
        EXPECT_FALSE(part<QCheckBox>(options, "Enabled")->isChecked());
        EXPECT_FALSE(readSetting(setting::remoteEnabled));
        EXPECT_FALSE(window->services()->remoteControl()->running());
    }

    TEST_F(RemoteOption, StoredOnItStartsWithThePlayer)
    {
        const quint16 port = freePort();
        // Here the code stands in the file as plain text and has to be accepted just as written,
        // as the request below shows.
        start("[RemoteControl]\r\nEnabled=1\r\nCode=abcdefghij0123456789\r\nPort=" + QByteArray::number(port) + "\r\n");
        // The server is not up as soon as the window is, so the test waits for it.
        ASSERT_TRUE(waitFor([&] { return window->services()->remoteControl()->running(); }));
        EXPECT_EQ(status(port, QStringLiteral("abcdefghij0123456789")), 200);
        // Asked with an empty code: the page loads without one and names the script it needs.
        const HttpReply page = sendRaw(port, httpRequest("GET", "/", port, {}));
        EXPECT_EQ(page.status, 200);
        EXPECT_TRUE(page.body.contains("remote.js"));
    }

    using RemoteUrlCommand = PlayerHome;

    TEST_F(RemoteUrlCommand, RemoteUrlIsPrintedWithoutAScreenOrExplainsThatTheOptionIsOff)
    {
        // With the option off, the command fails with exit code 1 and puts its reason on stderr,
        // keeping stdout empty for scripts. With it on, stdout holds the address built from the
        // stored port and code.
        const struct {
            const char* name;
            QByteArray ini;
            int exitCode;
            QByteArray out;
            QByteArray err;
        } cases[] = {
            { "off", "", 1, "", "The remote control is off." },
            { "on", "[RemoteControl]\r\nEnabled=1\r\nPort=8123\r\nCode=abcdefghij0123456789\r\n", 0,
                "http://127.0.0.1:8123/?code=abcdefghij0123456789\n", "" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            writeSettings(c.ini);
            QProcess player;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Points the child process to this test's home, where writeSettings() has just put the
            // file, and not to the user's own.
            env.insert(QStringLiteral("VORNPLAYER_HOME"), home());
            // With both variables gone the child has no display to open a window on, as on a box
            // without a screen.
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            player.setProcessEnvironment(env);
            player.start(QStringLiteral(VORN_PLAYER_BINARY), { QStringLiteral("--remote-url") });
            ASSERT_TRUE(player.waitForFinished(30000));
            EXPECT_EQ(player.exitCode(), c.exitCode);
            // Compared in full, the line end included, so nothing else may be printed there. On
            // stderr other lines may stand beside the expected text.
            EXPECT_EQ(player.readAllStandardOutput(), c.out);
            EXPECT_TRUE(player.readAllStandardError().contains(c.err));
        }
    }

} // namespace
} // namespace vorn::test
