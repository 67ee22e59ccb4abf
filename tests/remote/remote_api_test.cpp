// The remote control's server over 127.0.0.1 on the real playlist state and track player (SDL's
// dummy output, generated tones): every route, what the page's event stream tells, and every kind
// of bad input, each answered with a 4xx that changes nothing.
#include "playback_test_env.h"
#include "remote_test_client.h"

#include "core/playlist_state.h"
#include "player/playback/track_player.h"
#include "player/remote/remote_bridge.h"
#include "player/remote/server/remote_http_server.h"
#include "player/remote/server/request_guard.h"
#include "vornaudio/engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebSocket>

#include <memory>

namespace vorn::test {
namespace {

    // The code the server is started with, and the default that get() and post() send. A test that
    // wants a refusal has to pass another code, or an empty one, itself.
    const QByteArray kCode = "c0de4testsonly0000xy";

    // Each test gets its own playlist, player, bridge and server. Requests go through a real
    // socket, while their effect is read directly from the model, the player and the volume, so a
    // reply that only claims success is noticed. The aliases below use this one fixture under
    // several suite names.
    class RemoteServerTest : public PlaybackHome {
    protected:
        void SetUp() override
        {
            PlaybackHome::SetUp();
            openOutput();
            model = std::make_unique<PlaylistState>();
            player = std::make_unique<TrackPlayer>(*model);
            // The starting mode that the tests rely on: the state has to report it as "repeatall",
            // and refused mode changes have to leave it in place.
            model->setPlayMode(PlayMode::RepeatAll);
            // The callbacks stand in for the player's window. They capture the fixture, so the
            // bridge may not outlive it.
            RemoteBridge::WindowActions actions;
            actions.volume = [this] { return volume; };
            actions.setVolume = [this](int v) { volume = v; };
            actions.setPlayMode = [this](int m) { model->setPlayMode(playModeFromInt(m)); };
            bridge = std::make_unique<RemoteBridge>(*model, *player, actions);
            server = std::make_unique<remote::RemoteHttpServer>(bridge.get());
            RemoteServerConfig config;
            // Port 0 lets the system pick a free port, so test runs side by side don't collide.
            // The real number is known only after start() and is read back below.
            config.port = 0;
            config.code = kCode;
            config.coverFolder = home() + QStringLiteral("covers/");
            ASSERT_EQ(server->start(config), RemoteServer::StartResult::Listening);
            port = server->port();
            ASSERT_NE(port, 0);
            // Without these listeners the server would not hear of changes from the bridge. They
            // keep the raw server pointer they were made with, so a test that replaced the server
            // would have to set them again.
            bridge->setListeners([s = server.get()] { s->stateChanged(); },
                [s = server.get()] { s->playlistChanged(); });
        }
        void TearDown() override
        {
            // Torn down in the reverse of the building order: the server holds a plain pointer to
            // the bridge, and the bridge was built on the player and the model.
            server.reset();
            bridge.reset();
            player.reset();
            model.reset();
            PlaybackHome::TearDown();
        }

        void addTones()
        {
            // Appends three rows in this order, each with its file name as the text. In an empty
            // list tone.mp3 is row 0, tone.ogg row 1 and tone.flac row 2.
            for (const char* name : { "tone.mp3", "tone.ogg", "tone.flac" }) {
                const QString path = fixture(QString::fromLatin1(name));
                model->append(path, QFileInfo(path).fileName());
            }
        }
        void playAndWait(int row)
        {
            // Starting is not instant, so the helper waits for the phase. A timeout marks the test
            // as failed but leaves only this helper; the caller goes on.
            player->playEntry(row);
            ASSERT_TRUE(waitFor([&] { return player->phase() == PlaybackPhase::Playing; }));
        }
        // The state as the API reports it once the bridge has published the player's last step.
        QJsonObject state()
        {
            pumpEvents(20);
            return get("/api/state").json();
        }
        HttpReply get(const QByteArray& path, const QByteArray& code = kCode)
        {
            return sendRaw(port, httpRequest("GET", path, port, code));
        }
        HttpReply post(const QByteArray& path, const QByteArray& body = {}, const QByteArray& code = kCode)
        {
            return sendRaw(port, httpRequest("POST", path, port, code, body));
        }
        // Routes name entries by id, not by row. The id is looked up at the moment of the call, so
        // for a row about to be removed it has to be fetched first.
        QByteArray idOf(int row) { return QByteArray::number(model->entryId(row)); }

