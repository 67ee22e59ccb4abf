/*
 * Makes the player the default application for audio MIME types, and gives types back, by editing
 * the user's mimeapps.list and writing a desktop entry. apply() maps each changed item to its MIME
 * types, edits the list in memory through MimeAppsList, then writes in a fixed order: the desktop
 * entry, the backups of former defaults in the settings file, the list, and last the emptied
 * backups. MimeAppsList holds the raw bytes and edits them by line offsets, so other entries,
 * comments and groups keep their exact text.
 */
#include "file_associations.h"

#include "core/atomic_file.h"
#include "core/ini_file.h"
#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <algorithm>

namespace vorn {

namespace {

const QString kGroup = QStringLiteral("Default Applications");
const QString kBackupSection = QStringLiteral("FileAssociationBackup");
constexpr qint64 kMaxMimeAppsBytes = 16 * 1024 * 1024;

QString desktopId() { return QString::fromLatin1(FileAssociations::kDesktopId); }

QString xdgHome(const char* variable, const QString& fallback)
{
    // An unset, empty or relative value falls back to the path under the home directory; a
    // relative one would depend on the working directory.
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + fallback;
}

// The path as one argument of the entry's Exec key: quoted when it holds a character the
// standard reserves (plain paths stay unquoted, which simple readers of Exec need), with the
// characters special inside quotes escaped, then with the escapes of a string value.
QString execArgument(const QString& path)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString argument = path;
    if (std::any_of(path.begin(), path.end(), [](QChar c) { return reserved.contains(c); })) {
        argument.clear();
        for (const QChar c : path) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                argument += QLatin1Char('\\');
            argument += c;
        }
        argument = QLatin1Char('"') + argument + QLatin1Char('"');
    }
    // Backslashes are doubled first, because the replacements after this one add backslashes that
    // must stay single. Traced through both stages, the path /a b$c is quoted as "/a b\$c" and
    // ends up as "/a b\\$c".
    argument.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    argument.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    argument.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    argument.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    // A lone percent sign would start a field code such as %f in the Exec key.
    argument.replace(QLatin1Char('%'), QLatin1String("%%"));
    return argument;
}

QStringList allMimeTypes()
{
    QStringList types;
    for (const AssociationItem& item : associationItems())
        types << itemMimeTypes(item);
    // A fixed order gives the same entry text for the same MIME database, so apply() can compare
    // it with the file on disk and skip the write.
    types.removeDuplicates();
    types.sort();
    return types;
}

} // namespace

const std::vector<AssociationItem>& associationItems()
{
    // Built on first use and handed out by reference, so pointers to the items stay valid while
    // the program runs. The last field holds the file extensions looked up by audioMimeTypes();
    // the AAC item has two, M4A and AAC.
    static const std::vector<AssociationItem> items = {
        { "MP31", "MP3", { "MP3" } }, { "MP21", "MP2", { "MP2" } }, { "MP11", "MP1", { "MP1" } },
        { "OGG1", "OGG", { "OGG" } }, { "WMA1", "WMA", { "WMA" } }, { "FLAC1", "FLAC", { "FLAC" } },
        { "WAV1", "WAV", { "WAV" } }, { "M4A1", "AAC", { "M4A", "AAC" } }, { "CDA1", "CDA", { "CDA" } },
        { "IT1", "IT", { "IT" } }, { "XM1", "XM", { "XM" } }, { "S3M1", "S3M", { "S3M" } },
        { "MTM1", "MTM", { "MTM" } }, { "umx1", "UMX", { "UMX" } }, { "mo31", "MO3", { "MO3" } },
        { "mod1", "MOD", { "MOD" } }, { "AIFF1", "AIFF", { "AIFF" } }, { "AC31", "AC3", { "AC3" } },
        { "ape1", "APE", { "APE" } }, { "mpc1", "MPC", { "MPC" } }, { "ofr1", "OFR", { "OFR" } },
        { "spx1", "SPX", { "SPX" } }, { "tta1", "TTA", { "TTA" } }, { "wv1", "WV", { "WV" } },
        { "M3U1", "M3U", { "M3U" } }, { "PLS1", "PLS", { "PLS" } },
    };
    return items;
}

