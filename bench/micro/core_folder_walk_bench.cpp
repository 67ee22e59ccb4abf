// Walking a large folder tree for supported files (the Add Directory and music-folder walks).
// The tree comes from VORN_BENCH_TREE (bench/compare passes its 100,000 files in 2,000 folders
// and compares the time with `find` over the same tree); without it a tree of 10,000 empty
// .mp3 files in 200 folders is made in a temporary folder.
#include "folder_walk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

struct Tree {
    std::unique_ptr<QTemporaryDir> temp;
    QString root;
};

const Tree& tree()
{
    static const Tree t = [] {
        Tree made;
        if (const char* given = std::getenv("VORN_BENCH_TREE"); given && *given) {
            made.root = QString::fromLocal8Bit(given);
            return made;
        }
        made.temp = std::make_unique<QTemporaryDir>();
        made.root = made.temp->path();
        for (int d = 0; d < 200; ++d) {
            const QString folder
                = QStringLiteral("%1/Artist %2/Album %3").arg(made.root).arg(d / 10).arg(d);
            QDir().mkpath(folder);
            for (int f = 0; f < 50; ++f) {
                QFile file(QStringLiteral("%1/%2 - Track.mp3").arg(folder).arg(f, 2, 10, QLatin1Char('0')));
                if (!file.open(QIODevice::WriteOnly))
                    std::abort();
            }
        }
        return made;
    }();
    return t;
}

void BM_ScanFolder(benchmark::State& state)
{
    const QString root = tree().root;
    qsizetype found = 0;
    for (auto _ : state) {
        const QStringList files = vorn::scanFolder(root);
        found = files.size();
        benchmark::DoNotOptimize(files.constData());
    }
    if (found == 0)
        state.SkipWithError("the tree holds no supported files");
    state.counters["files"] = static_cast<double>(found);
}
BENCHMARK(BM_ScanFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