        // Counted in hundredths of the API's percent: 5000 is reported as 50, and a posted 30
        // arrives here as 3000.
        int volume = 5000;
        // Declared in building order. C++ destroys members in reverse, so the order stays right
        // even where TearDown() has not emptied them.
        std::unique_ptr<PlaylistState> model;
        std::unique_ptr<TrackPlayer> player;
        std::unique_ptr<RemoteBridge> bridge;
        std::unique_ptr<remote::RemoteHttpServer> server;
        quint16 port = 0;
    };

    using RemoteApi = RemoteServerTest;
    using RemoteAccess = RemoteServerTest;
    using RemoteLimits = RemoteServerTest;
    using RemoteEvents = RemoteServerTest;

    // ---- routes ---------------------------------------------------------------------------

    TEST_F(RemoteApi, StateReportsThePlayingEntryWithItsTagsAndTheSafetyHeaders)
    {
        addTones();
        playAndWait(0);
        // The full reply is kept for its headers, because state() hands back only the JSON. The
        // values are then read from a second request, made after the bridge has had time to
        // publish.
        const HttpReply reply = get("/api/state");
        ASSERT_EQ(reply.status, 200);
        const QJsonObject s = state();
        EXPECT_EQ(s.value("phase").toString(), "playing");
        // Ids travel as strings: a JavaScript number is exact only up to 2^53, less than a 64-bit
        // id can hold.
        EXPECT_EQ(s.value("id").toString().toULongLong(), model->entryId(0));
        EXPECT_EQ(s.value("title").toString(), "Tone Title");
        EXPECT_EQ(s.value("artist").toString(), "Tone Artist");
        EXPECT_EQ(s.value("text").toString(), model->rowText(0));
        EXPECT_NEAR(s.value("length").toDouble(), 3.0, 0.2);
        EXPECT_EQ(s.value("volume").toInt(), 50);
        EXPECT_EQ(s.value("mode").toString(), "repeatall");
        EXPECT_EQ(reply.header("cache-control"), "no-store");
        EXPECT_EQ(reply.header("referrer-policy"), "no-referrer");
        EXPECT_EQ(reply.header("x-content-type-options"), "nosniff");
        EXPECT_TRUE(reply.header("content-security-policy").startsWith("default-src 'self'"));
        // Without this header a browser doesn't let scripts of other origins read the reply.
        EXPECT_TRUE(reply.header("access-control-allow-origin").isEmpty());
    }

    TEST_F(RemoteApi, CommandsDriveTheTrackPlayer)
    {
        addTones();
        playAndWait(0);
        // Each step builds on the one before: next goes from row 0 to 1, previous returns to 0,
        // and stop keeps row 0 current, so the last play starts it again.
        const struct {
            const char* route;
            PlaybackPhase phase;
            int current;
        } steps[] = {
            { "/api/pause", PlaybackPhase::Paused, 0 },
            { "/api/play", PlaybackPhase::Playing, 0 },
            { "/api/next", PlaybackPhase::Playing, 1 },
            { "/api/previous", PlaybackPhase::Playing, 0 },
            { "/api/stop", PlaybackPhase::Stopped, 0 },
            { "/api/play", PlaybackPhase::Playing, 0 },
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.route);
            EXPECT_EQ(post(step.route).status, 204);
            // A 204 alone doesn't prove the effect, so the player is watched until it shows. Phase
            // and row are checked together because next and previous both end in Playing; the
            // phase alone could match before the row has changed.
            EXPECT_TRUE(waitFor([&] {
                return player->phase() == step.phase && model->currentIndex() == step.current;
            }));
        }
    }

