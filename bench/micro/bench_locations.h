// The playlist locations the benchmarks load: n music files of a plausible library, 12 tracks to
// an album, 1,000 to an artist (the files do not exist).
#pragma once

#include <QString>
#include <QStringList>

namespace bench {

inline QStringList musicLocations(int n)
{
    QStringList paths;
    paths.reserve(n);
    for (int i = 0; i < n; ++i)
        paths.append(QStringLiteral("/home/user/Music/Artist %1/Album %2/%3 - Some Track Title.mp3")
                         .arg(i / 1000)
                         .arg(i / 12)
                         .arg(i % 12 + 1, 2, 10, QLatin1Char('0')));
    return paths;
}

} // namespace bench
