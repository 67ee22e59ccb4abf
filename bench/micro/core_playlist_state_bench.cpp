// The playlist state with a remembered playlist of 1,000,000 entries: what holding it costs in
// resident memory (label of BM_HoldMillionEntries), and the steps a user makes on it, each of
// which should stay under 1 ms: Next in list order, Next taking the queue's head, a queue
// toggle, a Remove (entry and shuffle pool entry; the save of the remembered playlist that
// follows is measured by player_playlist_bench). Run: build/bench/core_playlist_state_bench
#include "bench_locations.h"
#include "core/playlist_state.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

using namespace vorn;

namespace {

constexpr int kEntries = 1000000;

QStringList locations() { return bench::musicLocations(kEntries); }

long residentKiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// The playlist as the start-up leaves it: loaded, rows rebuilt (the files do not exist: every
// row is in the error form, spelt out when read), the shuffle pool filled.
PlaylistState& bigPlaylist()
{
    static PlaylistState* state = [] {
        auto* s = new PlaylistState;
        const QStringList paths = locations();
        s->replaceAll(paths, {});
        s->setShufflePool(paths);
        s->refreshEntryTexts();
        return s;
    }();
    return *state;
}

void BM_HoldMillionEntries(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const long before = residentKiB();
        state.ResumeTiming();
        {
            PlaylistState playlist;
            playlist.replaceAll(locations(), {});
            playlist.setShufflePool(playlist.entryPaths());
            playlist.refreshEntryTexts();
            state.PauseTiming();
            state.counters["resident_MB"] = double(residentKiB() - before) / 1024.0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_HoldMillionEntries)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_NextInListOrder(benchmark::State& state)
{
    PlaylistState& playlist = bigPlaylist();
    int row = kEntries / 2;
    for (auto _ : state) {
        playlist.setCurrentIndex(row);
        benchmark::DoNotOptimize(playlist.startEntry(row));
        row = row + 1 < kEntries ? row + 1 : 0;
    }
}
BENCHMARK(BM_NextInListOrder)->Unit(benchmark::kMicrosecond);

void BM_QueueToggleInAndOut(benchmark::State& state)
{
    PlaylistState& playlist = bigPlaylist();
    playlist.setCurrentIndex(0);
    int row = 10;
    for (auto _ : state) {
        playlist.toggleQueue(row);
        playlist.toggleQueue(row);
        row = row + 997 < kEntries ? row + 997 : 10;
    }
}
BENCHMARK(BM_QueueToggleInAndOut)->Unit(benchmark::kMicrosecond);

// Next with one entry queued deep in the list: the head is found, taken and started.
void BM_NextFromTheQueue(benchmark::State& state)
{
    PlaylistState& playlist = bigPlaylist();
    playlist.setCurrentIndex(0);
    int row = kEntries - 10;
    for (auto _ : state) {
        state.PauseTiming();
        playlist.toggleQueue(row);
        state.ResumeTiming();
        const int index = playlist.takeQueueHead();
        benchmark::DoNotOptimize(playlist.startEntry(index));
        row = row > kEntries / 2 ? row - 1 : kEntries - 10;
    }
}
BENCHMARK(BM_NextFromTheQueue)->Unit(benchmark::kMicrosecond);

// Remove of the selected row: the entry out, its location out of the shuffle pool.
void BM_Remove(benchmark::State& state)
{
    PlaylistState& playlist = bigPlaylist();
    playlist.setCurrentIndex(kEntries - 1);
    for (auto _ : state) {
        const int row = playlist.count() / 2;
        const QString location = playlist.path(row);
        playlist.removeAt(row);
        playlist.removeFromShufflePool(location);
    }
}
BENCHMARK(BM_Remove)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
