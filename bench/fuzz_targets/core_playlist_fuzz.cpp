// libFuzzer target: the M3U and PLS readers on arbitrary bytes, with a folder and a URL as the
// playlist's base. Every location that was resolved against the folder must be an absolute path
// without "." or ".." segments; reading must never crash, whatever the encoding marks say.
#include "ini_file.h"
#include "playlist_formats.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

bool cleanAbsolute(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    for (const QStringView segment : QStringView(path).split(QLatin1Char('/'))) {
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    vorn::PlaylistOrigin origin;
    origin.base = QStringLiteral("/music/lists");
    origin.utf8Only = size > 0 && (data[0] & 1);
    vorn::PlaylistOrigin verbatim; // the same text, no base
    verbatim.utf8Only = origin.utf8Only;
    const QStringList plain = vorn::parseM3U(bytes, verbatim);
    const QStringList resolved = vorn::parseM3U(bytes, origin);
    if (plain.size() != resolved.size())
        std::abort(); // resolution never adds or drops an entry
    for (qsizetype i = 0; i < plain.size(); ++i) {
        // A location that changed was resolved or decoded: it must be a clean absolute path.
        if (resolved.at(i) != plain.at(i) && !cleanAbsolute(resolved.at(i)))
            std::abort();
        (void)vorn::resolvePlaylistLocation(plain.at(i), QStringLiteral("http://h/dir/x.pls"));
    }
    const vorn::PlsPlaylist pls
        = vorn::parsePls(vorn::IniFile::fromBytes(bytes), QStringLiteral("/music"));
    if (pls.files.size() != pls.titles.size())
        std::abort();
    return 0;
}
