// The scrobble services against real HTTP servers on 127.0.0.1: a fake Audioscrobbler 1.2
// server and a fake ListenBrainz server that check every field they receive.
#include "core_test_home.h"
#include "fake_http_server.h"

#include "protected_value.h"
#include "scrobbler.h"
#include "settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

using namespace vorn;
using namespace vorn::scrobble;
using vorn::test::FakeHttpServer;
using vorn::test::HttpAnswer;
using vorn::test::HttpRequestSeen;

namespace {

const QString kDigest = QStringLiteral("5eb65d433a752f20d1da4eb86c784c8a"); // md5("secret")
const QByteArray kSession = "0123456789abcdef0123456789abcdef";
const ClientId kClient { QStringLiteral("vrn"), QStringLiteral("0.1") };

// A 1.2 server: checks the handshake's fields and token, answers submissions from a script.
struct AudioscrobblerServer {
    // handle() holds this for its whole run, so two requests cannot take the same scripted answer
    // or add to faults at the same time.
    std::mutex mutex;
    QByteArray handshakeAnswer; // empty: a good session
    QList<QByteArray> submissionAnswers; // taken in turn; "OK" when none is left
    QStringList faults; // every field that was wrong
    // Filled in once the server is listening; the handshake answer builds its addresses from it.
    int port = 0;

    HttpAnswer handle(const HttpRequestSeen& r)
    {
        std::lock_guard lock(mutex);
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        if (r.path == "/" && r.method == "GET") {
            // The root address is the handshake. Wrong fields are noted in faults and the answer
            // goes out regardless, so a test sees them when it checks that list at the end.
            const auto q = r.queryFields();
            if (q.value("hs") != "true" || q.value("p") != "1.2" || q.value("c") != "vrn"
                || q.value("v") != "0.1")
                faults << "handshake fields: " + QString::fromLatin1(r.query);
            const QString t = q.value("t");
            // The token is computed again from the time the client sent, which proves that the two
            // belong together. It says nothing about the time being right, so that is compared
            // with the clock separately.
            if (q.value("a") != handshakeToken(kDigest, t.toLongLong()))
                faults << "token";
            if (std::abs(t.toLongLong() - utcNow()) > 60)
                faults << "time " + t;
            // Tested after the field checks, so a handshake that is going to be refused is still
            // examined.
            if (!handshakeAnswer.isEmpty())
                return { 200, handshakeAnswer };
            // Both addresses lead back to this server, so the requests that follow the sign-in
            // arrive at the two paths below.
            return { 200, "OK\n" + kSession + "\n" + base.toLatin1() + "/np\n" + base.toLatin1()
                    + "/submit\n" };
        }
        // Everything other than the handshake must be a form sent by POST and carry the session
        // handed out above.
        if (r.method != "POST"
            || r.headers.value("content-type") != "application/x-www-form-urlencoded")
            faults << "method or content type";
        if (r.bodyFields().value("s") != QString::fromLatin1(kSession))
            faults << "session";
        if (r.path == "/np")
            return { 200, "OK\n" };
        if (r.path == "/submit")
            return { 200, submissionAnswers.isEmpty() ? "OK\n" : submissionAnswers.takeFirst() };
        return { 404, "" };
    }
};

class Scrobbler : public vorn::test::CoreHome {
protected:
    void SetUp() override
    {
        CoreHome::SetUp();
        // The handler uses fake_ by pointer to the fixture, so fake_ has to outlive the server;
        // the order of the members below sees to that.
        server_ = std::make_unique<FakeHttpServer>(
            [this](const HttpRequestSeen& r) { return fake_.handle(r); });
        ASSERT_TRUE(server_->listening());
        // The port is known only after the server has started. It must be set before a service
        // signs in, or the addresses in the answer would point to port 0.
        fake_.port = server_->port();
    }

    // Builds a service on the shared queue file but does not start it, so a test can prepare the
    // file, the answers or the delays first.
    std::unique_ptr<ScrobbleService> makeService(const QString& user = QStringLiteral("me"),
        HttpOptions options = {})
    {
        AudioscrobblerProtocol::Account account { server_->url(), user, kDigest, kClient };
        return std::make_unique<ScrobbleService>(queuePath(),
            std::make_unique<AudioscrobblerProtocol>(account), options,
            [this](const SignInOutcome& o) {
                // The report may come from a thread other than the test's, hence the lock here and
                // in outcomes().
                std::lock_guard lock(outcomesMutex_);
                outcomes_.append(o);
            });
    }

