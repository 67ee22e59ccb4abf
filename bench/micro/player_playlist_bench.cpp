// The playlist with 100,000 entries: writing the remembered playlist, Remove (entry out, pool
// entry out, remembered playlist written), the queue test of every drawn row, drawing one
// screen of rows, the rows rebuilt after a load, and the remembered playlist of 100,000 files that
// exist read and shown as the player does at start-up (the tree comes from VORN_BENCH_TREE, as
// bench/compare makes it, or is made once in a temporary folder: 2,000 folders of 50 files).
#include "bench_locations.h"
#include "widget_bench_main.h"
#include "core/playlist_state.h"
#include "player/playlist/playlist_model.h"
#include "player/playlist/playlist_view.h"
#include "player/presentation/theme_state.h"

#include "core/playlist_formats.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

#include <benchmark/benchmark.h>

namespace {

// The tree builder divides this by 50 files a folder, and the queued rows reach 199 * 400 =
// 79,600, so a smaller count must still be above that.
constexpr int kEntries = 100000;

QStringList locations() { return bench::musicLocations(kEntries); }

// Created on the first call, which main makes, and kept until the process ends; the settings
// folder and the playlist file of the load benchmark share it.
QTemporaryDir& home()
{
    static QTemporaryDir dir;
    return dir;
}

void BM_SaveRememberedPlaylist(benchmark::State& state)
{
    vorn::PlaylistState model;
    const QStringList paths = locations();
    model.replaceAll(paths, paths);
    for (auto _ : state)
        benchmark::DoNotOptimize(model.saveRememberedPlaylist());
    state.SetLabel("100000 entries");
}
BENCHMARK(BM_SaveRememberedPlaylist)->Unit(benchmark::kMillisecond);

void BM_RemoveWithSave(benchmark::State& state)
{
    vorn::PlaylistState model;
    const QStringList paths = locations();
    model.replaceAll(paths, paths);
    // The pool gets the same locations as the list, so each path taken out below has a pool entry
    // to find.
    model.setShufflePool(paths);
    model.setCurrentIndex(kEntries - 1);
    for (auto _ : state) {
        // Refills once more than 1,000 entries are gone, with the clock stopped, so every timed
        // removal works on a list of 99,000 to 100,000 entries.
        if (model.count() < kEntries - 1000) {
            state.PauseTiming();
            model.replaceAll(paths, paths);
            model.setShufflePool(paths);
            model.setCurrentIndex(kEntries - 1);
            state.ResumeTiming();
        }
        const int row = model.count() / 2;
        // Read before removeAt, since afterwards the same row number stands for another entry.
        const QString p = model.path(row);
        model.removeAt(row);
        model.removeFromShufflePool(p);
        model.saveRememberedPlaylist();
    }
}
BENCHMARK(BM_RemoveWithSave)->Unit(benchmark::kMillisecond);

void BM_RemoveInMemory(benchmark::State& state)
{
    vorn::PlaylistState model;
    const QStringList paths = locations();
    model.replaceAll(paths, paths);
    for (auto _ : state) {
        if (model.count() < kEntries - 1000) {
            state.PauseTiming();
            model.replaceAll(paths, paths);
            state.ResumeTiming();
        }
        // No pool and no file are touched here, so the gap to BM_RemoveWithSave is what those two
        // cost.
        model.removeAt(model.count() / 2);
    }
}
BENCHMARK(BM_RemoveInMemory)->Unit(benchmark::kMicrosecond);

void BM_QueueTestPerRow(benchmark::State& state)
{
    vorn::PlaylistState model;
    const QStringList paths = locations();
    model.replaceAll(paths, paths);
    for (int i = 0; i < 200; ++i)
        model.toggleQueue(i * 400);
    int row = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.isQueued(row));
        // 7919 shares no factor with 100,000, so the walk meets every row once before it repeats,
        // in jumps: 0, 7919, ... 95,028, then 2,947. One row in 500 is a queued one.
        row = (row + 7919) % kEntries;
    }
}
BENCHMARK(BM_QueueTestPerRow);

