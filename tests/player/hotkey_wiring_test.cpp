// The global hotkeys of a running player on an X server of the test's own: keys typed by
// xdotool while another program's window has the focus change settings.ini's volume.
#include "player_test_env.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

namespace vorn {
namespace {

// Each test gets a private Xvfb server and settings folder. The player, the window that holds the
// focus and each xdotool call take the same env, so they meet on that display.
class HotkeyWiring : public test::PlayerHome {
protected:
    void SetUp() override
    {
        PlayerHome::SetUp();
        // With -displayfd the server picks a free display number and writes it to standard output,
        // so parallel runs do not collide. With -noreset it keeps its state when the last client
        // leaves, as short-lived xdotool calls do.
        xvfb.start("Xvfb", { "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset" });
        ASSERT_TRUE(xvfb.waitForStarted(10000));
        QByteArray n;
        while (!n.endsWith('\n') && xvfb.waitForReadyRead(10000))
            n += xvfb.readAllStandardOutput();
        display = ":" + QString::fromLatin1(n.trimmed());
        env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("VORNPLAYER_HOME", home());
        env.insert("SDL_AUDIODRIVER", "dummy");
        // Without this, Qt or a helper could find the Wayland session of the desktop the test is
        // run from.
        env.remove("WAYLAND_DISPLAY");
        env.insert("XDG_SESSION_TYPE", "x11");
        env.insert("XDG_RUNTIME_DIR", home() + "run");
        QDir().mkpath(home() + "run");
        // The runtime folder has to be private to its owner (mode 0700), as the XDG rules demand.
        QFile::setPermissions(home() + "run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        // The clients go before the X server they are connected to. kill() gives the player no
        // chance to write anything on the way out.
        for (QProcess* p : { &player, &holder, &xvfb }) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
        PlayerHome::TearDown();
    }
    int run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, args);
        p.waitForFinished(20000);
        return p.exitCode();
    }
    // Starts the player, waits for its window, then gives the focus to another program's window.
    void startPlayerBehindAnotherWindow()
    {
        player.setProcessEnvironment(env);
        player.setProcessChannelMode(QProcess::ForwardedChannels);
        player.start(QStringLiteral(VORN_PLAYER_BINARY), {});
        ASSERT_TRUE(player.waitForStarted(10000));
        ASSERT_EQ(run("xdotool", { "search", "--sync", "--name", "Vorn Player" }), 0);
        // Another program's window takes the focus.
        holder.setProcessEnvironment(env);
        // The -name option sets the instance part of WM_CLASS, which is what --classname matches
        // below.
        holder.start("xmessage", { "-name", "focus_holder", "focus" });
        ASSERT_TRUE(holder.waitForStarted(10000));
        // No window manager is started on this server, so the focus is set directly.
        ASSERT_EQ(run("xdotool", { "search", "--sync", "--classname", "focus_holder", "windowfocus", "--sync" }), 0);
    }
    // The fallback of -1 keeps a missing key apart from any real volume.
    int volume() { return setting("settings", "volume", "-1").toInt(); }

    QProcess xvfb, player, holder;
    QString display;
    QProcessEnvironment env;
};

TEST_F(HotkeyWiring, KeysReachTheRunningPlayerAndF9OffFreesThem)
{
    writeSettings("[settings]\r\nDonationMsg=0\r\nEnableHotKey=1\r\nvolume=5000\r\n"
                  "[Hot_keys]\r\nEnable_Vol_Up=0\r\n");
    // A failed ASSERT inside the helper only leaves the helper, so the test has to ask
    // HasFatalFailure() itself.
    startPlayerBehindAnotherWindow();
    if (HasFatalFailure())
        return;

    ASSERT_EQ(run("xdotool", { "key", "ctrl+KP_Subtract" }), 0);
    // One press takes 500 off: 5000 becomes 4500.
    EXPECT_TRUE(test::waitFor([this] { return volume() == 4500; }, 10000)) << volume();
    // Volume up is switched off: Ctrl+numeric-keypad-plus does nothing, minus still works; with
    // Caps Lock on.
    ASSERT_EQ(run("xdotool", { "key", "Caps_Lock", "ctrl+KP_Add", "ctrl+KP_Subtract", "Caps_Lock" }), 0);
    // Were plus still active, 4500 would go to 5000 and back to 4500, and 4000 would not be
    // reached.
    EXPECT_TRUE(test::waitFor([this] { return volume() == 4000; }, 10000)) << volume();

    // F9 in the player's window switches the hotkeys off: the keys are free for others.
    ASSERT_EQ(run("xdotool", { "search", "--onlyvisible", "--name", "Vorn Player", "windowfocus", "--sync", "key", "F9" }), 0);
    EXPECT_TRUE(test::waitFor([this] { return setting("settings", "EnableHotKey") == "0"; }, 10000));
    xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, XK_KP_Subtract);
    // The X server refuses a grab that another client already holds on the same key and modifiers,
    // so a null error shows that the player let go of it.
    xcb_generic_error_t* error = xcb_request_check(c, xcb_grab_key_checked(c, 0, root,
        XCB_MOD_MASK_CONTROL, codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    EXPECT_EQ(error, nullptr);
    free(error);
    free(codes);
    xcb_key_symbols_free(symbols);
    // Disconnecting also drops the test's own grab before the key is typed again.
    xcb_disconnect(c);
    run("xdotool", { "key", "ctrl+KP_Subtract" });
    // A condition that is never true makes this a plain pause, in which a late volume change would
    // show.
    test::waitFor([] { return false; }, 500);
    EXPECT_EQ(volume(), 4000);
}

TEST_F(HotkeyWiring, SearchKeyOpensOneSearchWindowFromAnotherProgram)
{
    writeSettings("[settings]\r\nDonationMsg=0\r\nEnableHotKey=1\r\n");
    startPlayerBehindAnotherWindow();
    if (HasFatalFailure())
        return;

    auto searchWindows = [this] {
        QProcess p;
        p.setProcessEnvironment(env);
        // The anchors keep out windows whose title merely contains the word; xdotool prints one
        // window id per line.
        p.start("xdotool", { "search", "--onlyvisible", "--name", "^Search$" });
        p.waitForFinished(20000);
        return QString::fromLatin1(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size();
    };
    ASSERT_EQ(run("xdotool", { "key", "ctrl+s" }), 0);
    ASSERT_TRUE(test::waitFor([&] { return searchWindows() == 1; }, 10000));
    // A second press while it is open opens no other window.
    ASSERT_EQ(run("xdotool", { "search", "--sync", "--classname", "focus_holder", "windowfocus", "--sync" }), 0);
    // The focus went back to the other program first, so this press too arrives as a global hotkey
    // and not as a key of the player's window.
    ASSERT_EQ(run("xdotool", { "key", "ctrl+s" }), 0);
    test::waitFor([] { return false; }, 1000);
    EXPECT_EQ(searchWindows(), 1);
}

} // namespace
} // namespace vorn