    TEST_F(RemoteApi, SeekVolumeAndModeTakeValidValuesAndRefuseTheRestUnchanged)
    {
        addTones();
        playAndWait(0);
        // Paused, the position stands still, so any difference between before and after would come
        // from a refused seek that took effect all the same.
        player->togglePause();
        // Covers values out of range, wrong types, text that isn't JSON, JSON cut short, an empty
        // body and an array instead of an object. A volume of 50.5 is refused, not rounded.
        const struct {
            const char* route;
            QByteArray body;
            int status;
        } refused[] = {
            { "/api/seek", "{\"seconds\": -1}", 400 },
            { "/api/seek", "{\"seconds\": 1000000000000}", 400 },
            { "/api/seek", "{\"seconds\": \"2\"}", 400 },
            { "/api/seek", "seconds=2", 400 },
            { "/api/seek", "{\"seconds\": 2", 400 },
            { "/api/seek", "", 400 },
            { "/api/volume", "{\"volume\": 101}", 400 },
            { "/api/volume", "{\"volume\": -5}", 400 },
            { "/api/volume", "{\"volume\": 50.5}", 400 },
            { "/api/volume", "[50]", 400 },
            { "/api/mode", "{\"mode\": \"sideways\"}", 400 },
            { "/api/mode", "{\"mode\": 1}", 400 },
        };
        const double before = state().value("position").toDouble();
        for (const auto& c : refused) {
            SCOPED_TRACE((c.route + (" " + c.body)).toStdString());
            const HttpReply reply = post(c.route, c.body);
            EXPECT_EQ(reply.status, c.status);
            // A refusal also carries a JSON body with a non-empty "error".
            EXPECT_FALSE(reply.json().value("error").toString().isEmpty());
        }
        // Gives a command that was wrongly let through time to act before the state is compared.
        pumpEvents(50);
        const QJsonObject after = state();
        EXPECT_NEAR(after.value("position").toDouble(), before, 0.05);
        EXPECT_EQ(volume, 5000);
        EXPECT_EQ(model->playMode(), PlayMode::RepeatAll);

        EXPECT_EQ(post("/api/volume", "{\"volume\": 30}").status, 204);
        EXPECT_TRUE(waitFor([&] { return volume == 3000; }));
        EXPECT_EQ(post("/api/mode", "{\"mode\": \"shuffle\"}").status, 204);
        EXPECT_TRUE(waitFor([&] { return model->playMode() == PlayMode::Shuffle; }));
        EXPECT_EQ(post("/api/seek", "{\"seconds\": 2}").status, 204);
        // Still paused, so the position stays at the target once the seek is done. Each poll asks
        // the API again, as state() sends a new request.
        EXPECT_TRUE(waitFor([&] { return std::abs(state().value("position").toDouble() - 2.0) < 0.1; }));
    }

    TEST_F(RemoteApi, SeekingWithNothingCurrentIsAConflict)
    {
        // The list has rows but none is current. The body is well formed, so the answer is 409 for
        // the player's situation and not 400 for the request.
        addTones();
        EXPECT_EQ(post("/api/seek", "{\"seconds\": 1}").status, 409);
    }

