// The playable tracks of a CUE sheet: which audio file each plays, the span of it in CD frames,
// the row text and the fields the player shows. Reads the file system only to find the audio
// files a sheet names. Any thread.
#pragma once

#include "cue_sheet.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vorn {

struct CueTrackEntry {
    int position = 0; // place in the sheet, from 1: the number in the track's location
    int number = 0; // the TRACK line's number
    // The file it plays; empty when the sheet's FILE was not found.
    QString audioPath;
    // Why the track cannot play (its row shows "[Error]"); empty when it can.
    QString error;
    // The span of audioPath it plays, in CD frames (sample = frame x rate / 75, rounded down):
    // from its INDEX 01 (0 for the first track of each file, so a hidden track before it is
    // kept) to the next track's INDEX 01 in the same file, or to the file's end (endFrame -1).
    // The gap before a track (INDEX 00 to INDEX 01) so plays at the end of the one before.
    qint64 startFrame = 0;
    qint64 endFrame = -1;
    QString title; // the track's TITLE, else the disc's
    QString performer; // the track's PERFORMER, else the disc's
    QString album; // the disc's TITLE
    QString rowText; // cueRowText
    std::optional<double> trackGain, trackPeak, albumGain, albumPeak;

    // The length in CD frames; -1 when it runs to the end of a file whose length is unknown.
    qint64 lengthFrames() const { return endFrame < 0 ? -1 : endFrame - startFrame; }
};

// "Performer - Title" with the track's values over the disc's; the title alone without a
// performer; when neither has a title, the FILE's name without extension and the track number
// in two digits ("Image 03") stand for it.
QString cueRowText(const CueSheet& sheet, const CueTrack& track);

// The audio file a FILE value names, beside the sheet: the path as written (relative to the
// sheet's folder; "\" separates folders too), else its name alone in the sheet's folder, in
// any letter case, else a file of the same base name with any supported extension (a sheet
// that says ".wav" beside the ".flac" it was ripped to). Never the sheet itself, another sheet
// or a folder. Empty when none is found.
QString findCueAudioFile(const QString& sheetPath, const QString& fileValue);

// Every track of a sheet read from sheetPath, in order. A track is an error when its file is
// not found, it has no valid INDEX 01, or its INDEX 01 is not after the previous track's in the
// same file; the previous track then runs to the next valid start.
// filesBeside: names of files known to lie beside the sheet (what a folder walk found there);
// they are looked at before the file system, which a walk then need not ask again.
QList<CueTrackEntry> cueTrackEntries(
    const CueSheet& sheet, const QString& sheetPath, const QStringList& filesBeside = {});

// The tracks of a sheet embedded in audioPath: every FILE line stands for audioPath itself.
QList<CueTrackEntry> embeddedCueTrackEntries(const CueSheet& sheet, const QString& audioPath);

} // namespace vorn
