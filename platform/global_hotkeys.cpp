/*
 * Turns the hotkey settings into key bindings and hands them to the backend that suits the
 * session. hotkeyBindings reads the switches, key codes and shared modifier, and
 * keysymOfVirtualKey translates each code by way of a Qt key into an X keysym and its name.
 * GlobalHotkeys picks its backend once, at construction, and forwards register, release and query
 * calls to it. Key presses come back from the backend through a callback and leave as the
 * activated signal on a later turn of the event loop. With no backend the object can still be
 * used, but it binds nothing.
 */
#include "global_hotkeys.h"

#include "hotkey_backends.h"
#include "virtual_keys.h"

#include "core/settings.h"

#include <QGuiApplication>

#include <X11/keysym.h>
#include <X11/XF86keysym.h>

namespace vorn {

namespace {

// hotkeyInfo indexes this table with the enum value, so the rows must stay in the order of enum
// Hotkey. The same order decides the order of the bindings.
const HotkeyInfo kHotkeys[kHotkeyCount] = {
    { Hotkey::Play, "Enable_Play", "Play", 88, "play-pause", "Play or pause" },
    { Hotkey::Stop, "Enable_Stop", "Stop", 86, "stop", "Stop" },
    { Hotkey::Previous, "Enable_Previous", "Previous", 90, "previous", "Previous track" },
    { Hotkey::Next, "Enable_Next", "Next", 66, "next", "Next track" },
    { Hotkey::Record, "Enable_Record", "Record", 82, "record", "Record the stream" },
    { Hotkey::VolumeUp, "Enable_Vol_Up", "Vol_Up", 107, "volume-up", "Volume up" },
    { Hotkey::VolumeDown, "Enable_Vol_Down", "Vol_Down", 109, "volume-down", "Volume down" },
    { Hotkey::Search, "Enable_Search", "Search", 83, "search", "Search the playlist" },
};

// One row gives both forms of a key: the number X uses and the name the portal trigger is built
// from.
struct NamedKeysym {
    int qtKey;
    quint32 keysym;
    const char* name;
};

// Keys off the numeric keypad that are not printable ASCII.
const NamedKeysym kSpecialKeys[] = {
    { Qt::Key_Backspace, XK_BackSpace, "BackSpace" },
    { Qt::Key_Tab, XK_Tab, "Tab" },
    { Qt::Key_Clear, XK_Clear, "Clear" },
    { Qt::Key_Return, XK_Return, "Return" },
    { Qt::Key_Pause, XK_Pause, "Pause" },
    { Qt::Key_Escape, XK_Escape, "Escape" },
    { Qt::Key_PageUp, XK_Prior, "Prior" },
    { Qt::Key_PageDown, XK_Next, "Next" },
    { Qt::Key_End, XK_End, "End" },
    { Qt::Key_Home, XK_Home, "Home" },
    { Qt::Key_Left, XK_Left, "Left" },
    { Qt::Key_Up, XK_Up, "Up" },
    { Qt::Key_Right, XK_Right, "Right" },
    { Qt::Key_Down, XK_Down, "Down" },
    { Qt::Key_Print, XK_Print, "Print" },
    { Qt::Key_Insert, XK_Insert, "Insert" },
    { Qt::Key_Delete, XK_Delete, "Delete" },
    { Qt::Key_VolumeMute, XF86XK_AudioMute, "XF86AudioMute" },
    { Qt::Key_VolumeDown, XF86XK_AudioLowerVolume, "XF86AudioLowerVolume" },
    { Qt::Key_VolumeUp, XF86XK_AudioRaiseVolume, "XF86AudioRaiseVolume" },
    { Qt::Key_MediaNext, XF86XK_AudioNext, "XF86AudioNext" },
    { Qt::Key_MediaPrevious, XF86XK_AudioPrev, "XF86AudioPrev" },
    { Qt::Key_MediaStop, XF86XK_AudioStop, "XF86AudioStop" },
    { Qt::Key_MediaTogglePlayPause, XF86XK_AudioPlay, "XF86AudioPlay" },
};

// Printable keys: the keysym of an ASCII character is its code; the XKB names of punctuation.
const NamedKeysym kPunctuation[] = {
    { Qt::Key_Space, XK_space, "space" },
    { Qt::Key_Semicolon, XK_semicolon, "semicolon" },
    { Qt::Key_Equal, XK_equal, "equal" },
    { Qt::Key_Comma, XK_comma, "comma" },
    { Qt::Key_Minus, XK_minus, "minus" },
    { Qt::Key_Period, XK_period, "period" },
    { Qt::Key_Slash, XK_slash, "slash" },
    { Qt::Key_QuoteLeft, XK_grave, "grave" },
    { Qt::Key_BracketLeft, XK_bracketleft, "bracketleft" },
    { Qt::Key_Backslash, XK_backslash, "backslash" },
    { Qt::Key_BracketRight, XK_bracketright, "bracketright" },
    { Qt::Key_Apostrophe, XK_apostrophe, "apostrophe" },
};

// Qt gives a keypad key the same code as its main-block twin, so these need a table of their own:
// Key_Minus is KP_Subtract here but minus in kPunctuation.
const NamedKeysym kKeypad[] = {
    { Qt::Key_Asterisk, XK_KP_Multiply, "KP_Multiply" },
    { Qt::Key_Plus, XK_KP_Add, "KP_Add" },
    { Qt::Key_Minus, XK_KP_Subtract, "KP_Subtract" },
    { Qt::Key_Period, XK_KP_Decimal, "KP_Decimal" },
    { Qt::Key_Slash, XK_KP_Divide, "KP_Divide" },
};

// Linear search for a Qt key; keysym 0 with an empty name means that the table has no such key.
std::pair<quint32, QString> find(const NamedKeysym* table, size_t size, int key)
{
    for (size_t i = 0; i < size; ++i)
        if (table[i].qtKey == key)
            return { table[i].keysym, QString::fromLatin1(table[i].name) };
    return { 0, QString() };
}

} // namespace

const HotkeyInfo& hotkeyInfo(Hotkey hotkey) { return kHotkeys[static_cast<int>(hotkey)]; }

HotkeyModifier hotkeyModifier(int setting)
{
    switch (setting) {
    case 0: return HotkeyModifier::None;
    case 2: return HotkeyModifier::Alt;
    case 3: return HotkeyModifier::Shift;
    case 4: return HotkeyModifier::Super;
    default: return HotkeyModifier::Control;
    }
}

// The tests run from the most specific to the most general: keypad, function keys, digits and
// letters, punctuation, then the special keys, whose miss is the final answer for an unmapped key.
std::pair<quint32, QString> keysymOfVirtualKey(int virtualKey)
{
    const QKeyCombination combination = qtKeyFromVirtualKey(virtualKey);
    const int key = combination.key();
    if (key == Qt::Key_unknown)
        return { 0, QString() };
    // This has to come before the digit test below, or keypad 7 would be bound as the 7 of the
    // main block. A keypad key missing from kKeypad ends here with keysym 0 and does not fall
    // through to the other tables.
    if (combination.keyboardModifiers() & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return { quint32(XK_KP_0 + (key - Qt::Key_0)), QStringLiteral("KP_%1").arg(key - Qt::Key_0) };
        return find(kKeypad, std::size(kKeypad), key);
    }
    // Both ranges are consecutive, so the offset carries over: Key_F5 is 4 past Key_F1 and gives
    // XK_F1 + 4 and the name "F5".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return { quint32(XK_F1 + (key - Qt::Key_F1)), QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1) };
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) {
        // Qt codes letters by their capitals, while the keysym of the unshifted key is the small
        // letter: Key_X (0x58) becomes 0x78 and "x". Digits pass through unchanged.
        const char c = static_cast<char>(QChar::toLower(char32_t(key)));
        return { quint32(c), QString(QLatin1Char(c)) };
    }
    if (auto found = find(kPunctuation, std::size(kPunctuation), key); found.first)
        return found;
    return find(kSpecialKeys, std::size(kSpecialKeys), key);
}

