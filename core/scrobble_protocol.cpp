/*
 * Builds and parses the messages and the queue file used to report played tracks, without doing
 * any network or disk access itself. captureTrack cleans the text of a track, which then leaves as
 * a form body, as JSON for ListenBrainz or as a queue line that parseQueueFile can read back. A
 * handshake answer supplies the session id and two addresses, and that id goes into the
 * now-playing and submission bodies. PlayCounter keeps state between calls, moved on by each tick.
 */
#include "scrobble_protocol.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUrl>

namespace vorn::scrobble {

std::int64_t utcNow() { return QDateTime::currentSecsSinceEpoch(); }

// Replaces the characters that separate fields and lines in the queue file, one for one, so the
// text keeps its length: a;b becomes a b.
QString cleanField(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c == QLatin1Char(';') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    }
    return out;
}

// A negative length becomes 0, for which trackMetadata leaves out the duration.
Track captureTrack(const QString& artist, const QString& title, const QString& album,
    const QString& trackNumber, std::int64_t startTime, std::int64_t length)
{
    return Track { cleanField(artist), cleanField(title), cleanField(album),
        cleanField(trackNumber), startTime, length < 0 ? 0 : length };
}

bool isReportable(const Track& track) { return !track.artist.isEmpty() && !track.title.isEmpty(); }

