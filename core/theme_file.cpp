/*
 * Turns the keys of a theme file into a ThemeSettings, and lists theme names and builds theme
 * paths through the data folder helpers. Colours go through one helper that converts the text,
 * falls back to the key's default and notes the failure in the result. Log messages from there and
 * from colourOrDefault pass through one process-wide set behind a mutex, which keeps repeats out.
 */
#include "theme_file.h"

#include "data_folders.h"
#include "ini_file.h"
#include "lang_text.h"
#include "settings.h"

#include <QDir>
#include <QLoggingCategory>
#include <QSet>

#include <mutex>

Q_LOGGING_CATEGORY(themeLog, "vorn.theme")

namespace vorn {

namespace {
    // readTheme names each key itself and does not loop over this table, so a new key has to be
    // added in both places.
    constexpr ThemeKey allKeys[] = {
        themekey::background,
        themekey::item,
        themekey::fontSize,
        themekey::fontName,
        themekey::seekbarBackground,
        themekey::seekbarProgress,
        themekey::vuLeftBackground,
        themekey::vuLeft,
        themekey::vuRightBackground,
        themekey::vuRight,
        themekey::selectedItem,
        themekey::playingItem,
        themekey::queuedItem,
        themekey::volumeProgress,
        themekey::playingItemBold,
    };

    // A bad colour text is reported once, not at every start or every time the seek bar turns
    // into the volume bar. Guarded by reportedMutex.
    std::mutex reportedMutex;
    // Entries are not removed, so a text stays reported until the process ends.
    QSet<QString> reported;

    void reportBadColour(const QString& where, const ThemeKey& key, const QString& text)
    {
        // The zero characters keep the three parts apart; otherwise "ab" with "c" and "a" with
        // "bc" would make the same id.
        const QString id = where + QChar(0) + key.name() + QChar(0) + text;
        {
            // The lock covers just the lookup and the insertion, which must be one step or two
            // threads could both report. Logging happens after it is released.
            std::lock_guard lock(reportedMutex);
            if (reported.contains(id))
                return;
            reported.insert(id);
        }
        // All values go into a single arg() call, so a "%1" inside the path or the text is not
        // itself replaced. The log shows at most 80 characters of the text, while the id above
        // holds all of it.
        qCWarning(themeLog).noquote() << QStringLiteral("%1: %2=\"%3\" is not a colour (\"#\" and six hexadecimal digits); using %4")
                                             .arg(where.isEmpty() ? QStringLiteral("theme") : where, key.name(), text.left(80), key.defaultValue());
    }

    // A missing key is read as its default text and converts normally, so it is not listed as bad.
    ColourValue readColour(const IniFile& file, const ThemeKey& key, QStringList& bad)
    {
        const QString text = file.read(themeSection(), key.name(), key.defaultValue());
        if (const std::optional<ColourValue> c = hexToColour(text))
            return *c;
        bad << key.name();
        reportBadColour(file.path(), key, text);
        // Dereferenced without a test, so the default text of every colour key must be
        // convertible.
        return *hexToColour(key.defaultValue());
    }
} // namespace

std::span<const ThemeKey> themeKeys() { return allKeys; }

ThemeSettings readTheme(const QString& path) { return readTheme(IniFile(path)); }

ThemeSettings readTheme(const IniFile& file)
{
    ThemeSettings t;
    const QString section = themeSection();
    // Refers into the result, so the names added by readColour are returned with it.
    QStringList& bad = t.badColourKeys;
    t.background = readColour(file, themekey::background, bad);
    t.item = readColour(file, themekey::item, bad);
    const int fontSize = file.readInt(section, themekey::fontSize.name(), 8);
    t.fontSize = fontSize >= 1 && fontSize <= kMaxFontSize ? fontSize : 8;
    // Takes the size as written, not the corrected one. A size of 0 gives font size 8 but no row
    // height; 9 gives 9 and 15; 30 gives 30 and no row height.
    t.rowHeight = rowHeightForFontSize(fontSize);
    t.fontName = file.read(section, themekey::fontName.name(), themekey::fontName.defaultValue());
    t.seekbarBackground = readColour(file, themekey::seekbarBackground, bad);
    t.seekbarProgress = readColour(file, themekey::seekbarProgress, bad);
    t.vuLeftBackground = readColour(file, themekey::vuLeftBackground, bad);
    t.vuLeft = readColour(file, themekey::vuLeft, bad);
    t.vuRightBackground = readColour(file, themekey::vuRightBackground, bad);
    t.vuRight = readColour(file, themekey::vuRight, bad);
    t.selectedItem = readColour(file, themekey::selectedItem, bad);
    t.playingItem = readColour(file, themekey::playingItem, bad);
    t.queuedItem = readColour(file, themekey::queuedItem, bad);
    // Not converted here, so a bad volume colour does not appear in badColourKeys.
    t.volumeProgressText = file.read(section, themekey::volumeProgress.name(), themekey::volumeProgress.defaultValue());
    t.seekbarProgressText = file.read(section, themekey::seekbarProgress.name(), themekey::seekbarProgress.defaultValue());
    t.playingItemBold = file.readBool(section, themekey::playingItemBold.name(), true);
    return t;
}

ColourValue colourOrDefault(const QString& text, const ThemeKey& key)
{
    if (const std::optional<ColourValue> c = hexToColour(text))
        return *c;
    // With no file path, the id differs from the one readColour makes, so the same text can be
    // logged once from each.
    reportBadColour(QString(), key, text);
    return *hexToColour(key.defaultValue());
}

std::optional<int> rowHeightForFontSize(int points)
{
    static constexpr int heights[] = { 13, 15, 16, 17, 20, 20, 24, 24, 24, 26, 29, 29, 32, 32, 32, 37, 37 };
    // Keeps the index within the 17 entries: 8 points is entry 0 (13 pixels), 12 is entry 4 (20)
    // and 24 is entry 16 (37).
    if (points < 8 || points > 24)
        return std::nullopt;
    return heights[points - 8];
}

QString themeFilePath(const QString& name)
{
    return dataFilePath(QStringLiteral("Theme"), name + QStringLiteral(".ini"));
}

QStringList themeNames(const QString& folder) { return themeNames(QStringList { folder }); }

QStringList themeNames(const QStringList& folders)
{
    QStringList names;
    // The loop below only filters and trims: names keep the order and the uniqueness that these
    // entries have.
    const QStringList entries
        = dataFolderEntries(folders, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        if (entry.endsWith(QLatin1String(".ini"), Qt::CaseSensitive))
            names << entry.chopped(4);
    }
    return names;
}

} // namespace vorn
