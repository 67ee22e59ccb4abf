/*
 * Decides whether a theme may be written to a path, builds the new file contents and replaces the
 * file. saveTheme runs the whole path: refusalToWrite first, then the folder, then themeFileBytes
 * merges the draft into what the file already holds, and the atomic write comes last. Failures
 * come back as message text, with an empty string meaning success. Missing colours are not checked
 * on that path; firstMissingColour answers that separately.
 */
#include "theme_writer.h"

#include "core/atomic_file.h"
#include "core/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace vorn {

namespace {
    // Indexed by the enum's value, so the rows must stay in ColourSlot order. The key and the
    // message name are separate because some differ, as "VU-Left_color" and "VULeft_color" do.
    const ColourSlotInfo slotTable[kColourSlots] = {
        { ColourSlot::Background, "background_color", "background_color", "背景色", "backgroundButton" },
        { ColourSlot::Item, "item_color", "item_color", "列表颜色", "itemButton" },
        { ColourSlot::SelectedItem, "Selected_Item_Color", "Selected_Item_Color", "歌曲选择列颜色", "selectedItemButton" },
        { ColourSlot::PlayingItem, "Playing_item_color", "Playing_Item_Color", "播放状态颜色", "playingItemButton" },
        { ColourSlot::SeekbarBackground, "seekbar_background_color", "seekbar_background_color", "进度条", "seekbarBackgroundButton" },
        { ColourSlot::SeekbarProgress, "seekbar_progress_color", "seekbar_progress_color", "进度标尺", "seekbarProgressButton" },
        { ColourSlot::VuLeftBackground, "VU-Left_background_color", "VULeft_background_color", "左声道背景色", "vuLeftBackgroundButton" },
        { ColourSlot::VuLeft, "VU-Left_color", "VULeft_color", "左声道频谱", "vuLeftButton" },
        { ColourSlot::VuRightBackground, "VU-Right_background_color", "VURight_background_color", "右声道背景色", "vuRightBackgroundButton" },
        { ColourSlot::VuRight, "VU-Right_color", "VURight_color", "右声道频谱", "vuRightButton" },
    };

    constexpr qint64 kMaxThemeFileSize = 1024 * 1024;
} // namespace

const ColourSlotInfo& colourSlotInfo(ColourSlot slot) { return slotTable[int(slot)]; }

std::optional<ColourSlot> ThemeDraft::firstMissingColour() const
{
    // The index doubles as the enum value. Only emptiness is tested, not the "#RRGGBB" form.
    for (int i = 0; i < kColourSlots; ++i) {
        if (colours[size_t(i)].isEmpty())
            return ColourSlot(i);
    }
    return std::nullopt;
}

bool isValidThemeName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')) || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    // The limit is in UTF-8 bytes with the extension included, leaving 251 for the name: 83
    // characters of three bytes each fit, 84 do not.
    return (name + QStringLiteral(".ini")).toUtf8().size() <= 255;
}

QString themeNameOfFile(const QString& path)
{
    // Without a "/" lastIndexOf gives -1, so the text starts at 0 and the whole path is the file
    // name. A file called ".ini" gives an empty name.
    const QString file = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = file.indexOf(QLatin1Char('.'));
    return dot < 0 ? file : file.left(dot);
}

QString refusalToWrite(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (!path.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
        return QString::fromLatin1(editortext::notIniFile).arg(shown);
    const QFileInfo info(path);
    // exists() follows links, so a link to a missing target looks absent; the isSymLink() test
    // sends it on to be refused below as not a regular file.
    if (!info.exists() && !info.isSymLink())
        return QString();
    const QString notText = QString::fromLatin1(editortext::notIniText).arg(shown);
    // The size is tested before opening, so a huge file is never read into memory.
    if (!info.isFile() || info.size() > kMaxThemeFileSize)
        return notText;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString::fromLatin1(editortext::unableToWrite).arg(shown);
    const QByteArray bytes = f.readAll();
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up are negative; without the cast, the bytes of
        // non-ASCII UTF-8 text would count as control characters.
        if (uchar(c) < 0x20 && c != '\t' && c != '\r' && c != '\n')
            return notText;
    }
    // The decoder works lazily: converting its result to QString is what runs it, and hasError()
    // means nothing before that.
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)QString(decoder(bytes));
    if (decoder.hasError())
        return notText;
    return QString();
}

// Colours go in as they stand, so one not yet chosen would be passed on as an empty value.
QByteArray themeFileBytes(const IniFile& existing, const ThemeDraft& draft)
{
    const auto key = [](ColourSlot s) { return QString::fromLatin1(colourSlotInfo(s).key); };
    QList<QPair<QString, QString>> values;
    for (ColourSlot s : { ColourSlot::Background, ColourSlot::Item, ColourSlot::SelectedItem, ColourSlot::PlayingItem })
        values.append({ key(s), draft.colour(s) });
    if (draft.fontSize)
        values.append({ QStringLiteral("font_size"), *draft.fontSize });
    for (ColourSlot s : { ColourSlot::SeekbarBackground, ColourSlot::SeekbarProgress, ColourSlot::VuLeftBackground,
             ColourSlot::VuLeft, ColourSlot::VuRightBackground, ColourSlot::VuRight })
        values.append({ key(s), draft.colour(s) });
    values.append({ QStringLiteral("Playing_item_bold"), draft.playingItemBold ? QStringLiteral("1") : QStringLiteral("0") });

    const QString section = QStringLiteral("theme");
    QByteArray bytes = existing.withValues(section, values);
    // withValues keeps keys it is not given, so a font_size from an earlier save would survive; it
    // has to be removed from the merged bytes.
    if (!draft.fontSize)
        bytes = IniFile::fromBytes(bytes).withoutKey(section, QStringLiteral("font_size"));
    return bytes;
}

QString saveTheme(const QString& path, const ThemeDraft& draft)
{
    // Refusing comes before mkpath, so a refused path leaves no new folder behind.
    const QString refusal = refusalToWrite(path);
    if (!refusal.isEmpty())
        return refusal;
    const QString unable = QString::fromLatin1(editortext::unableToWrite).arg(QDir::toNativeSeparators(path));
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return unable;
    const QByteArray bytes = themeFileBytes(IniFile(path), draft);
    if (!writeFileAtomically(path, bytes))
        return unable;
    return QString();
}

} // namespace vorn