QByteArray formEncode(const QByteArray& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // The cast matters where char is signed: byte 0xC3 would be negative and b >> 4 would
        // index outside hex. As unsigned it gives 12 and 3, written %C3.
        const auto b = static_cast<unsigned char>(ch);
        if (b == ' ') {
            out += '+';
        } else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '*' || b == '-'
            || b == '.' || b == '@' || b == '_') {
            out += static_cast<char>(b);
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

QByteArray formEncode(const QString& text) { return formEncode(text.toUtf8()); }

QString md5Hex(const QString& text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// t is appended as decimal text. handshakeUrl sends t beside the token, so both need the same
// value for the server to recompute it.
QString handshakeToken(const QString& digest, std::int64_t t)
{
    return md5Hex(digest + QString::number(t));
}

QString handshakeUrl(const QString& server, const ClientId& client, const QString& user,
    std::int64_t t, const QString& token)
{
    QString base = server.trimmed();
    // Everything from the first question mark on is dropped, because the whole handshake query is
    // added below.
    const qsizetype q = base.indexOf(QLatin1Char('?'));
    if (q >= 0)
        base.truncate(q);
    // The client identifier and version are the build's own plain words.
    const QByteArray query = "hs=true&p=1.2&c=" + client.id.toLatin1() + "&v="
        + client.version.toLatin1() + "&u=" + formEncode(user) + "&t=" + QByteArray::number(t)
        + "&a=" + token.toLatin1();
    return base + QLatin1Char('?') + QString::fromLatin1(query);
}

bool isHttpUrl(const QString& url)
{
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty())
        return false;
    const QString scheme = u.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

namespace {

    // Splits at runs of spaces, tabs and line ends, so an answer may put its parts on one line or
    // on several. Stops after four words; later text is ignored.
    QList<QByteArray> words(const QByteArray& body)
    {
        QList<QByteArray> out;
        qsizetype i = 0;
        const qsizetype n = body.size();
        while (i < n) {
            while (i < n && (body[i] == ' ' || body[i] == '\t' || body[i] == '\r' || body[i] == '\n'))
                ++i;
            const qsizetype start = i;
            while (i < n && !(body[i] == ' ' || body[i] == '\t' || body[i] == '\r' || body[i] == '\n'))
                ++i;
            if (i > start)
                out.append(body.mid(start, i - start));
            if (out.size() == 4)
                break; // no more is used
        }
        return out;
    }

    bool isShortPrintableWord(const QByteArray& word)
    {
        if (word.isEmpty() || word.size() > 64)
            return false;
        for (const char c : word) {
            // Where char is signed, bytes from 0x80 up are negative and fail the first test;
            // elsewhere they fail the second.
            if (c < 0x21 || c > 0x7e)
                return false;
        }
        return true;
    }

    // Session ids are hexadecimal: they go into the request bodies as they stand.
    bool isAlphanumeric(const QByteArray& word)
    {
        for (const char c : word) {
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
                return false;
        }
        return true;
    }

} // namespace

// Returns the default answer unless the body is a complete OK or a refusal. An OK with missing or
// malformed parts stops there and is never taken for a refusal word.
HandshakeAnswer parseHandshakeAnswer(const QByteArray& body)
{
    HandshakeAnswer answer;
    const QList<QByteArray> w = words(body);
    if (w.isEmpty())
        return answer;
    if (w[0] == "OK") {
        if (w.size() < 4)
            return answer;
        const QString session = QString::fromLatin1(w[1]);
        const QString nowPlaying = QString::fromUtf8(w[2]);
        const QString submission = QString::fromUtf8(w[3]);
        // All checks come before the first assignment, so a rejected answer never carries a
        // half-filled session.
        if (session.size() != 32 || !isAlphanumeric(w[1]) || !isHttpUrl(nowPlaying)
            || !isHttpUrl(submission))
            return answer;
        answer.kind = HandshakeAnswer::Ok;
        answer.sessionId = session;
        answer.nowPlayingUrl = nowPlaying;
        answer.submissionUrl = submission;
        return answer;
    }
    if (!isShortPrintableWord(w[0]))
        return answer;
    // Only the first word is kept: FAILED with a reason after it gives the word FAILED.
    answer.kind = HandshakeAnswer::Refused;
    answer.word = QString::fromLatin1(w[0]);
    return answer;
}

QByteArray nowPlayingBody(const QString& sessionId, const Track& track)
{
    return "s=" + sessionId.toLatin1() + "&a=" + formEncode(track.artist)
        + "&t=" + formEncode(track.title) + "&b=" + formEncode(track.album)
        + "&l=" + QByteArray::number(track.length) + "&n=" + formEncode(track.trackNumber)
        + "&m=";
}

// Numbers the tracks from 0 in list order, so the second artist goes out as a[1]. An empty list
// leaves just the session id. r and m are sent with empty values.
QByteArray submissionBody(const QString& sessionId, const QList<Track>& tracks)
{
    QByteArray body = "s=" + sessionId.toLatin1();
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const Track& t = tracks[i];
        const QByteArray n = '[' + QByteArray::number(i) + "]=";
        body += "&a" + n + formEncode(t.artist);
        body += "&t" + n + formEncode(t.title);
        body += "&i" + n + QByteArray::number(t.startTime);
        body += "&o" + n + 'P';
        body += "&r" + n;
        body += "&l" + n + QByteArray::number(t.length);
        body += "&b" + n + formEncode(t.album);
        body += "&n" + n + formEncode(t.trackNumber);
        body += "&m" + n;
    }
    return body;
}

SubmissionAnswer parseSubmissionAnswer(const QByteArray& body)
{
    const qsizetype end = body.indexOf('\n');
    // Trimming removes the carriage return of a CRLF ending, since the comparisons below are
    // exact. An empty body counts as Failed.
    const QByteArray first = (end < 0 ? body : body.left(end)).trimmed();
    if (first == "OK")
        return SubmissionAnswer::Ok;
    if (first == "BADSESSION")
        return SubmissionAnswer::BadSession;
    return SubmissionAnswer::Failed;
}

// The field order must match parseQueueLine, which reads by position. Cleaning again here covers a
// Track not made by captureTrack: a stray semicolon would give seven fields and the line would be
// refused on reading.
QByteArray queueLine(const Track& t)
{
    return cleanField(t.artist).toUtf8() + ';' + cleanField(t.title).toUtf8() + ';'
        + QByteArray::number(t.startTime) + ';' + QByteArray::number(t.length) + ';'
        + cleanField(t.album).toUtf8() + ';' + cleanField(t.trackNumber).toUtf8();
}

namespace {

    bool parseDecimal(const QByteArray& text, std::int64_t* value)
    {
        // Eighteen digits stay below the 64-bit limit of about 9.2e18, so the sum cannot overflow.
        // Signs and spaces are refused by the digit test.
        if (text.isEmpty() || text.size() > 18)
            return false;
        std::int64_t v = 0;
        for (const char c : text) {
            if (c < '0' || c > '9')
                return false;
            v = v * 10 + (c - '0');
        }
        *value = v;
        return true;
    }

    bool toText(const QByteArray& bytes, QString* text)
    {
        // Stateless makes a sequence cut off at the end count as an error instead of being held
        // for a next call.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        *text = decoder(bytes);
        return !decoder.hasError();
    }

} // namespace

bool parseQueueLine(const QByteArray& rawLine, Track* track)
{
    QByteArray line = rawLine;
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.contains('\r') || line.contains('\n') || line.contains('\0'))
        return false;
    const QList<QByteArray> f = line.split(';');
    if (f.size() != 6)
        return false;
    // Fills a local track first, so the caller's track stays as it was when a line is refused.
    Track t;
    if (!toText(f[0], &t.artist) || !toText(f[1], &t.title) || !toText(f[4], &t.album)
        || !toText(f[5], &t.trackNumber))
        return false;
    if (!parseDecimal(f[2], &t.startTime) || !parseDecimal(f[3], &t.length))
        return false;
    if (!isReportable(t))
        return false;
    *track = std::move(t);
    return true;
}

