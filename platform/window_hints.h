// Window manager hints the Qt API does not offer. Main thread.
#pragma once

#include <QString>

class QWidget;

namespace vorn {

// Shows or hides the window's taskbar button (_NET_WM_STATE_SKIP_TASKBAR on X11). Before the
// window is mapped the state is written to the window; afterwards the window manager is asked.
// Does nothing where X11 is not in use.
void setSkipTaskbar(QWidget* window, bool skip);
// Whether the window carries the skip-taskbar state (X11; false elsewhere).
bool skipTaskbar(QWidget* window);
// Brings the window to the front for a user action that happened elsewhere (a global hotkey, a
// file opened from the desktop): on X11 with the action's time stamp as the window's latest user
// time and in the activation request, so focus-stealing prevention lets it through; on Wayland
// with the action's activation token. Either may be empty/0. activationToken may also be an X11
// startup id: with timestamp 0 its time stamp is used.
void activateWithUserAction(QWidget* window, quint32 timestamp, const QString& activationToken);
// The desktop's token for the start of this process, which lets the window it raises come to
// the front: XDG_ACTIVATION_TOKEN (Wayland), else DESKTOP_STARTUP_ID (X11 startup notification);
// empty when the process was started without one. Call it before the QApplication is made: Qt
// takes the startup id out of the environment.
QString launchActivationToken();
// The time stamp of the user action in an X11 startup id ("<anything>_TIME<time stamp>"); 0 when
// it carries none.
quint32 startupIdTimestamp(const QString& startupId);
// Keeps the window above the others (_NET_WM_STATE_ABOVE on X11), without re-creating it as
// changing Qt's window flags would. Does nothing where X11 is not in use.
void setKeepAbove(QWidget* window, bool above);
bool keepAbove(QWidget* window);
// Whether the program talks to an X11 server.
bool x11InUse();

} // namespace vorn
