/*
 * Builds the address from the stored settings alone, without asking whether a server is listening,
 * and returns a value fit for an exit code.
 */
#include "remote_url_command.h"

#include "core/language_keys.h"
#include "core/settings.h"
#include "player/remote/remote_address.h"
#include "player/remote/remote_control.h"

#include <cstdio>

namespace vorn {

int printRemoteUrl()
{
    if (!readSetting(setting::remoteEnabled)) {
        std::fprintf(stderr, "%s\n", langText(lang::remoteIsOff).toLocal8Bit().constData());
        return 1;
    }
    // With no code stored yet, this call makes one and writes it to the settings.
    const QString url = remotePageUrl(remotePageHost(readSetting(setting::remoteAllowNetwork)),
        readSetting(setting::remotePort), RemoteControl::storedCode());
    std::printf("%s\n", url.toLocal8Bit().constData());
    return 0;
}

} // namespace vorn
