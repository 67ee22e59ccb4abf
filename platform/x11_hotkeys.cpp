// Global keys on X11: passive grabs of the key on every root window, so the server sends the
// key to us whichever window has the focus (ours included). A grab is made for every state of
// Caps Lock and Num Lock, because the server matches the modifier state exactly.
#include "hotkey_backends.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <cstdlib>

namespace vorn {

namespace {

struct Grab {
    Hotkey hotkey;
    xcb_keycode_t keycode;
    uint16_t modifiers; // without the lock variants
};

class X11Hotkeys final : public HotkeyBackend, public QAbstractNativeEventFilter {
public:
    X11Hotkeys(HotkeyActivated activated, HotkeysChanged changed)
        : activated_(std::move(activated))
        , changed_(std::move(changed))
    {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        connection_ = x11 ? x11->connection() : nullptr;
        if (connection_) {
            for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_)); it.rem;
                 xcb_screen_next(&it))
                roots_.push_back(it.data->root);
            QCoreApplication::instance()->installNativeEventFilter(this);
        }
    }
    ~X11Hotkeys() override
    {
        release();
        if (connection_ && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    void bind(const std::vector<HotkeyBinding>& bindings) override
    {
        if (!connection_)
            return;
        readModifierMap();
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        if (!symbols)
            return;
        struct Attempt {
            Hotkey hotkey;
            std::vector<Grab> grabs;
            std::vector<xcb_void_cookie_t> cookies;
        };
        std::vector<Attempt> attempts;
        // All grab requests go out at once; their answers are collected afterwards, so the
        // whole registration costs one round trip to the server.
        for (const HotkeyBinding& b : bindings) {
            Attempt attempt { b.hotkey, {}, {} };
            const uint16_t modifiers = modifierMask(b.modifier);
            xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, b.keysym);
            for (xcb_keycode_t* c = codes; c && *c != XCB_NO_SYMBOL; ++c) {
                attempt.grabs.push_back({ b.hotkey, *c, modifiers });
                for (xcb_window_t root : roots_)
                    for (uint16_t variant : lockVariants())
                        attempt.cookies.push_back(xcb_grab_key_checked(connection_, 0, root,
                            modifiers | variant, *c, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            }
            free(codes);
            if (!attempt.grabs.empty())
                attempts.push_back(std::move(attempt));
        }
        xcb_key_symbols_free(symbols);
        for (Attempt& attempt : attempts) {
            bool refused = false;
            for (xcb_void_cookie_t cookie : attempt.cookies) {
                if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
                    refused = true; // another program holds the combination
                    free(error);
                }
            }
            if (refused)
                ungrab(attempt.grabs); // the variants that were granted
            else
                grabs_.insert(grabs_.end(), attempt.grabs.begin(), attempt.grabs.end());
        }
        xcb_flush(connection_);
        changed_();
    }

    void release() override
    {
        if (grabs_.empty())
            return;
        ungrab(grabs_);
        grabs_.clear();
        // A round trip: once this returns the server has released the keys, so another
        // program that grabs them next is granted them.
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        changed_();
    }

    std::vector<Hotkey> bound() const override
    {
        std::vector<Hotkey> hotkeys;
        for (const Grab& g : grabs_)
            if (hotkeys.empty() || hotkeys.back() != g.hotkey)
                hotkeys.push_back(g.hotkey);
        return hotkeys;
    }

    QString unavailableReason() const override
    {
        return connection_ ? QString() : QStringLiteral("There is no X11 connection.");
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (grabs_.empty() || type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        if (std::find(roots_.begin(), roots_.end(), key->event) == roots_.end())
            return false;
        const uint16_t state = key->state & kRelevantModifiers & ~(XCB_MOD_MASK_LOCK | numLock_);
        for (const Grab& g : grabs_) {
            if (g.keycode == key->detail && g.modifiers == state) {
                activated_(g.hotkey, key->time, QString());
                break;
            }
        }
        // Not swallowed: Qt takes the key's time as the latest user action, which the window
        // manager's focus-stealing prevention compares with when a window asks to be raised.
        return false;
    }

private:
    static constexpr uint16_t kRelevantModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK
        | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4
        | XCB_MOD_MASK_5;

    std::vector<uint16_t> lockVariants() const
    {
        return { 0, XCB_MOD_MASK_LOCK, numLock_, uint16_t(XCB_MOD_MASK_LOCK | numLock_) };
    }

    uint16_t modifierMask(HotkeyModifier m) const
    {
        switch (m) {
        case HotkeyModifier::None: return 0;
        case HotkeyModifier::Control: return XCB_MOD_MASK_CONTROL;
        case HotkeyModifier::Alt: return XCB_MOD_MASK_1;
        case HotkeyModifier::Shift: return XCB_MOD_MASK_SHIFT;
        case HotkeyModifier::Super: return super_;
        }
        return XCB_MOD_MASK_CONTROL;
    }

    // Which of Mod1..Mod5 carry Num Lock and Super in the server's modifier map (usually Mod2
    // and Mod4, the values kept when the map cannot be read).
    void readModifierMap()
    {
        numLock_ = XCB_MOD_MASK_2;
        super_ = XCB_MOD_MASK_4;
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        xcb_get_modifier_mapping_reply_t* map = xcb_get_modifier_mapping_reply(
            connection_, xcb_get_modifier_mapping(connection_), nullptr);
        if (symbols && map) {
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map);
            const int perModifier = map->keycodes_per_modifier;
            auto maskOf = [&](xcb_keysym_t keysym) -> uint16_t {
                xcb_keycode_t* wanted = xcb_key_symbols_get_keycode(symbols, keysym);
                uint16_t mask = 0;
                for (int m = 3; m < 8 && wanted; ++m) // Mod1..Mod5
                    for (int k = 0; k < perModifier; ++k)
                        for (xcb_keycode_t* w = wanted; *w != XCB_NO_SYMBOL; ++w)
                            if (codes[m * perModifier + k] == *w && *w != 0)
                                mask = uint16_t(1u << m);
                free(wanted);
                return mask;
            };
            if (const uint16_t m = maskOf(XK_Num_Lock))
                numLock_ = m;
            if (const uint16_t m = maskOf(XK_Super_L))
                super_ = m;
        }
        free(map);
        if (symbols)
            xcb_key_symbols_free(symbols);
    }

    void ungrab(const std::vector<Grab>& grabs)
    {
        for (const Grab& g : grabs)
            for (xcb_window_t root : roots_)
                for (uint16_t variant : lockVariants())
                    xcb_ungrab_key(connection_, g.keycode, root, g.modifiers | variant);
    }

    HotkeyActivated activated_;
    HotkeysChanged changed_;
    xcb_connection_t* connection_ = nullptr;
    std::vector<xcb_window_t> roots_;
    std::vector<Grab> grabs_;
    uint16_t numLock_ = XCB_MOD_MASK_2;
    uint16_t super_ = XCB_MOD_MASK_4;
};

} // namespace

std::unique_ptr<HotkeyBackend> makeX11Hotkeys(HotkeyActivated activated, HotkeysChanged changed)
{
    return std::make_unique<X11Hotkeys>(std::move(activated), std::move(changed));
}

} // namespace vorn
