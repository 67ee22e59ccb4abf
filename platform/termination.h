// SIGTERM, SIGINT and SIGHUP as an ordinary close request on the main thread. Main thread.
#pragma once

#include <functional>

namespace vorn {

// Installs handlers for the three signals; each arrival calls onSignal on the main thread
// (through the event loop). Call once, after the application object exists.
void handleTerminationSignals(std::function<void()> onSignal);

} // namespace vorn
