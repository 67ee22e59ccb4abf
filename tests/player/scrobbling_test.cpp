// The player's scrobbling against fake Audioscrobbler 1.2 and ListenBrainz servers on 127.0.0.1:
// the two items and their input boxes, nothing running while both are off, a play that counted
// and was left by Stop, and a counted play that survives a kill of the player and is submitted
// at the next start.
#include "window_fixture.h"

#include "fake_http_server.h"

#include "core/scrobble_protocol.h"
#include "core/settings.h"
#include "player/online/scrobbling.h"
#include "player/playback/track_player.h"
#include "player/shell/player_services.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <mutex>

namespace vorn {
namespace {

using test::FakeHttpServer;
using test::HttpAnswer;
using test::HttpRequestSeen;
using test::readFile;

const QByteArray kSession = "0123456789abcdef0123456789abcdef";

class ScrobblingTest : public test::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The key of the protected values lives here, not in the user's configuration.
        qputenv("XDG_CONFIG_HOME", (home() + QStringLiteral("config")).toUtf8());
        server = std::make_unique<FakeHttpServer>([this](const HttpRequestSeen& r) {
            std::lock_guard lock(mutex);
            const QByteArray base = "http://127.0.0.1:" + QByteArray::number(server->port());
            if (r.path == "/")
                return handshakeAnswer.isEmpty()
                    ? HttpAnswer { 200, "OK\n" + kSession + "\n" + base + "/np\n" + base + "/sub\n" }
                    : HttpAnswer { 200, handshakeAnswer };
            if (r.path == "/sub")
                return HttpAnswer { 200, submissionAnswer };
            if (r.path == "/1/validate-token")
                return HttpAnswer { 200, R"({"valid":true,"user_name":"u"})" };
            if (r.path == "/1/submit-listens")
                return HttpAnswer { 200, R"({"status":"ok"})" };
            return HttpAnswer { 200, "OK\n" };
        });
        ASSERT_TRUE(server->listening());
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        server.reset();
        qunsetenv("XDG_CONFIG_HOME");
    }
    // Both servers, with further keys of each section (a section written twice is read once).
    QByteArray serverSettings(const QByteArray& lastFm = {}, const QByteArray& listenBrainz = {}) const
    {
        return "[Last.fm]\r\nserver=" + server->url().toUtf8() + "\r\n" + lastFm
            + "[ListenBrainz]\r\nserver=" + server->url().toUtf8() + "\r\n" + listenBrainz;
    }
    Scrobbling* scrobbling() const
    {
        return dynamic_cast<Scrobbling*>(window->services()->scrobbler());
    }
    TrackPlayer* player() const { return window->services()->trackPlayer(); }
    void answer(QStringList answers)
    {
        scrobbling()->setAskText([answers](const QString&, const QString&, bool,
                                     const QString&) mutable -> std::optional<QString> {
            if (answers.isEmpty())
                return std::nullopt;
            return answers.takeFirst();
        });
    }
    QString fixture(const char* name)
    {
        const QString path = QStringLiteral(VORN_FIXTURE_DIR "/") + QString::fromLatin1(name);
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        return path;
    }
    void play(const QString& path)
    {
        window->playlist()->replaceAll({ path }, { QString() });
        window->playlist()->setCurrentIndex(0);
        player()->playCurrentEntry();
        ASSERT_TRUE(test::waitFor([this] {
            return vornaudio::state(player()->currentChannel()) == vornaudio::State::Playing;
        }, 15000));
    }
    QByteArray submissionAnswerNow()
    {
        std::lock_guard lock(mutex);
        return submissionAnswer;
    }
    void setSubmissionAnswer(const QByteArray& answer)
    {
        std::lock_guard lock(mutex);
        submissionAnswer = answer;
    }

    std::mutex mutex;
    QByteArray handshakeAnswer; // empty: a session
    QByteArray submissionAnswer = "OK\n";
    std::unique_ptr<FakeHttpServer> server;
};

