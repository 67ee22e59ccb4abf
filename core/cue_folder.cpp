#include "cue_folder.h"

#include "cue_location.h"
#include "cue_tracks.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace vorn {

QStringList withCueTracks(
    const QStringList& files, const std::function<QString(const QString&)>& encodingOf)
{
    struct Item {
        QString location;
        bool track; // a sheet's track, never left out
    };
    QList<Item> items;
    items.reserve(files.size());
    QSet<QString> played;
    // The names the walk found in each folder, made when the first sheet comes.
    QHash<QString, QStringList> namesIn;
    for (const QString& file : files) {
        if (!file.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive)) {
            items.append({ file, false });
            continue;
        }
        const auto sheet = readCueSheet(file, encodingOf ? encodingOf(file) : QString());
        if (!sheet) {
            items.append({ file, false });
            continue;
        }
        if (namesIn.isEmpty()) {
            for (const QString& f : files) {
                const qsizetype cut = f.lastIndexOf(u'/');
                namesIn[f.left(cut)].append(f.mid(cut + 1));
            }
        }
        const QString folder = file.left(file.lastIndexOf(u'/'));
        for (const CueTrackEntry& e : cueTrackEntries(sheet.value, file, namesIn.value(folder))) {
            items.append({ formatCueTrackLocation(file, e.position), true });
            if (!e.audioPath.isEmpty())
                played.insert(e.audioPath);
        }
    }
    QStringList out;
    out.reserve(items.size());
    for (const Item& item : items) {
        // The tracks' files are absolute and clean; the walk's names may not be.
        if (!item.track && !played.isEmpty()
            && played.contains(QDir::cleanPath(QFileInfo(item.location).absoluteFilePath())))
            continue;
        out.append(item.location);
    }
    return out;
}

} // namespace vorn
