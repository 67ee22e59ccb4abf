// Playlist rows of CUE sheets: a sheet added in any way becomes one row per track, with the
// track's location (cue_location.h) and its text from the sheet; and the way back from such a
// location to the sheet and the track it names, for playback, lengths and the tag window.
// Reads files (sheets, and through CueReading the sheets embedded in audio files); any thread.
#pragma once

#include "cue_location.h"
#include "cue_tracks.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vorn {

// How sheets are read.
struct CueReading {
    // The character set chosen for a sheet (an iconv name; empty: detect). Unset: detect.
    std::function<QString(const QString& sheetPath)> encodingOf;
    // The sheet embedded in an audio file, as UTF-8 (empty when it holds none). Unset: embedded
    // sheets are not looked for.
    std::function<QByteArray(const QString& audioPath)> embeddedSheet;
};

struct AddedRow {
    QString location;
    QString text;
    // A row whose text comes from a sheet: whatever resets a row to its file name gives it this
    // text instead (a CUE track, or a sheet that could not be read).
    bool keepsText = false;
};

// A file type that can hold a sheet of its own: FLAC, WavPack, Monkey's Audio.
bool mayHoldEmbeddedCue(const QString& path);

// The location of track `position` of the sheet embedded in audioPath: "/m/a.flac#2", read as
// such only when the part before the last "#" is an existing file of a type that can hold a
// sheet and the whole location is not an existing file. isFile as for parseCueTrackLocation.
std::optional<CueTrackLocation> parseEmbeddedCueTrackLocation(const QString& location,
    const std::function<bool(const QString&)>& isFile = {});

// Files added one by one (Add Media, the command line, the hand-off, a file dropped by itself):
// a ".cue" file becomes its tracks, a file holding a sheet of two tracks or more becomes its
// tracks when reading.embeddedSheet is set; every other file is one row with its file name. Track rows
// read "Performer - Title"; a track that cannot play and a sheet that cannot be read are
// "[Error] " rows (one row for a refused sheet, with a log line saying why).
QList<AddedRow> rowsForAddedFiles(const QStringList& files, const CueReading& reading);

// The files of a folder walk: as withCueTracks (cue_folder.h) sorts them, with their rows. No
// audio file is opened, so sheets embedded in files are not looked for.
QList<AddedRow> rowsForFolderWalk(const QStringList& files, const CueReading& reading);

// Some line names a sheet or a track of one (a ".cue" file, or a location with "#"): only then
// do the lines need rowsForPlaylistLines.
bool namesCueTracks(const QStringList& locations);

// The lines of a playlist file: a ".cue" line becomes the sheet's tracks, a track location gets
// its sheet text; every other line keeps the text given for it (texts may be shorter).
QList<AddedRow> rowsForPlaylistLines(
    const QStringList& locations, const QStringList& texts, const CueReading& reading);

// A sheet as read for its tracks.
struct CueSource {
    QString location; // the sheet's path, or the audio file that holds it
    bool embedded = false;
    CueSheet sheet;
    QList<CueTrackEntry> tracks;
};

// One track of a sheet.
struct CueTrackRef {
    std::shared_ptr<const CueSource> source; // null when the sheet could not be read
    int index = -1; // into source->tracks
    QString error; // why it cannot play; empty when it can

    const CueTrackEntry* track() const
    {
        return source && index >= 0 && index < source->tracks.size() ? &source->tracks[index]
                                                                       : nullptr;
    }
};

// The track a location names (a sheet's or an embedded sheet's); nullopt when the location
// names no track, which then plays as a file of its own. A track that names a sheet which
// cannot be read or has no such track comes back with its error.
std::optional<CueTrackRef> resolveCueTrack(const QString& location, const CueReading& reading);

} // namespace vorn
