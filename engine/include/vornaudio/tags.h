// Tag fields of an open channel, read through TagLib from the channel's file.
#pragma once

#include <string>

#include "vornaudio/engine.h"

namespace vornaudio {

// field is exactly one identifier: "%TRCK", "%TITL", "%ARTI", "%ALBM", "%GNRE", "%YEAR" or
// "%CMNT". Returns the field as UTF-8 text; empty (never an error) when the field is missing,
// the file has no tags, the channel is a network stream, the identifier is unknown or the
// handle is 0 or invalid. Any thread.
std::string readTag(Handle channel, const std::string& field);

} // namespace vornaudio
