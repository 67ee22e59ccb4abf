#include "cue_reading.h"

#include "core/cue_text.h"
#include "core/settings.h"

#include <vornaudio/tags.h>

#include <QFile>

#include <memory>
#include <optional>

namespace vorn {

CueReading playerCueReading(bool embeddedSheets)
{
    CueReading reading;
    // One parse of settings.ini for every sheet of a walk rather than one per sheet, and none
    // when no sheet comes (a hand-off of a thousand MP3 files).
    auto settings = std::make_shared<std::optional<SettingsReader>>();
    reading.encodingOf = [settings](const QString& sheetPath) {
        if (!*settings)
            settings->emplace();
        return (*settings)->read(setting::cueEncoding.section.text(), cueEncodingKey(sheetPath),
            QString::fromUtf8(setting::cueEncoding.defaultValue));
    };
    if (embeddedSheets) {
        reading.embeddedSheet = [](const QString& audioPath) {
            return QByteArray::fromStdString(
                vornaudio::readEmbeddedCueSheet(QFile::encodeName(audioPath).toStdString()));
        };
    }
    return reading;
}

bool embeddedCueWanted() { return readSetting(setting::embeddedCue); }

} // namespace vorn
