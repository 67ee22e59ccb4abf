// The language and theme files shipped in data/: every language file holds exactly the keys the
// program looks up (English.lng with the built-in English texts), and our themes are readable.
#include "colour_text.h"
#include "ini_file.h"
#include "language_keys.h"
#include "theme_file.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>

using namespace vorn;

namespace {

// Compares the data files in the source tree with the tables compiled into the program: language
// files with languageKeys(), themes with themeKeys() and the defaults of ThemeSettings. Language
// files are read in two ways, by scanKeys line by line to find duplicates that a lookup would
// hide, and by IniFile to get the values as the program sees them. File and table names both pass
// through folded, so the resulting sets can be compared directly. Theme colours are judged by
// contrast, which builds on luminance. The tests only read, so their order does not matter.
const QString dataDir = QStringLiteral(VORN_SOURCE_DIR "/data/");

// Gives one id per section and key whatever their case, as lookups ignore it: "Menu" with "04" and
// "menu" with "04" both become "menu/04".
QString folded(const QString& section, const QString& key)
{
    return section.toCaseFolded() + QLatin1Char('/') + key.toCaseFolded();
}

// Every section/key of a file, folded, and the pairs that occur more than once (a later
// duplicate is never read, so a translation put there would be lost).
struct KeyScan {
    QSet<QString> keys;
    // Holds two forms: the folded id of a repeated key, and the header in brackets, as spelled in
    // the file, of a repeated section.
    QStringList duplicates;
};
// Walks the file once and carries the current section along; keys ahead of the first header get an
// empty section name. Problems are reported with EXPECT because the ASSERT macros need a function
// that returns void, so a file that cannot be opened yields a failure and an empty scan.
KeyScan scanKeys(const QString& path)
{
    KeyScan scan;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    QString section;
    QSet<QString> sectionsSeen;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        // Trimming also removes the carriage return that splitting at the line feed leaves behind.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed();
            // A repeated header is reported, but the keys below it are still scanned, so they are
            // not reported as missing too.
            if (sectionsSeen.contains(section.toCaseFolded()))
                scan.duplicates << QLatin1Char('[') + section + QLatin1Char(']');
            sectionsSeen.insert(section.toCaseFolded());
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // indexOf gives -1 for a line without '=' and 0 for a line without a key name. Both are
        // reported with the line itself, and the scan goes on.
        EXPECT_GT(eq, 0) << path.toStdString() << ": " << line.toStdString();
        const QString id = folded(section, line.left(eq).trimmed());
        // Looked up before the insert below; the other way round each key would count as its own
        // duplicate.
        if (scan.keys.contains(id))
            scan.duplicates << id;
        scan.keys.insert(id);
    }
    return scan;
}

// Folded like the result of scanKeys, so the two sets can be compared and subtracted.
QSet<QString> tableKeys()
{
    QSet<QString> keys;
    for (const LanguageKey& k : languageKeys())
        keys.insert(folded(k.sectionName(), k.keyName()));
    return keys;
}

// Relative luminance as WCAG defines it: the channels are made linear, then weighted by how bright
// the eye sees them. The weights add up to 1, so black gives 0 and white gives 1.
double luminance(ColourValue c)
{
    // Dark values take the straight part, the rest the power curve: 10 / 255 is about 0.0392 and
    // still straight, 11 / 255 is about 0.0431 and on the curve.
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(redOf(c)) + 0.7152 * channel(greenOf(c)) + 0.0722 * channel(blueOf(c));
}

// Lighter over darker, so the order of the arguments does not matter. The result runs from 1 for
// equal colours to 1.05 / 0.05 = 21 for black and white, and the added 0.05 keeps the divisor
// above zero.
double contrast(ColourValue a, ColourValue b)
{
    double la = luminance(a), lb = luminance(b);
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

} // namespace

