// How the player reads CUE sheets: each sheet in the character set the user chose for it
// ([CueEncoding], read once when the reading is made) and, when asked for, the sheets embedded
// in audio files through the engine's tag reader.
#pragma once

#include "core/cue_rows.h"

namespace vorn {

// Made on the main thread; the result may then be used by one thread at a time (a folder
// walk's worker, or the main thread).
CueReading playerCueReading(bool embeddedSheets);

// settings/EmbeddedCue: a file added by itself opens as the tracks of the sheet it holds.
bool embeddedCueWanted();

} // namespace vorn
