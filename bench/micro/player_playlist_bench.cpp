// The playlist with 100,000 entries: writing the remembered playlist, Remove (entry out, pool
// entry out, remembered playlist written), the queue test of every drawn row, drawing one
// screen of rows, and the rows rebuilt after a load.
#include "player/playlist/playlist_model.h"
#include "player/playlist/playlist_view.h"
#include "player/presentation/theme_state.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kEntries = 100000;

QStringList locations()
{
    QStringList paths;
    paths.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i)
        paths.append(QStringLiteral("/home/user/Music/Artist %1/Album %2/%3 - Some Track Title.mp3")
                         .arg(i / 1000)
                         .arg(i / 12)
                         .arg(i % 12 + 1, 2, 10, QLatin1Char('0')));
    return paths;
}

QTemporaryDir& home()
{
    static QTemporaryDir dir;
    return dir;
}

void BM_SaveRememberedPlaylist(benchmark::State& state)
{
    vorn::PlaylistModel model;
    const QStringList paths = locations();
    model.replaceAll(paths, paths);
    for (auto _ : state)
        benchmark::DoNotOptimize(model.SaveRememberedPlaylist());
    state.SetLabel("100000 entries");
}
BENCHMARK(BM_SaveRememberedPlaylist)->Unit(benchmark::kMillisecond);

void BM_RemoveWithSave(benchmark::State& state)
{
    vorn::PlaylistModel model;
    const QStringList paths = locations();
    model.replaceAll(paths, paths);
    model.ShufflePool() = paths;
    model.setCurrentIndex(kEntries - 1);
    for (auto _ : state) {
        if (model.count() < kEntries - 1000) {
            state.PauseTiming();
            model.replaceAll(paths, paths);
            model.ShufflePool() = paths;
            model.setCurrentIndex(kEntries - 1);
            state.ResumeTiming();
        }
        const int row = model.count() / 2;
        const QString p = model.path(row);
        model.removeAt(row);
        model.removeFromShufflePool(p);
        model.SaveRememberedPlaylist();
    }
}
BENCHMARK(BM_RemoveWithSave)->Unit(benchmark::kMillisecond);

void BM_RemoveInMemory(benchmark::State& state)
{
    vorn::PlaylistModel model;
    const QStringList paths = locations();
    model.replaceAll(paths, paths);
    for (auto _ : state) {
        if (model.count() < kEntries - 1000) {
            state.PauseTiming();
            model.replaceAll(paths, paths);
            state.ResumeTiming();
        }
        model.removeAt(model.count() / 2);
    }
}
BENCHMARK(BM_RemoveInMemory)->Unit(benchmark::kMicrosecond);

void BM_QueueTestPerRow(benchmark::State& state)
{
    vorn::PlaylistModel model;
    const QStringList paths = locations();
    model.replaceAll(paths, paths);
    for (int i = 0; i < 200; ++i)
        model.PlayQueue().append(paths.at(i * 400));
    model.queueChanged();
    int row = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.isQueued(row));
        row = (row + 7919) % kEntries;
    }
}
BENCHMARK(BM_QueueTestPerRow);

void BM_DrawScreenOfRows(benchmark::State& state)
{
    vorn::ThemeState theme;
    vorn::PlaylistModel model;
    const QStringList paths = locations();
    model.replaceAll(paths, paths);
    model.RefreshEntryTexts();
    for (int i = 0; i < 200; ++i)
        model.PlayQueue().append(paths.at(i * 400));
    model.queueChanged();
    vorn::PlaylistView view(&model, theme, nullptr);
    view.resize(231, 1000);
    view.scrollTo(model.index(kEntries / 2));
    QPixmap target(view.size());
    for (auto _ : state)
        view.render(&target);
    state.SetLabel("about 75 rows of 100000");
}
BENCHMARK(BM_DrawScreenOfRows)->Unit(benchmark::kMillisecond);

void BM_RefreshEntryTexts(benchmark::State& state)
{
    vorn::PlaylistModel model;
    const QStringList paths = locations();
    model.replaceAll(paths, paths);
    int i = 0;
    for (auto _ : state) {
        model.setRowText(0, QString::number(++i)); // a changed row: the whole rebuild runs
        model.RefreshEntryTexts();
    }
}
BENCHMARK(BM_RefreshEntryTexts)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("VORNPLAYER_HOME", home().path().toUtf8());
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
