/*
 * Turns added files, folder walks and playlist lines into rows, with the tracks of a CUE sheet in
 * place of the sheet, or of the audio file that has one embedded. Two readers load a sheet into a
 * shared source with its track list, or return null; the row builders then format its tracks or
 * decide what a failed read looks like. Resolving goes the other way, from one location to its
 * source and index. Positions in locations count from 1, so the list is read at position less one.
 */
#include "cue_rows.h"

#include "entry_text.h"
#include "lang_text.h"
#include "language_keys.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>

// Info messages are off at this level unless the category is turned on, so a failed embedded sheet
// normally leaves no trace in the log, while a failed sheet file does.
Q_LOGGING_CATEGORY(lcCueRows, "vorn.cue", QtWarningMsg)

namespace vorn {

namespace {

    // The "[Error] " rows of one call share one look-up of the language's word.
    class ErrorText {
    public:
        QString operator()(const QString& text)
        {
            // The look-up waits for the first error, so a call without errors does none.
            if (word_.isNull())
                word_ = langText(lang::errorMarker);
            return QStringLiteral("[") + word_ + QStringLiteral("] ") + text;
        }

    private:
        QString word_;
    };

    QString encodingFor(const CueReading& reading, const QString& sheetPath)
    {
        return reading.encodingOf ? reading.encodingOf(sheetPath) : QString();
    }

    AddedRow trackRow(const QString& location, const CueTrackEntry& t, ErrorText& error)
    {
        // The last value is keepsText: the final pass of a folder walk neither drops such a row
        // nor replaces its text.
        return { location, t.error.isEmpty() ? t.rowText : error(t.rowText), true };
    }

    // location is the sheet file or, for an embedded sheet, the audio file; both get the same "#"
    // and number.
    void appendTracks(QList<AddedRow>& rows, const QString& location,
        const QList<CueTrackEntry>& tracks, ErrorText& error)
    {
        for (const CueTrackEntry& t : tracks)
            rows.append(trackRow(formatCueTrackLocation(location, t.position), t, error));
    }

    // A sheet that cannot be read is one row that says so; the reason goes to the log.
    AddedRow refusedSheetRow(const QString& path, const QString& why, ErrorText& error)
    {
        qCWarning(lcCueRows).noquote() << "CUE sheet" << path << "not read:" << why;
        return { path, error(path), true };
    }

    // Sets why only when it returns null. filesBeside comes from the folder walk alone and is
    // empty for the other callers.
    std::shared_ptr<const CueSource> readSheetSource(
        const QString& sheetPath, const CueReading& reading, QString* why,
        const QStringList& filesBeside = {})
    {
        const auto sheet = readCueSheet(sheetPath, encodingFor(reading, sheetPath));
        if (!sheet) {
            *why = sheet.error;
            return nullptr;
        }
        auto source = std::make_shared<CueSource>();
        source->location = sheetPath;
        source->sheet = sheet.value;
        source->tracks = cueTrackEntries(sheet.value, sheetPath, filesBeside);
        return source;
    }

    // Null stands for every way of having no usable sheet: no reader given, an ending that cannot
    // hold one, no text, or text that does not parse. Callers cannot tell these apart.
    std::shared_ptr<const CueSource> readEmbeddedSource(
        const QString& audioPath, const CueReading& reading)
    {
        // The ending is tested first, so the reader is not called for other kinds of file.
        if (!reading.embeddedSheet || !mayHoldEmbeddedCue(audioPath))
            return nullptr;
        const QByteArray text = reading.embeddedSheet(audioPath);
        if (text.isEmpty())
            return nullptr;
        // The character set is fixed here; encodingOf is asked for sheet files only.
        const auto sheet = parseCueSheet(text, QStringLiteral("UTF-8"));
        if (!sheet) {
            qCInfo(lcCueRows).noquote() << "sheet in" << audioPath << "not read:" << sheet.error;
            return nullptr;
        }
        auto source = std::make_shared<CueSource>();
        source->location = audioPath;
        source->embedded = true;
        source->sheet = sheet.value;
        source->tracks = embeddedCueTrackEntries(sheet.value, audioPath);
        return source;
    }

    bool isFileDefault(const QString& p) { return QFileInfo(p).isFile(); }