TEST(LanguageKeyTable, EachSectionAndKeyOnce)
{
    QSet<QString> seen;
    for (const LanguageKey& k : languageKeys()) {
        // Folded, so two entries that differ only by case are caught as well.
        const QString id = folded(k.sectionName(), k.keyName());
        EXPECT_FALSE(seen.contains(id)) << id.toStdString();
        seen.insert(id);
    }
    // With an empty file the built-in text is used; the next line shows a file's own text taking
    // its place. A hex escape runs on through hex digits, so these literals work because the
    // letters after the escapes, 't' and 'r', are none.
    EXPECT_EQ(langTextIn(IniFile(), lang::audioDeviceFailed), QString::fromUtf8("Can\xC2\xB4t initialize audio device"));
    EXPECT_EQ(langTextIn(IniFile::fromBytes("[options]\n19=Lautst\xC3\xA4rke\n"), lang::volume), QString::fromUtf8("Lautst\xC3\xA4rke"));
}

TEST(ShippedLanguageFiles, EnglishHoldsEveryKeyWithTheBuiltInText)
{
    const QString path = dataDir + "language/English.lng";
    ASSERT_TRUE(QFile::exists(path));
    const KeyScan scan = scanKeys(path);
    EXPECT_TRUE(scan.duplicates.isEmpty()) << scan.duplicates.join(", ").toStdString();
    // Equality covers both directions: a key missing from the file and a key unknown to the table
    // each fail.
    EXPECT_EQ(scan.keys, tableKeys());
    const IniFile file(path);
    for (const LanguageKey& k : languageKeys()) {
        // This section holds credits, which are not compared with a built-in text. Its keys were
        // still counted in the set comparison above.
        if (k.sectionName() == QLatin1String("Vorn.Info"))
            continue;
        EXPECT_EQ(file.value(k.sectionName(), k.keyName()), k.englishText())
            << k.section << "/" << k.key;
    }
    EXPECT_EQ(file.read("Vorn.Info", "Author", ""), "VornPlayer team");
}

TEST(ShippedLanguageFiles, EveryLanguageHasExactlyTheKeysAndItsCredits)
{
    // These files must exist. Further files in the folder are allowed, but the loop below holds
    // them to the same rules.
    const QStringList expected = { "Deutsch.lng", "English.lng", "Español.lng", "Français.lng", "简体中文.lng" };
    const QStringList files = QDir(dataDir + "language").entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : expected)
        EXPECT_TRUE(files.contains(name)) << name.toStdString();
    const QSet<QString> keys = tableKeys();
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(name.endsWith(".lng"));
        const QString path = dataDir + "language/" + name;
        const KeyScan scan = scanKeys(path);
        EXPECT_TRUE(scan.duplicates.isEmpty()) << scan.duplicates.join(", ").toStdString();
        // Two differences instead of one equality, so that a failure prints just the keys
        // concerned and tells surplus from missing.
        EXPECT_EQ(scan.keys - keys, QSet<QString>()) << "keys the program never reads";
        EXPECT_EQ(keys - scan.keys, QSet<QString>()) << "keys missing";
        const IniFile file(path);
        // The translator is credited if named, otherwise the author. An empty Translator counts as
        // not named.
        const QString credit = file.read("Vorn.Info", "Translator", "").isEmpty()
            ? file.read("Vorn.Info", "Author", "")
            : file.read("Vorn.Info", "Translator", "");
        EXPECT_EQ(credit, "VornPlayer team");
        // A translation translates: the menu captions are not left in English.
        if (name != "English.lng") {
            // One caption stands for the menu. The default "Stop" makes an absent key fail as
            // well.
            EXPECT_NE(file.read("menu", "04", "Stop"), "Stop");
        }
    }
}

