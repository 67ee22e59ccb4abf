// CUE sheets: opening a 99-track sheet (read, decode, parse, find the image, spans and row
// texts), and what sheets add to a folder walk: a walk of 1,000 album folders, each an image
// with its 12-track sheet, against the plain walk of the same tree without sheets (warm cache,
// same run). Counters: "us_per_sheet" is the cost of the sheets over the plain walk.
#include "cue_folder.h"
#include "cue_sheet.h"
#include "cue_tracks.h"
#include "folder_walk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kFolders = 1000;

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        std::abort();
    f.write(data);
}

QByteArray sheetText(int tracks)
{
    QByteArray text = "REM GENRE Rock\r\nREM DATE 1999\r\nREM DISCID 860B640B\r\n"
                      "REM COMMENT \"ExactAudioCopy v1.6\"\r\nPERFORMER \"Some Band\"\r\n"
                      "TITLE \"Some Album\"\r\nFILE \"Some Band - Some Album.wav\" WAVE\r\n";
    for (int t = 1; t <= tracks; ++t) {
        const int frames = t * 75 * 37;
        text += QStringLiteral("  TRACK %1 AUDIO\r\n    TITLE \"Song number %1\"\r\n"
                               "    PERFORMER \"Some Band\"\r\n    ISRC GBAYE73001%1\r\n"
                               "    INDEX 00 %2:%3:%4\r\n    INDEX 01 %5:%6:%7\r\n")
                    .arg(t, 2, 10, QLatin1Char('0'))
                    .arg((frames - 150) / 4500, 2, 10, QLatin1Char('0'))
                    .arg((frames - 150) / 75 % 60, 2, 10, QLatin1Char('0'))
                    .arg((frames - 150) % 75, 2, 10, QLatin1Char('0'))
                    .arg(frames / 4500, 2, 10, QLatin1Char('0'))
                    .arg(frames / 75 % 60, 2, 10, QLatin1Char('0'))
                    .arg(frames % 75, 2, 10, QLatin1Char('0'))
                    .toLatin1();
    }
    return text;
}

struct Trees {
    QTemporaryDir temp;
    QString withSheets, plain, big; // big: the 99-track sheet
};

const Trees& trees()
{
    static const std::unique_ptr<Trees> t = [] {
        auto made = std::make_unique<Trees>();
        made->withSheets = made->temp.path() + QStringLiteral("/sheets");
        made->plain = made->temp.path() + QStringLiteral("/plain");
        const QByteArray sheet = sheetText(12);
        for (int d = 0; d < kFolders; ++d) {
            for (const QString& root : { made->withSheets, made->plain }) {
                const QString folder = QStringLiteral("%1/Artist %2/Album %3").arg(root).arg(d / 10).arg(d);
                QDir().mkpath(folder);
                writeFile(folder + QStringLiteral("/Some Band - Some Album.flac"), "x");
                if (root == made->withSheets)
                    writeFile(folder + QStringLiteral("/Some Band - Some Album.cue"), sheet);
            }
        }
        const QString big = made->temp.path() + QStringLiteral("/big");
        QDir().mkpath(big);
        writeFile(big + QStringLiteral("/Some Band - Some Album.flac"), "x");
        made->big = big + QStringLiteral("/album.cue");
        writeFile(made->big, sheetText(99));
        return made;
    }();
    return *t;
}

// The walk as it will run once ".cue" is among the supported names: the images and the sheets.
QStringList walkWithSheets(const QString& root)
{
    QStringList files = vorn::scanFolder(root);
    QStringList withSheets;
    withSheets.reserve(files.size() * 2);
    for (const QString& f : files) {
        QString sheet = f;
        sheet.replace(sheet.size() - 5, 5, QStringLiteral(".cue"));
        withSheets.append(sheet);
        withSheets.append(f);
    }
    return withSheets;
}

void BM_Open99TrackSheet(benchmark::State& state)
{
    const QString path = trees().big;
    for (auto _ : state) {
        const auto sheet = vorn::readCueSheet(path);
        if (!sheet)
            std::abort();
        const auto entries = vorn::cueTrackEntries(sheet.value, path);
        if (entries.size() != 99 || !entries.back().error.isEmpty())
            std::abort();
        benchmark::DoNotOptimize(entries.constData());
    }
}
BENCHMARK(BM_Open99TrackSheet)->Unit(benchmark::kMicrosecond);

void BM_FolderWalkPlain(benchmark::State& state)
{
    for (auto _ : state) {
        const QStringList files = vorn::scanFolder(trees().plain);
        if (files.size() != kFolders)
            std::abort();
        benchmark::DoNotOptimize(files.constData());
    }
}
BENCHMARK(BM_FolderWalkPlain)->Unit(benchmark::kMillisecond);

void BM_FolderWalkWithSheets(benchmark::State& state)
{
    double sheetSeconds = 0;
    for (auto _ : state) {
        const QStringList walked = walkWithSheets(trees().withSheets);
        const auto start = std::chrono::steady_clock::now();
        const QStringList files = vorn::withCueTracks(walked);
        sheetSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (files.size() != kFolders * 12)
            std::abort();
        benchmark::DoNotOptimize(files.constData());
    }
    state.counters["us_per_sheet"]
        = sheetSeconds * 1e6 / (static_cast<double>(state.iterations()) * kFolders);
}
BENCHMARK(BM_FolderWalkWithSheets)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
