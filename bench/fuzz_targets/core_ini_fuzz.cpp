// libFuzzer target: the INI reader on arbitrary bytes. Parses, looks up keys the data itself
// names and some fixed ones, and sets a key into a copy, which must parse again with that key.
#include "ini_file.h"
#include "settings.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const vorn::IniFile ini = vorn::IniFile::fromBytes(bytes);

    const QStringList sections = ini.sections();
    for (const QString& section : sections) {
        for (const QString& key : ini.keys(section)) {
            if (!ini.value(section, key))
                std::abort(); // a listed key must be found
            (void)ini.read(section, key, QString());
            (void)ini.readInt(section, key, 0);
        }
    }
    (void)ini.read(
        QStringLiteral("settings"), QStringLiteral("Language"), QStringLiteral("English"));
    (void)vorn::parseSettingInt(QString::fromUtf8(bytes.left(64)), 7);

    const QString section = sections.isEmpty() ? QStringLiteral("settings") : sections.first();
    const QString key = QStringLiteral("FuzzKey");
    const QString value = QString::fromUtf8(bytes.left(40));
    const vorn::IniFile written = vorn::IniFile::fromBytes(ini.withValue(section, key, value));
    const std::optional<QString> back = written.value(section, key);
    // A section name holding "]" or a line break cannot round-trip; everything else must.
    if (!section.contains(QLatin1Char(']')) && !section.contains(QLatin1Char('\n'))
        && !section.contains(QLatin1Char('\r')) && !back)
        std::abort();
    return 0;
}
