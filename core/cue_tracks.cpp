#include "cue_tracks.h"

#include "cue_location.h"

#include "entry_text.h"
#include "supported_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace vorn {
namespace {

    bool isRegularFile(const QString& path)
    {
        struct stat st { };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
    }

    // The folder of one sheet, listed at most once (folder walks read a thousand sheets: a
    // listing with a stat per name, as QDir makes it, would cost more than the rest).
    class SheetFolder {
    public:
        SheetFolder(const QString& sheetPath, const QStringList& known)
            : sheet_(QDir::cleanPath(QFileInfo(sheetPath).absoluteFilePath()))
            , folder_(sheet_.left(sheet_.lastIndexOf(u'/')))
            , known_(known)
        {
        }

        // A name known to be a file beside the sheet (no file-system access), matched in any
        // letter case when exact is false; empty when none.
        QString knownName(const QString& name, bool exact) const
        {
            for (const QString& n : known_)
                if (exact ? n == name : n.compare(name, Qt::CaseInsensitive) == 0)
                    if (!isCueSheetName(n))
                        return n;
            return {};
        }
        // A known file of the same base name with a supported extension; empty when none.
        QString knownWithBase(const QString& base) const;
        const QString& folder() const { return folder_; }

        // A file the sheet may play: a regular file that is neither a sheet nor this one.
        bool playable(const QString& path) const
        {
            return !isCueSheetName(path) && QDir::cleanPath(path) != sheet_ && isRegularFile(path);
        }

        const QStringList& names()
        {
            if (listed_)
                return names_;
            listed_ = true;
            if (DIR* dir = ::opendir(QFile::encodeName(folder_.isEmpty() ? QStringLiteral("/") : folder_).constData())) {
                while (const dirent* e = ::readdir(dir)) {
                    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                        names_.append(QFile::decodeName(e->d_name));
                }
                ::closedir(dir);
            }
            // The order a listing gives is arbitrary: the same choice every time.
            names_.sort(Qt::CaseSensitive);
            return names_;
        }

    private:
        QString sheet_;
        QString folder_;
        const QStringList& known_;
        QStringList names_;
        bool listed_ = false;
    };

    // The name part of a FILE value written on any system ("C:\rips\a.wav" -> "a.wav").
    QString lastComponent(const QString& value)
    {
        const qsizetype cut = std::max(value.lastIndexOf(u'/'), value.lastIndexOf(u'\\'));
        return cut < 0 ? value : value.mid(cut + 1);
    }

    QString withoutExtension(const QString& name)
    {
        const qsizetype dot = name.lastIndexOf(u'.');
        return dot <= 0 ? name : name.left(dot);
    }

    QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

    // Spans and errors of tracks whose files are known: tracks of one file in sheet order.
    void assignSpans(QList<CueTrackEntry>& entries, const QList<CueTrack>& tracks)
    {
        // The last valid track of each file seen so far, by file.
        QHash<QString, qsizetype> lastOfFile;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            CueTrackEntry& e = entries[i];
            const CueTrack& t = tracks[i];
            if (!e.error.isEmpty())
                continue;
            if (!t.start) {
                e.error = QStringLiteral("track %1 has no valid INDEX 01").arg(t.number);
                continue;
            }
            const auto previous = lastOfFile.constFind(e.audioPath);
            if (previous == lastOfFile.constEnd()) {
                e.startFrame = 0;
            } else {
                CueTrackEntry& before = entries[*previous];
                const qint64 beforeStart = *tracks[*previous].start;
                if (*t.start <= beforeStart) {
                    e.error = QStringLiteral("track %1 starts before the track before it ends")
                                  .arg(t.number);
                    continue;
                }
                before.endFrame = *t.start;
                e.startFrame = *t.start;
            }
            e.endFrame = -1;
            lastOfFile.insert(e.audioPath, i);
        }
    }

    CueTrackEntry entryFor(const CueSheet& sheet, const CueTrack& track, int position)
    {
        CueTrackEntry e;
        e.position = position;
        e.number = track.number;
        e.title = track.title.isEmpty() ? sheet.title : track.title;
        e.performer = track.performer.isEmpty() ? sheet.performer : track.performer;
        e.album = sheet.title;
        e.rowText = cueRowText(sheet, track);
        e.trackGain = track.replayGain;
        e.trackPeak = track.replayPeak;
        e.albumGain = sheet.albumGain;
        e.albumPeak = sheet.albumPeak;
        return e;
    }

} // namespace

