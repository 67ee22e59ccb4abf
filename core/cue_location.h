// The location of one track of a CUE sheet in a playlist: the sheet's path + "#" + the track's
// place in the sheet ("/m/a.cue#3"), which is its TRACK number in every sheet numbered from 1.
// Pure string work but for the existence tests, which the caller may answer.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace vorn {

struct CueTrackLocation {
    QString sheet; // the path before "#"
    int position = 0; // from 1
};

// Whether a path names a CUE sheet: it ends in ".cue", letters in any case.
bool isCueSheetName(const QString& path);

QString formatCueTrackLocation(const QString& sheetPath, int position);

// The sheet and track a location names, or nullopt: it is a track only when the part before the
// last "#" is an existing ".cue" file (letters in any case), the whole location is not an
// existing file, and the part after "#" is a number from 1 to 999 without sign or leading zero.
// isFile answers whether a path is an existing file (default: QFileInfo).
std::optional<CueTrackLocation> parseCueTrackLocation(const QString& location,
    const std::function<bool(const QString&)>& isFile = {});

} // namespace vorn
