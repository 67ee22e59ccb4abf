// Internal: the engine's diagnostics. Each line goes to the sink set with vornaudio::setLogSink
// (none by default: the engine is quiet); a line says what failed and why, never a secret
// (network locations go through locationForLog first).
// Any thread but the output's audio callback, which never logs.
#pragma once

#include <string>

namespace vornaudio::detail {

void log(const std::string& line);

} // namespace vornaudio::detail
