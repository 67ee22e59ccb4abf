// CUE sheets found by a folder walk. Any thread (a walk's worker).
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace vorn {

// The files a walk found, with each ".cue" sheet replaced by its tracks' locations
// (cue_location.h) and every audio file that one of these sheets plays left out, so an image and
// its sheet add the tracks and not the image as well. A sheet that cannot be read stays in the
// list as itself (its row shows the error). encodingOf gives the character set chosen for a
// sheet (empty: detect); it may be empty.
QStringList withCueTracks(const QStringList& files,
    const std::function<QString(const QString& sheetPath)>& encodingOf = {});

} // namespace vorn
