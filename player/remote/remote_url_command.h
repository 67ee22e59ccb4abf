// `VornPlayer --remote-url`: prints the remote control's page address with its code, for a box
// without a screen (it runs before Qt's GUI and before the single-instance hand-off).
#pragma once

namespace vorn {

// 0 after printing http://HOST:PORT/?code=CODE to stdout; 1 with the language file's message
// on stderr when the option is off. Needs a QCoreApplication.
int printRemoteUrl();

} // namespace vorn
