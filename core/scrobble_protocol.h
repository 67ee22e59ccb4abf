// The pieces of track submission as plain functions: the Audioscrobbler 1.2 form encoding,
// handshake token and answers, now-playing and submission bodies; the lines of the queue files;
// the play counter that decides when a track counts as played; the ListenBrainz JSON bodies.
// Any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace vorn::scrobble {

// One played (or playing) track, its texts captured from the tags when it started.
struct Track {
    QString artist;
    QString title;
    QString album;
    QString trackNumber; // the tag text as it stands ("3", "03/12" ...)
    std::int64_t startTime = 0; // Unix seconds (UTC) when it started
    std::int64_t length = 0; // whole seconds

    friend bool operator==(const Track&, const Track&) = default;
};

// The current time as whole seconds since 1970-01-01 00:00:00 UTC.
std::int64_t utcNow();

// A tag text made safe for the queue line: ";", CR and LF become blanks.
QString cleanField(const QString& text);
// A Track with every text cleaned (cleanField).
Track captureTrack(const QString& artist, const QString& title, const QString& album,
    const QString& trackNumber, std::int64_t startTime, std::int64_t length);
// Only a track with both an artist and a title is reported.
bool isReportable(const Track& track);

// ---- Audioscrobbler 1.2 ----

// Byte by byte: a blank becomes "+"; "*", "-", ".", "@", "A"-"Z", "_", "a"-"z" stay; every
// other byte (digits included) becomes "%" and two upper-case hexadecimal digits.
QByteArray formEncode(const QByteArray& bytes);
// The UTF-8 bytes of text, encoded as above.
QByteArray formEncode(const QString& text);

// The lower-case hexadecimal MD5 of the UTF-8 bytes of text (32 digits).
QString md5Hex(const QString& text);
// What is stored for a password: its MD5.
inline QString passwordDigest(const QString& password) { return md5Hex(password); }
// The handshake's authentication token: md5(digest + t written in decimal).
QString handshakeToken(const QString& digest, std::int64_t t);

struct ClientId {
    QString id; // the client identifier the service knows the player by
    QString version;
};

// The handshake URL: server (its query, if any, replaced) with
// "hs=true&p=1.2&c=<id>&v=<version>&u=<user>&t=<t>&a=<token>", the user name form-encoded.
QString handshakeUrl(const QString& server, const ClientId& client, const QString& user,
    std::int64_t t, const QString& token);

// Whether url is an absolute http or https address.
bool isHttpUrl(const QString& url);

struct HandshakeAnswer {
    enum Kind {
        Ok, // a session: sessionId (32 letters and digits) and two http(s) addresses
        Refused, // the service's refusal word (BANNED, BADAUTH, BADTIME, FAILED ...)
        NotUnderstood, // empty, an "OK" without a usable session, or no word at all
    };
    Kind kind = NotUnderstood;
    QString word; // Refused: the first word only (a reason after it is not shown)
    QString sessionId;
    QString nowPlayingUrl;
    QString submissionUrl;
};

// The body split into words at blanks, tabs, CR and LF. A refusal word must be a short
// printable word; anything else is not understood.
HandshakeAnswer parseHandshakeAnswer(const QByteArray& body);

// "s=<session>&a=..&t=..&b=..&l=<length>&n=..&m=": every tag text form-encoded (the track
// number too: it is a tag text like the others).
QByteArray nowPlayingBody(const QString& sessionId, const Track& track);

// Up to this many tracks go in one submission.
inline constexpr int kMaxTracksPerSubmission = 50;

// "s=<session>" then for each track i (in the given order) a[i] t[i] i[i] o[i]=P r[i]= l[i]
// b[i] n[i] m[i]=; texts form-encoded.
QByteArray submissionBody(const QString& sessionId, const QList<Track>& tracks);

enum class SubmissionAnswer { Ok, BadSession, Failed };
// "OK" (trimmed first line), "BADSESSION", anything else (FAILED <reason>, garbage) is Failed.
SubmissionAnswer parseSubmissionAnswer(const QByteArray& body);

// ---- queue files ----

// "artist;title;start;length;album;track" (the texts cleaned), without the line end.
QByteArray queueLine(const Track& track);
// A line as queueLine writes it (one CR at its end is ignored); false when it is not one: not
// six fields, an empty artist or title, a start or length that is not a decimal number,
// a CR inside, or bytes that are not UTF-8.
bool parseQueueLine(const QByteArray& line, Track* track);

struct QueueContent {
    QList<Track> tracks; // oldest first
    QList<QByteArray> badLines; // lines that are not queue lines, to be kept aside
};
// Lines end with CR LF (LF alone is read too); empty lines are skipped.
QueueContent parseQueueFile(const QByteArray& bytes);
// Each track's line ended by CR LF; an empty list gives an empty file.
QByteArray queueFileBytes(const QList<Track>& tracks);

// ---- when a track counts as played ----

// Counted playing seconds of the current track: a track counts once at least 30 seconds and at
// least half its length, or 240 seconds, have been counted.
struct PlayCounter {
    int elapsed = 0;
    bool qualified = false;

    // One counted second (the 1 Hz tick while the track plays). True at the tick where the
    // track becomes qualified.
    bool tick(std::int64_t lengthSeconds);
    void reset()
    {
        elapsed = 0;
        qualified = false;
    }
};

// ---- ListenBrainz ----

struct ListenBrainzClient {
    QString name;
    QString version;
};
// {"listen_type":"playing_now","payload":[{"track_metadata":{...}}]}
QByteArray listenBrainzPlayingNow(const Track& track, const ListenBrainzClient& client);
// "single" for one track, "import" for more; each listen with its "listened_at".
QByteArray listenBrainzListens(const QList<Track>& tracks, const ListenBrainzClient& client);

} // namespace vorn::scrobble
