/*
 * Runs the row builder for folder walks without a reader for embedded sheets and keeps only the
 * locations, in its order.
 */
#include "cue_folder.h"

#include "cue_rows.h"

namespace vorn {

QStringList withCueTracks(
    const QStringList& files, const std::function<QString(const QString&)>& encodingOf)
{
    QStringList out;
    const QList<AddedRow> rows = rowsForFolderWalk(files, CueReading { encodingOf, {} });
    out.reserve(rows.size());
    for (const AddedRow& row : rows)
        out.append(row.location);
    return out;
}

} // namespace vorn