void BM_DrawScreenOfRows(benchmark::State& state)
{
    vorn::ThemeState theme;
    vorn::PlaylistState model;
    const QStringList paths = locations();
    model.replaceAll(paths, paths);
    model.refreshEntryTexts();
    for (int i = 0; i < 200; ++i)
        model.toggleQueue(i * 400);
    // Locals go in reverse order, so the view is destroyed before the model whose address it
    // holds.
    vorn::PlaylistModel rows(model);
    vorn::PlaylistView view(&rows, theme, nullptr);
    view.resize(231, 1000);
    // Row 50,000 is 125 * 400, one of the queued rows, so the screen drawn includes a queued
    // entry.
    view.scrollTo(rows.index(kEntries / 2));
    QPixmap target(view.size());
    for (auto _ : state)
        view.render(&target);
    state.SetLabel("about 75 rows of 100000");
}
BENCHMARK(BM_DrawScreenOfRows)->Unit(benchmark::kMillisecond);

void BM_RefreshEntryTexts(benchmark::State& state)
{
    vorn::PlaylistState model;
    const QStringList paths = locations();
    model.replaceAll(paths, paths);
    int i = 0;
    for (auto _ : state) {
        model.setRowText(0, QString::number(++i)); // a changed row: the whole rebuild runs
        model.refreshEntryTexts();
    }
}
BENCHMARK(BM_RefreshEntryTexts)->Unit(benchmark::kMillisecond);

// 100,000 locations of files that exist, in the order a folder walk adds them.
QStringList filesOnDisk()
{
    // Static, so the files outlast this call and are still there while the benchmark reads them. A
    // later call gets the same folder and opens the same files again.
    static QTemporaryDir made;
    QString root = qEnvironmentVariable("VORN_BENCH_TREE");
    if (root.isEmpty()) {
        root = made.path();
        for (int d = 0; d < kEntries / 50; ++d) {
            // 2,000 folders, 100 to an artist: d = 1234 gives "Artist 12/Album 1234".
            const QString folder = QStringLiteral("%1/Artist %2/Album %3").arg(root).arg(d / 100).arg(d);
            QDir().mkpath(folder);
            for (int f = 0; f < 50; ++f) {
                QFile file(QStringLiteral("%1/%2 - Track.mp3").arg(folder).arg(f, 2, 10, QLatin1Char('0')));
                // Opening for writing is enough to create the file, which stays empty; a failure
                // ends the run rather than timing a partial tree.
                if (!file.open(QIODevice::WriteOnly))
                    std::abort();
            }
        }
    }
    QStringList paths;
    QDirIterator it(root, { QStringLiteral("*.mp3") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext() && paths.size() < kEntries)
        paths.append(it.next());
    // QDirIterator promises no order, so sorting makes runs comparable. The order is by text:
    // "Artist 10" comes before "Artist 2".
    std::sort(paths.begin(), paths.end());
    return paths;
}

void BM_LoadRememberedPlaylistOfFiles(benchmark::State& state)
{
    const QStringList paths = filesOnDisk();
    const QString file = home().filePath(QStringLiteral("files.tmp"));
    if (!vorn::writeOwnPlaylist(file, paths)) {
        state.SkipWithError("cannot write the playlist");
        return;
    }
    for (auto _ : state) {
        // A new model each pass, so every load starts from an empty playlist; building and
        // destroying it is timed too.
        vorn::PlaylistState model;
        const auto read = vorn::readOwnPlaylist(file);
        model.replaceAll(read.value, {});
        model.refreshEntryTexts();
        benchmark::DoNotOptimize(model.rowText(kEntries / 2));
    }
    // The real number, because a tree given from outside may hold fewer than kEntries files.
    state.SetLabel(QStringLiteral("%1 files on disk").arg(paths.size()).toStdString());
}
BENCHMARK(BM_LoadRememberedPlaylistOfFiles)->Unit(benchmark::kMillisecond);

} // namespace

// The folder's path is needed before the QApplication exists, as runWidgetBenchmarks puts it in
// the environment first.
int main(int argc, char** argv) { return bench::runWidgetBenchmarks(argc, argv, home().path()); }