    TEST_F(RemoteApi, PlaylistPagesAndSearchGiveIdsThatPlayAndQueueEntries)
    {
        // These 250 paths are made up and only fill the list for paging. The tones added after
        // them are the rows that get played and queued.
        QStringList paths, texts;
        for (int i = 0; i < 250; ++i) {
            paths << QStringLiteral("/music/track%1.mp3").arg(i);
            texts << QStringLiteral("Row %1").arg(i);
        }
        model->appendMany(paths, texts);
        addTones(); // rows 250..252
        pumpEvents(50);

        // Offsets count from 0, so this page holds rows 100 to 199. The total covers the whole
        // list, 250 + 3 = 253, and not just the page.
        const QJsonObject page = get("/api/playlist?offset=100&limit=100").json();
        EXPECT_EQ(page.value("total").toInt(), 253);
        const QJsonArray rows = page.value("rows").toArray();
        ASSERT_EQ(rows.size(), 100);
        EXPECT_EQ(rows.first().toObject().value("text").toString(), "Row 100");
        EXPECT_EQ(rows.first().toObject().value("id").toString().toULongLong(), model->entryId(100));
        EXPECT_EQ(get("/api/playlist?offset=250").json().value("rows").toArray().size(), 3);
        // An offset past the end is a valid question with an empty answer, unlike the negative or
        // non-numeric ones below, which are errors.
        EXPECT_EQ(get("/api/playlist?offset=9999").json().value("rows").toArray().size(), 0);
        for (const char* bad : { "/api/playlist?limit=501", "/api/playlist?offset=-1", "/api/playlist?offset=abc" }) {
            SCOPED_TRACE(bad);
            EXPECT_EQ(get(bad).status, 400);
        }

        // The search window's matching: letters A-Z without regard to case.
        const QJsonArray hits = get("/api/search?q=TONE.OGG").json().value("rows").toArray();
        ASSERT_EQ(hits.size(), 1);
        // The index is the row in the playlist, not the place among the hits: tone.ogg is the
        // second tone, so 250 + 1 = 251.
        EXPECT_EQ(hits[0].toObject().value("index").toInt(), 251);
        EXPECT_EQ(get("/api/search?q=").status, 400);

        // Uses the id exactly as the search returned it, which shows that search results can be
        // played without any lookup by row.
        EXPECT_EQ(post("/api/entries/" + hits[0].toObject().value("id").toString().toLatin1() + "/play").status, 204);
        EXPECT_TRUE(waitFor([&] { return model->currentIndex() == 251 && player->phase() == PlaybackPhase::Playing; }));

        EXPECT_EQ(post("/api/entries/" + idOf(252) + "/queue").status, 204);
        EXPECT_TRUE(waitFor([&] { return model->isQueued(252); }));
        // Queued twice is still queued once.
        EXPECT_EQ(post("/api/entries/" + idOf(252) + "/queue").status, 204);
        // Lets a second queue entry appear, if there were one, before the queue is counted.
        pumpEvents(50);
        EXPECT_EQ(model->queue().size(), 1);
    }

    TEST_F(RemoteApi, EntriesThatAreGoneOrNeverWereChangeNothing)
    {
        addTones();
        // Fetched before the removal, since afterwards row 2 no longer exists to ask.
        const QByteArray removed = idOf(2);
        model->removeAt(2);
        pumpEvents(50);
        // An id that is well formed but has no entry gives 409, as a page may still show a row
        // that has just been removed. Zero, a negative number, letters or an unknown action are
        // not a route at all and give 404.
        const struct {
            QByteArray path;
            int status;
        } cases[] = {
            { "/api/entries/" + removed + "/play", 409 },
            { "/api/entries/" + removed + "/queue", 409 },
            { "/api/entries/987654321/play", 409 },
            { "/api/entries/0/play", 404 },
            { "/api/entries/abc/play", 404 },
            { "/api/entries/-1/play", 404 },
            { "/api/entries/" + idOf(0) + "/delete", 404 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path.toStdString());
            EXPECT_EQ(post(c.path).status, c.status);
        }
        pumpEvents(50);
        // No row has become current, so none of the refused play requests reached the player.
        EXPECT_EQ(model->currentIndex(), -1);
        EXPECT_TRUE(model->queue().isEmpty());
        EXPECT_EQ(player->phase(), PlaybackPhase::Stopped);
    }

    TEST_F(RemoteApi, CoversComeOnlyFromTheCacheForEntriesInTheList)
    {
        addTones();
        playAndWait(0);
        // This is the coverFolder given to the server in SetUp(). It has to be made first, because
        // QFile creates a file but not its folder.
        QDir().mkpath(home() + "covers");
        const QByteArray picture = "\xff\xd8\xff\xe0 not really a jpeg";
        QFile cover(home() + "covers/abc.jpg");
        ASSERT_TRUE(cover.open(QIODevice::WriteOnly));
        cover.write(picture);
        // Closing writes out what QFile still buffers; a request before that could find the file
        // empty or cut short.
        cover.close();
        // The cover belongs to the entry that is playing, row 0. That is why row 1 gets a 404
        // below although it is in the list.
        bridge->setCoverFile(cover.fileName());

        const HttpReply reply = get("/api/cover/" + idOf(0));
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, picture);
        EXPECT_EQ(reply.header("content-type"), "image/jpeg");
        EXPECT_TRUE(state().value("cover").toBool());
        EXPECT_EQ(get("/api/cover/" + idOf(1)).status, 404);
        EXPECT_EQ(get("/api/cover/" + idOf(0), "wrong").status, 401);