TEST_F(ScrobblingTest, ItemsAskSignInAndStoreTheSecretsProtected)
{
    start(serverSettings());
    ASSERT_NE(scrobbling(), nullptr);
    EXPECT_FALSE(scrobbling()->lastFmOn());

    // An empty password: the item goes off again and nothing is written.
    answer({ QStringLiteral("me"), QString() });
    act("LastFM1")->trigger();
    EXPECT_FALSE(act("LastFM1")->isChecked());
    EXPECT_FALSE(scrobbling()->lastFmOn());
    EXPECT_EQ(setting("Last.fm", "user"), QString());
    EXPECT_EQ(setting("settings", "LastFM"), QString());

    // A user name that needs encoding reaches the server as typed; the token signs the digest.
    answer({ QStringLiteral("me & you"), QStringLiteral("secret") });
    act("LastFM1")->trigger();
    EXPECT_TRUE(act("LastFM1")->isChecked());
    ASSERT_TRUE(server->waitForRequests(1));
    const auto hs = server->requestsTo("/");
    ASSERT_EQ(hs.size(), 1);
    const auto q = hs[0].queryFields();
    EXPECT_EQ(q.value("u"), "me & you");
    EXPECT_EQ(q.value("p"), "1.2");
    const QString digest = scrobble::passwordDigest(QStringLiteral("secret"));
    EXPECT_EQ(q.value("a"), scrobble::handshakeToken(digest, q.value("t").toLongLong()));
    EXPECT_EQ(setting("settings", "LastFM"), "1");
    EXPECT_EQ(setting("Last.fm", "user"), "me & you");
    EXPECT_EQ(setting("Last.fm", "pass"), digest);
    EXPECT_FALSE(readFile(home() + QStringLiteral("settings.ini")).contains(digest.toLatin1()))
        << "the digest signs in as well as the password: never stored in the clear";

    answer({ QStringLiteral("tok-9") });
    act("ListenBrainz1")->trigger();
    EXPECT_TRUE(act("ListenBrainz1")->isChecked());
    ASSERT_TRUE(test::waitFor([this] { return !server->requestsTo("/1/validate-token").isEmpty(); }));
    EXPECT_EQ(server->requestsTo("/1/validate-token")[0].headers.value("authorization"),
        "Token tok-9");
    EXPECT_EQ(setting("ListenBrainz", "token"), "tok-9");
    EXPECT_FALSE(readFile(home() + QStringLiteral("settings.ini")).contains("tok-9"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();

    // Off: the setting says so and the service is gone.
    act("ListenBrainz1")->trigger();
    EXPECT_FALSE(scrobbling()->listenBrainzOn());
    EXPECT_EQ(setting("settings", "ListenBrainz"), "0");
    act("LastFM1")->trigger();
    EXPECT_FALSE(scrobbling()->lastFmOn());
    EXPECT_EQ(setting("settings", "LastFM"), "0");
}

TEST_F(ScrobblingTest, AnUnusableSignInUnchecksForTheRunAndSaysWhy)
{
    struct Case {
        const char* name;
        QByteArray handshake;
        QString message;
    };
    const Case cases[] = {
        // Only the service's first word is shown, not the reason after it.
        { "refusal", "BADAUTH\n", QStringLiteral("BADAUTH") },
        { "refusal with a reason", "FAILED Plugin bug\n", QStringLiteral("FAILED") },
        { "an empty body", "\r\n \r\n",
            QStringLiteral("The server's answer was not understood.") },
        { "a session id of 31 characters",
            "OK\n0123456789abcdef0123456789abcde\nhttp://127.0.0.1:9/np\nhttp://127.0.0.1:9/sub\n",
            QStringLiteral("The server's answer was not understood.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(mutex);
            handshakeAnswer = c.handshake;
        }
        errors.clear();
        start("LastFM=1\r\n" + serverSettings("user=me\r\n"));
        EXPECT_TRUE(test::waitFor([this] { return !errors.isEmpty(); }, 20000));
        EXPECT_EQ(errors, QStringList { c.message });
        EXPECT_FALSE(act("LastFM1")->isChecked());
        EXPECT_FALSE(scrobbling()->lastFmOn());
        EXPECT_EQ(setting("settings", "LastFM"), "1") << "the setting stays for the next start";
        window->close();
        window.reset();
    }
}

TEST_F(ScrobblingTest, NothingCountsWhileBothAreOff)
{
    start();
    play(fixture("long.mp3"));
    QTest::qWait(1500);
    EXPECT_FALSE(scrobbling()->counting());
    EXPECT_FALSE(window->scrobbleTimer()->isActive()) << "no timer runs";
    EXPECT_EQ(scrobbling()->counter().elapsed, 0);
    EXPECT_TRUE(server->requests().isEmpty());
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("LastFM.Queue")));
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("ListenBrainz.Queue")));
}

