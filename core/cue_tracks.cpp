#include "cue_tracks.h"

#include "entry_text.h"
#include "supported_files.h"

#include <QDir>
#include <QFileInfo>

namespace vorn {
namespace {

    bool isSheetName(const QString& path)
    {
        return path.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive);
    }

    bool isAudioCandidate(const QString& path, const QString& sheetPath)
    {
        if (isSheetName(path))
            return false;
        const QFileInfo info(path);
        return info.isFile() && info.absoluteFilePath() != QFileInfo(sheetPath).absoluteFilePath();
    }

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

QString findCueAudioFile(const QString& sheetPath, const QString& fileValue)
{
    if (fileValue.isEmpty())
        return {};
    const QString folder = QFileInfo(sheetPath).absolutePath();
    QString written = fileValue;
    written.replace(u'\\', u'/');
    const QString asWritten = QDir::isAbsolutePath(written) ? written : folder + u'/' + written;
    if (isAudioCandidate(asWritten, sheetPath))
        return QDir::cleanPath(asWritten);
    const QString name = lastComponent(fileValue);
    const QString beside = folder + u'/' + name;
    if (name != written && isAudioCandidate(beside, sheetPath))
        return beside;

    // Windows rippers wrote names in any case, and many sheets were kept when their image was
    // converted: look through the folder once.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& n : names)
        if (n.compare(name, Qt::CaseInsensitive) == 0 && isAudioCandidate(folder + u'/' + n, sheetPath))
            return folder + u'/' + n;
    const QString base = withoutExtension(name);
    for (const QString& ext : supportedExtensions())
        for (const QString& n : names)
            if (n.size() == base.size() + ext.size()
                && n.startsWith(base, Qt::CaseInsensitive)
                && n.endsWith(ext, Qt::CaseInsensitive)
                && isAudioCandidate(folder + u'/' + n, sheetPath))
                return folder + u'/' + n;
    return {};
}

QList<CueTrackEntry> cueTrackEntries(const CueSheet& sheet, const QString& sheetPath)
{
    QList<CueTrackEntry> entries;
    entries.reserve(sheet.tracks.size());
    // One look-up per FILE value, not per track.
    QHash<QString, QString> found;
    for (qsizetype i = 0; i < sheet.tracks.size(); ++i) {
        const CueTrack& t = sheet.tracks[i];
        CueTrackEntry e = entryFor(sheet, t, int(i + 1));
        auto it = found.constFind(t.file);
        if (it == found.constEnd())
            it = found.insert(t.file, findCueAudioFile(sheetPath, t.file));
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
