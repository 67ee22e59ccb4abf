// The remote control's server on loopback with 100,000 entries loaded, measured from a client's
// side (request written to answer read, one keep-alive connection):
//  - State: GET /api/state. Target: under 2 ms at the 99th percentile (counter p99_ms).
//  - PlaylistPage: GET /api/playlist of 100 rows from the middle. Target: under 5 ms.
//  - TrackChangeToPage: playNext on the main thread until the connected page's WebSocket holds
//    the new entry. Target: under 50 ms.
//  - SkipMemory: 10,000 skips with a page connected; counter rss_growth_kb is the resident size
//    after the last skip minus after the first 1,000 (target: within 1 MB).
// The player plays through SDL's dummy output, so no sound card is needed. With the option off
// nothing of this exists: start-up is measured side by side by bench/compare.
#include "widget_bench_main.h"

#include "core/playlist_state.h"
#include "player/playback/track_player.h"
#include "player/remote/remote_bridge.h"
#include "player/remote/server/remote_http_server.h"
#include "vornaudio/engine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int kRows = 100000;
const QByteArray kCode = "b3nchm4rkc0d3b3nchm4";

QTemporaryDir& home()
{
    static QTemporaryDir dir;
    return dir;
}

struct Player {
    vorn::PlaylistState playlist;
    std::unique_ptr<vorn::TrackPlayer> player;
    std::unique_ptr<vorn::RemoteBridge> bridge;
    std::unique_ptr<vorn::remote::RemoteHttpServer> server;
    int volume = 5000;
    quint16 port = 0;

    Player()
    {
        if (!vornaudio::outputIsOpen())
            vornaudio::openOutput(1, 44100);
        QStringList paths, texts;
        // Real tones first (the skips play them), then made-up rows.
        for (const char* name : { "tone.mp3", "tone.ogg", "tone.flac" }) {
            paths << QStringLiteral(VORN_FIXTURE_DIR "/") + QLatin1String(name);
            texts << QLatin1String(name);
        }
        for (int i = paths.size(); i < kRows; ++i) {
            texts << QStringLiteral("%1 - Artist %2 - Some Track Title %3").arg(i % 12 + 1).arg(i / 1000).arg(i);
            paths << QStringLiteral("/home/user/Music/") + texts.back() + QStringLiteral(".mp3");
        }
        playlist.replaceAll(paths, texts);
        playlist.setPlayMode(vorn::PlayMode::RepeatAll);
        player = std::make_unique<vorn::TrackPlayer>(playlist);
        vorn::RemoteBridge::WindowActions actions;
        actions.volume = [this] { return volume; };
        bridge = std::make_unique<vorn::RemoteBridge>(playlist, *player, actions);
        server = std::make_unique<vorn::remote::RemoteHttpServer>(bridge.get());
        vorn::RemoteServerConfig config;
        config.port = 0;
        config.code = kCode;
        server->start(config);
        port = server->port();
        bridge->setListeners([s = server.get()] { s->stateChanged(); }, [s = server.get()] { s->playlistChanged(); });
        QCoreApplication::processEvents();
    }
};

Player& player()
{
    static Player* p = new Player; // lives until the process ends, as the player's would
    return *p;
}

// One keep-alive request and its answer; false when none came.
bool roundTrip(QTcpSocket& socket, const QByteArray& request)
{
    socket.write(request);
    QByteArray data;
    qsizetype headEnd = -1;
    qint64 length = -1;
    while (socket.waitForReadyRead(5000)) {
        data += socket.readAll();
        if (headEnd < 0 && (headEnd = data.indexOf("\r\n\r\n")) >= 0) {
            const qsizetype at = data.indexOf("Content-Length: ");
            length = at >= 0 ? data.mid(at + 16, data.indexOf('\r', at) - at - 16).toLongLong() : 0;
        }
        if (headEnd >= 0 && data.size() >= headEnd + 4 + length)
            return data.startsWith("HTTP/1.1 200");
    }
    return false;
}

void measureRequests(benchmark::State& state, const QByteArray& path)
{
    Player& p = player();
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), p.port);
    if (!socket.waitForConnected(5000)) {
        state.SkipWithError("no connection");
        return;
    }
    const QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kCode + "\r\n\r\n";
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!roundTrip(socket, request)) {
            state.SkipWithError("no answer");
            return;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["median_ms"] = ms[ms.size() / 2];
}

void State(benchmark::State& state) { measureRequests(state, "/api/state"); }
void PlaylistPage(benchmark::State& state) { measureRequests(state, "/api/playlist?offset=50000&limit=100"); }

// A page connected to the event stream: the id of the last state it was sent.
struct Page {
    QWebSocket socket;
    QString lastId;
    bool told = false; // a state came
    explicit Page(quint16 port)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& m) {
            const QJsonObject o = QJsonDocument::fromJson(m.toUtf8()).object();
            if (o.value(QStringLiteral("type")).toString() == QLatin1String("state"))
                lastId = o.value(QStringLiteral("id")).toString();
            told = true;
        });
        QObject::connect(&socket, &QWebSocket::connected,
            [this] { socket.sendTextMessage(QStringLiteral("{\"code\":\"%1\"}").arg(QString::fromLatin1(kCode))); });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(port)));
    }
    bool waitFor(const std::function<bool()>& pred, int ms = 5000)
    {
        QDeadlineTimer deadline(ms);
        while (!pred() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return pred();
    }
};

// Skips among the three tones; the page's last state names the new entry.
bool skip(Player& p, Page& page)
{
    p.player->playEntry((p.playlist.currentIndex() + 1) % 3);
    const QString id = QString::number(p.playlist.entryId(p.playlist.currentIndex()));
    return page.waitFor([&] { return page.lastId == id; });
}

void TrackChangeToPage(benchmark::State& state)
{
    Player& p = player();
    Page page(p.port);
    if (!page.waitFor([&] { return page.told; })) {
        state.SkipWithError("the page got no state");
        return;
    }
    for (auto _ : state) {
        if (!skip(p, page)) {
            state.SkipWithError("the track change did not reach the page");
            return;
        }
    }
}

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return 0;
}

void SkipMemory(benchmark::State& state)
{
    Player& p = player();
    Page page(p.port);
    page.waitFor([&] { return page.told; });
    for (auto _ : state) {
        long warm = 0;
        for (int i = 0; i < 10000; ++i) {
            if (!skip(p, page)) {
                state.SkipWithError("a skip did not reach the page");
                return;
            }
            if (i == 999)
                warm = residentKb();
        }
        state.counters["rss_growth_kb"] = double(residentKb() - warm);
    }
}

} // namespace

BENCHMARK(State)->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlaylistPage)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(TrackChangeToPage)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SkipMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) { return bench::runWidgetBenchmarks(argc, argv, home().path()); }