    QList<SignInOutcome> outcomes()
    {
        // Returns a copy made under the lock, so the caller can index it while further reports
        // arrive.
        std::lock_guard lock(outcomesMutex_);
        return outcomes_;
    }

    QString queuePath() const { return appDir() + QStringLiteral("LastFM.Queue"); }

    static Track track(int i)
    {
        // The same number gives an equal track each time, so tests can compare with a fresh one.
        // Starts lie 300 s apart: track 7 starts at 1200002100 and lasts 207 s.
        return captureTrack(QStringLiteral("Artist %1").arg(i), QStringLiteral("Title %1").arg(i),
            QStringLiteral("Album"), QString::number(i), 1200000000 + i * 300, 200 + i);
    }
    static QList<Track> tracks(int n)
    {
        QList<Track> out;
        for (int i = 0; i < n; ++i)
            out.append(track(i));
        return out;
    }

    // Declared before server_ and so destroyed after it: the handler cannot run on a fake that is
    // already gone.
    AudioscrobblerServer fake_;
    std::unique_ptr<FakeHttpServer> server_;
    std::mutex outcomesMutex_;
    QList<SignInOutcome> outcomes_;
};

// The tracks of the submissions the server received, in order.
QList<QMap<QString, QString>> submittedTracks(const QList<HttpRequestSeen>& posts)
{
    QList<QMap<QString, QString>> out;
    for (const HttpRequestSeen& r : posts) {
        const auto f = r.bodyFields();
        // The artist key marks the end of a batch, so the count restarts at 0 for each request.
        // Other keys that are absent read as empty text.
        for (int i = 0; f.contains(QStringLiteral("a[%1]").arg(i)); ++i) {
            QMap<QString, QString> t;
            for (const char* k : { "a", "t", "i", "o", "r", "l", "b", "n", "m" })
                t.insert(k, f.value(QStringLiteral("%1[%2]").arg(k).arg(i)));
            out.append(t);
        }
    }
    return out;
}

} // namespace

TEST_F(Scrobbler, HandshakeNowPlayingAndSubmissionCarryEveryField)
{
    // The "&" in the name would split the query if it were not encoded; the check below expects it
    // back in one piece.
    auto service = makeService(QStringLiteral("me & you"));
    service->start();
    // The service works in the background, so results may be checked only after it is idle.
    service->waitIdle();
    ASSERT_EQ(outcomes().size(), 1);
    EXPECT_EQ(outcomes()[0].kind, SignInOutcome::SignedIn);
    EXPECT_EQ(server_->requestsTo("/")[0].queryFields().value("u"), "me & you");

    const Track t = captureTrack(QStringLiteral("A;B & C"), QStringLiteral("Ärger=1"),
        QStringLiteral("Alb"), QStringLiteral("1&s=x"), 1200000000, 215);
    service->nowPlaying(t);
    // Qualifying puts the track in the queue, leaving it releases it, and submit() then sends it.
    // Without trackLeft() it would be held back as still playing.
    service->trackQualified(t);
    service->trackLeft();
    service->submit();
    service->waitIdle();

    const auto np = server_->requestsTo("/np");
    ASSERT_EQ(np.size(), 1);
    const auto f = np[0].bodyFields();
    EXPECT_EQ(f.value("a"), "A B & C");
    EXPECT_EQ(f.value("t"), "Ärger=1");
    EXPECT_EQ(f.value("b"), "Alb");
    EXPECT_EQ(f.value("l"), "215");
    EXPECT_EQ(f.value("n"), "1&s=x");
    EXPECT_TRUE(f.contains("m"));
    // The seven are s, a, t, b, l, n and m. An unencoded "&" in the artist would have added an
    // eighth.
    EXPECT_EQ(f.size(), 7) << "no field injected";

    const auto sent = submittedTracks(server_->requestsTo("/submit"));
    ASSERT_EQ(sent.size(), 1);
    const QMap<QString, QString> expected { { "a", "A B & C" }, { "t", "Ärger=1" },
        { "i", "1200000000" }, { "o", "P" }, { "r", "" }, { "l", "215" }, { "b", "Alb" },
        { "n", "1&s=x" }, { "m", "" } };
    EXPECT_EQ(sent[0], expected);
    EXPECT_TRUE(fake_.faults.isEmpty()) << fake_.faults.join("; ").toStdString();
    EXPECT_EQ(readBytes(queuePath()), "") << "accepted: the queue file is empty";
}

