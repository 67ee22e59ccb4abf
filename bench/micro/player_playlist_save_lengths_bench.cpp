// Saving 10,000 entries as M3U with lengths: each entry measured with a decode-only engine
// channel, in parallel on worker threads (what Save Playlist does) against one by one on one
// thread (what the window thread used to do). Needs the generated fixtures
// (ctest -R make_media). Run: build/bench/player_playlist_save_lengths_bench
#include "core/playlist_formats.h"

#include <vornaudio/engine.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <thread>

using namespace vorn;

namespace {

constexpr int kEntries = 10000;

int probe(const QString& location)
{
    if (!QFileInfo(location).isFile())
        return 0;
    const std::string path = QFile::encodeName(location).toStdString();
    vornaudio::Handle h = vornaudio::openFile(path, vornaudio::kDecodeOnly);
    if (!h)
        h = vornaudio::openModule(path, vornaudio::kDecodeOnly);
    if (!h)
        return 0;
    const double s = vornaudio::bytesToSeconds(h, vornaudio::length(h));
    vornaudio::freeChannel(h);
    return s > 0 ? int(s) : 0;
}

QStringList entries()
{
    static const char* const names[] = { "tone.mp3", "tone.ogg", "tone.flac", "tone.wav",
        "tone.m4a", "tone.mod", "tone.xm", "long.mp3" };
    QStringList out;
    for (int i = 0; i < kEntries; ++i)
        out << QStringLiteral(VORN_FIXTURE_DIR "/") + names[i % 8];
    return out;
}

void saveWith(benchmark::State& state, int threads)
{
    if (!QFile::exists(QStringLiteral(VORN_FIXTURE_DIR "/tone.mp3"))) {
        state.SkipWithError("fixtures missing: run ctest -R make_media first");
        return;
    }
    const QStringList list = entries();
    QTemporaryDir dir;
    for (auto _ : state) {
        const auto lengths = measureLengths(list, probe, threads);
        writeM3U(dir.filePath("out.m3u"), list, lengths);
    }
    state.counters["entries"] = kEntries;
    state.counters["threads"] = threads;
}

void BM_SaveM3UOneByOne(benchmark::State& state) { saveWith(state, 1); }
void BM_SaveM3UParallel(benchmark::State& state)
{
    saveWith(state, int(std::clamp(std::thread::hardware_concurrency(), 2u, 8u)));
}

} // namespace

BENCHMARK(BM_SaveM3UOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SaveM3UParallel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_MAIN();
