// Finds and opens the remote control's server module (libvorn_remote.so) the first time it is
// needed: beside the program, else where the build tree made it. Never closed again: servers
// it made may live until the process ends. Main thread.
#pragma once

#include "player/remote/remote_module.h"

#include <QString>

namespace vorn {

struct RemoteModule {
    VornRemoteCreate createServer = nullptr;
    VornRemoteQr qrCode = nullptr;
};

// The module's entry points; nullptr when it cannot be loaded (error says why, for the log).
const RemoteModule* loadRemoteModule(QString* error = nullptr);

// True once the module was loaded in this process (start-up tests check it was not).
bool remoteModuleLoaded();

} // namespace vorn
