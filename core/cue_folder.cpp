#include "cue_folder.h"

#include "cue_location.h"
#include "cue_tracks.h"

#include <QSet>

namespace vorn {

QStringList withCueTracks(
    const QStringList& files, const std::function<QString(const QString&)>& encodingOf)
{
    QStringList out;
    QSet<QString> played;
    bool anySheet = false;
    for (const QString& file : files) {
        if (!file.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive)) {
            out.append(file);
            continue;
        }
        anySheet = true;
        const auto sheet = readCueSheet(file, encodingOf ? encodingOf(file) : QString());
        if (!sheet) {
            out.append(file);
            continue;
        }
        for (const CueTrackEntry& e : cueTrackEntries(sheet.value, file)) {
            out.append(formatCueTrackLocation(file, e.position));
            if (!e.audioPath.isEmpty())
                played.insert(e.audioPath);
        }
    }
    if (!anySheet || played.isEmpty())
        return out;
    out.removeIf([&](const QString& f) { return played.contains(f); });
    return out;
}

} // namespace vorn
