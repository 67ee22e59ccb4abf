// Walking a generated tree of 100,000 files in 2,000 folders (scanFolder, the Add Directory and
// drop walk) side by side with `find` over the same tree. Run: build/bench/core_playlist_walk_bench
// (the tree is made once in $TMPDIR; the page cache is warm for both).
#include "core/folder_walk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace vorn;

namespace {

constexpr int kFolders = 2000;
constexpr int kFilesPerFolder = 50;

struct Tree {
    QTemporaryDir dir;
    QString root;
    Tree()
    {
        root = dir.filePath("Music");
        static const char* const ext[] = { ".mp3", ".ogg", ".flac", ".jpg", ".m4a" };
        for (int f = 0; f < kFolders; ++f) {
            // 40 artists with 50 albums each: two levels below the root.
            const QString folder
                = QStringLiteral("%1/Artist %2/Album %3").arg(root).arg(f / 50).arg(f);
            QDir().mkpath(folder);
            const QByteArray base = QFile::encodeName(folder);
            for (int i = 0; i < kFilesPerFolder; ++i) {
                const QByteArray name = base + "/" + QByteArray::number(i) + " Track" + ext[i % 5];
                const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0644);
                if (fd >= 0)
                    ::close(fd);
            }
        }
    }
};

Tree& tree()
{
    static Tree t;
    return t;
}

void BM_ScanFolder(benchmark::State& state)
{
    qsizetype found = 0;
    for (auto _ : state) {
        WalkControl control;
        const QStringList files = scanFolder(tree().root, &control);
        found = files.size();
        benchmark::DoNotOptimize(files);
    }
    state.counters["files"] = double(found);
}

void BM_FindSameTree(benchmark::State& state)
{
    const QByteArray command = "find '" + QFile::encodeName(tree().root) + "' -type f";
    long lines = 0;
    for (auto _ : state) {
        FILE* p = ::popen(command.constData(), "r");
        char buf[65536];
        lines = 0;
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            for (size_t i = 0; i < n; ++i)
                lines += buf[i] == '\n';
        ::pclose(p);
    }
    state.counters["files"] = double(lines);
}

} // namespace

BENCHMARK(BM_ScanFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindSameTree)->Unit(benchmark::kMillisecond)->UseRealTime();
int main(int argc, char** argv)
{
    tree(); // the tree is made before anything is timed
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
