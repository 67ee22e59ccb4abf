// What the theme editor saves and where: the ten colour keys it asks for, the checks made before
// anything is written, and the write itself. No widgets; main thread.
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vorn {

class IniFile;

// The ten colours of a theme, in the order the editor checks them before saving.
enum class ColourSlot {
    Background,
    Item,
    SelectedItem,
    PlayingItem,
    SeekbarBackground,
    SeekbarProgress,
    VuLeftBackground,
    VuLeft,
    VuRightBackground,
    VuRight,
};
inline constexpr int kColourSlots = 10;

struct ColourSlotInfo {
    ColourSlot slot;
    const char* key; // the key written
    const char* messageName; // the name the "Invalid entry" message gives it
    const char* caption; // UTF-8, shown beside its button
    const char* objectName; // of its button; its swatch is objectName + "Swatch"
};
const ColourSlotInfo& colourSlotInfo(ColourSlot slot);

// What the editor holds for the theme being built.
struct ThemeDraft {
    std::array<QString, kColourSlots> colours; // empty until chosen, then "#RRGGBB"
    std::optional<QString> fontSize; // unset until the size is first changed
    bool playingItemBold = false;

    QString& colour(ColourSlot s) { return colours[size_t(s)]; }
    const QString& colour(ColourSlot s) const { return colours[size_t(s)]; }
    // The first colour not yet chosen, in slot order.
    std::optional<ColourSlot> firstMissingColour() const;
};

// Messages of the editor (its own texts are English).
namespace editortext {
    inline constexpr const char* title = "VornPlayer ThemeEditor";
    inline constexpr const char* sizeTitle = "VornPlayerThemeMaker";
    inline constexpr const char* invalidEntry = "Invalid entry, -\"%1\"";
    inline constexpr const char* noFileSelected = "No file selected";
    inline constexpr const char* saved = "%1 is now saved! - GO TRY IT!";
    inline constexpr const char* failed = "Oops!? What did you do this time?";
    inline constexpr const char* sizeTooHigh = "You can't select a value higher than that ;) || now set to default = 8";
    inline constexpr const char* sizeTooLow = "You can't select a value lower than that ;) || now set to default = 8";
    inline constexpr const char* sizeOutOfRange = "Select 1-18 ;) || now set to default = 8";
    // Refusals that keep a save from writing where it must not.
    inline constexpr const char* badName
        = "\"%1\" cannot be a theme name: it may not contain \"/\", \"\\\" or \"..\", begin with \".\", or be longer than a file name can be.";
    inline constexpr const char* notIniFile = "%1 is not an .ini file; themes are saved only as .ini files.";
    inline constexpr const char* notIniText = "%1 is not a theme file (INI text); it was left as it is.";
    inline constexpr const char* unableToWrite = "Unable to write to %1";
} // namespace editortext

// A theme name the name box may hold: it becomes "<name>.ini" inside the Theme folder, so it may
// not name another folder ("/", "\", ".."), be hidden or empty (begin with "."), hold control
// characters, or make a file name longer than 255 bytes.
bool isValidThemeName(const QString& name);

// The name the name box takes from a file chosen in the open dialog: the text after the last "/"
// up to, not including, its first "." ("/x/My.Blue.ini" gives "My").
QString themeNameOfFile(const QString& path);

// Why the file at path may not be written as a theme, as a message; empty when it may. Only
// ".ini" files (any case) are written, and an existing file must be INI text (readable, at most
// 1 MiB, UTF-8, no control characters but tab, CR and LF) so that nothing else is overwritten.
QString refusalToWrite(const QString& path);

// The bytes of the file after saving draft into existing: section "theme", the keys in the order
// the player reads them, "font_size" removed when the size is unset; other keys and sections of
// the file stay as they were.
QByteArray themeFileBytes(const IniFile& existing, const ThemeDraft& draft);

// Checks path (refusalToWrite), makes its folder when missing, and replaces the file atomically.
// Returns an empty text on success, else the message to show.
QString saveTheme(const QString& path, const ThemeDraft& draft);

} // namespace vorn
