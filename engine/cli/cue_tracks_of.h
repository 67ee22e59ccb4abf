// The tracks of a CUE sheet (or of a file with an embedded sheet) as the command line plays and
// lists them, read by the player's own sheet reader (core/cue_*).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vornaudio/engine.h"

struct CliCueTrack {
    int position = 0; // from 1
    int number = 0; // the TRACK number
    std::string title; // the row text
    std::string file; // the audio file it plays
    vornaudio::CdFrameSpan span;
    std::string error; // why it cannot play; empty when it can
};

// True when path names a ".cue" file.
bool isCueSheetName(const std::string& path);
// The tracks of a ".cue" sheet, or of the sheet embedded in an audio file; false with a reason
// in error when there is no sheet or it is refused.
bool cueTracksOf(const std::string& path, std::vector<CliCueTrack>& tracks, std::string& error);
