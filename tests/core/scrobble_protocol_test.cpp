// Track submission pieces: form encoding, the handshake token and answers, request bodies,
// queue lines and files, the play counter, ListenBrainz JSON.
#include "scrobble_protocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vorn::scrobble;

TEST(FormEncode, EncodesEveryByteButTheSafeSet)
{
    struct Case {
        const char* name;
        QString input;
        QByteArray expected;
    };
    // Digits are encoded as well, so "2" (byte 0x32) becomes %32. A blank turns into a plus, which
    // is why a real plus must become %2B. Hex digits are upper case.
    const Case cases[] = {
        { "slash, blank and digit", QStringLiteral("AC/DC 2"), "AC%2FDC+%32" },
        { "non-ASCII as UTF-8", QStringLiteral("Ärger"), "%C3%84rger" },
        { "the bytes that stay", QStringLiteral("*-.@_azAZ"), "*-.@_azAZ" },
        { "field injection", QStringLiteral("1&s=x"), "%31%26s%3Dx" },
        { "plus and percent", QStringLiteral("a+b%"), "a%2Bb%25" },
        { "empty", QString(), "" },
        { "tab, tilde, CR", QStringLiteral("\t~\r"), "%09%7E%0D" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formEncode(c.input), c.expected);
    }
}

TEST(Handshake, TokenIsMd5OfDigestAndTime)
{
    // The password is hashed first, and the token is built from that digest and the time. The
    // account can therefore keep the digest in place of the password. A fixed time makes the token
    // repeatable.
    const QString digest = passwordDigest(QStringLiteral("secret"));
    EXPECT_EQ(digest, "5ebe2294ecd0e0f08eab7690d2a6ee69");
    EXPECT_EQ(handshakeToken(digest, 1200000000), "1ec4649da071751123f3e320df74cfb1");
}

TEST(Handshake, UrlCarriesEveryFieldAndEncodesTheUserName)
{
    const ClientId client { QStringLiteral("vrn"), QStringLiteral("0.1") };
    // The whole address is compared, so the order of the fields counts too. The user name goes
    // through the form encoding (its "1" becomes %31), while the version and the time are written
    // as they are.
    EXPECT_EQ(handshakeUrl(QStringLiteral("http://post.audioscrobbler.com/"), client,
                  QStringLiteral("me & you=1"), 1200000000, QStringLiteral("abc")),
        "http://post.audioscrobbler.com/?hs=true&p=1.2&c=vrn&v=0.1&u=me+%26+you%3D%31"
        "&t=1200000000&a=abc");
    // A query already on the address is replaced, a path kept.
    EXPECT_EQ(handshakeUrl(QStringLiteral("https://x.org/apis/as/?old=1"), client,
                  QStringLiteral("u"), 5, QStringLiteral("t")),
        "https://x.org/apis/as/?hs=true&p=1.2&c=vrn&v=0.1&u=u&t=5&a=t");
}

