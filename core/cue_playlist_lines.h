// The lines an M3U or PLS file gets for a playlist holding CUE tracks. Any thread.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace vorn {

struct PlaylistLines {
    QStringList locations;
    std::vector<int> lengths; // whole seconds, as measured for each location
};

// A whole sheet in order (its tracks 1 to N, one after another, N being the number of tracks
// trackCount gives for it) becomes one line, the sheet's path, which other players read as the
// album; its length is the sum of the tracks'. Single tracks, sheets in part or out of order and
// every other location stay as they are. trackCount answers 0 for a sheet it cannot read.
PlaylistLines withWholeSheets(const QStringList& locations, const std::vector<int>& lengths,
    const std::function<int(const QString& sheetPath)>& trackCount);

} // namespace vorn