TEST_F(Scrobbler, BacklogGoesOldestFirstInBatchesOfFifty)
{
    // The file is filled before the service starts. Starting alone sends the backlog, with no call
    // to submit(): 120 tracks go as 50, 50 and 20.
    writeBytes(queuePath(), queueFileBytes(tracks(120)));
    auto service = makeService();
    service->start();
    service->waitIdle();
    const auto posts = server_->requestsTo("/submit");
    ASSERT_EQ(posts.size(), 3);
    EXPECT_EQ(submittedTracks({ posts[0] }).size(), 50);
    EXPECT_EQ(submittedTracks({ posts[1] }).size(), 50);
    EXPECT_EQ(submittedTracks({ posts[2] }).size(), 20);
    const auto sent = submittedTracks(posts);
    // The titles are numbered, so this shows the order within each batch and from one batch to the
    // next.
    for (int i = 0; i < 120; ++i)
        EXPECT_EQ(sent[i].value("t"), QStringLiteral("Title %1").arg(i));
    EXPECT_EQ(readBytes(queuePath()), "");
    EXPECT_TRUE(fake_.faults.isEmpty()) << fake_.faults.join("; ").toStdString();
}

TEST_F(Scrobbler, RefusedSubmissionsKeepTheirLines)
{
    writeBytes(queuePath(), queueFileBytes(tracks(60)));
    // The first 50 tracks are accepted and the batch of 10 after them is refused. Lines leave the
    // file batch by batch, so exactly tracks 50 to 59 must remain.
    fake_.submissionAnswers = { "OK\n", "FAILED Plugin bug\n" };
    auto service = makeService();
    service->start();
    service->waitIdle();
    ASSERT_EQ(server_->requestsTo("/submit").size(), 2) << "a refusal ends the pass";
    EXPECT_EQ(parseQueueFile(readBytes(queuePath())).tracks, tracks(60).mid(50));

    // The next pass sends the rest.
    service->submit();
    service->waitIdle();
    EXPECT_EQ(readBytes(queuePath()), "");
}

TEST_F(Scrobbler, BadSessionLeadsToOneNewHandshakeAndARetry)
{
    writeBytes(queuePath(), queueFileBytes(tracks(2)));
    // One refusal, then the default OK. That makes two handshakes, one at the start and one for
    // the new session, and two submissions of the same batch.
    fake_.submissionAnswers = { "BADSESSION\n" };
    auto service = makeService();
    service->start();
    service->waitIdle();
    EXPECT_EQ(server_->requestsTo("/").size(), 2);
    EXPECT_EQ(server_->requestsTo("/submit").size(), 2);
    EXPECT_EQ(readBytes(queuePath()), "");

    // A server that keeps saying BADSESSION: one new handshake per pass, lines kept.
    writeBytes(queuePath(), queueFileBytes(tracks(2)));
    // Two of these answers are expected to be used. The third is a spare, so that a service which
    // tried once more would be refused again instead of succeeding.
    fake_.submissionAnswers = { "BADSESSION\n", "BADSESSION\n", "BADSESSION\n" };
    auto second = makeService();
    // The server's record still holds the first service's requests, so the difference is what
    // counts.
    const qsizetype handshakesBefore = server_->requestsTo("/").size();
    second->start();
    second->waitIdle();
    // One handshake to sign in and one after the first BADSESSION. The second BADSESSION ends the
    // pass, which keeps the service from looping.
    EXPECT_EQ(server_->requestsTo("/").size(), handshakesBefore + 2);
    EXPECT_EQ(parseQueueFile(readBytes(queuePath())).tracks.size(), 2);
}

