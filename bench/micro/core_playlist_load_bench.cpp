// Loading 100,000-entry playlists in the own format, M3U and PLS (each should stay well under
// 500 ms), and writing them. Run: build/bench/core_playlist_load_bench
#include "core/ini_file.h"
#include "core/playlist_formats.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace vorn;

namespace {

constexpr int kEntries = 100000;

struct Files {
    QTemporaryDir dir;
    QStringList locations;
    QString own, m3u, pls;
    Files()
    {
        for (int i = 0; i < kEntries; ++i)
            locations << QStringLiteral(
                "/home/user/Music/Artist %1/Album %2/%3 - Track title number %3.mp3")
                             .arg(i / 500)
                             .arg(i / 12)
                             .arg(i);
        const std::vector<int> lengths(kEntries, 215);
        own = dir.filePath("big.vpl");
        m3u = dir.filePath("big.m3u");
        pls = dir.filePath("big.pls");
        writeOwnPlaylist(own, locations);
        writeM3U(m3u, locations, lengths);
        writePls(pls, locations, lengths);
    }
};

Files& files()
{
    static Files f;
    return f;
}

void BM_LoadOwn(benchmark::State& state)
{
    for (auto _ : state) {
        auto r = readOwnPlaylist(files().own);
        if (r.value.size() != kEntries)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(r);
    }
}

void BM_LoadM3U(benchmark::State& state)
{
    for (auto _ : state) {
        auto r = readM3U(files().m3u);
        if (r.value.size() != kEntries)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(r);
    }
}

void BM_LoadPls(benchmark::State& state)
{
    for (auto _ : state) {
        auto r = readPls(files().pls);
        if (r.files.size() != kEntries)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(r);
    }
}

// The INI layer's share of a PLS load: reading and indexing the file alone.
void BM_PlsIndexOnly(benchmark::State& state)
{
    for (auto _ : state) {
        IniFile ini(files().pls);
        benchmark::DoNotOptimize(ini);
    }
}

void BM_SavePlsOverExisting(benchmark::State& state)
{
    const std::vector<int> lengths(kEntries, 215);
    for (auto _ : state) {
        auto r = writePls(files().pls, files().locations, lengths);
        benchmark::DoNotOptimize(r);
    }
}

} // namespace

BENCHMARK(BM_LoadOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadM3U)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlsIndexOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePlsOverExisting)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv)
{
    files(); // the playlists are written before anything is timed
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
