// Opening a file for its tags in the TagLib type that holds them.
#pragma once

#include <taglib/fileref.h>

#include <string>

#include "../content_sniff.h"

namespace vornaudio::detail {

// The file in the TagLib type that reads its tags: told by content where the engine's own
// decoders tell it (a FLAC file named .mp3 has its tags and pictures where FLAC keeps them), by
// the extension otherwise. A null reference when TagLib knows no such file, and for modules and
// game music, which TagLib would misread.
TagLib::FileRef openTagLibFile(const std::string& path, FileContent content);

} // namespace vornaudio::detail