TEST_F(Scrobbler, HandshakeFailuresAreReportedAndNothingIsSent)
{
    const QByteArray session32 = kSession;
    struct Case {
        const char* name;
        QByteArray answer;
        SignInOutcome::Kind kind;
        QString text;
    };
    // Refusals report the server's word. Answers that cannot be read carry no text. The 10 MB body
    // hits the size limit before it is parsed, so it counts as a failed request with a reason of
    // its own.
    const Case cases[] = {
        { "banned", "BANNED\n", SignInOutcome::Refused, QStringLiteral("BANNED") },
        { "bad auth", "BADAUTH\n", SignInOutcome::Refused, QStringLiteral("BADAUTH") },
        { "bad time", "BADTIME\n", SignInOutcome::Refused, QStringLiteral("BADTIME") },
        { "failed, reason", "FAILED Down for maintenance\n", SignInOutcome::Refused,
            QStringLiteral("FAILED") },
        { "empty", " ", SignInOutcome::NotUnderstood, {} },
        { "session of 31", "OK\n" + session32.left(31) + "\nhttp://a/b\nhttp://a/c\n",
            SignInOutcome::NotUnderstood, {} },
        { "session of 33", "OK\n" + session32 + "x\nhttp://a/b\nhttp://a/c\n",
            SignInOutcome::NotUnderstood, {} },
        { "other schemes", "OK\n" + session32 + "\nftp://a/b\ngopher://a/c\n",
            SignInOutcome::NotUnderstood, {} },
        { "10 MB of garbage", QByteArray(10 * 1024 * 1024, 'G'), SignInOutcome::Failed,
            QStringLiteral("the answer is too large") },
    };
    writeBytes(queuePath(), queueFileBytes(tracks(1)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty value here would make the fake grant a session, so the "empty" case sends a
        // single blank.
        fake_.handshakeAnswer = c.answer;
        {
            // The inner block releases the lock before the service runs. The callback and
            // outcomes() take the same mutex, so holding it further would block them.
            std::lock_guard lock(outcomesMutex_);
            outcomes_.clear();
        }
        auto service = makeService();
        service->start();
        // Both calls come without a session. Neither may send anything or lead to a second report,
        // so exactly one outcome is expected per case.
        service->nowPlaying(track(5));
        service->submit();
        service->waitIdle();
        ASSERT_EQ(outcomes().size(), 1);
        EXPECT_EQ(outcomes()[0].kind, c.kind);
        EXPECT_EQ(outcomes()[0].text, c.text);
    }
    // Checked after all the cases, since the server keeps its record: not one of them may have let
    // a request through, and the queued line must have survived each new service.
    EXPECT_TRUE(server_->requestsTo("/np").isEmpty());
    EXPECT_TRUE(server_->requestsTo("/submit").isEmpty());
    EXPECT_EQ(parseQueueFile(readBytes(queuePath())).tracks.size(), 1);
}

TEST_F(Scrobbler, SilentServerTimesOutWithoutHoldingTheCaller)
{
    // The third member makes the server take the request and never answer it.
    FakeHttpServer silent([](const HttpRequestSeen&) { return HttpAnswer { 200, {}, true }; });
    ASSERT_TRUE(silent.listening());
    AudioscrobblerProtocol::Account account { silent.url(), QStringLiteral("me"), kDigest,
        kClient };
    HttpOptions options;
    // Keeps the test short, yet leaves time to see below that nothing is reported before the
    // timeout.
    options.timeoutMs = 1000;
    // Declared before the service, as is outcome, because the callback writes to both. The counter
    // is raised after outcome is stored, so a test that sees 1 may read the outcome.
    std::atomic<int> reports { 0 };
    SignInOutcome outcome;
    ScrobbleService service(queuePath(), std::make_unique<AudioscrobblerProtocol>(account),
        options, [&](const SignInOutcome& o) {
            outcome = o;
            ++reports;
        });
    service.start(); // returns while the server holds the request
    // Once the request has arrived, the service is known to be waiting for its answer. A count of
    // 0 then shows that start() did not wait for it.
    ASSERT_TRUE(silent.waitForRequests(1));
    EXPECT_EQ(reports.load(), 0);
    service.waitIdle();
    ASSERT_EQ(reports.load(), 1);
    EXPECT_EQ(outcome.kind, SignInOutcome::Failed);
    EXPECT_FALSE(outcome.text.isEmpty());
}

TEST_F(Scrobbler, QualifiedTrackIsOnDiskAtOnceAndHeldUntilLeft)
{
    auto service = makeService();
    service->start();
    // Signing in first matters: otherwise the missing submission below could be due to a missing
    // session and not to the track being held.
    service->waitIdle();
    service->trackQualified(track(1));
    // Asked before the file is read, because the append is on disk once this call returns.
    EXPECT_EQ(service->queuedCount(), 1);
    EXPECT_EQ(parseQueueFile(readBytes(queuePath())).tracks, QList<Track> { track(1) });
    service->submit();
    service->waitIdle();
    EXPECT_TRUE(server_->requestsTo("/submit").isEmpty()) << "still playing: not sent";
    // The same submit() that sent nothing before now sends the track, so leaving it is what made
    // the difference.
    service->trackLeft();
    service->submit();
    service->waitIdle();
    EXPECT_EQ(server_->requestsTo("/submit").size(), 1);
    EXPECT_EQ(readBytes(queuePath()), "");
}

// Forked before any thread of the test exists, so the child can start its own threads safely.
class ScrobblerKill : public vorn::test::CoreHome { };

TEST_F(ScrobblerKill, QueueSurvivesAKillBetweenQualificationAndSubmission)
{
    const QString queue = appDir() + QStringLiteral("LastFM.Queue");
    const Track played = captureTrack(QStringLiteral("Artist"), QStringLiteral("Title 7"),
        QStringLiteral("Album"), QStringLiteral("7"), 1200002100, 207);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A service that cannot sign in: it qualifies a track, then the process dies.
        AudioscrobblerProtocol::Account account { QStringLiteral("none"), QStringLiteral("me"),
            kDigest, kClient };
        // Never deleted: the kill runs no destructors, so whatever the parent finds in the file
        // was written by trackQualified() and not by an orderly shutdown.
        auto* service = new ScrobbleService(
            queue, std::make_unique<AudioscrobblerProtocol>(account), {}, nullptr);
        service->start();
        // trackLeft() is not called, so the process dies while the track still counts as playing.
        service->trackQualified(played);
        service->queuedCount(); // the append is on disk
        ::kill(::getpid(), SIGKILL);
        ::_exit(3);
    }
    int status = 0;
    pid_t waited = 0;
    // Polls for up to 600 * 50 ms = 30 s, so a child that hangs fails the test instead of blocking
    // the run. With WNOHANG, waitpid() returns 0 while the child still runs.
    for (int i = 0; i < 600 && waited == 0; ++i) {
        waited = ::waitpid(child, &status, WNOHANG);
        if (waited == 0)
            ::usleep(50000);
    }
    // Ends the child and collects it, so no process is left behind by a failed test.
    if (waited == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child did not end";
    }
    // A normal exit, such as the status 3 after the kill, would mean the child did not die the way
    // this test needs.
    ASSERT_TRUE(WIFSIGNALED(status));

    AudioscrobblerServer fake;
    FakeHttpServer server([&fake](const HttpRequestSeen& r) { return fake.handle(r); });
    ASSERT_TRUE(server.listening());
    fake.port = server.port();
    AudioscrobblerProtocol::Account account { server.url(), QStringLiteral("me"), kDigest,
        kClient };
    ScrobbleService service(queue, std::make_unique<AudioscrobblerProtocol>(account), {}, nullptr);
    // The hold on a playing track does not outlast its process: the new service takes the line as
    // an ordinary backlog and sends it on start.
    service.start();
    service.waitIdle();
    const auto sent = submittedTracks(server.requestsTo("/submit"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value("t"), "Title 7");
    EXPECT_EQ(sent[0].value("i"), "1200002100");
    EXPECT_EQ(sent[0].value("l"), "207");
    EXPECT_EQ(readBytes(queue), "");
}

TEST_F(Scrobbler, UnreadableLinesAreKeptAsideAndTheRestIsSent)
{
    // Two good lines, one ended by LF alone, around two bad ones. The size is passed with the
    // binary line because it contains a zero byte.
    writeBytes(queuePath(),
        "A;T;1200000000;100;;\nbroken line\r\n" + QByteArray("\xff\x00;x;1;2;;\r\n", 12)
            + "B;U;1200000500;100;Alb;2\r\n");
    auto service = makeService();
    service->start();
    service->waitIdle();
    EXPECT_EQ(submittedTracks(server_->requestsTo("/submit")).size(), 2);
    EXPECT_EQ(readBytes(queuePath()), "");
    // The bad lines are moved, not dropped: they leave the queue, so they cannot stop later
    // passes, and keep their bytes and order, the zero byte included.
    EXPECT_EQ(readBytes(service->asideFile()),
        "broken line\r\n" + QByteArray("\xff\x00;x;1;2;;\r\n", 12));
}

TEST_F(Scrobbler, EveryFailureKeepsTheQueue)
{
    // No server at all: nothing is lost.
    writeBytes(queuePath(), queueFileBytes(tracks(3)));
    // Nothing is expected to listen on port 1, so the connection itself fails and no sign-in takes
    // place.
    AudioscrobblerProtocol::Account account { QStringLiteral("http://127.0.0.1:1/"),
        QStringLiteral("me"), kDigest, kClient };
    ScrobbleService service(queuePath(), std::make_unique<AudioscrobblerProtocol>(account), {},
        nullptr);
    service.start();
    service.trackQualified(track(9));
    service.trackLeft();
    service.submit();
    service.waitIdle();
    // The three lines from the file plus the track that qualified while no server could be
    // reached.
    EXPECT_EQ(parseQueueFile(readBytes(queuePath())).tracks.size(), 4);
}

// A pass that fails leaves the plays queued; they are tried again on their own, after delays
// that grow, until the server takes them, without waiting for the next play.
TEST_F(Scrobbler, AFailedPassIsTriedAgainUntilTheServerTakesIt)
{
    writeBytes(queuePath(), queueFileBytes(tracks(2)));
    // With two refusals scripted, the third pass gets the default OK.
    fake_.submissionAnswers = { "FAILED not now\n", "FAILED not now\n" };
    auto service = makeService();
    // Set before start(), since that begins the first pass. One delay for each of the two
    // refusals, short enough for a test.
    service->setRetryDelays({ std::chrono::milliseconds(10), std::chrono::milliseconds(40) });
    service->start();
    // The handshake, two refused passes, one accepted.
    ASSERT_TRUE(server_->waitForRequests(4));
    // The fourth request has arrived, but its answer may not have been handled yet; the queue is
    // emptied after that.
    service->waitIdle();
    EXPECT_EQ(server_->requestsTo("/submit").size(), 3);
    // The last of the three submissions must still hold both tracks, so the refused passes lost
    // none.
    EXPECT_EQ(submittedTracks(server_->requestsTo("/submit").mid(2)).size(), 2);
    EXPECT_EQ(readBytes(queuePath()), "");
    EXPECT_TRUE(fake_.faults.isEmpty()) << fake_.faults.join("; ").toStdString();
}

// ---- ListenBrainz ----

namespace {

struct ListenBrainzServer {
    std::mutex mutex;
    // The value that a client must send after the word "Token" in the authorization header.
    QByteArray token = "tok-123";
    QList<int> submitStatuses; // taken in turn; 200 when none is left
    QStringList faults;

    HttpAnswer handle(const HttpRequestSeen& r)
    {
        std::lock_guard lock(mutex);
        const bool authorised = r.headers.value("authorization") == "Token " + token;
        if (r.path == "/1/validate-token") {
            // A wrong token is answered with status 200 too, so the client has to read "valid" in
            // the body to tell the cases apart.
            if (!authorised)
                return { 200, R"({"code":200,"message":"Token invalid.","valid":false})" };
            return { 200, R"({"code":200,"message":"Token valid.","valid":true,"user_name":"u"})" };
        }
        if (r.path == "/1/submit-listens") {
            // Submitting, by contrast, reports a wrong token through the status. It returns before
            // the script is touched, so such a request uses up no scripted status.
            if (!authorised)
                return { 401, R"({"code":401,"error":"Invalid authorization token."})" };
            if (r.method != "POST" || r.headers.value("content-type") != "application/json")
                faults << "method or content type";
            if (!QJsonDocument::fromJson(r.body).isObject())
                faults << "not JSON";
            // The body says ok even when the status is 400 or 503, so the service must go by the
            // status.
            return { submitStatuses.isEmpty() ? 200 : submitStatuses.takeFirst(),
                R"({"status":"ok"})" };
        }
        return { 404, "" };
    }
};

// Builds on the fixture above for its tracks, outcomes and lock, and adds a second server. The
// queue has its own file, so the two services do not share lines.
class ListenBrainz : public Scrobbler {
protected:
    void SetUp() override
    {
        Scrobbler::SetUp();
        lbServer_ = std::make_unique<FakeHttpServer>(
            [this](const HttpRequestSeen& r) { return lb_.handle(r); });
        ASSERT_TRUE(lbServer_->listening());
    }
    std::unique_ptr<ScrobbleService> makeListenBrainz(const QString& token)
    {
        ListenBrainzProtocol::Account account { lbServer_->url(), token,
            { QStringLiteral("Vorn Player"), QStringLiteral("1.30") } };
        return std::make_unique<ScrobbleService>(appDir() + QStringLiteral("ListenBrainz.Queue"),
            std::make_unique<ListenBrainzProtocol>(account), HttpOptions {},
            [this](const SignInOutcome& o) {
                std::lock_guard lock(outcomesMutex_);
                outcomes_.append(o);
            });
    }
    QList<QJsonObject> listens(const char* type)
    {
        // Notices of the playing track and finished listens go to the same address, so the type in
        // the body tells them apart. Refused requests are included, since the server records them
        // as well.
        QList<QJsonObject> out;
        for (const HttpRequestSeen& r : lbServer_->requestsTo("/1/submit-listens")) {
            const QJsonObject o = QJsonDocument::fromJson(r.body).object();
            if (o.value("listen_type").toString() == QLatin1String(type))
                out.append(o);
        }
        return out;
    }

    // Declared before its server for the same reason as fake_: the handler must not outlive it.
    ListenBrainzServer lb_;
    std::unique_ptr<FakeHttpServer> lbServer_;
};

} // namespace

TEST_F(ListenBrainz, PlayingNowSingleAndImport)
{
    const QString lbQueue = appDir() + QStringLiteral("ListenBrainz.Queue");
    // Three waiting tracks go out together on start, which makes them one "import".
    writeBytes(lbQueue, queueFileBytes(tracks(3)));
    auto service = makeListenBrainz(QStringLiteral("tok-123"));
    service->start();
    service->waitIdle();
    ASSERT_EQ(outcomes().size(), 1);
    EXPECT_EQ(outcomes()[0].kind, SignInOutcome::SignedIn);
    const auto imports = listens("import");
    ASSERT_EQ(imports.size(), 1);
    const QJsonArray payload = imports[0].value("payload").toArray();
    ASSERT_EQ(payload.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject l = payload.at(i).toObject();
        // Comparing by position also proves that the oldest listen comes first.
        EXPECT_EQ(l.value("listened_at").toInteger(), track(i).startTime);
        EXPECT_EQ(l.value("track_metadata").toObject().value("track_name").toString(),
            track(i).title);
    }

    const Track t = captureTrack(QStringLiteral("Ärtist"), QStringLiteral("T;x"),
        QStringLiteral("Alb"), QStringLiteral("2"), 1200009999, 321);
    // The same track is sent twice in different roles: once as playing now, and once as a finished
    // listen after it has been left. Being alone in the queue, it goes as "single".
    service->nowPlaying(t);
    service->trackQualified(t);
    service->trackLeft();
    service->submit();
    service->waitIdle();
    const auto now = listens("playing_now");
    ASSERT_EQ(now.size(), 1);
    const QJsonObject nowMeta
        = now[0].value("payload").toArray().at(0).toObject().value("track_metadata").toObject();
    EXPECT_EQ(nowMeta.value("artist_name").toString(), "Ärtist");
    // The semicolon was replaced when the track was captured, so the blank appears here too,
    // although JSON could have carried it.
    EXPECT_EQ(nowMeta.value("track_name").toString(), "T x");
    const auto singles = listens("single");
    ASSERT_EQ(singles.size(), 1);
    const QJsonObject listen = singles[0].value("payload").toArray().at(0).toObject();
    EXPECT_EQ(listen.value("listened_at").toInteger(), 1200009999);
    const QJsonObject meta = listen.value("track_metadata").toObject();
    EXPECT_EQ(meta.value("release_name").toString(), "Alb");
    EXPECT_EQ(meta.value("additional_info").toObject().value("duration").toInt(), 321);
    EXPECT_EQ(meta.value("additional_info").toObject().value("tracknumber").toString(), "2");
    EXPECT_EQ(readBytes(lbQueue), "");
    EXPECT_TRUE(lb_.faults.isEmpty()) << lb_.faults.join("; ").toStdString();
}

TEST_F(ListenBrainz, BadTokenIsRefusedAndListensStayQueued)
{
    const QString lbQueue = appDir() + QStringLiteral("ListenBrainz.Queue");
    writeBytes(lbQueue, queueFileBytes(tracks(2)));
    auto service = makeListenBrainz(QStringLiteral("wrong"));
    service->start();
    service->waitIdle();
    ASSERT_EQ(outcomes().size(), 1);
    EXPECT_EQ(outcomes()[0].kind, SignInOutcome::Refused);
    // The refusal at sign-in already stops the pass, so the listens are never offered with a token
    // known to be wrong.
    EXPECT_TRUE(lbServer_->requestsTo("/1/submit-listens").isEmpty());
    EXPECT_EQ(parseQueueFile(readBytes(lbQueue)).tracks.size(), 2);
}

TEST_F(ListenBrainz, ListenTheServerRefusesIsSetAsideTheOthersGo)
{
    const QString lbQueue = appDir() + QStringLiteral("ListenBrainz.Queue");
    writeBytes(lbQueue, queueFileBytes(tracks(3)));
    // The batch of three is refused; then one by one: the first goes, the second is refused.
    lb_.submitStatuses = { 400, 200, 400 };
    auto service = makeListenBrainz(QStringLiteral("tok-123"));
    service->start();
    service->waitIdle();
    // The third listen finds the script used up and gets 200. The queue ends empty, and the one
    // that the server refuses for itself can no longer hold up the others.
    EXPECT_EQ(readBytes(lbQueue), "");
    EXPECT_EQ(parseQueueFile(readBytes(service->asideFile())).tracks,
        QList<Track> { track(1) });
    // A server error of the moment keeps the listens.
    lb_.submitStatuses = { 503 };
    service->trackQualified(track(4));
    service->trackLeft();
    service->submit();
    service->waitIdle();
    // A 400 on a single listen is about its content, so trying again would not help; a 503 is
    // about the server, so the line stays for a later pass.
    EXPECT_EQ(parseQueueFile(readBytes(lbQueue)).tracks, QList<Track> { track(4) });
}

// ---- stored secrets ----

TEST_F(Scrobbler, PasswordDigestAndTokenAreStoredProtected)
{
    struct Case {
        const char* section;
        const char* key;
    };
    // The last pair differs from the first in case alone. Names in the settings match without
    // regard to case, so the choice of what to protect must do so too.
    const Case cases[] = { { "Last.fm", "pass" }, { "ListenBrainz", "token" },
        { "last.FM", "PASS" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const QString secret = QStringLiteral("5eb65d433a752f20d1da4eb86c784c8a");
        writeSetting(c.section, c.key, secret, kSettingString);
        const QByteArray file = readBytes(settingsPath());
        // Looks at the raw file, since reading through the settings functions would give the plain
        // text back and hide a value stored in the clear.
        EXPECT_FALSE(file.contains(secret.toLatin1()));
        // Both ways of reading, the function and the reader object, must undo the protection.
        EXPECT_EQ(readSetting(c.section, c.key, ""), secret);
        EXPECT_EQ(SettingsReader().read(c.section, c.key, ""), secret);
    }
    // A value an older version stored in the clear still reads, and is protected when written.
    writeBytes(settingsPath(), "[Last.fm]\r\nuser=me\r\npass=5eb65d433a752f20d1da4eb86c784c8a\r\n");
    EXPECT_EQ(readSetting("Last.fm", "pass", ""), "5eb65d433a752f20d1da4eb86c784c8a");
    writeSetting("Last.fm", "pass", readSetting("Last.fm", "pass", ""), kSettingString);
    // The prefix marks a protected value. Without such a mark, the old plain value above could not
    // be told from a new one.
    EXPECT_TRUE(readBytes(settingsPath()).contains("pass=enc1:"));
    EXPECT_TRUE(readBytes(settingsPath()).contains("user=me")) << "the user name is no secret";
}

TEST_F(Scrobbler, PlayQualifiedJustBeforeTheServiceEndsIsWritten)
{
    // Repeated because the outcome depends on timing: the service may be at a different point of
    // its sign-in each time it is ended.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // The track from the round before is still in the file, and the comparison below expects a
        // single one.
        QFile::remove(queuePath());
        auto service = makeService();
        service->start();
        service->trackQualified(track(i));
        // No waiting comes before this, so the destructor itself has to see that the pending
        // append is written.
        service.reset(); // switched off or closed at once
        // The track was never left, so it must be in the file and not sent, even though the server
        // would have accepted it.
        EXPECT_EQ(parseQueueFile(readBytes(queuePath())).tracks, QList<Track> { track(i) });
    }
}
