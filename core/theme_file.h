// Theme files: "Theme/<name>.ini" in the user's or the program's data folder, one section
// "Theme" (any case) whose keys set the playlist's colours and font and the colours of the seek
// bar and the two level-meter bars. Every key has a default, so a missing file, section or key
// gives the default look (black list, green text). This reader defines every key, its type and
// its default; the theme editor writes files in this format. Main thread.
#pragma once

#include "colour_text.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace vorn {

class IniFile;

// The theme's keys in the order they are read, each with the text it has when missing.
struct ThemeKey {
    const char* key;
    const char* defaultText;
    QString name() const { return QString::fromLatin1(key); }
    QString defaultValue() const { return QString::fromLatin1(defaultText); }
};
namespace themekey {
    inline constexpr ThemeKey background { "background_color", "#000000" };
    inline constexpr ThemeKey item { "item_color", "#00FF00" };
    inline constexpr ThemeKey fontSize { "font_size", "8" };
    inline constexpr ThemeKey fontName { "font_name", "MS Sans Serif" };
    inline constexpr ThemeKey seekbarBackground { "seekbar_background_color", "#D4D0C8" };
    inline constexpr ThemeKey seekbarProgress { "seekbar_progress_color", "#0A246A" };
    inline constexpr ThemeKey vuLeftBackground { "VU-Left_background_color", "#D4D0C8" };
    inline constexpr ThemeKey vuLeft { "VU-Left_color", "#0A246A" };
    inline constexpr ThemeKey vuRightBackground { "VU-Right_background_color", "#D4D0C8" };
    inline constexpr ThemeKey vuRight { "VU-Right_color", "#0A246A" };
    inline constexpr ThemeKey selectedItem { "Selected_Item_Color", "#0A246A" };
    inline constexpr ThemeKey playingItem { "Playing_item_color", "#00FF00" };
    inline constexpr ThemeKey queuedItem { "Queued_Item_Color", "#FF0000" };
    inline constexpr ThemeKey volumeProgress { "volume_progress_color", "#000000" };
    inline constexpr ThemeKey playingItemBold { "Playing_item_bold", "1" };
} // namespace themekey
std::span<const ThemeKey> themeKeys();

// The section every key lives in.
inline QString themeSection() { return QStringLiteral("Theme"); }

// What a theme file says, every key converted, missing keys at their defaults.
struct ThemeSettings {
    ColourValue background = colourValue(0x00, 0x00, 0x00);
    ColourValue item = colourValue(0x00, 0xFF, 0x00);
    int fontSize = 8; // points, 1..kMaxFontSize
    // The row height that goes with the font size as written (rowHeightForFontSize); nullopt:
    // the list keeps the row height it has.
    std::optional<int> rowHeight = 13;
    QString fontName = QStringLiteral("MS Sans Serif");
    ColourValue seekbarBackground = colourValue(0xD4, 0xD0, 0xC8);
    ColourValue seekbarProgress = colourValue(0x0A, 0x24, 0x6A);
    ColourValue vuLeftBackground = colourValue(0xD4, 0xD0, 0xC8);
    ColourValue vuLeft = colourValue(0x0A, 0x24, 0x6A);
    ColourValue vuRightBackground = colourValue(0xD4, 0xD0, 0xC8);
    ColourValue vuRight = colourValue(0x0A, 0x24, 0x6A);
    ColourValue selectedItem = colourValue(0x0A, 0x24, 0x6A);
    ColourValue playingItem = colourValue(0x00, 0xFF, 0x00);
    ColourValue queuedItem = colourValue(0xFF, 0x00, 0x00);
    // Kept as written: the seek bar converts them when it turns into the volume bar and back.
    QString volumeProgressText = QStringLiteral("#000000");
    QString seekbarProgressText = QStringLiteral("#0A246A");
    bool playingItemBold = true;

    // Keys whose colour text could not be converted (each now holds its default).
    QStringList badColourKeys;
};

// Font sizes outside 1..kMaxFontSize are taken as 8: a zero or negative size means nothing, and a
// size of thousands of points would make every row a screen high.
inline constexpr int kMaxFontSize = 96;

// Reads every key of the theme file at path (a missing or unreadable file gives the defaults).
// A colour text that cannot be converted gives that key's default and is logged once per file,
// key and text; it never stops the other keys. Integers and booleans follow the settings store:
// text that is not a whole number ("8.5", "True") gives the default; a boolean is false for 0.
ThemeSettings readTheme(const QString& path);
ThemeSettings readTheme(const IniFile& file);

// The colour of a colour text, or of the key's default when text cannot be converted; the
// failure is logged once per text and key. Any thread.
ColourValue colourOrDefault(const QString& text, const ThemeKey& key);

// Row height in pixels for a font size of 8 to 24 points; nullopt for other sizes, which keep
// the row height that the list has.
std::optional<int> rowHeightForFontSize(int points);

// The theme file of a name: name + ".ini" in the "Theme" folders (data_folders.h: the user's,
// then the program's; a shipped file newer than the user's copy wins), or, when no file has
// exactly that name, a file whose name matches it without regard to case (the path in the
// user's folder when none does).
QString themeFilePath(const QString& name);
// The themes of a folder for the Theme menu: every file whose name ends exactly in ".ini" (case
// counts: "Dark.INI" is left out), without that extension, in case-insensitive name order.
QStringList themeNames(const QString& folder);
// The same for several folders (dataFolders("Theme") for the menu), each name once.
QStringList themeNames(const QStringList& folders);

} // namespace vorn
