// When crossfading leaves a join alone, and the crossfade length as stored. Pure: the caller
// supplies the album tags; CUE track locations are recognised by the caller's file test.
#pragma once

#include <QString>

#include <functional>

namespace vorn {

// Two entries that follow each other and belong to one album: crossfading skips their join,
// which stays gapless. They are local files in one folder with the same album tag (not
// empty), or consecutive tracks (N, then N + 1) of one CUE sheet. isFile answers whether a path
// is an existing file (default: QFileInfo), for telling CUE track locations.
bool sameAlbumJoin(const QString& location, const QString& album, const QString& nextLocation,
    const QString& nextAlbum, const std::function<bool(const QString&)>& isFile = {});

// The stored crossfade ("3", "2.5") in tenths of a second: 0 (off) to 100; anything that is no
// number, or below 0, is 0; above 10 s is 10 s; finer than a tenth is rounded to one.
int crossfadeTenths(const QString& stored);
// The text stored for tenths: "3", "2.5".
QString crossfadeText(int tenths);

} // namespace vorn