QString portalTrigger(const HotkeyBinding& binding)
{
    // Indexed by the value of HotkeyModifier, so the order must match that enum.
    static const char* const prefixes[] = { "", "CTRL+", "ALT+", "SHIFT+", "LOGO+" };
    return QLatin1String(prefixes[static_cast<int>(binding.modifier)]) + binding.keyName;
}

std::vector<HotkeyBinding> hotkeyBindings(const SettingsReader& settings)
{
    const QString section = setting::hotkeys.text();
    // One modifier is read for all hotkeys and copied into each binding.
    const HotkeyModifier modifier = hotkeyModifier(settings.read(setting::hotkeyModifier));
    std::vector<HotkeyBinding> bindings;
    for (const HotkeyInfo& info : kHotkeys) {
        if (!settings.readBool(section, QLatin1String(info.switchKey), true))
            continue;
        const int code = settings.readInt(section, QLatin1String(info.codeKey), info.defaultCode);
        auto [keysym, name] = keysymOfVirtualKey(code);
        if (keysym == 0)
            continue; // a code that names no key is skipped like a refused registration
        bindings.push_back({ info.hotkey, code, keysym, name, modifier });
    }
    return bindings;
}

GlobalHotkeys::Kind GlobalHotkeys::sessionKind()
{
    // Asked before X11, because under XWayland the X11 interface of Qt exists as well and would
    // win.
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return Kind::Portal;
    if (qGuiApp && qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        return Kind::X11;
    return Kind::None;
}

GlobalHotkeys::GlobalHotkeys(QObject* parent, QDBusConnection bus, Kind kind)
    : QObject(parent)
    , kind_(kind)
{
    // Reported from the event loop, never from inside the key event's handling: a handler may
    // open a modal window, and Qt first takes the key's time as the latest user action.
    auto activated = [this](Hotkey h, quint32 time, const QString& token) {
        // The arguments are captured by value because the call runs after the backend's callback
        // has returned. With this as the context object, Qt drops a call still queued when the
        // object is destroyed.
        QMetaObject::invokeMethod(
            this, [this, h, time, token] { emit this->activated(h, time, token); }, Qt::QueuedConnection);
    };
    // Emitted directly, so slots run inside the backend's callback, unlike those of activated.
    auto changed = [this] { emit boundChanged(); };
    // Kind::None leaves backend_ null, which is why the methods below test it first.
    if (kind_ == Kind::X11)
        backend_ = makeX11Hotkeys(activated, changed);
    else if (kind_ == Kind::Portal)
        backend_ = makePortalHotkeys(bus, activated, changed);
}

GlobalHotkeys::~GlobalHotkeys()
{
    if (backend_)
        backend_->release();
}

QString GlobalHotkeys::unavailableReason() const
{
    if (!backend_)
        return QStringLiteral("Global hotkeys need an X11 session or the desktop portal's "
                              "GlobalShortcuts interface.");
    return backend_->unavailableReason();
}

void GlobalHotkeys::registerHotkeys(const std::vector<HotkeyBinding>& bindings)
{
    if (!backend_)
        return;
    // Releasing first makes a new list replace the old one; an empty list just unbinds everything.
    backend_->release();
    backend_->bind(bindings);
}

void GlobalHotkeys::unregisterHotkeys()
{
    if (backend_)
        backend_->release();
}

std::vector<Hotkey> GlobalHotkeys::bound() const
{
    return backend_ ? backend_->bound() : std::vector<Hotkey> {};
}

} // namespace vorn
