// CUE sheets: the text format that describes the tracks of an album image (one audio file, or a
// few, holding a whole disc). parseCueSheet reads a sheet as rippers write it; it never touches
// the file system, so a sheet embedded in a FLAC or WavPack file is read the same way.
//
// Read: several FILE lines, TRACK, INDEX 00 (pregap) and INDEX 01, TITLE, PERFORMER, SONGWRITER,
// ISRC, FLAGS, CATALOG, "REM name value" (GENRE, DATE, COMMENT, DISCID, REPLAYGAIN_ALBUM_GAIN/PEAK,
// REPLAYGAIN_TRACK_GAIN/PEAK and any other), keywords in any letter case, values quoted or not,
// lines ended by CR LF, LF or CR, any character set (cue_text.h). Lines of any other kind are
// skipped. A track belongs to the FILE in force at its INDEX 01 line (rippers that put gaps at
// the end of a file write FILE between a track's INDEX 00 and its INDEX 01).
//
// Refused, with a reason meant for a log line: sheets over kMaxCueSheetBytes, more than
// kMaxCueTracksPerFile tracks in one FILE or kMaxCueTracks in all, and sheets with no TRACK at
// all (empty, binary garbage, INDEX lines without a TRACK).
#pragma once

#include "playlist_formats.h"

#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace vorn {

constexpr qint64 kMaxCueSheetBytes = 1024 * 1024;
constexpr int kMaxCueTracksPerFile = 99;
constexpr int kMaxCueTracks = 999;
// CD frames ("mm:ss:ff" counts 75 a second).
constexpr qint64 kCueFramesPerSecond = 75;

struct CueTrack {
    int number = 0; // the TRACK line's number; its place in the sheet when that is no number
    QString file; // the FILE in force at its INDEX 01, as written in the sheet
    QString title;
    QString performer;
    QString songwriter;
    QString isrc;
    QString flags; // "DCP PRE", as written
    std::optional<qint64> pregap; // INDEX 00, in CD frames from the start of its file
    // INDEX 01, in CD frames from the start of its file; nullopt when the track has none or
    // its time is no time ("99:99:99").
    std::optional<qint64> start;
    QMap<QString, QString> remarks; // REM lines after the TRACK line, names upper-cased
    std::optional<double> replayGain; // REM REPLAYGAIN_TRACK_GAIN, dB
    std::optional<double> replayPeak; // REM REPLAYGAIN_TRACK_PEAK, linear
};

struct CueSheet {
    QString title; // the disc's TITLE: the album
    QString performer;
    QString songwriter;
    QString catalog;
    QString genre; // REM GENRE
    QString date; // REM DATE
    QString comment; // REM COMMENT
    QString discId; // REM DISCID
    QMap<QString, QString> remarks; // every REM line before the first TRACK, names upper-cased
    std::optional<double> albumGain; // REM REPLAYGAIN_ALBUM_GAIN (wherever it stands), dB
    std::optional<double> albumPeak; // REM REPLAYGAIN_ALBUM_PEAK, linear
    QList<CueTrack> tracks; // in the sheet's order
    QString encoding; // the character set the text was read in (cue_text.h)
    bool encodingGuessed = false;
};

// "mm:ss:ff" (minutes of any length, seconds below 60, frames below 75) in CD frames; nullopt
// for anything else.
std::optional<qint64> parseCueTime(QStringView text);
// A ReplayGain value: "[+|-]number[ dB]", a gain within -64..+64 dB or a peak above 0 and up to
// 64; nullopt otherwise.
std::optional<double> parseCueGain(QStringView text);
std::optional<double> parseCuePeak(QStringView text);

// Reads a sheet's bytes; `encoding` is a character set chosen for it (empty: detect).
Result<CueSheet> parseCueSheet(QByteArrayView bytes, const QString& encoding = {});
// Reads a sheet file (refused unread when it is larger than kMaxCueSheetBytes).
Result<CueSheet> readCueSheet(const QString& path, const QString& encoding = {});

} // namespace vorn
