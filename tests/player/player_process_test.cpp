// The player program run as users run it, on an X server of the test's own: a termination signal
// while a message box is open, and the shipped themes and languages found with VORNPLAYER_HOME
// set.
#include "player_test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace vorn {
namespace {

    class PlayerProcess : public test::PlayerHome {
    protected:
        void SetUp() override
        {
            PlayerHome::SetUp();
            xvfb.start("Xvfb",
                { "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp",
                    "-noreset" });
            ASSERT_TRUE(xvfb.waitForStarted(10000));
            QByteArray n;
            while (!n.endsWith('\n') && xvfb.waitForReadyRead(10000))
                n += xvfb.readAllStandardOutput();
            ASSERT_FALSE(n.trimmed().isEmpty());
            display = ":" + QString::fromLatin1(n.trimmed());
            env = QProcessEnvironment::systemEnvironment();
            env.insert("DISPLAY", display);
            env.insert("QT_QPA_PLATFORM", "xcb");
            env.insert("VORNPLAYER_HOME", home());
            env.insert("SDL_AUDIODRIVER", "dummy");
            env.remove("WAYLAND_DISPLAY");
            env.insert("XDG_SESSION_TYPE", "x11");
            env.insert("XDG_RUNTIME_DIR", home() + "run");
            QDir().mkpath(home() + "run");
            QFile::setPermissions(
                home() + "run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        void TearDown() override
        {
            for (QProcess* p : { &player, &xvfb }) {
                if (p->state() != QProcess::NotRunning) {
                    p->kill();
                    p->waitForFinished(10000);
                }
            }
            PlayerHome::TearDown();
        }
        void startPlayer()
        {
            player.setProcessEnvironment(env);
            player.setProcessChannelMode(QProcess::ForwardedChannels);
            player.start(QStringLiteral(VORN_PLAYER_BINARY), {});
            ASSERT_TRUE(player.waitForStarted(10000));
        }
        // The id of the player's shown window whose title matches the pattern (xdotool's regular
        // expression); 0 when none appears in time.
        xcb_window_t waitForWindow(const QString& titlePattern)
        {
            QProcess search;
            search.setProcessEnvironment(env);
            search.start("xdotool",
                { "search", "--sync", "--onlyvisible", "--pid", QString::number(player.processId()),
                    "--name", titlePattern });
            if (!search.waitForFinished(30000)) {
                search.kill();
                search.waitForFinished(5000);
                return 0;
            }
            const QStringList ids = QString::fromLatin1(search.readAllStandardOutput())
                                        .split('\n', Qt::SkipEmptyParts);
            return ids.isEmpty() ? 0 : xcb_window_t(ids.first().toULong());
        }
        int run(const QString& program, const QStringList& args)
        {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(program, args);
            p.waitForFinished(20000);
            return p.exitCode();
        }
        // The colour of one pixel of a window, as 0xRRGGBB; -1 when it cannot be read.
        long pixel(xcb_window_t window, int x, int y)
        {
            xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
            long rgb = -1;
            if (auto* image = xcb_get_image_reply(c,
                    xcb_get_image(
                        c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x), int16_t(y), 1, 1, ~0u),
                    nullptr)) {
                // 24-bit depth: 32 bits a pixel, blue, green, red and a padding byte.
                if (xcb_get_image_data_length(image) >= 3) {
                    const uint8_t* data = xcb_get_image_data(image);
                    rgb = (long(data[2]) << 16) | (long(data[1]) << 8) | long(data[0]);
                }
                free(image);
            }
            xcb_disconnect(c);
            return rgb;
        }

        QProcess xvfb, player;
        QString display;
        QProcessEnvironment env;
    };

    TEST_F(PlayerProcess, TerminationClosesAnOpenMessageBoxAndEndsThroughTheCloseSequence)
    {
        struct Case {
            const char* name;
            QByteArray settings;
            const char* audioDriver;
            const char* box; // title of the box that is open when the signal comes
            bool closeSequence; // whether the close sequence runs (the window geometry is written)
        };
        const Case cases[] = {
            // The first start asks for a donation (Yes or No, no Escape) before the window shows.
            { "donation prompt at start", "", "dummy", "^Donation$", true },
            // The output cannot be opened: the program ends after the message, writing nothing.
            { "audio device message at start", "[settings]\r\nDonationMsg=0\r\n", "no-such-driver",
                "^Vorn Player$", false },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            writeSettings(c.settings);
            env.insert("SDL_AUDIODRIVER", QString::fromLatin1(c.audioDriver));
            startPlayer();
            if (HasFatalFailure())
                return;
            ASSERT_NE(waitForWindow(QString::fromLatin1(c.box)), 0u);
            player.terminate(); // SIGTERM
            EXPECT_TRUE(player.waitForFinished(20000));
            EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(player.exitCode(), 0);
            if (player.state() != QProcess::NotRunning) {
                player.kill();
                player.waitForFinished(10000);
            }
            EXPECT_EQ(!setting("Size", "Width").isEmpty(), c.closeSequence);
            if (!c.closeSequence)
                EXPECT_EQ(test::readFile(home() + "settings.ini"), c.settings);
        }
    }

    TEST_F(PlayerProcess, TerminationWhileAnInputBoxIsOpenEndsThroughTheCloseSequence)
    {
        startPlayer();
        if (HasFatalFailure())
            return;
        const xcb_window_t main = waitForWindow("^Vorn Player$");
        ASSERT_NE(main, 0u);
        // Ctrl+L: Add URL asks for the address.
        ASSERT_EQ(
            run("xdotool", { "windowfocus", "--sync", QString::number(main), "key", "ctrl+l" }), 0);
        ASSERT_NE(waitForWindow("^Open URL$"), 0u);
        player.terminate();
        EXPECT_TRUE(player.waitForFinished(20000));
        EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(player.exitCode(), 0);
        EXPECT_FALSE(setting("Size", "Width").isEmpty());
    }

    TEST_F(PlayerProcess, ShippedThemeAndLanguageAreFoundBesideTheProgramWithTheHomeOverride)
    {
        // VORNPLAYER_HOME holds no Theme or language folder: "Dark" and "Deutsch" are the ones
        // shipped beside the program.
        const QString program = QFileInfo(QStringLiteral(VORN_PLAYER_BINARY)).absolutePath();
        ASSERT_TRUE(QFile::exists(program + "/Theme/Dark.ini"));
        ASSERT_TRUE(QFile::exists(program + "/language/Deutsch.lng"));
        writeSettings("[settings]\r\nDonationMsg=0\r\nTheme=Dark\r\nLanguage=Deutsch\r\n");
        startPlayer();
        if (HasFatalFailure())
            return;
        const xcb_window_t main = waitForWindow("^Vorn Player$");
        ASSERT_NE(main, 0u);
        // The empty playlist near the window's top left corner: Dark's background, not the black
        // of the built-in look.
        EXPECT_TRUE(test::waitFor([&] { return pixel(main, 20, 20) == 0x1E1E1E; }, 10000))
            << std::hex << pixel(main, 20, 20);
        // Add URL's box has the German title ("URL öffnen").
        ASSERT_EQ(
            run("xdotool", { "windowfocus", "--sync", QString::number(main), "key", "ctrl+l" }), 0);
        EXPECT_NE(waitForWindow("^URL .+ffnen$"), 0u);
    }

} // namespace
} // namespace vorn
