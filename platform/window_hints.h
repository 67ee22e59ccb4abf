// Window manager hints the Qt API does not offer. Main thread.
#pragma once

class QWidget;

namespace vorn {

// Shows or hides the window's taskbar button (_NET_WM_STATE_SKIP_TASKBAR on X11). Before the
// window is mapped the state is written to the window; afterwards the window manager is asked.
// Does nothing where X11 is not in use.
void setSkipTaskbar(QWidget* window, bool skip);
// Whether the window carries the skip-taskbar state (X11; false elsewhere).
bool skipTaskbar(QWidget* window);

} // namespace vorn