TEST(Handshake, AnswersAreReadStrictly)
{
    const QByteArray session32 = "0123456789abcdef0123456789abcdef";
    struct Case {
        const char* name;
        QByteArray body;
        HandshakeAnswer::Kind kind;
        QString word;
    };
    // A good answer has four lines: OK, a session of exactly 32 characters and two http or https
    // addresses. The separator case is also 32 long, so it fails on the "&" alone, which would
    // split the request body that the session is later put into. A refusal yields its first word
    // without the reason; a word of 200 characters is not accepted as one.
    const Case cases[] = {
        { "session", "OK\n" + session32 + "\nhttp://np.x/np\nhttps://sub.x/s\n",
            HandshakeAnswer::Ok, {} },
        { "CR LF and blanks", "  OK\r\n" + session32 + "\r\nhttp://a/b\r\nhttp://a/c\r\n",
            HandshakeAnswer::Ok, {} },
        { "banned", "BANNED\n", HandshakeAnswer::Refused, QStringLiteral("BANNED") },
        { "bad auth", "BADAUTH\n", HandshakeAnswer::Refused, QStringLiteral("BADAUTH") },
        { "bad time", "BADTIME\n", HandshakeAnswer::Refused, QStringLiteral("BADTIME") },
        { "failed with a reason: only the word", "FAILED Plugin bug: Not all request variables",
            HandshakeAnswer::Refused, QStringLiteral("FAILED") },
        { "empty", "", HandshakeAnswer::NotUnderstood, {} },
        { "blank lines only", "\r\n \n", HandshakeAnswer::NotUnderstood, {} },
        { "binary", QByteArray("\x01\x02\xff\xfe", 4), HandshakeAnswer::NotUnderstood, {} },
        { "session of 31", "OK\n" + session32.left(31) + "\nhttp://a/b\nhttp://a/c\n",
            HandshakeAnswer::NotUnderstood, {} },
        { "session of 33", "OK\n" + session32 + "0\nhttp://a/b\nhttp://a/c\n",
            HandshakeAnswer::NotUnderstood, {} },
        { "session with a separator", "OK\n" + session32.left(31) + "&\nhttp://a/b\nhttp://a/c\n",
            HandshakeAnswer::NotUnderstood, {} },
        { "ftp address", "OK\n" + session32 + "\nftp://a/b\nhttp://a/c\n",
            HandshakeAnswer::NotUnderstood, {} },
        { "file address", "OK\n" + session32 + "\nhttp://a/b\nfile:///etc/passwd\n",
            HandshakeAnswer::NotUnderstood, {} },
        { "missing address", "OK\n" + session32 + "\nhttp://a/b\n",
            HandshakeAnswer::NotUnderstood, {} },
        { "an overlong word", QByteArray(200, 'X'), HandshakeAnswer::NotUnderstood, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HandshakeAnswer a = parseHandshakeAnswer(c.body);
        EXPECT_EQ(a.kind, c.kind);
        // In the table only refusals carry a word, so this also checks that an accepted or
        // unreadable answer leaves it empty.
        EXPECT_EQ(a.word, c.word);
        if (c.kind == HandshakeAnswer::Ok) {
            EXPECT_EQ(a.sessionId, QString::fromLatin1(session32));
            EXPECT_TRUE(a.nowPlayingUrl.startsWith("http"));
            EXPECT_TRUE(a.submissionUrl.startsWith("http"));
        } else {
            EXPECT_TRUE(a.sessionId.isEmpty());
        }
    }
}

TEST(Submission, BodiesEncodeEveryTagTextAndListTracksInOrder)
{
    const QString session = QStringLiteral("0123456789abcdef0123456789abcdef");
    // captureTrack() turns a semicolon, CR or LF into one blank each, so "x\r\ny" gets two blanks.
    // The queue file uses these characters to separate fields and lines, so a tag that kept them
    // would break its line.
    const Track first = captureTrack(QStringLiteral("A;B"), QStringLiteral("T 1"),
        QStringLiteral("Alb"), QStringLiteral("1&s=x"), 1200000000, 215);
    const Track second = captureTrack(QStringLiteral("Ärger"), QStringLiteral("x\r\ny"),
        QString(), QStringLiteral("03/12"), 1200000300, 61);
    EXPECT_EQ(first.artist, "A B");
    EXPECT_EQ(second.title, "x  y");

    // The number "1&s=x" would bring in a second session field if it were not encoded. The empty m
    // is still sent.
    EXPECT_EQ(nowPlayingBody(session, first),
        "s=" + session.toLatin1() + "&a=A+B&t=T+%31&b=Alb&l=215&n=%31%26s%3Dx&m=");
    // One session covers the whole batch and each track's keys carry its index. The brackets stay
    // unencoded; only the values are encoded. Empty fields keep their place, as with the second
    // track's album.
    EXPECT_EQ(submissionBody(session, { first, second }),
        "s=" + session.toLatin1()
            + "&a[0]=A+B&t[0]=T+%31&i[0]=1200000000&o[0]=P&r[0]=&l[0]=215&b[0]=Alb"
              "&n[0]=%31%26s%3Dx&m[0]="
              "&a[1]=%C3%84rger&t[1]=x++y&i[1]=1200000300&o[1]=P&r[1]=&l[1]=61&b[1]="
              "&n[1]=%30%33%2F%31%32&m[1]=");
}

TEST(Submission, AnswersAreOkBadSessionOrFailed)
{
    // Blanks and the line end around the word are dropped, then the word must match in full:
    // "OKAY" is not OK. Whatever is not recognised, even an empty body, counts as Failed rather
    // than as accepted.
    EXPECT_EQ(parseSubmissionAnswer("OK\n"), SubmissionAnswer::Ok);
    EXPECT_EQ(parseSubmissionAnswer(" OK \r\n"), SubmissionAnswer::Ok);
    EXPECT_EQ(parseSubmissionAnswer("BADSESSION\n"), SubmissionAnswer::BadSession);
    EXPECT_EQ(parseSubmissionAnswer("FAILED Plugin bug"), SubmissionAnswer::Failed);
    EXPECT_EQ(parseSubmissionAnswer(""), SubmissionAnswer::Failed);
    EXPECT_EQ(parseSubmissionAnswer("OKAY"), SubmissionAnswer::Failed);
}

TEST(QueueFile, LinesRoundTripAndBadLinesAreKeptApart)
{
    const Track a = captureTrack(QStringLiteral("Ärtist"), QStringLiteral("Ti=tle&"),
        QStringLiteral("Al;bum"), QStringLiteral("7"), 1200000000, 180);
    const Track b = captureTrack(QStringLiteral("B"), QStringLiteral("C"), QString(), QString(),
        5, 0);
    const QByteArray bytes = queueFileBytes({ a, b });
    // The order is artist, title, start, length, album, number, each line ending in CR LF. Empty
    // album and number still leave their separators, so a line has five semicolons in every case.
    // The bytes are UTF-8.
    EXPECT_EQ(bytes, "Ärtist;Ti=tle&;1200000000;180;Al bum;7\r\nB;C;5;0;;\r\n");
    const QueueContent back = parseQueueFile(bytes);
    ASSERT_EQ(back.tracks.size(), 2);
    // The comparison holds because captureTrack() had already replaced the semicolon in "Al;bum"
    // before the line was written.
    EXPECT_EQ(back.tracks[0], a);
    EXPECT_EQ(back.tracks[1], b);
    EXPECT_TRUE(back.badLines.isEmpty());
    EXPECT_EQ(queueFileBytes({}), "");

    struct Case {
        const char* name;
        QByteArray file;
        int good;
        int bad;
    };
    // A good line has exactly six fields, with artist and title filled and both numbers valid and
    // not negative. Either line end is accepted, and the last line may lack one. The binary case
    // passes its size because a plain C string would end at the zero byte.
    const Case cases[] = {
        { "empty", "", 0, 0 },
        { "LF only", "A;T;1;2;;\nB;U;3;4;x;1\n", 2, 0 },
        { "no line end at the end", "A;T;1;2;;\r\nB;U;3;4;x;1", 2, 0 },
        { "too few fields", "A;T;1;2;\r\nA;T;1;2;;\r\n", 1, 1 },
        { "too many fields", "A;T;1;2;;;\r\n", 0, 1 },
        { "start not a number", "A;T;x;2;;\r\n", 0, 1 },
        { "negative length", "A;T;1;-2;;\r\n", 0, 1 },
        { "no artist", ";T;1;2;;\r\n", 0, 1 },
        { "no title", "A;;1;2;;\r\n", 0, 1 },
        { "lone CR inside", "A;T\rX;1;2;;\r\n", 0, 1 },
        { "binary", QByteArray("\xff\xfe\x00;\x01;1;2;;\r\n", 12), 0, 1 },
        { "blank lines skipped", "\r\n\r\nA;T;1;2;;\r\n\n", 1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QueueContent q = parseQueueFile(c.file);
        EXPECT_EQ(q.tracks.size(), c.good);
        EXPECT_EQ(q.badLines.size(), c.bad);
    }
}

TEST(QueueFile, LongTagsStayOnOneLine)
{
    // U+00E9 takes two bytes in UTF-8, so artist and album fill 20000 bytes each. Neither writing
    // nor reading may cut or wrap such a line.
    const QString longText(10000, QChar(0x00e9));
    const Track t = captureTrack(longText, QStringLiteral("a\nb;c\rd"), longText,
        QStringLiteral("1"), 1, 2);
    const QByteArray bytes = queueFileBytes({ t });
    EXPECT_EQ(bytes.count('\n'), 1);
    const QueueContent q = parseQueueFile(bytes);
    ASSERT_EQ(q.tracks.size(), 1);
    EXPECT_EQ(q.tracks[0].artist, longText);
    EXPECT_EQ(q.tracks[0].title, "a b c d");
}

TEST(PlayCounter, QualifiesAtHalfOr240SecondsAfterAtLeast30)
{
    struct Case {
        const char* name;
        int length;
        int qualifyingElapsed; // the value of elapsed at the qualifying tick; -1: never
    };
    // The play counts once elapsed has reached 30 and also either half the length or 240. For 61 s
    // the half is 30.5, so 30 is too early and 31 is the first match. A 20 s track ends before the
    // minimum.
    const Case cases[] = {
        { "60 s track at 30", 60, 30 },
        { "61 s track at 31 (exact half)", 61, 31 },
        { "600 s track at 240", 600, 240 },
        { "20 s track never", 20, -1 },
        { "unknown length at 30", 0, 30 },
        { "one hour at 240", 3600, 240 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayCounter counter;
        int at = -1;
        // One tick per second of the track. An unknown length has no end to stop at, so it gets
        // 100 ticks, well past the 30 it needs.
        for (int second = 0; second < c.length || (c.length == 0 && second < 100); ++second) {
            // Read before the call, because tick() moves elapsed on and the table holds the value
            // that the tick started from.
            const int before = counter.elapsed;
            // tick() may return true once per play, though the condition still holds on the later
            // ticks. A second true would queue the same play twice.
            if (counter.tick(c.length)) {
                EXPECT_EQ(at, -1) << "qualified twice";
                at = before;
            }
        }
        EXPECT_EQ(at, c.qualifyingElapsed);
        EXPECT_EQ(counter.qualified, c.qualifyingElapsed >= 0);
        // reset() must clear both fields, or the next track would start with the old count or
        // never qualify.
        counter.reset();
        EXPECT_FALSE(counter.qualified);
        EXPECT_EQ(counter.elapsed, 0);
    }
}

TEST(ListenBrainzJson, PlayingNowSingleAndImportCarryEveryField)
{
    const ListenBrainzClient client { QStringLiteral("Vorn Player"), QStringLiteral("1.30") };
    const Track a = captureTrack(QStringLiteral("Ärtist \"q\""), QStringLiteral("T"),
        QStringLiteral("Alb"), QStringLiteral("4"), 1200000000, 200);
    const Track b = captureTrack(QStringLiteral("B"), QStringLiteral("U"), QString(), QString(),
        1200000400, 0);

    // Broken JSON would give an empty object here, so the checks below would fail on missing
    // values instead of crashing.
    const QJsonObject now = QJsonDocument::fromJson(listenBrainzPlayingNow(a, client)).object();
    EXPECT_EQ(now.value("listen_type").toString(), "playing_now");
    const QJsonObject nowListen = now.value("payload").toArray().at(0).toObject();
    // The track is still playing, so there is no finished listen to date, although the captured
    // track does have a start time.
    EXPECT_FALSE(nowListen.contains("listened_at"));
    const QJsonObject meta = nowListen.value("track_metadata").toObject();
    EXPECT_EQ(meta.value("artist_name").toString(), "Ärtist \"q\"");
    EXPECT_EQ(meta.value("track_name").toString(), "T");
    EXPECT_EQ(meta.value("release_name").toString(), "Alb");
    const QJsonObject info = meta.value("additional_info").toObject();
    // The track number travels as text, since tags hold values such as "03/12"; the duration is a
    // number of seconds.
    EXPECT_EQ(info.value("tracknumber").toString(), "4");
    EXPECT_EQ(info.value("duration").toInt(), 200);
    EXPECT_EQ(info.value("submission_client").toString(), "Vorn Player");
    EXPECT_EQ(info.value("submission_client_version").toString(), "1.30");

    // The number of tracks picks the type: one gives "single", two give "import" below.
    const QJsonObject single = QJsonDocument::fromJson(listenBrainzListens({ a }, client)).object();
    EXPECT_EQ(single.value("listen_type").toString(), "single");
    EXPECT_EQ(single.value("payload").toArray().at(0).toObject().value("listened_at").toInteger(),
        1200000000);

    const QJsonObject import
        = QJsonDocument::fromJson(listenBrainzListens({ a, b }, client)).object();
    EXPECT_EQ(import.value("listen_type").toString(), "import");
    const QJsonArray payload = import.value("payload").toArray();
    ASSERT_EQ(payload.size(), 2);
    EXPECT_EQ(payload.at(1).toObject().value("listened_at").toInteger(), 1200000400);
    const QJsonObject bMeta = payload.at(1).toObject().value("track_metadata").toObject();
    EXPECT_FALSE(bMeta.contains("release_name")) << "an empty album is left out";
    // Length 0 means unknown, so the field is left out instead of claiming a track of 0 seconds.
    EXPECT_FALSE(bMeta.value("additional_info").toObject().contains("duration"));
}
