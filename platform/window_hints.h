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
// Brings the window to the front for a user action that happened elsewhere (a global hotkey):
// on X11 with the key event's time stamp as the window's latest user time and in the
// activation request, so focus-stealing prevention lets it through; on Wayland with the
// portal's activation token. Either may be empty/0.
void activateWithUserAction(QWidget* window, quint32 timestamp, const QString& activationToken);
// Keeps the window above the others (_NET_WM_STATE_ABOVE on X11), without re-creating it as
// changing Qt's window flags would. Does nothing where X11 is not in use.
void setKeepAbove(QWidget* window, bool above);
bool keepAbove(QWidget* window);
// Whether the program talks to an X11 server.
bool x11InUse();

} // namespace vorn
