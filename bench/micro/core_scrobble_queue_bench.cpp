// The scrobble queue at start-up: parsing a 10,000-line "LastFM.Queue", the whole load on the
// service's store thread, and what the caller (the start-up path) pays for start(): only the
// posting of the work.
#include "scrobbler.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace vorn::scrobble;

namespace {

QByteArray queueBytes(int lines)
{
    QList<Track> tracks;
    for (int i = 0; i < lines; ++i)
        tracks.append(captureTrack(QStringLiteral("Some Artist %1").arg(i),
            QStringLiteral("A Title Of Usual Length %1").arg(i), QStringLiteral("The Album"),
            QString::number(i % 20 + 1), 1700000000 + i * 240, 230));
    return queueFileBytes(tracks);
}

QString writeQueue(QTemporaryDir& dir, int lines)
{
    const QString path = dir.path() + QStringLiteral("/LastFM.Queue");
    QFile f(path);
    const QByteArray bytes = queueBytes(lines);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
    return path;
}

std::unique_ptr<ScrobbleService> makeService(const QString& queue)
{
    // Nothing listens on port 1: the sign-in fails at once, without any traffic.
    AudioscrobblerProtocol::Account account { QStringLiteral("http://127.0.0.1:1/"),
        QStringLiteral("me"), QStringLiteral("5ebe2294ecd0e0f08eab7690d2a6ee69"),
        { QStringLiteral("vrn"), QStringLiteral("0.1") } };
    return std::make_unique<ScrobbleService>(
        queue, std::make_unique<AudioscrobblerProtocol>(account), vorn::HttpOptions {}, nullptr);
}

void BM_ParseQueue10k(benchmark::State& state)
{
    const QByteArray bytes = queueBytes(10000);
    for (auto _ : state) {
        QueueContent q = parseQueueFile(bytes);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_ParseQueue10k)->Unit(benchmark::kMillisecond);

// The load as the store thread does it (read, parse, ready), measured to the end.
void BM_LoadQueue10kOnStoreThread(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = writeQueue(dir, 10000);
    for (auto _ : state) {
        auto service = makeService(path);
        service->start();
        if (service->queuedCount() != 10000)
            std::abort();
        state.PauseTiming();
        service.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadQueue10kOnStoreThread)->Unit(benchmark::kMillisecond);

// What the start-up path itself pays: start() posts the load and the sign-in and returns.
void BM_StartCallWith10kQueue(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = writeQueue(dir, 10000);
    for (auto _ : state) {
        state.PauseTiming();
        auto service = makeService(path);
        state.ResumeTiming();
        service->start();
        state.PauseTiming();
        service->waitIdle();
        service.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartCallWith10kQueue)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
