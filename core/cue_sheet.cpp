/*
 * Turns the bytes of a CUE sheet into a CueSheet. readCueSheet loads a file and hands its bytes to
 * parseCueSheet, which decodes them once, cuts the text into lines and feeds these in order to one
 * Parser. The Parser carries the FILE in force and the current track from line to line, so the
 * order of lines decides whether a value goes to the disc or to a track. Unknown or malformed
 * lines are skipped; size, track limits and a sheet without tracks end in a failure with a reason.
 */
#include "cue_sheet.h"

#include "cue_text.h"

#include <QFile>

#include <cmath>

namespace vorn {
namespace {

    // A value longer than this is cut: a hostile sheet must not fill a row with a megabyte.
    constexpr qsizetype kMaxValueLength = 4096;

    bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

    // Strips blanks and tabs only. The result is a view into the same text, so that text must
    // outlive it.
    QStringView trimmed(QStringView s)
    {
        qsizetype b = 0, e = s.size();
        while (b < e && isBlank(s[b]))
            ++b;
        while (e > b && isBlank(s[e - 1]))
            --e;
        return s.sliced(b, e - b);
    }

    // The first blank-separated word of s, and in rest what follows it (trimmed).
    QStringView firstWord(QStringView s, QStringView* rest)
    {
        s = trimmed(s);
        qsizetype i = 0;
        while (i < s.size() && !isBlank(s[i]))
            ++i;
        if (rest)
            *rest = trimmed(s.sliced(i));
        return s.first(i);
    }

    // Control characters go (a NUL or a line break must not reach a row), long values are cut.
    QString cleanValue(QStringView v)
    {
        QString out;
        out.reserve(std::min(v.size(), kMaxValueLength));
        for (QChar c : v) {
            // The limit counts characters kept, so dropped control characters do not use it up.
            if (out.size() >= kMaxValueLength)
                break;
            if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
                out.append(c);
        }
        return out;
    }

    // A value as sheets write it: "in quotes" (up to the last quote, so a title holding quotes
    // survives; an unclosed quote runs to the line's end) or bare to the end of the line.
    QString valueOf(QStringView rest)
    {
        rest = trimmed(rest);
        if (rest.startsWith(u'"')) {
            // With only the opening quote, the last quote is found at 0 and everything after it is
            // the value.
            const qsizetype close = rest.lastIndexOf(u'"');
            return cleanValue(close > 0 ? rest.sliced(1, close - 1) : rest.sliced(1));
        }
        return cleanValue(rest);
    }

    // FILE "name" TYPE, or FILE name TYPE where the name may hold blanks: everything up to the
    // last word, which is the type (a single word is the name).
    QString fileNameOf(QStringView rest)
    {
        rest = trimmed(rest);
        if (rest.startsWith(u'"')) {
            const qsizetype close = rest.lastIndexOf(u'"');
            return cleanValue(close > 0 ? rest.sliced(1, close - 1) : rest.sliced(1));
        }
        qsizetype lastBlank = rest.size();
        // Walks back over the last word. For "a b.wav WAVE" it stops at 8, just after the blank,
        // and the first 8 characters trimmed give "a b.wav".
        while (lastBlank > 0 && !isBlank(rest[lastBlank - 1]))
            --lastBlank;
        if (lastBlank == 0)
            return cleanValue(rest);
        return cleanValue(trimmed(rest.first(lastBlank)));
    }

    // Plain ASCII digits from 0 to max, leading zeros allowed; a sign, a blank or an empty string
    // gives nullopt.
    std::optional<qint64> parseNumber(QStringView s, qint64 max)
    {
        // Nine digits at most, so the sum below cannot overflow before it is compared with max.
        if (s.isEmpty() || s.size() > 9)
            return std::nullopt;
        qint64 n = 0;
        for (QChar c : s) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            n = n * 10 + (c.unicode() - u'0');
        }
        if (n > max)
            return std::nullopt;
        return n;
    }

    // Shared by gains and peaks: "+3.2 dB" loses its unit, then its plus sign, and gives 3.2. The
    // callers apply their own ranges.
    std::optional<double> parseGainNumber(QStringView text)
    {
        QStringView s = trimmed(text);
        if (s.endsWith(u"db", Qt::CaseInsensitive))
            s = trimmed(s.chopped(2));
        if (s.startsWith(u'+'))
            s = s.sliced(1);
        if (s.isEmpty() || s.startsWith(u'+') || s.startsWith(u' '))
            return std::nullopt;
        for (QChar c : s)
            if (!(c.isDigit() || c == u'.' || c == u'-'))
                return std::nullopt;
        bool ok = false;
        const double v = s.toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return std::nullopt;
        return v;
    }

