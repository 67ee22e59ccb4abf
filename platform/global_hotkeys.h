// System-wide hotkeys: the player's eight commands on keys that work while another program has
// the focus. On X11 the keys are grabbed on the root window; in a Wayland session (also when the
// player itself runs through XWayland, where X grabs only see keys while an X window has the
// focus) the desktop portal's GlobalShortcuts interface binds them. Main thread.
#pragma once

#include <QDBusConnection>
#include <QKeyCombination>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace vorn {

class SettingsReader;

// In the order they are registered and released.
enum class Hotkey { Play, Stop, Previous, Next, Record, VolumeUp, VolumeDown, Search };
constexpr int kHotkeyCount = 8;

// The setting keys and defaults of one hotkey (section "Hot_keys"), and its portal id.
struct HotkeyInfo {
    Hotkey hotkey;
    const char* switchKey; // boolean, default true
    const char* codeKey; // virtual-key code
    int defaultCode;
    const char* id; // the shortcut's id at the portal
    const char* description; // shown by the desktop's shortcut settings
};
const HotkeyInfo& hotkeyInfo(Hotkey hotkey);

// One key to bind: the X keysym of the key, its XKB name (for the portal's preferred trigger)
// and the modifier choice of "hotkey_key" (0 none, 1 Ctrl, 2 Alt, 3 Shift, 4 Super; anything
// else Ctrl).
enum class HotkeyModifier { None, Control, Alt, Shift, Super };
struct HotkeyBinding {
    Hotkey hotkey;
    int virtualKey = 0;
    quint32 keysym = 0;
    QString keyName; // "x", "KP_Add", "F5"
    HotkeyModifier modifier = HotkeyModifier::Control;
};

HotkeyModifier hotkeyModifier(int hotkeyKeySetting);
// X keysym and XKB name of a virtual-key code (through the virtual-key map); keysym 0 for a code
// that names no key here (0, 255, above 255, negative ...).
std::pair<quint32, QString> keysymOfVirtualKey(int virtualKey);
// The portal's trigger text: "CTRL+x", "LOGO+KP_Add", "x".
QString portalTrigger(const HotkeyBinding& binding);

// The hotkeys whose switch is on and whose code names a key, in registration order.
std::vector<HotkeyBinding> hotkeyBindings(const SettingsReader& settings);

class HotkeyBackend;

class GlobalHotkeys : public QObject {
    Q_OBJECT
public:
    enum class Kind { None, X11, Portal };
    // The portal in a Wayland session (XDG_SESSION_TYPE=wayland or WAYLAND_DISPLAY set); X11
    // grabs when the application runs on an X server; None otherwise.
    static Kind sessionKind();

    // bus: where the portal is looked for (tests give a private bus).
    explicit GlobalHotkeys(QObject* parent = nullptr,
        QDBusConnection bus = QDBusConnection::sessionBus(), Kind kind = sessionKind());
    ~GlobalHotkeys() override;

    Kind kind() const { return kind_; }
    // Empty when hotkeys can work here; else why they cannot (for the menu item's note).
    QString unavailableReason() const;

    // Releases what is registered, then registers the bindings. A key that another program holds
    // is skipped without a message. On X11 the work is done when this returns; the portal
    // answers later (bound() then follows).
    void registerHotkeys(const std::vector<HotkeyBinding>& bindings);
    // Releases every registered key; nothing when nothing is registered.
    void unregisterHotkeys();
    // The hotkeys that are registered now, in registration order.
    std::vector<Hotkey> bound() const;

signals:
    // A hotkey was pressed. timestamp: the X server time of the key event (X11) or the portal's
    // time stamp; activationToken: the portal's token for raising a window (Wayland), else empty.
    void activated(vorn::Hotkey hotkey, quint32 timestamp, const QString& activationToken);
    // The portal's answer to a registration arrived (bound() changed).
    void boundChanged();

private:
    Kind kind_;
    std::unique_ptr<HotkeyBackend> backend_;
};

// Interface of the two ways of binding keys. Main thread.
class HotkeyBackend {
public:
    virtual ~HotkeyBackend() = default;
    virtual void bind(const std::vector<HotkeyBinding>& bindings) = 0;
    virtual void release() = 0;
    virtual std::vector<Hotkey> bound() const = 0;
    virtual QString unavailableReason() const = 0;
};

} // namespace vorn