        // A file outside the cache is never read, whatever the player handed over.
        QFile outside(home() + "settings.ini");
        // The file really exists, so the 404 below is due to its place outside the cover folder
        // and not to a missing file.
        ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
        outside.write("[settings]\n");
        outside.close();
        bridge->setCoverFile(outside.fileName());
        EXPECT_EQ(get("/api/cover/" + idOf(0)).status, 404);
    }

    TEST_F(RemoteApi, ThePageIsPublicAndNothingElseOfTheFileSystemIsServed)
    {
        // Asks with an empty code: the page itself has to load before the user's code can be used
        // by it.
        const HttpReply page = sendRaw(port, httpRequest("GET", "/", port, {}));
        EXPECT_EQ(page.status, 200);
        EXPECT_TRUE(page.header("content-type").startsWith("text/html"));
        EXPECT_TRUE(page.header("content-security-policy").startsWith("default-src 'self'"));
        // Climbing paths are refused with 400 both written plainly and percent-encoded, as is an
        // encoded null byte. A path of 1501 characters is too long, and names the server doesn't
        // know are simply 404.
        const struct {
            QByteArray path;
            int status;
        } cases[] = {
            { "/../../etc/passwd", 400 },
            { "/%2e%2e/%2e%2e/etc/passwd", 400 },
            { "/index.html%00.png", 400 },
            { "/" + QByteArray(1500, 'x'), 414 },
            { "/settings.ini", 404 },
            { "/covers/abc.jpg", 404 },
            { "/api/nothing", 404 },
            { "/api", 404 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path.left(60).toStdString());
            // get() sends the right code, so these answers come from the path alone.
            EXPECT_EQ(get(c.path).status, c.status);
        }
    }

    // ---- access -----------------------------------------------------------------------------

    TEST_F(RemoteAccess, EveryApiRouteNeedsTheCodeAndWrongCodesAreRateLimited)
    {
        addTones();
        for (const QByteArray& path : { QByteArray("/api/state"), QByteArray("/api/playlist"),
                 QByteArray("/api/search?q=tone"), "/api/cover/" + idOf(0) }) {
            SCOPED_TRACE(path.toStdString());
            const HttpReply reply = get(path, {});
            EXPECT_EQ(reply.status, 401);
            EXPECT_EQ(reply.header("www-authenticate"), "Bearer");
        }
        EXPECT_EQ(post("/api/play", {}, {}).status, 401);
        // The right code under the wrong scheme: Basic is refused even with it, because only
        // Bearer counts.
        EXPECT_EQ(sendRaw(port, httpRequest("GET", "/api/state", port, {}, {}, "Authorization: Basic " + kCode + "\r\n")).status, 401);
        pumpEvents(50);
        // The play request above was refused and must not have started anything on the way.
        EXPECT_EQ(player->phase(), PlaybackPhase::Stopped);

        // A code in the query string is no code: only the header counts.
        EXPECT_EQ(get("/api/state?code=" + kCode, {}).status, 401);

        // The number of guesses comes from the server's own constant, so the test follows if the
        // limit changes. Each guess is a different code.
        for (int i = 0; i < remote::CodeFailures::kAllowed; ++i)
            get("/api/state", "guess" + QByteArray::number(i));
        EXPECT_EQ(get("/api/state").status, 429); // even the right code, for a while
    }

    TEST_F(RemoteAccess, ARenewedCodeRefusesTheOldOneAtOnce)
    {
        EXPECT_EQ(get("/api/state").status, 200);
        // Changes the code while the server runs on the same port, so the two requests below
        // differ only in the code they send.
        server->setCode("n3wc0d3n3wc0d3n3wc0d");
        EXPECT_EQ(get("/api/state").status, 401);
        EXPECT_EQ(get("/api/state", "n3wc0d3n3wc0d3n3wc0d").status, 200);
    }

    TEST_F(RemoteAccess, ForeignHostsAndOriginsAreRefused)
    {
        const QByteArray port_ = QByteArray::number(port);
        const struct {
            const char* name;
            QByteArray request;
            int status;
        } cases[] = {
            { "rebound host", "GET /api/state HTTP/1.1\r\nHost: evil.example:" + port_
                    + "\r\nAuthorization: Bearer " + kCode + "\r\n\r\n", 403 },
            { "rebound host, page", "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403 },
            { "foreign origin", httpRequest("POST", "/api/next", port, kCode, {}, "Origin: http://evil.example\r\n"), 403 },
            { "null origin", httpRequest("GET", "/api/state", port, kCode, {}, "Origin: null\r\n"), 403 },
            { "own origin", httpRequest("GET", "/api/state", port, kCode, {}, "Origin: http://127.0.0.1:" + port_ + "\r\n"), 200 },
            { "localhost", "GET /api/state HTTP/1.1\r\nHost: localhost:" + port_
                    + "\r\nAuthorization: Bearer " + kCode + "\r\n\r\n", 200 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(sendRaw(port, c.request).status, c.status);
        }
    }

    // ---- limits -----------------------------------------------------------------------------

    TEST_F(RemoteLimits, OversizedRequestsAreRefusedBeforeTheyAreRead)
    {
        // The header value sent with this is 1 << 20 = 1,048,576 bytes long. Too much header is
        // answered with 431, and a body of the same size, sent with the right code, with 413.
        const QByteArray head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: ";
        EXPECT_EQ(sendRaw(port, head + QByteArray(1 << 20, 'a') + "\r\n\r\n").status, 431);
        EXPECT_EQ(sendRaw(port, httpRequest("POST", "/api/seek", port, kCode, QByteArray(1 << 20, '{'))).status, 413);
        // The server is still there for the next client.
        EXPECT_EQ(get("/api/state").status, 200);
    }

    TEST_F(RemoteLimits, AClientSendingAByteASecondIsCutOffWhileOthersAreServed)
    {
        QTcpSocket slow;
        slow.connectToHost(QStringLiteral("127.0.0.1"), port);
        ASSERT_TRUE(slow.waitForConnected(5000));
        const QByteArray request = httpRequest("GET", "/api/state", port, kCode);
        QElapsedTimer clock;
        clock.start();
        int sent = 0;
        // Sends one byte per turn and then waits up to a second for a reply. A timeout longer than
        // that and restarted by each byte would not fire here, so the limit has to cover the
        // request as a whole. The get() in each turn shows that others are still served.
        while (slow.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 20000 && sent < request.size()) {
            slow.write(request.mid(sent++, 1));
            slow.waitForBytesWritten(1000);
            EXPECT_EQ(get("/api/state").status, 200);
            if (slow.waitForReadyRead(1000))
                break;
        }
        const HttpReply reply = readReply(slow, 3000);
        EXPECT_EQ(reply.status, 408);
        // Below the loop's own 20 seconds, so it has to be the server that ended the request and
        // not the loop running out.
        EXPECT_LT(clock.elapsed(), 15000);
    }

    TEST_F(RemoteLimits, TwoHundredClientsAtOnceAreAllAnswered)
    {
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        // Starts all connections before waiting for the first, and the vector keeps every socket
        // open to the end, so the clients really overlap.
        for (int i = 0; i < 200; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QStringLiteral("127.0.0.1"), port);
            clients.push_back(std::move(socket));
        }
        for (auto& socket : clients) {
            ASSERT_TRUE(socket->waitForConnected(5000));
            socket->write(httpRequest("GET", "/api/state", port, kCode));
        }
        int answered = 0;
        // The comparison counts as 1 or 0, so the sum is the number of replies with 200.
        for (auto& socket : clients)
            answered += readReply(*socket).status == 200;
        EXPECT_EQ(answered, 200);
    }

    TEST_F(RemoteLimits, ConnectionsBeyondTheCapAreTurnedAway)
    {
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < remote::RemoteHttpServer::kMaxConnections; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QStringLiteral("127.0.0.1"), port);
            ASSERT_TRUE(socket->waitForConnected(5000));
            idle.push_back(std::move(socket));
        }
        // A client can count as connected while the system still holds the connection in its
        // queue. Only the server's own count tells that the cap is reached.
        ASSERT_TRUE(waitFor([&] { return server->connectionCount() == remote::RemoteHttpServer::kMaxConnections; }));
        EXPECT_EQ(get("/api/state").status, 503);
        // Destroying the sockets closes them. The count has to fall back to 0, or the places would
        // stay taken and the request below would get 503 again.
        idle.clear();
        EXPECT_TRUE(waitFor([&] { return server->connectionCount() == 0; }));
        EXPECT_EQ(get("/api/state").status, 200);
    }

    // ---- the event stream -------------------------------------------------------------------

    class EventClient {
    public:
        explicit EventClient(quint16 port, const QString& origin = {})
            : socket(origin)
        {
            // Connected before open(), so no message can be missed. Text that is not a JSON object
            // is stored as an empty object.
            QObject::connect(&socket, &QWebSocket::textMessageReceived,
                [this](const QString& m) { messages << QJsonDocument::fromJson(m.toUtf8()).object(); });
            QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
            socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(port)));
        }
        // A closed stream ends the wait early, and one that opened and closed again in the
        // meantime counts as not open.
        bool waitOpen() { return waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState || closed; }) && !closed; }
        QWebSocket socket;
        QList<QJsonObject> messages;
        bool closed = false;
    };

    TEST_F(RemoteEvents, ATrackChangeReachesAConnectedPage)
    {
        addTones();
        playAndWait(0);
        EventClient page(port, QStringLiteral("http://127.0.0.1:%1").arg(port));
        ASSERT_TRUE(page.waitOpen());
        // The code goes in the first message because a browser's WebSocket cannot set an
        // Authorization header.
        page.socket.sendTextMessage(QStringLiteral("{\"code\":\"%1\"}").arg(QString::fromLatin1(kCode)));
        ASSERT_TRUE(waitFor([&] { return !page.messages.isEmpty(); }));
        // The first message is the current state, sent without any change in the player having
        // been asked for.
        EXPECT_EQ(page.messages.back().value("id").toString().toULongLong(), model->entryId(0));
        // Called on the player and not through the API, so the news has to travel from the player
        // over the bridge and its listener to the server.
        player->playNext();
        EXPECT_TRUE(waitFor([&] {
            // Id and phase have to match in the same message, as states in between, such as the
            // new row not yet playing, may arrive first.
            return page.messages.back().value("id").toString().toULongLong() == model->entryId(1)
                && page.messages.back().value("phase").toString() == "playing";
        }));
    }

    TEST_F(RemoteEvents, StreamsWithoutTheRightCodeAreClosed)
    {
        EventClient wrong(port);
        ASSERT_TRUE(wrong.waitOpen());
        wrong.socket.sendTextMessage(QStringLiteral("{\"code\":\"nope\"}"));
        EXPECT_TRUE(waitFor([&] { return wrong.closed; }));
        // Closed without having been told anything about the player.
        EXPECT_TRUE(wrong.messages.isEmpty());

        EventClient silent(port);
        ASSERT_TRUE(silent.waitOpen());
        // A client that never sends a code is closed after the server's own time limit; the extra
        // 3 seconds leave room for a slow machine.
        EXPECT_TRUE(waitFor([&] { return silent.closed; }, remote::RemoteHttpServer::kCodeTimeoutMs + 3000));

        EventClient renewed(port);
        ASSERT_TRUE(renewed.waitOpen());
        renewed.socket.sendTextMessage(QStringLiteral("{\"code\":\"%1\"}").arg(QString::fromLatin1(kCode)));
        // The first message proves that the stream was accepted, so the close after setCode() is
        // due to the new code.
        ASSERT_TRUE(waitFor([&] { return !renewed.messages.isEmpty(); }));
        server->setCode("n3wc0d3n3wc0d3n3wc0d");
        EXPECT_TRUE(waitFor([&] { return renewed.closed; }));
    }

    TEST_F(RemoteEvents, AStreamFromAForeignOriginIsRefused)
    {
        EventClient foreign(port, QStringLiteral("http://evil.example"));
        // The streams in the test above open before any code is sent, so the origin is what makes
        // the difference here.
        EXPECT_FALSE(foreign.waitOpen());
    }

} // namespace
} // namespace vorn::test