    // State carried from one line to the next. track is null until the first TRACK line, which is
    // how the disc's own lines are told from a track's; it points into sheet.tracks.
    struct Parser {
        CueSheet sheet;
        CueTrack* track = nullptr; // the track whose lines are being read
        QString file; // the FILE in force
        int tracksInFile = 0;
        QString error;

        void remark(QStringView rest)
        {
            QStringView value;
            const QString name = firstWord(rest, &value).toString().toUpper();
            if (name.isEmpty())
                return;
            const QString text = valueOf(value);
            if (name == u"REPLAYGAIN_ALBUM_GAIN") {
                // The first album value that parses is kept, even when it stands after a TRACK
                // line; one that does not parse leaves room for a later line. Track values below
                // work the other way: the last line decides.
                if (!sheet.albumGain)
                    sheet.albumGain = parseCueGain(text);
            } else if (name == u"REPLAYGAIN_ALBUM_PEAK") {
                if (!sheet.albumPeak)
                    sheet.albumPeak = parseCuePeak(text);
            } else if (track && name == u"REPLAYGAIN_TRACK_GAIN") {
                track->replayGain = parseCueGain(text);
            } else if (track && name == u"REPLAYGAIN_TRACK_PEAK") {
                track->replayPeak = parseCuePeak(text);
            }
            // Once a track is open, remarks go to it alone, so a GENRE or DATE there leaves the
            // disc's fields as they are. A repeated name replaces the earlier text.
            if (track) {
                track->remarks.insert(name, text);
                return;
            }
            sheet.remarks.insert(name, text);
            if (name == u"GENRE")
                sheet.genre = text;
            else if (name == u"DATE")
                sheet.date = text;
            else if (name == u"COMMENT")
                sheet.comment = text;
            else if (name == u"DISCID")
                sheet.discId = text;
        }

        // false when the sheet is refused.
        bool line(QStringView text)
        {
            QStringView rest;
            const QStringView keyword = firstWord(text, &rest);
            const auto is = [&](QStringView name) {
                return keyword.compare(name, Qt::CaseInsensitive) == 0;
            };
            // A FILE line leaves the current track open, so an INDEX 01 that follows it still
            // reaches the track begun under the previous FILE. The count starts again with each
            // FILE line, even if it repeats a name.
            if (is(u"FILE")) {
                file = fileNameOf(rest);
                tracksInFile = 0;
            } else if (is(u"TRACK")) {
                // Both limits are tested before the append: the 100th track of one FILE, or the
                // 1000th of the sheet, refuses the whole sheet.
                if (++tracksInFile > kMaxCueTracksPerFile) {
                    error = QStringLiteral("more than %1 tracks in one FILE").arg(kMaxCueTracksPerFile);
                    return false;
                }
                if (sheet.tracks.size() >= kMaxCueTracks) {
                    error = QStringLiteral("more than %1 tracks").arg(kMaxCueTracks);
                    return false;
                }
                sheet.tracks.append(CueTrack {});
                // Taken anew after each append, because growing the list may move its elements and
                // leave the old pointer dangling.
                track = &sheet.tracks.last();
                const auto number = parseNumber(firstWord(rest, nullptr), 9999);
                // The track is already in the list, so its size is the track's place counted from
                // 1: "TRACK AA" as the third track gets number 3.
                track->number = number ? static_cast<int>(*number) : int(sheet.tracks.size());
                // Provisional: an INDEX 01 line overwrites it, and a track without one keeps this
                // name.
                track->file = file;
            } else if (is(u"INDEX")) {
                if (!track)
                    return true;
                QStringView time;
                const auto index = parseNumber(firstWord(rest, &time), 99);
                if (!index)
                    return true;
                const auto frames = parseCueTime(firstWord(time, nullptr));
                // The first valid time wins for both indexes. A bad time stores nullopt, so a
                // later line with the same index may still set it. Indexes from 2 up are read and
                // ignored.
                if (*index == 0 && !track->pregap) {
                    track->pregap = frames;
                } else if (*index == 1 && !track->start) {
                    track->start = frames;
                    // Start and file are set together, since the time counts within this file.
                    // With TRACK 02 under a.wav, then FILE b.wav, then INDEX 01 00:00:00, the
                    // track belongs to b.wav.
                    track->file = file;
                }
            } else if (is(u"TITLE") || is(u"PERFORMER") || is(u"SONGWRITER")) {
                // Before the first TRACK these describe the disc, afterwards the current track; a
                // repeated line replaces the earlier value.
                const QString value = valueOf(rest);
                if (is(u"TITLE"))
                    (track ? track->title : sheet.title) = value;
                else if (is(u"PERFORMER"))
                    (track ? track->performer : sheet.performer) = value;
                else
                    (track ? track->songwriter : sheet.songwriter) = value;
            } else if (is(u"REM")) {
                remark(rest);
            } else if (is(u"CATALOG")) {
                sheet.catalog = valueOf(rest);
            } else if (is(u"ISRC") && track) {
                track->isrc = valueOf(rest);
            } else if (is(u"FLAGS") && track) {
                track->flags = cleanValue(rest);
            }
            return true;
        }
    };

} // namespace