// Sorts each non-blank line into tracks or badLines, so a line that does not parse is kept with
// its original bytes, apart from the line ending, and not lost.
QueueContent parseQueueFile(const QByteArray& bytes)
{
    QueueContent content;
    qsizetype pos = 0;
    const qsizetype n = bytes.size();
    while (pos < n) {
        qsizetype end = bytes.indexOf('\n', pos);
        if (end < 0)
            end = n;
        const QByteArray line = bytes.mid(pos, end - pos);
        // With no final newline, end is n and pos becomes n + 1, which ends the loop.
        pos = end + 1;
        if (line.isEmpty() || line == "\r")
            continue;
        Track t;
        if (parseQueueLine(line, &t))
            content.tracks.append(std::move(t));
        else
            content.badLines.append(line.endsWith('\r') ? line.chopped(1) : line);
    }
    return content;
}

QByteArray queueFileBytes(const QList<Track>& tracks)
{
    QByteArray out;
    for (const Track& t : tracks)
        out += queueLine(t) + "\r\n";
    return out;
}

// Tests elapsed before raising it, and returns true only on the call that sets qualified. A
// 61-second track needs elapsed 31, as 2 * 30 is below 61; a 600-second track qualifies at 240,
// and a length of 0 needs just 30.
bool PlayCounter::tick(std::int64_t lengthSeconds)
{
    bool becameQualified = false;
    // elapsed >= length / 2 with exact division: 2 * elapsed >= length.
    if (!qualified && elapsed >= 30
        && (2 * static_cast<std::int64_t>(elapsed) >= lengthSeconds || elapsed >= 240)) {
        qualified = true;
        becameQualified = true;
    }
    ++elapsed;
    return becameQualified;
}

namespace {

    // Shared by both ListenBrainz messages. An empty track number, an empty album and a length of
    // 0 are left out instead of being sent as blank values.
    QJsonObject trackMetadata(const Track& t, const ListenBrainzClient& client)
    {
        QJsonObject info;
        info.insert(QStringLiteral("submission_client"), client.name);
        info.insert(QStringLiteral("submission_client_version"), client.version);
        info.insert(QStringLiteral("media_player"), client.name);
        if (!t.trackNumber.isEmpty())
            info.insert(QStringLiteral("tracknumber"), t.trackNumber);
        if (t.length > 0)
            info.insert(QStringLiteral("duration"), static_cast<qint64>(t.length));
        QJsonObject meta;
        meta.insert(QStringLiteral("artist_name"), t.artist);
        meta.insert(QStringLiteral("track_name"), t.title);
        if (!t.album.isEmpty())
            meta.insert(QStringLiteral("release_name"), t.album);
        meta.insert(QStringLiteral("additional_info"), info);
        return meta;
    }

} // namespace

// Carries no listened_at, unlike the listens below, because ListenBrainz does not accept one for
// playing_now.
QByteArray listenBrainzPlayingNow(const Track& track, const ListenBrainzClient& client)
{
    QJsonObject listen;
    listen.insert(QStringLiteral("track_metadata"), trackMetadata(track, client));
    QJsonObject root;
    root.insert(QStringLiteral("listen_type"), QStringLiteral("playing_now"));
    root.insert(QStringLiteral("payload"), QJsonArray { listen });
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QByteArray listenBrainzListens(const QList<Track>& tracks, const ListenBrainzClient& client)
{
    QJsonArray payload;
    for (const Track& t : tracks) {
        QJsonObject listen;
        listen.insert(QStringLiteral("listened_at"), static_cast<qint64>(t.startTime));
        listen.insert(QStringLiteral("track_metadata"), trackMetadata(t, client));
        payload.append(listen);
    }
    QJsonObject root;
    // ListenBrainz takes single for exactly one listen and import for several.
    root.insert(QStringLiteral("listen_type"),
        tracks.size() == 1 ? QStringLiteral("single") : QStringLiteral("import"));
    root.insert(QStringLiteral("payload"), payload);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace vorn::scrobble
