// libFuzzer target: theme files and colour texts on arbitrary bytes. The reader must give a
// value for every key (a bad colour its default); a converted colour never has a top byte; the
// editor's conversions must round-trip every web-safe colour they produce; removing a key leaves
// a file without it.
#include "colour_text.h"
#include "ini_file.h"
#include "theme_file.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const vorn::IniFile ini = vorn::IniFile::fromBytes(bytes);
    const vorn::ThemeSettings t = vorn::readTheme(ini);
    if (t.fontSize < 1 || t.fontSize > vorn::kMaxFontSize)
        std::abort();
    for (vorn::ColourValue c : { t.background, t.item, t.selectedItem, t.playingItem, t.queuedItem })
        if (c > 0xFFFFFF)
            std::abort();

    const QString text = QString::fromUtf8(bytes.left(16));
    if (const auto c = vorn::hexToColour(text); c && *c > 0xFFFFFF)
        std::abort();
    (void)vorn::hexToRgbText(text, QStringLiteral(","));
    (void)vorn::rgbTextToHex(text, QStringLiteral(","));

    if (size >= 3) {
        const vorn::ColourValue s = vorn::snapToWebSafe(vorn::colourValue(data[0], data[1], data[2]));
        if (vorn::hexToColour(QLatin1Char('#') + vorn::colourToHex(s)) != s)
            std::abort();
    }
    const vorn::IniFile without = vorn::IniFile::fromBytes(ini.withoutKey(QStringLiteral("Theme"), QStringLiteral("font_size")));
    if (without.contains(QStringLiteral("Theme"), QStringLiteral("font_size")))
        std::abort();
    return 0;
}