// "03:25:40" gives (3 * 60 + 25) * 75 + 40 = 15415 frames. Minutes go up to 99999.
std::optional<qint64> parseCueTime(QStringView text)
{
    const auto parts = text.split(u':');
    if (parts.size() != 3)
        return std::nullopt;
    const auto m = parseNumber(parts[0], 99999);
    const auto s = parseNumber(parts[1], 59);
    const auto f = parseNumber(parts[2], 74);
    // The length test refuses padded parts such as "005", which parseNumber accepts; single digits
    // like "3:5:7" pass.
    if (!m || !s || !f || parts[1].size() > 2 || parts[2].size() > 2)
        return std::nullopt;
    return (*m * 60 + *s) * kCueFramesPerSecond + *f;
}

// Both ends of the range are allowed, so exactly -64 and 64 are gains.
std::optional<double> parseCueGain(QStringView text)
{
    const auto v = parseGainNumber(text);
    if (!v || *v < -64 || *v > 64)
        return std::nullopt;
    return v;
}

// Zero is refused here, unlike for a gain. The shared number parser also lets a "dB" suffix pass.
std::optional<double> parseCuePeak(QStringView text)
{
    const auto v = parseGainNumber(text);
    if (!v || *v <= 0 || *v > 64)
        return std::nullopt;
    return v;
}

Result<CueSheet> parseCueSheet(QByteArrayView bytes, const QString& encoding)
{
    using R = Result<CueSheet>;
    // Tested before decoding, so the work on oversized input stops here, embedded sheets included.
    if (bytes.size() > kMaxCueSheetBytes)
        return R::failure(QStringLiteral("larger than %1 bytes").arg(kMaxCueSheetBytes));
    const CueText text = decodeCueText(bytes, encoding);
    Parser parser;
    parser.sheet.encoding = text.encoding;
    parser.sheet.encodingGuessed = text.guessed;
    // Only a view: text must stay alive until the loop has ended. The Parser copies what it keeps
    // into strings of its own.
    const QStringView all(text.text);
    qsizetype at = 0;
    while (at < all.size()) {
        qsizetype end = at;
        while (end < all.size() && all[end] != u'\n' && all[end] != u'\r')
            ++end;
        // The first refused line ends the parse, and the tracks read so far are dropped.
        if (!parser.line(all.sliced(at, end - at)))
            return R::failure(parser.error);
        // Takes CR LF as one line end. On a last line without a break, at moves past the size and
        // the loop ends.
        if (end < all.size() && all[end] == u'\r' && end + 1 < all.size() && all[end + 1] == u'\n')
            ++end;
        at = end + 1;
    }
    // Unknown keywords are skipped without an error, so text that is no sheet at all gets this far
    // and is refused here.
    if (parser.sheet.tracks.isEmpty())
        return R::failure(QStringLiteral("no TRACK in the sheet"));
    return R::success(std::move(parser.sheet));
}

Result<CueSheet> readCueSheet(const QString& path, const QString& encoding)
{
    using R = Result<CueSheet>;
    // One open and one read: folder walks read a sheet per album.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return R::failure(path + QStringLiteral(": ") + file.errorString());
    if (file.size() > kMaxCueSheetBytes)
        return R::failure(QStringLiteral("%1: larger than %2 bytes").arg(path).arg(kMaxCueSheetBytes));
    // Asks for one byte more than allowed: if the file holds more than size() reported, the result
    // exceeds the limit and parseCueSheet refuses it.
    const QByteArray bytes = file.read(kMaxCueSheetBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return R::failure(path + QStringLiteral(": ") + file.errorString());
    auto sheet = parseCueSheet(bytes, encoding);
    // parseCueSheet knows no path, so it is put before the reason here, as in the failures above.
    if (!sheet)
        sheet.error = path + QStringLiteral(": ") + sheet.error;
    return sheet;
}

} // namespace vorn
