/*
 * Decides from locations and album tags whether two neighbouring entries join without a fade, and
 * turns the stored fade length into tenths and back.
 */
#include "crossfade_rule.h"

#include "cue_location.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace vorn {

namespace {
    bool isNetwork(const QString& location)
    {
        return location.startsWith(QLatin1String("http"))
            || location.startsWith(QLatin1String("ftp"));
    }
} // namespace

bool sameAlbumJoin(const QString& location, const QString& album, const QString& nextLocation,
    const QString& nextAlbum, const std::function<bool(const QString&)>& isFile)
{
    if (isNetwork(location) || isNetwork(nextLocation))
        return false;
    const auto track = parseCueTrackLocation(location, isFile);
    const auto nextTrack = parseCueTrackLocation(nextLocation, isFile);
    // Once either side is a CUE track, the tags no longer count: "a.cue#3" joins "a.cue#4", but
    // neither "a.cue#5" nor a plain file.
    if (track || nextTrack)
        return track && nextTrack && track->sheet == nextTrack->sheet
            && nextTrack->position == track->position + 1;
    return !album.isEmpty() && album == nextAlbum
        && QFileInfo(location).absolutePath() == QFileInfo(nextLocation).absolutePath();
}

int crossfadeTenths(const QString& stored)
{
    bool ok = false;
    const double seconds = stored.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds <= 0)
        return 0;
    // The cap comes before the multiplication, so the result fits an int; 2.54 gives 25.4 and is
    // rounded to 25.
    return static_cast<int>(std::lround(std::min(seconds, 10.0) * 10));
}

QString crossfadeText(int tenths)
{
    tenths = std::clamp(tenths, 0, 100);
    if (tenths % 10 == 0)
        return QString::number(tenths / 10);
    return QString::number(tenths / 10) + QLatin1Char('.') + QString::number(tenths % 10);
}

} // namespace vorn
