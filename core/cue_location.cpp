/*
 * Builds track locations and takes them apart again, checking the text first and asking about
 * files only once it fits.
 */
#include "cue_location.h"

#include "cue_sheet.h"
#include "entry_text.h"

#include <QFileInfo>

namespace vorn {

bool isCueSheetName(const QString& path)
{
    return path.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive);
}

QString formatCueTrackLocation(const QString& sheetPath, int position)
{
    return sheetPath + u'#' + QString::number(position);
}

std::optional<CueTrackLocation> parseCueTrackLocation(
    const QString& location, const std::function<bool(const QString&)>& isFile)
{
    // The last "#" counts, since folders and sheets may have one in their names: "/m/a#1/b.cue#2"
    // is track 2 of "/m/a#1/b.cue".
    const qsizetype hash = location.lastIndexOf(u'#');
    if (hash <= 0 || hasScheme(location))
        return std::nullopt;
    const QStringView digits = QStringView(location).sliced(hash + 1);
    // Refusing leading zeros leaves each track one spelling only.
    if (digits.isEmpty() || digits.size() > 3 || digits.front() == u'0')
        return std::nullopt;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    const QString sheet = location.left(hash);
    if (!isCueSheetName(sheet))
        return std::nullopt;
    const auto exists = isFile ? isFile : [](const QString& p) { return QFileInfo(p).isFile(); };
    // A real file with exactly this name wins over the track.
    if (!exists(sheet) || exists(location))
        return std::nullopt;
    const int position = digits.toInt();
    if (position > kMaxCueTracks)
        return std::nullopt;
    return CueTrackLocation { sheet, position };
}

} // namespace vorn
