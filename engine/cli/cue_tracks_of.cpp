/*
 * Turns the tracks of a CUE sheet into plain CliCueTrack values for the commands. The file name
 * picks the source: a sheet read from disk, or sheet text taken from the audio file's tags and
 * parsed. Both paths produce the same entry list, which one loop converts from Qt strings to
 * std::string.
 */
#include "cue_tracks_of.h"

#include "core/cue_sheet.h"
#include "core/cue_tracks.h"
#include "vornaudio/tags.h"

#include <QFileInfo>

bool isCueSheetName(const std::string& path)
{
    return QString::fromStdString(path).endsWith(QLatin1String(".cue"), Qt::CaseInsensitive);
}

bool cueTracksOf(const std::string& path, std::vector<CliCueTrack>& tracks, std::string& error)
{
    // The absolute path goes to both entry builders, while messages for embedded sheets keep the
    // path as the user typed it.
    const QString qpath = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
    QList<vorn::CueTrackEntry> entries;
    if (isCueSheetName(path)) {
        const auto sheet = vorn::readCueSheet(qpath);
        if (!sheet) {
            error = sheet.error.toStdString();
            return false;
        }
        entries = vorn::cueTrackEntries(sheet.value, qpath);
    } else {
        const std::string text = vornaudio::readEmbeddedCueSheet(path);
        if (text.empty()) {
            error = path + ": no CUE sheet in the file";
            return false;
        }
        const auto sheet = vorn::parseCueSheet(QByteArray::fromStdString(text));
        if (!sheet) {
            error = path + ": " + sheet.error.toStdString();
            return false;
        }
        entries = vorn::embeddedCueTrackEntries(sheet.value, qpath);
    }
    // Cleared after the failure returns, so a refused sheet leaves the caller's list as it was.
    tracks.clear();
    for (const vorn::CueTrackEntry& e : entries) {
        CliCueTrack t;
        t.position = e.position;
        t.number = e.number;
        t.title = e.rowText.toStdString();
        t.file = e.audioPath.toStdString();
        t.span = { e.startFrame, e.endFrame };
        t.error = e.error.toStdString();
        tracks.push_back(std::move(t));
    }
    return true;
}
