// Loading 100,000-entry playlists in the own format, M3U and PLS (each should stay well under
// 500 ms), and writing them. A relative M3U (resolved against the playlist's folder) should load
// in at most 1.5 times the absolute one. Run: build/bench/core_playlist_load_bench
#include "core/ini_file.h"
#include "core/playlist_formats.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace vorn;

namespace {

constexpr int kEntries = 100000;

struct Files {
    QTemporaryDir dir;
    QStringList locations;
    QString own, m3u, pls, relativeM3u, windowsM3u;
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
        // The same entries as another player writes them beside the music: relative to the
        // playlist's folder, with a byte-order mark; and Windows-style, from a sub-folder.
        QByteArray relative = "\xEF\xBB\xBF#EXTM3U\r\n", windows = "#EXTM3U\r\n";
        const QString prefix = QStringLiteral("/home/user/Music/");
        for (const QString& p : locations) {
            const QByteArray rel = p.mid(prefix.size()).toUtf8();
            relative += "#EXTINF:215,Track\r\n" + rel + "\r\n";
            windows += "#EXTINF:215,Track\r\n..\\" + QByteArray(rel).replace('/', '\\') + "\r\n";
        }
        relativeM3u = dir.filePath("relative.m3u");
        QDir(dir.path()).mkdir("lists");
        windowsM3u = dir.filePath("lists/windows.m3u");
        for (const auto& [path, text] :
            { std::pair { relativeM3u, relative }, { windowsM3u, windows } }) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
                qFatal("cannot write %s", qPrintable(path));
        }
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

// The relative playlists resolve every entry to an absolute path: string work only.
void BM_LoadM3URelative(benchmark::State& state)
{
    for (auto _ : state) {
        auto r = readM3U(files().relativeM3u);
        if (r.value.size() != kEntries || !r.value.first().startsWith(files().dir.path()))
            state.SkipWithError("wrong entries");
        benchmark::DoNotOptimize(r);
    }
}

void BM_LoadM3URelativeWindows(benchmark::State& state)
{
    for (auto _ : state) {
        auto r = readM3U(files().windowsM3u);
        if (r.value.size() != kEntries
            || r.value.last()
                != files().dir.path()
                    + "/Artist 199/Album 8333/99999 - Track title number 99999.mp3")
            state.SkipWithError("wrong entries");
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

// The same files read as UTF-8 locations into one block of bytes, as storage of its own would take
// them: no string per entry.
template <typename Read> void loadToBlock(benchmark::State& state, const QString& path, Read read)
{
    QByteArray block;
    std::vector<qsizetype> ends;
    for (auto _ : state) {
        block.clear();
        ends.clear();
        const auto r = read(path, [&](QByteArrayView location) {
            block.append(location);
            ends.push_back(block.size());
        });
        if (!r.ok || r.value != kEntries || qsizetype(ends.size()) != kEntries)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(block.data());
    }
}

void BM_LoadOwnAsUtf8(benchmark::State& state)
{
    loadToBlock(state, files().own,
        [](const QString& p, const LocationSink& sink) { return readOwnPlaylist(p, sink); });
}

void BM_LoadM3UAsUtf8(benchmark::State& state)
{
    loadToBlock(state, files().m3u,
        [](const QString& p, const LocationSink& sink) { return readM3U(p, sink); });
}

void BM_LoadM3URelativeAsUtf8(benchmark::State& state)
{
    loadToBlock(state, files().relativeM3u,
        [](const QString& p, const LocationSink& sink) { return readM3U(p, sink); });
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
BENCHMARK(BM_LoadM3URelative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadM3URelativeWindows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOwnAsUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadM3UAsUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadM3URelativeAsUtf8)->Unit(benchmark::kMillisecond);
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