// The counting clock is the window's 1 Hz timer; here it ticks every few milliseconds, so 30
// counted "seconds" pass at once.
TEST_F(ScrobblingTest, APlayThatCountedIsOnDiskAtOnceAndSentWhenLeftByStop)
{
    // Secrets as an older version left them, in the clear: they are read as they stand.
    const QString digest = scrobble::passwordDigest(QStringLiteral("secret"));
    start("LastFM=1\r\nListenBrainz=1\r\n" + serverSettings("user=me\r\npass=" + digest.toLatin1() + "\r\n", "token=tok\r\n"));
    ASSERT_TRUE(scrobbling()->lastFmOn());
    ASSERT_TRUE(scrobbling()->listenBrainzOn());
    ASSERT_TRUE(test::waitFor([this] {
        return !server->requestsTo("/").isEmpty()
            && !server->requestsTo("/1/validate-token").isEmpty();
    }, 20000));
    const auto q = server->requestsTo("/")[0].queryFields();
    EXPECT_EQ(q.value("a"), scrobble::handshakeToken(digest, q.value("t").toLongLong()));
    EXPECT_EQ(server->requestsTo("/1/validate-token")[0].headers.value("authorization"), "Token tok");

    window->scrobbleTimer()->setInterval(50);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    play(fixture("long.mp3"));
    EXPECT_TRUE(scrobbling()->counting());

    // Pausing stops the count.
    player()->togglePause();
    EXPECT_FALSE(scrobbling()->counting());
    player()->togglePause();
    EXPECT_TRUE(scrobbling()->counting());

    const QString queue = home() + QStringLiteral("LastFM.Queue");
    const QString lbQueue = home() + QStringLiteral("ListenBrainz.Queue");
    ASSERT_TRUE(test::waitFor([&] {
        return readFile(queue).contains("Tone Title") && readFile(lbQueue).contains("Tone Title");
    }, 20000));
    EXPECT_TRUE(scrobbling()->counter().qualified);
    EXPECT_GE(scrobbling()->counter().elapsed, 30);
    QTest::qWait(300);
    EXPECT_TRUE(server->requestsTo("/sub").isEmpty()) << "a playing track is not sent";

    // The now-playing notice carries the tags captured at the start.
    ASSERT_FALSE(server->requestsTo("/np").isEmpty());
    const auto np = server->requestsTo("/np")[0].bodyFields();
    EXPECT_EQ(np.value("s"), QString::fromLatin1(kSession));
    EXPECT_EQ(np.value("a"), "Tone Artist");
    EXPECT_EQ(np.value("t"), "Tone Title");
    EXPECT_EQ(np.value("l"), "60");

    // Stop leaves the track: it is sent to both, and both queue files are emptied.
    player()->stopPlayback();
    EXPECT_FALSE(scrobbling()->counting());
    ASSERT_TRUE(test::waitFor([this] {
        return !server->requestsTo("/sub").isEmpty() && server->requestsTo("/1/submit-listens").size() >= 2;
    }, 20000));
    const auto sub = server->requestsTo("/sub")[0].bodyFields();
    EXPECT_EQ(sub.value("a[0]"), "Tone Artist");
    EXPECT_EQ(sub.value("t[0]"), "Tone Title");
    EXPECT_EQ(sub.value("b[0]"), "Tone Album");
    EXPECT_EQ(sub.value("n[0]"), "3");
    EXPECT_EQ(sub.value("l[0]"), "60");
    const qint64 startTime = sub.value("i[0]").toLongLong();
    EXPECT_GE(startTime, before);
    EXPECT_LE(startTime, before + 20);
    EXPECT_FALSE(sub.contains("a[1]"));

    QList<QJsonObject> listens;
    for (const HttpRequestSeen& r : server->requestsTo("/1/submit-listens"))
        listens.append(QJsonDocument::fromJson(r.body).object());
    EXPECT_EQ(listens.first().value("listen_type").toString(), "playing_now");
    EXPECT_EQ(listens.last().value("listen_type").toString(), "single");
    const QJsonObject listen = listens.last().value("payload").toArray().at(0).toObject();
    EXPECT_EQ(listen.value("listened_at").toInteger(), startTime);
    EXPECT_EQ(listen.value("track_metadata").toObject().value("artist_name").toString(),
        "Tone Artist");

    EXPECT_TRUE(test::waitFor([&] { return readFile(queue).isEmpty() && readFile(lbQueue).isEmpty(); }));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

// The services share one count of the current track. Switched on during the track, a service
// counts it with the time it has played (its details were captured at its start); switching
// Last.fm off does not take the count from ListenBrainz.
TEST_F(ScrobblingTest, ServicesSwitchedDuringATrackShareOneCount)
{
    start(serverSettings());
    play(fixture("long.mp3"));
    const vornaudio::Handle channel = player()->currentChannel();
    ASSERT_TRUE(test::waitFor(
        [&] { return vornaudio::bytesToSeconds(channel, vornaudio::position(channel)) >= 3.0; },
        20000));
    EXPECT_FALSE(scrobbling()->counting());

    answer({ QStringLiteral("tok") });
    act("ListenBrainz1")->trigger();
    ASSERT_TRUE(scrobbling()->listenBrainzOn());
    EXPECT_TRUE(scrobbling()->counting());
    EXPECT_GE(scrobbling()->counter().elapsed, 2) << "the time played before counts";
    answer({ QStringLiteral("me"), QStringLiteral("secret") });
    act("LastFM1")->trigger();
    ASSERT_TRUE(scrobbling()->lastFmOn());
    EXPECT_GE(scrobbling()->counter().elapsed, 2);

    // Both services were told what plays.
    ASSERT_TRUE(test::waitFor(
        [this] {
            return !server->requestsTo("/np").isEmpty()
                && !server->requestsTo("/1/submit-listens").isEmpty();
        },
        20000));
    EXPECT_EQ(server->requestsTo("/np")[0].bodyFields().value("t"), "Tone Title");
    EXPECT_EQ(QJsonDocument::fromJson(server->requestsTo("/1/submit-listens")[0].body)
                  .object()
                  .value("listen_type")
                  .toString(),
        "playing_now");

    window->scrobbleTimer()->setInterval(50);
    ASSERT_TRUE(test::waitFor([this] { return scrobbling()->counter().elapsed >= 10; }, 20000));
    ASSERT_FALSE(scrobbling()->counter().qualified);
    const int elapsed = scrobbling()->counter().elapsed;
    act("LastFM1")->trigger();
    EXPECT_FALSE(scrobbling()->lastFmOn());
    EXPECT_EQ(scrobbling()->counter().elapsed, elapsed) << "ListenBrainz still counts";
    EXPECT_TRUE(scrobbling()->counting());

    const QString lbQueue = home() + QStringLiteral("ListenBrainz.Queue");
    ASSERT_TRUE(test::waitFor([&] { return readFile(lbQueue).contains("Tone Title"); }, 20000));
    const QString lastFmQueue = home() + QStringLiteral("LastFM.Queue");
    EXPECT_FALSE(readFile(lastFmQueue).contains("Tone Title"));

    // Switched on again after the play counted: Last.fm gets it too, once.
    answer({ QStringLiteral("me"), QStringLiteral("secret") });
    act("LastFM1")->trigger();
    ASSERT_TRUE(test::waitFor([&] { return readFile(lastFmQueue).contains("Tone Title"); }, 20000));
    EXPECT_EQ(readFile(lastFmQueue).count("Tone Title"), 1);
    EXPECT_EQ(readFile(lbQueue).count("Tone Title"), 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

// Plays left waiting by a failed submission are sent at the end of the next track, also when
// that track was too short to count.
TEST_F(ScrobblingTest, TheBacklogIsSentAtEveryTrackEnd)
{
    setSubmissionAnswer("FAILED not now\n");
    const QString queue = home() + QStringLiteral("LastFM.Queue");
    test::writeFile(queue, "Old Artist;Old Title;1200000000;200;Album;1\r\n");
    const QString digest = scrobble::passwordDigest(QStringLiteral("secret"));
    start("LastFM=1\r\n" + serverSettings("user=me\r\npass=" + digest.toLatin1() + "\r\n"));
    ASSERT_TRUE(test::waitFor([this] { return !server->requestsTo("/sub").isEmpty(); }, 20000));
    EXPECT_TRUE(readFile(queue).contains("Old Title")) << "refused: kept";

    setSubmissionAnswer("OK\n");
    play(fixture("tone.mp3")); // about 3 s: it never counts
    ASSERT_TRUE(test::waitFor([this] { return server->requestsTo("/sub").size() >= 2; }, 30000));
    EXPECT_FALSE(scrobbling()->counter().qualified);
    const auto sub = server->requestsTo("/sub").last().bodyFields();
    EXPECT_EQ(sub.value("t[0]"), "Old Title");
    EXPECT_FALSE(sub.contains("a[1]")) << "the short track is not sent";
    EXPECT_TRUE(test::waitFor([&] { return readFile(queue).isEmpty(); }, 10000));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

// A real player process plays a 60 s file with Last.fm on, is killed after the play counted,
// and the next start submits it with its start time and length.
TEST_F(ScrobblingTest, QualifiedPlaySurvivesAKillAndIsSubmittedAtTheNextStart)
{
    setSubmissionAnswer("FAILED not now\n");
    const QString digest = scrobble::passwordDigest(QStringLiteral("secret"));
    writeSettings("[settings]\r\nDonationMsg=0\r\nLastFM=1\r\n" + serverSettings("user=me\r\n"));
    writeSetting(QStringLiteral("Last.fm"), QStringLiteral("pass"), digest, kSettingString);
    const QString runtime = home() + QStringLiteral("runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORNPLAYER_HOME"), home());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("config"));
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    process.start(QStringLiteral(VORN_PLAYER_BINARY), { fixture("long.mp3") });
    ASSERT_TRUE(process.waitForStarted(10000));

    // 30 counted seconds and half of 60: the play is on disk, then the player dies.
    const QString queue = home() + QStringLiteral("LastFM.Queue");
    ASSERT_TRUE(test::waitFor([&] { return readFile(queue).contains("Tone Title"); }, 90000));
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    process.waitForFinished(10000);
    EXPECT_TRUE(server->requestsTo("/sub").isEmpty()) << "a playing track is not sent";

    // The next start (in this process) submits the backlog after its handshake.
    setSubmissionAnswer("OK\n");
    start("LastFM=1\r\n" + serverSettings("user=me\r\npass=" + digest.toLatin1() + "\r\n"));
    ASSERT_TRUE(test::waitFor([this] { return !server->requestsTo("/sub").isEmpty(); }, 30000));
    const auto sub = server->requestsTo("/sub").last().bodyFields();
    EXPECT_EQ(sub.value("a[0]"), "Tone Artist");
    EXPECT_EQ(sub.value("t[0]"), "Tone Title");
    EXPECT_EQ(sub.value("l[0]"), "60");
    EXPECT_EQ(sub.value("o[0]"), "P");
    const qint64 startTime = sub.value("i[0]").toLongLong();
    EXPECT_GE(startTime, before);
    EXPECT_LE(startTime, before + 30);
    EXPECT_FALSE(sub.contains("a[1]")) << "one play, one submission";
    EXPECT_TRUE(test::waitFor([&] { return readFile(queue).isEmpty(); }, 10000));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

} // namespace
} // namespace vorn
