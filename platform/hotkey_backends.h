// The two ways of binding global keys, made by GlobalHotkeys. Main thread.
#pragma once

#include "global_hotkeys.h"

#include <functional>

namespace vorn {

using HotkeyActivated = std::function<void(Hotkey, quint32 timestamp, const QString& token)>;
using HotkeysChanged = std::function<void()>;

// Grabs on the root window of Qt's own X connection.
std::unique_ptr<HotkeyBackend> makeX11Hotkeys(HotkeyActivated activated, HotkeysChanged changed);
// org.freedesktop.portal.GlobalShortcuts on the given bus.
std::unique_ptr<HotkeyBackend> makePortalHotkeys(
    QDBusConnection bus, HotkeyActivated activated, HotkeysChanged changed);

} // namespace vorn
