// CUE sheets: opening a 99-track sheet and adding its rows to the playlist (read, decode,
// parse, find the image, spans, row texts, the rows appended with their sheet texts; goal: under
// 20 ms), and what sheets add to a folder walk: a walk of 1,000 album folders, each an image with
// its 12-track sheet, that adds the tracks' rows, against the plain walk of the same tree without
// sheets, both timed in each iteration (warm cache). Counter "us_per_sheet": the cost of the
// sheets over the plain walk (goal: at most 50 us).
#include "cue_rows.h"
#include "folder_walk.h"
#include "playlist_state.h"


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

void BM_Open99TrackSheetAndAddRows(benchmark::State& state)
{
    const QString path = trees().big;
    for (auto _ : state) {
        vorn::PlaylistState playlist;
        const QList<vorn::AddedRow> rows = vorn::rowsForAddedFiles({ path }, {});
        QStringList locations, texts;
        for (const vorn::AddedRow& row : rows) {
            locations << row.location;
            texts << row.text;
        }
        playlist.appendMany(locations, texts);
        playlist.setSheetTexts(0, texts);
        if (playlist.count() != 99 || playlist.rowText(98).startsWith(u'['))
            std::abort();
        benchmark::DoNotOptimize(playlist.count());
    }
}
BENCHMARK(BM_Open99TrackSheetAndAddRows)->Unit(benchmark::kMicrosecond);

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

// The walk that finds the sheets beside their images and adds the tracks' rows, and the plain
// walk, one after the other in each iteration, so both see the same state of the machine.
void BM_FolderWalkWithSheets(benchmark::State& state)
{
    double overSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const QList<vorn::AddedRow> rows
            = vorn::rowsForFolderWalk(vorn::scanFolder(trees().withSheets), {});
        const auto walked = std::chrono::steady_clock::now();
        const QStringList plain = vorn::scanFolder(trees().plain);
        const auto end = std::chrono::steady_clock::now();
        overSeconds += std::chrono::duration<double>(walked - start).count()
            - std::chrono::duration<double>(end - walked).count();
        if (rows.size() != kFolders * 12 || plain.size() != kFolders)
            std::abort();
        benchmark::DoNotOptimize(rows.constData());
    }
    state.counters["us_per_sheet"]
        = overSeconds * 1e6 / (static_cast<double>(state.iterations()) * kFolders);
}
BENCHMARK(BM_FolderWalkWithSheets)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