QString cueRowText(const CueSheet& sheet, const CueTrack& track)
{
    const QString performer = track.performer.isEmpty() ? sheet.performer : track.performer;
    QString title = track.title.isEmpty() ? sheet.title : track.title;
    if (title.isEmpty()) {
        const QString name = withoutExtension(lastComponent(track.file));
        title = name.isEmpty() ? twoDigits(track.number) : name + u' ' + twoDigits(track.number);
    }
    return performer.isEmpty() ? title : performer + QStringLiteral(" - ") + title;
}

namespace {

    bool sameBaseWithExtension(const QString& name, const QString& base, const QString& ext)
    {
        return name.size() == base.size() + ext.size() && name.startsWith(base, Qt::CaseInsensitive)
            && name.endsWith(ext, Qt::CaseInsensitive);
    }

    QString SheetFolder::knownWithBase(const QString& base) const
    {
        for (const QString& ext : supportedExtensions())
            for (const QString& n : known_)
                if (!isCueSheetName(n) && sameBaseWithExtension(n, base, ext))
                    return n;
        return {};
    }

    QString findAudioFile(SheetFolder& at, const QString& fileValue)
    {
        if (fileValue.isEmpty())
            return {};
        const QString name = lastComponent(fileValue);
        // What a folder walk found beside the sheet answers without asking the file system
        // again, when the sheet names a file of that folder.
        if (!fileValue.contains(u'/') && !fileValue.contains(u'\\')) {
            for (bool exact : { true, false })
                if (const QString n = at.knownName(name, exact); !n.isEmpty())
                    return at.folder() + u'/' + n;
            if (const QString n = at.knownWithBase(withoutExtension(name)); !n.isEmpty())
                return at.folder() + u'/' + n;
        }
        QString written = fileValue;
        written.replace(u'\\', u'/');
        const QString asWritten
            = QDir::cleanPath(QDir::isAbsolutePath(written) ? written : at.folder() + u'/' + written);
        if (at.playable(asWritten))
            return asWritten;
        const QString beside = at.folder() + u'/' + name;
        if (beside != asWritten && at.playable(beside))
            return beside;

        // Windows rippers wrote names in any case, and many sheets were kept when their image
        // was converted: look through the folder once.
        const QStringList& names = at.names();
        for (const QString& n : names)
            if (n.compare(name, Qt::CaseInsensitive) == 0 && at.playable(at.folder() + u'/' + n))
                return at.folder() + u'/' + n;
        const QString base = withoutExtension(name);
        for (const QString& ext : supportedExtensions())
            for (const QString& n : names)
                if (sameBaseWithExtension(n, base, ext) && at.playable(at.folder() + u'/' + n))
                    return at.folder() + u'/' + n;
        return {};
    }

} // namespace

QString findCueAudioFile(const QString& sheetPath, const QString& fileValue)
{
    SheetFolder at(sheetPath, {});
    return findAudioFile(at, fileValue);
}

QList<CueTrackEntry> cueTrackEntries(
    const CueSheet& sheet, const QString& sheetPath, const QStringList& filesBeside)
{
    QList<CueTrackEntry> entries;
    entries.reserve(sheet.tracks.size());
    // One look-up per FILE value, not per track.
    SheetFolder folder(sheetPath, filesBeside);
    QHash<QString, QString> found;
    for (qsizetype i = 0; i < sheet.tracks.size(); ++i) {
        const CueTrack& t = sheet.tracks[i];
        CueTrackEntry e = entryFor(sheet, t, int(i + 1));
        auto it = found.constFind(t.file);
        if (it == found.constEnd())
            it = found.insert(t.file, findAudioFile(folder, t.file));
        e.audioPath = *it;
        if (t.file.isEmpty())
            e.error = QStringLiteral("track %1 has no FILE").arg(t.number);
        else if (e.audioPath.isEmpty())
            e.error = QStringLiteral("%1: not found").arg(t.file);
        entries.append(std::move(e));
    }
    assignSpans(entries, sheet.tracks);
    return entries;
}

QList<CueTrackEntry> embeddedCueTrackEntries(const CueSheet& sheet, const QString& audioPath)
{
    QList<CueTrackEntry> entries;
    entries.reserve(sheet.tracks.size());
    for (qsizetype i = 0; i < sheet.tracks.size(); ++i) {
        CueTrackEntry e = entryFor(sheet, sheet.tracks[i], int(i + 1));
        e.audioPath = audioPath;
        entries.append(std::move(e));
    }
    assignSpans(entries, sheet.tracks);
    return entries;
}

} // namespace vorn
