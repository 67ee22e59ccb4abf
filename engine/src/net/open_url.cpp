// Placeholder until network streams land: every location fails at once.
#include "vornaudio/engine.h"

namespace vornaudio {

void setUserAgent(const std::string&) { }
void setProxy(const std::optional<std::string>&) { }

Handle openUrl(const std::string&, std::uint32_t, DownloadCallback) { return 0; }

} // namespace vornaudio
