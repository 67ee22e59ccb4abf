// Global hotkeys: the settings that choose the keys, and real grabs on the test's X server with
// keys typed by xdotool while another program's window has the focus.
#include "platform/global_hotkeys.h"

#include "core/settings.h"
#include "desktop_test_env.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

namespace vorn {
namespace {

// Turns settings text into bindings through a temporary file and the real SettingsReader, then
// checks them as text and as live grabs. In the live tests press() types keys and returns the
// hotkeys reported, in order, while a second X client shows which keys are held and which are
// free. The fixture gives another program's window the focus first, so the keys can reach the
// player only through its grabs.
std::vector<HotkeyBinding> bindingsOf(const QByteArray& ini)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ini);
    // The bytes may still be in the file's buffer; closing writes them out before the reader opens
    // the path.
    f.close();
    return hotkeyBindings(SettingsReader(path));
}

// Puts order, key and modifier into one comparable line, such as "play-pause=CTRL+x stop=CTRL+v".
QString describe(const std::vector<HotkeyBinding>& bindings)
{
    QStringList parts;
    for (const HotkeyBinding& b : bindings)
        parts << QLatin1String(hotkeyInfo(b.hotkey).id) + QLatin1Char('=') + portalTrigger(b);
    return parts.join(QLatin1Char(' '));
}

TEST(HotkeySettings, KeysAndModifierComeFromTheSettingsWithBadValuesSkipped)
{
    struct Case {
        const char* name;
        QByteArray ini;
        QString expected;
    };
    const QString all = QStringLiteral("play-pause=CTRL+x stop=CTRL+v previous=CTRL+z next=CTRL+b "
                                       "record=CTRL+r volume-up=CTRL+KP_Add volume-down=CTRL+KP_Subtract search=CTRL+s");
    // Bad values end in different ways. A modifier number such as 7 or -1 falls back to Ctrl, a
    // key code such as 300 or -5 drops that hotkey, and text such as abc gives the default key.
    // 0x70 is read as hexadecimal, 112, which is F1, so decimal 113 is F2.
    const Case cases[] = {
        { "no settings: the defaults with Ctrl", "", all },
        { "hotkey_key 0: no modifier", "[settings]\nhotkey_key=0\n[Hot_keys]\nEnable_Play=1\nEnable_Stop=0\nEnable_Previous=0\nEnable_Next=0\nEnable_Record=0\nEnable_Vol_Up=0\nEnable_Vol_Down=0\nEnable_Search=0\n", QStringLiteral("play-pause=x") },
        { "hotkey_key 4: Super", "[settings]\nhotkey_key=4\n[Hot_keys]\nEnable_Play=0\nEnable_Stop=0\nEnable_Previous=0\nEnable_Next=0\nEnable_Record=0\nEnable_Vol_Up=0\nEnable_Vol_Down=0\n", QStringLiteral("search=LOGO+s") },
        { "hotkey_key 7 is Ctrl", "[settings]\nhotkey_key=7\n", all },
        { "hotkey_key -1 is Ctrl", "[settings]\nhotkey_key=-1\n", all },
        { "a switched-off key is not bound", "[Hot_keys]\nEnable_Stop=0\nEnable_Record=0\n",
            QStringLiteral("play-pause=CTRL+x previous=CTRL+z next=CTRL+b volume-up=CTRL+KP_Add volume-down=CTRL+KP_Subtract search=CTRL+s") },
        { "codes that name no key are skipped", "[Hot_keys]\nPlay=0\nStop=255\nPrevious=300\nNext=-5\n",
            QStringLiteral("record=CTRL+r volume-up=CTRL+KP_Add volume-down=CTRL+KP_Subtract search=CTRL+s") },
        { "a code that is text reads as the default", "[Hot_keys]\nPlay=abc\nStop=0x70\nSearch=113\nRecord=190\nNext=96\n",
            QStringLiteral("play-pause=CTRL+x stop=CTRL+F1 previous=CTRL+z next=CTRL+KP_0 record=CTRL+period "
                           "volume-up=CTRL+KP_Add volume-down=CTRL+KP_Subtract search=CTRL+F2") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(bindingsOf(c.ini)).toStdString(), c.expected.toStdString());
    }
    EXPECT_EQ(hotkeyModifier(2), HotkeyModifier::Alt);
    EXPECT_EQ(hotkeyModifier(3), HotkeyModifier::Shift);
    // A letter code maps to the lower-case keysym, the one the key has without Shift.
    EXPECT_EQ(keysymOfVirtualKey(0x41).first, quint32(XK_a));
    EXPECT_EQ(keysymOfVirtualKey(0x6D).first, quint32(XK_KP_Subtract));
}