QStringList audioMimeTypes(const QString& typeName)
{
    static QMimeDatabase database;
    QStringList types;
    // Only a made-up name such as x.mp3 is matched and no file is read, so the result depends on
    // the installed MIME database. It may be empty, and the type name then adds nothing to its
    // item.
    for (const QMimeType& t : database.mimeTypesForFileName(QStringLiteral("x.") + typeName.toLower()))
        if (t.name().startsWith(QLatin1String("audio/")))
            types << t.name();
    return types;
}

QStringList itemMimeTypes(const AssociationItem& item)
{
    QStringList types;
    for (const char* name : item.typeNames)
        types << audioMimeTypes(QLatin1String(name));
    types.removeDuplicates();
    return types;
}

// ---- mimeapps.list ------------------------------------------------------------------------------

MimeAppsList::MimeAppsList(const QByteArray& bytes)
    : bytes_(bytes)
{
}

// Each line is three offsets: its start, the end of its text and the start of the next line. LF,
// CR LF and a lone CR all end a line: "a\r\nb" gives 0, 1, 3 and then 3, 4, 4. Equal second and
// third offsets mean that the last line has no line end, which setDefault() relies on.
std::vector<MimeAppsList::Line> MimeAppsList::lines() const
{
    std::vector<Line> out;
    const qsizetype size = bytes_.size();
    qsizetype start = 0;
    while (start < size) {
        qsizetype end = start;
        while (end < size && bytes_[end] != '\n' && bytes_[end] != '\r')
            ++end;
        qsizetype next = end;
        if (next < size && bytes_[next] == '\r')
            ++next;
        if (next < size && bytes_[next] == '\n')
            ++next;
        out.push_back({ start, end, next });
        start = next;
    }
    return out;
}

QByteArray MimeAppsList::lineEnd() const
{
    // The first LF decides for the whole list, so added lines match a CR LF file; a list without
    // any LF gets plain LF.
    const qsizetype lf = bytes_.indexOf('\n');
    return lf > 0 && bytes_[lf - 1] == '\r' ? QByteArray("\r\n") : QByteArray("\n");
}

// Returns the index of the first line for mimeType in the group, or -1. groupHeader gets the index
// of the group's header and groupLast that of its last line that is not blank, comments included;
// both are -1 without the group, and either pointer may be null. The scan goes on after a match
// because groupLast needs the whole group.
int MimeAppsList::findKey(const QString& mimeType, int* groupHeader, int* groupLast) const
{
    const std::vector<Line> all = lines();
    const QByteArray wanted = mimeType.toUtf8();
    int header = -1, last = -1, found = -1;
    bool inFirstGroup = false;
    for (int i = 0; i < int(all.size()); ++i) {
        const QByteArray text = bytes_.mid(all[i].start, all[i].end - all[i].start).trimmed();
        if (text.startsWith('[')) {
            if (inFirstGroup)
                break; // only the first Default Applications group counts
            if (text == "[" + kGroup.toUtf8() + "]") {
                inFirstGroup = true;
                header = last = i;
            }
            continue;
        }
        if (!inFirstGroup || text.isEmpty())
            continue;
        last = i;
        const qsizetype eq = text.indexOf('=');
        if (found < 0 && eq > 0 && text.left(eq).trimmed() == wanted)
            found = i;
    }
    if (groupHeader)
        *groupHeader = header;
    if (groupLast)
        *groupLast = last;
    return found;
}

QString MimeAppsList::defaultValue(const QString& mimeType) const
{
    const int line = findKey(mimeType, nullptr, nullptr);
    if (line < 0)
        return QString();
    // lines() gives the same indexes as inside findKey(), since bytes_ does not change between the
    // two calls. The line surely holds a "=", as findKey() accepts no other.
    const Line l = lines()[size_t(line)];
    const QByteArray text = bytes_.mid(l.start, l.end - l.start);
    return QString::fromUtf8(text.mid(text.indexOf('=') + 1).trimmed());
}

QString MimeAppsList::defaultApplication(const QString& mimeType) const
{
    // The value is a list in order of preference: "a.desktop;b.desktop;" gives a.desktop.
    const QStringList ids = defaultValue(mimeType).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return ids.isEmpty() ? QString() : ids.first().trimmed();
}

