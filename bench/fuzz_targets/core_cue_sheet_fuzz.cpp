// libFuzzer target: the CUE sheet reader on arbitrary bytes (any character set, any garbage),
// then the tracks it gives as an embedded sheet would give them, and the track location form.
// Nothing may crash; the limits hold; every playable track has a span that is not empty and
// starts after the one before it in the same file.
#include "cue_location.h"
#include "cue_sheet.h"
#include "cue_tracks.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The first byte picks a chosen character set now and then, as the tag window may.
    const QString chosen = size > 0 && data[0] % 7 == 0 ? QStringLiteral("SHIFT_JIS") : QString();
    const auto sheet = vorn::parseCueSheet(bytes, chosen);
    if (!sheet) {
        if (sheet.error.isEmpty())
            std::abort();
    } else {
        if (sheet.value.tracks.isEmpty() || sheet.value.tracks.size() > vorn::kMaxCueTracks)
            std::abort();
        const auto entries
            = vorn::embeddedCueTrackEntries(sheet.value, QStringLiteral("/music/image.flac"));
        if (entries.size() != sheet.value.tracks.size())
            std::abort();
        qint64 lastStart = -1;
        for (const auto& e : entries) {
            if (e.rowText.size() > 3 * 4096 + 16)
                std::abort();
            if (!e.error.isEmpty())
                continue;
            if (e.startFrame < 0 || e.startFrame <= lastStart
                || (e.endFrame >= 0 && e.endFrame <= e.startFrame))
                std::abort();
            lastStart = e.startFrame;
        }
    }
    const QString text = QString::fromUtf8(bytes);
    const auto location = vorn::parseCueTrackLocation(
        text, [](const QString& p) { return p.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive); });
    if (location
        && (location->position < 1 || location->position > vorn::kMaxCueTracks
            || vorn::formatCueTrackLocation(location->sheet, location->position) != text))
        std::abort();
    return 0;
}