TEST(ShippedThemes, DefaultIsTheBuiltInLook)
{
    const QString path = dataDir + "Theme/Default.ini";
    ASSERT_TRUE(QFile::exists(path));
    const IniFile file(path);
    // Needed before the values are compared: readTheme fills in the default for an absent key, so
    // a key missing from the file would otherwise pass unnoticed.
    for (const ThemeKey& k : themeKeys())
        EXPECT_TRUE(file.contains(themeSection(), k.name())) << k.key;
    const ThemeSettings shipped = readTheme(file);
    // A default-constructed ThemeSettings is the built-in look. The comparison goes field by
    // field, so a new field needs its own line here.
    const ThemeSettings builtIn;
    EXPECT_EQ(shipped.background, builtIn.background);
    EXPECT_EQ(shipped.item, builtIn.item);
    EXPECT_EQ(shipped.fontSize, builtIn.fontSize);
    EXPECT_EQ(shipped.fontName, builtIn.fontName);
    EXPECT_EQ(shipped.seekbarBackground, builtIn.seekbarBackground);
    EXPECT_EQ(shipped.seekbarProgress, builtIn.seekbarProgress);
    EXPECT_EQ(shipped.vuLeftBackground, builtIn.vuLeftBackground);
    EXPECT_EQ(shipped.vuLeft, builtIn.vuLeft);
    EXPECT_EQ(shipped.vuRightBackground, builtIn.vuRightBackground);
    EXPECT_EQ(shipped.vuRight, builtIn.vuRight);
    EXPECT_EQ(shipped.selectedItem, builtIn.selectedItem);
    EXPECT_EQ(shipped.playingItem, builtIn.playingItem);
    EXPECT_EQ(shipped.queuedItem, builtIn.queuedItem);
    EXPECT_EQ(shipped.volumeProgressText, builtIn.volumeProgressText);
    EXPECT_EQ(shipped.seekbarProgressText, builtIn.seekbarProgressText);
    EXPECT_EQ(shipped.playingItemBold, builtIn.playingItemBold);
}

TEST(ShippedThemes, OurThemesAreReadableAndListed)
{
    const QStringList ours = { "Dark", "High Contrast", "Light" };
    const QStringList listed = themeNames(dataDir + "Theme/");
    for (const QString& name : ours + QStringList { "Default" })
        EXPECT_TRUE(listed.contains(name)) << name.toStdString();
    // Goes through the listing and not through ours, so a theme added to the folder is checked
    // without a change here.
    for (const QString& name : listed) {
        SCOPED_TRACE(name.toStdString());
        const IniFile file(dataDir + "Theme/" + name + ".ini");
        for (const ThemeKey& k : themeKeys())
            EXPECT_TRUE(file.contains(themeSection(), k.name())) << k.key;
        const ThemeSettings t = readTheme(file);
        EXPECT_TRUE(t.badColourKeys.isEmpty());
        // This colour is kept as text and a bad one is not reported in badColourKeys, so it is
        // converted here on its own.
        EXPECT_TRUE(hexToColour(t.volumeProgressText));
        // Gives a height only for sizes from 8 to 24, so a theme outside that range fails.
        EXPECT_TRUE(rowHeightForFontSize(t.fontSize));
        if (name == "Default")
            continue; // the built-in look, kept as it is
        // Text of every kind of row on both row backgrounds: at least 4.5:1. Bars against their
        // background: at least 3:1.
        for (ColourValue text : { t.item, t.playingItem, t.queuedItem }) {
            // Three texts on two backgrounds make six pairs. A text that reads well on plain rows
            // can still be lost on the selected one.
            for (ColourValue background : { t.background, t.selectedItem })
                EXPECT_GE(contrast(text, background), 4.5) << std::hex << text << " on " << background;
        }
        EXPECT_GE(contrast(t.seekbarProgress, t.seekbarBackground), 3.0);
        EXPECT_GE(contrast(*hexToColour(t.volumeProgressText), t.seekbarBackground), 3.0);
        EXPECT_GE(contrast(t.vuLeft, t.vuLeftBackground), 3.0);
        EXPECT_GE(contrast(t.vuRight, t.vuRightBackground), 3.0);
    }
}