// A second X client of the test: grabs keys as another program would.
class OtherXClient {
public:
    OtherXClient()
    {
        // Connects to the server in DISPLAY, so the application and its private server must be set
        // up first.
        connection_ = xcb_connect(nullptr, nullptr);
        // A grab on the root window works whichever window below it has the focus.
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        symbols_ = xcb_key_symbols_alloc(connection_);
    }
    ~OtherXClient()
    {
        xcb_key_symbols_free(symbols_);
        xcb_disconnect(connection_);
    }
    // True when the server granted the grab of the key with the modifiers.
    bool grab(xcb_keysym_t keysym, uint16_t modifiers)
    {
        // The array lists the keycodes that carry the keysym; the first is used, and the caller
        // must free the array.
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        free(codes);
        // The checked form waits for the server's verdict. If another client holds the same key
        // with the same modifiers the server reports an error, which the caller must free.
        xcb_generic_error_t* error = xcb_request_check(connection_,
            xcb_grab_key_checked(connection_, 0, root_, modifiers, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        free(error);
        return error == nullptr;
    }
    void ungrabAll()
    {
        // Any key with any modifiers, but the server releases only this client's own grabs. The
        // flush is needed because the request has no reply and would otherwise wait in the buffer.
        xcb_ungrab_key(connection_, XCB_GRAB_ANY, root_, XCB_MOD_MASK_ANY);
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_key_symbols_t* symbols_;
};

class X11Hotkeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ensureApplication();
        if (GlobalHotkeys::sessionKind() != GlobalHotkeys::Kind::X11)
            GTEST_SKIP() << "needs an X11 session";
        // Another program's window, holding the focus.
        other.start(QStringLiteral("xmessage"), { QStringLiteral("-name"), QStringLiteral("vorn_focus_holder"), QStringLiteral("focus holder") });
        ASSERT_TRUE(other.waitForStarted(10000));
        // Waits until the window is visible and then until it has the focus; keys typed earlier
        // could go elsewhere.
        ASSERT_EQ(xdotool({ "search", "--sync", "--onlyvisible", "--classname", "vorn_focus_holder", "windowfocus", "--sync" }), 0);
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when the process was never started.
        if (other.state() != QProcess::NotRunning) {
            other.kill();
            other.waitForFinished(5000);
        }
    }
    static int xdotool(const QStringList& args)
    {
        // Blocks until xdotool has ended, without running the event loop, so key events pile up
        // until press() waits for them.
        return QProcess::execute(QStringLiteral("xdotool"), args);
    }
    static int xdotool(std::initializer_list<const char*> args)
    {
        QStringList list;
        for (const char* a : args)
            list << QString::fromLatin1(a);
        return xdotool(list);
    }
    // Types the keys and collects what the hotkeys report meanwhile.
    std::vector<Hotkey> press(GlobalHotkeys& hotkeys, const QStringList& keys)
    {
        std::vector<Hotkey> seen;
        auto c = QObject::connect(&hotkeys, &GlobalHotkeys::activated,
            [&seen](Hotkey h, quint32, const QString&) { seen.push_back(h); });
        QStringList args { QStringLiteral("key") };
        args << keys;
        EXPECT_EQ(xdotool(args), 0);
        // The round trip of a request after the keys: every key event is then queued here.
        xdotool({ "getactivewindow" });
        // The condition is never true, so events run for the full 300 ms. That gives unwanted
        // hotkeys time to show up as well.
        test::waitFor([] { return false; }, 300);
        // The lambda writes to the local vector, so the connection must not outlive this call.
        QObject::disconnect(c);
        return seen;
    }

    QProcess other;
};

TEST_F(X11Hotkeys, KeysReachThePlayerWhileAnotherWindowHasTheFocusAlsoWithLockKeys)
{
    // The kind is given outright, so the test does not depend on how the session is detected.
    GlobalHotkeys hotkeys(nullptr, QDBusConnection::sessionBus(), GlobalHotkeys::Kind::X11);
    EXPECT_EQ(hotkeys.unavailableReason(), QString());
    hotkeys.registerHotkeys(bindingsOf("[Hot_keys]\nEnable_Stop=0\n"));
    EXPECT_EQ(hotkeys.bound().size(), 7u);

    EXPECT_EQ(press(hotkeys, { "ctrl+KP_Subtract" }), std::vector<Hotkey> { Hotkey::VolumeDown });
    // Stop is switched off: Ctrl+V does nothing while Ctrl+X still works.
    EXPECT_EQ(press(hotkeys, { "ctrl+v", "ctrl+x" }), std::vector<Hotkey> { Hotkey::Play });
    // Without the modifier the keys are not ours.
    EXPECT_EQ(press(hotkeys, { "x", "KP_Subtract" }), std::vector<Hotkey> {});

    // With Caps Lock on, then Num Lock too.
    ASSERT_EQ(xdotool({ "key", "Caps_Lock" }), 0);
    // X counts lock keys as modifiers: a grab of Ctrl+X alone does not match Ctrl+X with Caps Lock
    // on, so each lock combination has to be grabbed too.
    EXPECT_EQ(press(hotkeys, { "ctrl+x", "ctrl+KP_Add" }), (std::vector<Hotkey> { Hotkey::Play, Hotkey::VolumeUp }));
    ASSERT_EQ(xdotool({ "key", "Num_Lock" }), 0);
    EXPECT_EQ(press(hotkeys, { "ctrl+s" }), std::vector<Hotkey> { Hotkey::Search });
    // The lock state belongs to the server and would carry over into later tests.
    ASSERT_EQ(xdotool({ "key", "Num_Lock", "Caps_Lock" }), 0);

    hotkeys.unregisterHotkeys();
    EXPECT_TRUE(hotkeys.bound().empty());
    EXPECT_EQ(press(hotkeys, { "ctrl+x" }), std::vector<Hotkey> {});
}

TEST_F(X11Hotkeys, ReleasedKeysCanBeTakenByAnotherProgramAndTakenKeysAreSkipped)
{
    OtherXClient otherClient;
    {
        // The inner block ends the life of this object while its second registration is still
        // active, so the check after it tests the destructor.
        GlobalHotkeys hotkeys(nullptr, QDBusConnection::sessionBus(), GlobalHotkeys::Kind::X11);
        hotkeys.registerHotkeys(bindingsOf(""));
        ASSERT_EQ(hotkeys.bound().size(), 8u);
        EXPECT_FALSE(otherClient.grab(XK_v, XCB_MOD_MASK_CONTROL)); // ours while registered
        // The variant with Caps Lock must be held as well, not just the plain combination.
        EXPECT_FALSE(otherClient.grab(XK_v, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK));
        hotkeys.unregisterHotkeys();
        EXPECT_TRUE(otherClient.grab(XK_v, XCB_MOD_MASK_CONTROL)); // free at once
        otherClient.ungrabAll();

        // Switching on again while another program holds Ctrl+X: that key is skipped without a
        // message, the other seven work.
        ASSERT_TRUE(otherClient.grab(XK_x, XCB_MOD_MASK_CONTROL));
        hotkeys.registerHotkeys(bindingsOf(""));
        const std::vector<Hotkey> bound = hotkeys.bound();
        EXPECT_EQ(bound.size(), 7u);
        EXPECT_EQ(std::find(bound.begin(), bound.end(), Hotkey::Play), bound.end());
        // Ctrl+B is typed as a control: its arrival shows that the keys were delivered and Ctrl+X
        // alone was not ours.
        EXPECT_EQ(press(hotkeys, { "ctrl+x", "ctrl+b" }), std::vector<Hotkey> { Hotkey::Next });
        // Ctrl+X with Caps Lock was granted to us for a moment and must have been given back.
        otherClient.ungrabAll();
        EXPECT_TRUE(otherClient.grab(XK_x, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK));
        otherClient.ungrabAll();
    }
    // Destroying the hotkeys releases them.
    EXPECT_TRUE(otherClient.grab(XK_b, XCB_MOD_MASK_CONTROL));
    otherClient.ungrabAll();
}

} // namespace
} // namespace vorn
