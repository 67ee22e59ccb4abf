// Album art for a track start, the work the cover lookup does off the main thread (the main
// thread only queues it). Target: at most 2 ms median for a start whose cover is cached (every
// start after the first of an album), and a cache that never holds more than its limit.
//  - BM_CoverOfStart: coverFile() of an MP3 with a 1000 x 1000 JPEG in its ID3v2 tag, and of an
//    untagged MP3 beside a cover.jpg, the cover already in the cache.
//  - BM_CoverFirstTime: the same with an empty cache: decoding, scaling to 512 px, encoding
//    and the atomic write (once per picture; no target, for reference).
//  - BM_CacheLimit: covers of 2,000 different pictures through a 1 MB cache; fails when the
//    cache ever holds more than its limit. Counter max_used_KiB.
// Needs the fixtures (ctest -R make_media, or tests/fixtures/make_media.sh build/fixtures).
#include <benchmark/benchmark.h>

#include "core/cover_cache.h"
#include "player/trackinfo/cover_art.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>

namespace vorn {
namespace {

    QString fixture(const char* name) { return QStringLiteral(VORN_FIXTURE_DIR "/") + QLatin1String(name); }

    // A photo-like 1000 x 1000 JPEG (a smooth gradient with fine detail), about the size of
    // the covers taggers embed.
    QByteArray photoJpeg(int seed)
    {
        QImage image(1000, 1000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb((x + seed) % 256, (y * 3 + seed) % 256, ((x ^ y) + seed) % 256));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 90);
        return bytes;
    }

    QByteArray syncsafe(quint32 v)
    {
        const char bytes[] = { char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F) };
        return QByteArray(bytes, 4);
    }

    // mp3 with an ID3v2.3 tag holding one APIC front cover, built byte by byte.
    bool writeMp3WithCover(const QString& mp3, const QString& dest, const QByteArray& jpeg)
    {
        QFile in(mp3);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        const QByteArray body = QByteArray("\0image/jpeg\0\x03\0", 14) + jpeg;
        const quint32 n = quint32(body.size());
        const char size[] = { char(n >> 24), char(n >> 16), char(n >> 8), char(n) };
        const QByteArray frame = QByteArray("APIC") + QByteArray(size, 4) + QByteArray(2, '\0') + body;
        const QByteArray tag = QByteArray("ID3\x03\x00\x00", 6) + syncsafe(quint32(frame.size())) + frame;
        QFile out(dest);
        return out.open(QIODevice::WriteOnly) && out.write(tag + in.readAll()) > 0;
    }

    struct Media {
        QTemporaryDir dir;
        QString tagged;
        QString beside;
        bool ok = false;
        Media()
        {
            const QByteArray jpeg = photoJpeg(0);
            const QString album = dir.path() + QStringLiteral("/album/");
            ok = QFile::exists(fixture("long.mp3")) && QDir().mkpath(album)
                && writeMp3WithCover(fixture("long.mp3"), dir.path() + QStringLiteral("/tagged.mp3"), jpeg)
                && QFile::copy(fixture("notags.mp3"), album + QStringLiteral("tone.mp3"));
            QFile cover(album + QStringLiteral("cover.jpg"));
            ok = ok && cover.open(QIODevice::WriteOnly) && cover.write(jpeg) == jpeg.size();
            tagged = dir.path() + QStringLiteral("/tagged.mp3");
            beside = album + QStringLiteral("tone.mp3");
        }
    };

    Media& media()
    {
        static Media m;
        return m;
    }

    QString location(int which) { return which == 0 ? media().tagged : media().beside; }

    void BM_CoverOfStart(benchmark::State& state)
    {
        if (!media().ok) {
            state.SkipWithError("fixtures missing");
            return;
        }
        QTemporaryDir cacheDir;
        const CoverCache cache(cacheDir.path(), 64 * 1024 * 1024);
        const QString audio = location(int(state.range(0)));
        if (coverFile(audio, cache).isEmpty()) {
            state.SkipWithError("no cover made");
            return;
        }
        for (auto _ : state)
            benchmark::DoNotOptimize(coverFile(audio, cache));
    }

    void BM_CoverFirstTime(benchmark::State& state)
    {
        if (!media().ok) {
            state.SkipWithError("fixtures missing");
            return;
        }
        QTemporaryDir cacheDir;
        const CoverCache cache(cacheDir.path(), 64 * 1024 * 1024);
        const QString audio = location(int(state.range(0)));
        for (auto _ : state) {
            const QString file = coverFile(audio, cache);
            state.PauseTiming();
            if (file.isEmpty() || !QFile::remove(file)) {
                state.SkipWithError("no cover made");
                return;
            }
            state.ResumeTiming();
        }
    }

    void BM_CacheLimit(benchmark::State& state)
    {
        QTemporaryDir cacheDir;
        const qint64 limit = 1024 * 1024;
        const CoverCache cache(cacheDir.path(), limit);
        // Encoded covers of different sizes, as different albums give.
        QList<QByteArray> covers;
        for (int i = 0; i < 8; ++i)
            covers << encodeCover(photoJpeg(i * 17)).data.left(20000 + i * 9000);
        qint64 maxUsed = 0;
        int n = 0;
        for (auto _ : state) {
            for (int i = 0; i < 2000; ++i, ++n) {
                cache.store(QString::number(n), QStringLiteral(".jpg"), covers.at(i % covers.size()));
                maxUsed = std::max(maxUsed, cache.usedBytes());
            }
        }
        state.counters["max_used_KiB"] = double(maxUsed) / 1024;
        if (maxUsed > limit)
            state.SkipWithError("the cache grew past its limit");
    }

} // namespace
} // namespace vorn

BENCHMARK(vorn::BM_CoverOfStart)->ArgName("folder_image")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(vorn::BM_CoverFirstTime)->ArgName("folder_image")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(vorn::BM_CacheLimit)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
