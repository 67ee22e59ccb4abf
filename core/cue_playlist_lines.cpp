/*
 * Goes through the list once, puts the sheet in place of each complete run of its tracks and
 * copies the other entries with their lengths.
 */
#include "cue_playlist_lines.h"

#include "cue_location.h"

#include <QHash>

namespace vorn {

PlaylistLines withWholeSheets(const QStringList& locations, const std::vector<int>& lengths,
    const std::function<int(const QString&)>& trackCount)
{
    PlaylistLines out;
    out.locations.reserve(locations.size());
    out.lengths.reserve(size_t(locations.size()));
    // Lengths may be fewer than locations; a missing one counts as 0.
    const auto lengthAt
        = [&](qsizetype i) { return size_t(i) < lengths.size() ? lengths[size_t(i)] : 0; };
    QHash<QString, int> counts; // each sheet read once
    qsizetype i = 0;
    while (i < locations.size()) {
        // A run can only start at track 1, so other entries skip the parser and its file tests.
        const auto first = locations.at(i).endsWith(QLatin1String("#1"))
            ? parseCueTrackLocation(locations.at(i))
            : std::nullopt;
        int n = 0;
        if (first) {
            auto known = counts.constFind(first->sheet);
            if (known == counts.constEnd())
                known = counts.insert(first->sheet, trackCount(first->sheet));
            n = *known;
        }
        // The run 1..n of this sheet, complete.
        bool whole = n > 0 && i + n <= locations.size();
        // The length test above keeps the index within the list.
        for (int k = 2; whole && k <= n; ++k)
            whole = locations.at(i + k - 1) == formatCueTrackLocation(first->sheet, k);
        // Only one entry is copied before the search starts again: with two tracks, "#1", "#1",
        // "#2" gives "#1" and the sheet.
        if (!whole) {
            out.locations.append(locations.at(i));
            out.lengths.push_back(lengthAt(i));
            ++i;
            continue;
        }
        int total = 0;
        for (int k = 0; k < n; ++k)
            total += lengthAt(i + k);
        out.locations.append(first->sheet);
        out.lengths.push_back(total);
        i += n;
    }
    return out;
}

} // namespace vorn
