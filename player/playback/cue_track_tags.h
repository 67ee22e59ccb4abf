// The tags of a CUE track: what its sheet says (TRACK number, TITLE, PERFORMER, the disc's TITLE
// as the album, REM GENRE/DATE/COMMENT and the REM REPLAYGAIN values) over the tags of the image
// file it plays, which hold the whole disc. Everything that shows or sends a track's tags (the
// title pattern, the desktop's media controls, scrobbling, ReplayGain) then treats the track as
// an entry of its own. Pure function; any thread.
#pragma once

#include "core/cue_rows.h"

#include <vornaudio/tags.h>

namespace vorn {

vornaudio::TagFields cueTrackTags(const vornaudio::TagFields& fileTags, const CueTrackRef& track);

} // namespace vorn