void MimeAppsList::setDefault(const QString& mimeType, const QString& value)
{
    int header = -1, last = -1;
    const int line = findKey(mimeType, &header, &last);
    const std::vector<Line> all = lines();
    const QByteArray entry = mimeType.toUtf8() + '=' + value.toUtf8();
    const QByteArray end = lineEnd();
    if (line >= 0) {
        const Line l = all[size_t(line)];
        // Removal runs up to the next line's start and so leaves no blank line behind; replacement
        // stops at the end of the text and keeps the line's own line end.
        if (value.isEmpty())
            bytes_.remove(l.start, l.next - l.start);
        else
            bytes_.replace(l.start, l.end - l.start, entry);
        return;
    }
    if (value.isEmpty())
        return;
    if (header >= 0) {
        // last begins at the header, so in an empty group the entry goes right below it; otherwise
        // it goes ahead of the blank lines that set off the next group.
        const Line l = all[size_t(last)];
        if (l.next == l.end) // the group's last line has no line end
            bytes_.insert(l.end, end + entry + end);
        else
            bytes_.insert(l.next, entry + end);
        return;
    }
    // First closes an unfinished last line, then adds a blank line before the new group. An empty
    // list starts directly with the header.
    if (!bytes_.isEmpty() && !bytes_.endsWith('\n') && !bytes_.endsWith('\r'))
        bytes_ += end;
    if (!bytes_.isEmpty())
        bytes_ += end;
    bytes_ += '[' + kGroup.toUtf8() + ']' + end + entry + end;
}

// ---- the associations ---------------------------------------------------------------------------

FileAssociations::FileAssociations(QString programPath, QString settingsPath)
    : programPath_(std::move(programPath))
    , settingsPath_(std::move(settingsPath))
{
}

QString FileAssociations::dataHome() { return xdgHome("XDG_DATA_HOME", QStringLiteral("/.local/share")); }
QString FileAssociations::configHome() { return xdgHome("XDG_CONFIG_HOME", QStringLiteral("/.config")); }
QString FileAssociations::desktopFilePath() const { return dataHome() + QStringLiteral("/applications/") + desktopId(); }
QString FileAssociations::mimeAppsPath() const { return configHome() + QStringLiteral("/mimeapps.list"); }

QByteArray FileAssociations::desktopEntry(const QString& programPath)
{
    QByteArray text = "[Desktop Entry]\n"
                      "Type=Application\n"
                      "Name=Vorn Player\n"
                      "GenericName=Music Player\n"
                      "Comment=Play music files, tracker modules and internet radio\n";
    // One file per start: several opened files each start the program, and every later start
    // hands its file to the running player.
    text += "Exec=" + execArgument(programPath).toUtf8() + " %f\n";
    text += "Icon=vornplayer\n"
            "Terminal=false\n"
            "Categories=AudioVideo;Audio;Player;\n";
    text += "MimeType=" + allMimeTypes().join(QLatin1Char(';')).toUtf8() + ";\n";
    return text;
}

// apply() asks this for each stored id before giving a type back, so an application removed since
// the backup was made does not return as a default.
bool FileAssociations::desktopFileExists(const QString& id) const
{
    QStringList dirs { dataHome() };
    const QString system = qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    dirs << system.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& dir : dirs)
        if (QFileInfo::exists(dir + QStringLiteral("/applications/") + id))
            return true;
    return false;
}