    // A path that is already absolute and without "//", "." or ".." parts comes back as it is,
    // which spares the conversion in long walks. "/m/../a.flac" becomes "/a.flac". This is work on
    // the text: symbolic links are not followed.
    QString absoluteCleanPath(const QString& path)
    {
        if (path.startsWith(u'/') && !path.contains(QLatin1String("//"))
            && !path.contains(QLatin1String("/./")) && !path.contains(QLatin1String("/../"))
            && !path.endsWith(QLatin1String("/.")) && !path.endsWith(QLatin1String("/..")))
            return path;
        return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    }

} // namespace

// Goes by the ending alone, without opening the file, so true does not mean that a sheet is
// inside.
bool mayHoldEmbeddedCue(const QString& path)
{
    for (const char* ext : { ".flac", ".fla", ".wv", ".ape" })
        if (path.endsWith(QLatin1String(ext), Qt::CaseInsensitive))
            return true;
    return false;
}

std::optional<CueTrackLocation> parseEmbeddedCueTrackLocation(
    const QString& location, const std::function<bool(const QString&)>& isFile)
{
    const qsizetype hash = location.lastIndexOf(u'#');
    if (hash <= 0 || hasScheme(location))
        return std::nullopt;
    const QString audio = location.left(hash);
    if (!mayHoldEmbeddedCue(audio))
        return std::nullopt;
    // The digits follow the rule of a sheet's track locations: asked of that parser with a
    // sheet name standing in for the file.
    const auto exists = isFile ? isFile : isFileDefault;
    // As with sheet files, a real file whose own name ends in "#3" is that file and not a track.
    if (!exists(audio) || exists(location))
        return std::nullopt;
    const QString standIn = QStringLiteral("/.cue") + location.mid(hash);
    // For "/m/a.flac#3" the parser gets "/.cue#3". The test given to it says that "/.cue" is a
    // file and "/.cue#3" is not, so only the digits decide and the disk is not touched.
    const auto parsed = parseCueTrackLocation(standIn, [&](const QString& p) { return p == u"/.cue"; });
    if (!parsed)
        return std::nullopt;
    // The sheet field holds the audio file's path here.
    return CueTrackLocation { audio, parsed->position };
}

QList<AddedRow> rowsForAddedFiles(const QStringList& files, const CueReading& reading)
{
    QList<AddedRow> rows;
    rows.reserve(files.size());
    ErrorText error;
    for (const QString& file : files) {
        // A ".cue" name that is not an existing file falls through and becomes a plain row.
        if (isCueSheetName(file) && QFileInfo(file).isFile()) {
            QString why;
            const auto source = readSheetSource(file, reading, &why);
            if (source)
                appendTracks(rows, file, source->tracks, error);
            else
                rows.append(refusedSheetRow(file, why, error));
            continue;
        }
        // A sheet of one track describes the file as it is (some rippers write one into every
        // track's file): the file stays one row.
        if (const auto source = readEmbeddedSource(file, reading); source && source->tracks.size() > 1) {
            appendTracks(rows, file, source->tracks, error);
            continue;
        }
        rows.append({ file, bareFileName(file), false });
    }
    return rows;
}

// Works in two passes, because an audio file may come before the sheet that plays it. The first
// makes all rows and collects the played files; the second leaves those files out. With
// "/m/a.flac" and then "/m/b.cue" that plays it, only the tracks of "b.cue" remain. Embedded
// sheets are not looked for here.
QList<AddedRow> rowsForFolderWalk(const QStringList& files, const CueReading& reading)
{
    QList<AddedRow> rows;
    rows.reserve(files.size());
    ErrorText error;
    QSet<QString> played; // the audio files some sheet of the walk plays
    // The names the walk found in each folder, made when the first sheet comes.
    QHash<QString, QStringList> namesIn;
    for (const QString& file : files) {
        if (!isCueSheetName(file)) {
            // The text stays empty until the second pass, when it is known whether the row
            // remains.
            rows.append({ file, QString(), false });
            continue;
        }
        // Filled once: the list holds at least this sheet, so the map is not empty afterwards. A
        // walk without sheets never pays for it.
        if (namesIn.isEmpty()) {
            for (const QString& f : files) {
                // "/m/a.flac" puts "a.flac" under "/m".
                const qsizetype cut = f.lastIndexOf(u'/');
                namesIn[f.left(cut)].append(f.mid(cut + 1));
            }
        }
        const QString folder = file.left(file.lastIndexOf(u'/'));
        QString why;
        const auto source = readSheetSource(file, reading, &why, namesIn.value(folder));
        if (!source) {
            rows.append(refusedSheetRow(file, why, error));
            continue;
        }
        appendTracks(rows, file, source->tracks, error);
        for (const CueTrackEntry& t : source->tracks)
            if (!t.audioPath.isEmpty())
                played.insert(t.audioPath);
    }
    QList<AddedRow> out;
    out.reserve(rows.size());
    for (AddedRow& row : rows) {
        // Tracks and refused sheets go through unchanged; only audio files are checked against the
        // played ones.
        if (row.keepsText) {
            out.append(std::move(row));
            continue;
        }
        // The tracks' files are absolute and clean; the walk's names may not be (a walk of an
        // absolute, clean folder gives such names, and they are taken as they are).
        if (!played.isEmpty() && played.contains(absoluteCleanPath(row.location)))
            continue;
        row.text = bareFileName(row.location);
        out.append(std::move(row));
    }
    return out;
}

// A quick test of the text that may say yes too often: "/m/Song #1.mp3" gives true and is no
// track. It finds every location that the two parsers could accept, as both need a "#".
bool namesCueTracks(const QStringList& locations)
{
    return std::any_of(locations.cbegin(), locations.cend(),
        [](const QString& l) { return l.contains(u'#') || isCueSheetName(l); });
}

// texts is matched to locations by index and may be shorter. A given text is used only for lines
// that are no CUE track; tracks take theirs from the sheet.
QList<AddedRow> rowsForPlaylistLines(
    const QStringList& locations, const QStringList& texts, const CueReading& reading)
{
    QList<AddedRow> rows;
    rows.reserve(locations.size());
    ErrorText error;
    // A playlist names the tracks of a sheet one after another: each sheet is read once.
    QHash<QString, std::shared_ptr<const CueSource>> sources;
    for (qsizetype i = 0; i < locations.size(); ++i) {
        const QString& location = locations.at(i);
        // A line naming a whole sheet is expanded like an added file, so it can give many rows.
        if (isCueSheetName(location) && QFileInfo(location).isFile()) {
            rows.append(rowsForAddedFiles({ location }, reading));
            continue;
        }
        const QString given = i < texts.size() ? texts.at(i) : QString();
        // Both parsers need a "#", so plain lines leave here without any file test.
        if (!location.contains(u'#')) {
            rows.append({ location, given, false });
            continue;
        }
        std::optional<CueTrackLocation> at = parseCueTrackLocation(location);
        // The parser that accepts the location also chooses the reader below. The endings they
        // accept differ, so no location suits both.
        const bool embedded = !at;
        if (!at)
            at = parseEmbeddedCueTrackLocation(location);
        if (!at) {
            // An ordinary name with a "#" in it, or a track whose file is gone, stays a plain row.
            rows.append({ location, given, false });
            continue;
        }
        auto known = sources.constFind(at->sheet);
        // A null result is kept as well, so a sheet that cannot be read is tried once and not for
        // each of its lines.
        if (known == sources.constEnd()) {
            QString why;
            known = sources.insert(at->sheet,
                embedded ? readEmbeddedSource(at->sheet, reading)
                         : readSheetSource(at->sheet, reading, &why));
        }
        const std::shared_ptr<const CueSource>& source = *known;
        // The parsers give positions from 1 up, so only the upper end needs a test before the list
        // is read.
        if (!source || at->position > source->tracks.size()) {
            rows.append({ location, error(location), true });
            continue;
        }
        rows.append(trackRow(location, source->tracks[at->position - 1], error));
    }
    return rows;
}

// nullopt means that the location names no track. Otherwise a reference comes back even on
// failure, with error saying what went wrong. Nothing is kept between calls: each one reads the
// sheet again.
std::optional<CueTrackRef> resolveCueTrack(const QString& location, const CueReading& reading)
{
    if (!location.contains(u'#'))
        return std::nullopt;
    std::optional<CueTrackLocation> at = parseCueTrackLocation(location);
    const bool embedded = !at;
    if (!at)
        at = parseEmbeddedCueTrackLocation(location);
    if (!at)
        return std::nullopt;
    CueTrackRef ref;
    QString why;
    ref.source = embedded ? readEmbeddedSource(at->sheet, reading)
                          : readSheetSource(at->sheet, reading, &why);
    if (!ref.source) {
        // The embedded reader gives no reason, so the message is made here.
        ref.error = embedded ? QStringLiteral("%1: no sheet in it").arg(at->sheet) : why;
        return ref;
    }
    // index is set only past this test. Asking for track 12 of a sheet with 9 returns the source
    // together with an error.
    if (at->position > ref.source->tracks.size()) {
        ref.error = QStringLiteral("%1: no track %2").arg(at->sheet).arg(at->position);
        return ref;
    }
    ref.index = at->position - 1;
    // A track that was found can still have an error of its own, which is passed on, so a source
    // and an index alone do not mean success.
    ref.error = ref.source->tracks[ref.index].error;
    return ref;
}

} // namespace vorn
