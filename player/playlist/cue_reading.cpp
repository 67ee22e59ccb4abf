#include "cue_reading.h"

#include "core/cue_text.h"
#include "core/settings.h"

#include <vornaudio/tags.h>

#include <QFile>

#include <memory>

namespace vorn {

CueReading playerCueReading(bool embeddedSheets)
{
    CueReading reading;
    // One parse of settings.ini for every sheet of a walk rather than one per sheet.
    auto settings = std::make_shared<const SettingsReader>();
    reading.encodingOf = [settings](const QString& sheetPath) {
        return settings->read(setting::cueEncoding.section.text(), cueEncodingKey(sheetPath),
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