// Returns an empty string on success, otherwise the message of the failure that stopped it.
// onAfter must describe the state after all the changes, and for every item rather than just the
// changed ones, because a MIME type shared by two items is kept while either is on.
QString FileAssociations::apply(
    const std::vector<Change>& changes, const std::function<bool(const AssociationItem&)>& onAfter)
{
    const QString listPath = mimeAppsPath();
    const QString ours = desktopId();
    auto cannotWrite = [](const QString& path) { return QStringLiteral("Unable to write to %1").arg(path); };

    // Read everything first; write nothing before every check has passed.
    QByteArray bytes;
    // A missing list is no error: bytes stays empty and the list is created when something is
    // added to it.
    const QFileInfo listInfo(listPath);
    if (listInfo.exists()) {
        QFile file(listPath);
        if (listInfo.isDir() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxMimeAppsBytes)
            return QStringLiteral("Unable to read %1").arg(listPath);
        bytes = file.readAll();
        // A list the user made read-only is respected (also by a user who could override it).
        if (!listInfo.isWritable() || !(listInfo.permissions() & QFileDevice::WriteOwner))
            return cannotWrite(listPath);
    }
    MimeAppsList list(bytes);
    const IniFile settings(settingsPath_);

    QList<QPair<QString, QString>> backups; // written before the list: kept defaults
    QList<QPair<QString, QString>> givenBack; // written after the list: emptied
    bool takesAny = false;
    for (const Change& change : changes) {
        for (const QString& type : itemMimeTypes(*change.item)) {
            const bool stillNeeded = std::any_of(associationItems().begin(), associationItems().end(),
                [&](const AssociationItem& other) {
                    return onAfter(other) && itemMimeTypes(other).contains(type);
                });
            // A missing or empty value means no backup, "-" means the type had no default before,
            // and anything else is the former value. The dash is needed because an empty value
            // already stands for a backup that was given back.
            const std::optional<QString> kept = settings.value(kBackupSection, type);
            const bool haveBackup = kept && !kept->isEmpty();
            if (!change.on && stillNeeded)
                continue; // another item that is on keeps the type
            if (change.on) {
                takesAny = true;
                // Already ours, so no backup is made; it would record the player itself as the
                // former default.
                if (list.defaultApplication(type) == ours)
                    continue;
                if (!haveBackup) { // kept once, when the type is first taken
                    const QString former = list.defaultValue(type);
                    backups.append({ type, former.isEmpty() ? QStringLiteral("-") : former });
                }
                list.setDefault(type, ours + QLatin1Char(';'));
                continue;
            }
            // Given back: the former default returns only while the type is still ours.
            if (list.defaultApplication(type) == ours) {
                // Stored ids keep their order, without ours and those whose desktop file is gone.
                // From "a.desktop;b.desktop;" with a.desktop uninstalled, "b.desktop;" is written
                // back; with none left, the type's line is removed.
                QStringList restored;
                if (haveBackup && *kept != QLatin1String("-"))
                    for (const QString& id : kept->split(QLatin1Char(';'), Qt::SkipEmptyParts))
                        if (id.trimmed() != ours && desktopFileExists(id.trimmed()))
                            restored << id.trimmed();
                list.setDefault(type, restored.isEmpty() ? QString() : restored.join(QLatin1Char(';')) + QLatin1Char(';'));
            }
            // Cleared even when the user has since chosen another application, so that the next
            // take records the default of that time and not an outdated one.
            if (haveBackup)
                givenBack.append({ type, QString() });
        }
    }

    if (!QDir().mkpath(QFileInfo(listPath).absolutePath()))
        return cannotWrite(listPath);
    // Written ahead of the list, so a failure here returns before the list can name a desktop
    // entry that was not written. Giving types back leaves the entry in place.
    if (takesAny) {
        const QString entryPath = desktopFilePath();
        const QByteArray entry = desktopEntry(programPath_);
        QFile existing(entryPath);
        // A file that is missing or cannot be opened counts as different and is written.
        const bool same = existing.open(QIODevice::ReadOnly) && existing.readAll() == entry;
        if (!same
            && (!QDir().mkpath(QFileInfo(entryPath).absolutePath()) || !writeFileAtomically(entryPath, entry)))
            return cannotWrite(entryPath);
    }
    // The former defaults must be stored before the list loses them. If this fails, the list on
    // disk is still untouched.
    if (!backups.isEmpty()) {
        try {
            for (const auto& [type, former] : backups)
                IniFile::writeValue(settingsPath_, kBackupSection, type, former);
        } catch (const SettingsWriteError& e) {
            return e.message();
        }
    }
    // Skipped when the edits left the bytes as they were, for example when the types taken were
    // ours already.
    if (list.bytes() != bytes && !writeFileAtomically(listPath, list.bytes()))
        return cannotWrite(listPath);
    // Emptied only once the list holds the restored defaults; had writing the list failed, the
    // backups would still be there for another attempt.
    try {
        for (const auto& [type, empty] : givenBack)
            IniFile::writeValue(settingsPath_, kBackupSection, type, empty);
    } catch (const SettingsWriteError&) {
        // The list is right; a stale kept default only means the next take keeps it, which
        // is what it would have kept anyway.
    }
    return QString();
}

} // namespace vorn
