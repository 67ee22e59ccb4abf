// The cover cache: files by key, least recently used out first, never over its limit.
#include "core/cover_cache.h"

#include "core_test_home.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace vorn {
namespace {

    using CoverCacheTest = test::CoreHome;

    // Sets a cached file's last use, so the order of uses does not hang on the clock's grain.
    void setUsed(const QString& path, qint64 secondsAgo)
    {
        QFile f(path);
        // setFileTime() needs an open file; ReadWrite keeps the contents, which WriteOnly would
        // cut to nothing.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    }

    // Two blocks of 400 bytes fit the limit of 1000; a third would make 1200, so one has to go.
    TEST_F(CoverCacheTest, StoredFileIsFoundByKeyAndTheLeastRecentlyUsedGoesFirst)
    {
        const CoverCache cache(tempPath() + QStringLiteral("/covers"), 1000);
        const QByteArray block(400, 'x');
        const QString a = cache.store(QStringLiteral("aaaa"), QStringLiteral(".jpg"), block);
        const QString b = cache.store(QStringLiteral("bbbb"), QStringLiteral(".png"), block);
        ASSERT_EQ(a, tempPath() + QStringLiteral("/covers/aaaa.jpg"));
        ASSERT_EQ(b, tempPath() + QStringLiteral("/covers/bbbb.png"));
        EXPECT_EQ(readBytes(a), block);
        EXPECT_EQ(cache.find(QStringLiteral("bbbb")), b);
        EXPECT_TRUE(cache.find(QStringLiteral("cccc")).isEmpty());

        // a was stored first but used since: b is the one to go for c.
        setUsed(a, 300);
        setUsed(b, 200);
        // By file time a is now the older one; this find() has to count as a use and renew it, or
        // a would go instead of b.
        EXPECT_EQ(cache.find(QStringLiteral("aaaa")), a);
        const QString c = cache.store(QStringLiteral("cccc"), QStringLiteral(".jpg"), block);
        EXPECT_FALSE(c.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(a));
        EXPECT_FALSE(QFileInfo::exists(b));
        EXPECT_TRUE(cache.find(QStringLiteral("bbbb")).isEmpty());
        // a and c remain, 400 bytes each.
        EXPECT_EQ(cache.usedBytes(), 800);
    }

    TEST_F(CoverCacheTest, NeverHoldsMoreThanItsLimit)
    {
        const qint64 limit = 64 * 1024;
        const CoverCache cache(tempPath() + QStringLiteral("/covers"), limit);
        // The fixed seed gives the same sizes on each run. Eighty files drawn from 1 to 19999
        // bytes are meant to pass 64 KiB many times over, so that older ones keep having to go.
        QRandomGenerator random(7);
        for (int i = 0; i < 80; ++i) {
            const QByteArray data(random.bounded(1, 20000), char('a' + i % 26));
            const QString path = cache.store(QString::number(i), QStringLiteral(".jpg"), data);
            ASSERT_FALSE(path.isEmpty()) << i;
            ASSERT_LE(cache.usedBytes(), limit) << i;
            // The file just stored must not be the one removed to make room.
            ASSERT_EQ(cache.find(QString::number(i)), path);
        }

        // What the limit cannot hold is not stored, and nothing is removed for it.
        const qint64 before = cache.usedBytes();
        // One byte over the limit, 65537, is refused without making room first; the unchanged
        // usedBytes() shows that.
        EXPECT_TRUE(cache.store(QStringLiteral("big"), QStringLiteral(".jpg"), QByteArray(limit + 1, 'b')).isEmpty());
        EXPECT_EQ(cache.usedBytes(), before);
    }

    TEST_F(CoverCacheTest, LimitOfZeroStoresAndFindsNothing)
    {
        const QString folder = tempPath() + QStringLiteral("/covers/");
        const CoverCache cache(folder, 0);
        EXPECT_TRUE(cache.store(QStringLiteral("aaaa"), QStringLiteral(".jpg"), "x").isEmpty());
        // A file left from a run with a larger limit is not handed out either.
        ASSERT_TRUE(QDir().mkpath(folder));
        // Written directly to the folder, because store() refuses at this limit.
        writeBytes(folder + QStringLiteral("aaaa.jpg"), "x");
        EXPECT_TRUE(cache.find(QStringLiteral("aaaa")).isEmpty());
    }

    TEST_F(CoverCacheTest, TemporaryFilesOfKilledWritersGoOnceStale)
    {
        const QString folder = tempPath() + QStringLiteral("/covers/");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString stale = folder + QStringLiteral(".aaaa.jpg.tmp-1-0");
        const QString fresh = folder + QStringLiteral(".bbbb.jpg.tmp-1-1");
        // All files here together stay far below 1000 bytes, so the limit gives no reason to
        // remove one; age alone decides.
        writeBytes(stale, QByteArray(100, 's'));
        writeBytes(fresh, QByteArray(100, 'f'));
        // An hour old counts as abandoned; the other file was written just now and could belong to
        // a writer still at work.
        setUsed(stale, 3600);
        const CoverCache cache(folder, 1000);
        ASSERT_FALSE(cache.store(QStringLiteral("cccc"), QStringLiteral(".jpg"), "x").isEmpty());
        EXPECT_FALSE(QFileInfo::exists(stale));
        EXPECT_TRUE(QFileInfo::exists(fresh));
    }

    TEST_F(CoverCacheTest, PlayerCacheLivesInTheDataFolderWithItsSettingsLimit)
    {
        struct Case {
            const char* name;
            QByteArray ini;
            qint64 limit;
        };
        const qint64 mb = 1024 * 1024;
        // Absent, negative and non-numeric settings fall back to 64 MB; 0 is a value of its own
        // and is kept. Section and key are matched without regard to case.
        const Case cases[] = {
            { "no setting", "", 64 * mb },
            { "set", "[settings]\r\nCoverCacheMB=10\r\n", 10 * mb },
            { "key in another case", "[Settings]\r\ncovercachemb=3\r\n", 3 * mb },
            { "zero turns it off", "[settings]\r\nCoverCacheMB=0\r\n", 0 },
            { "negative", "[settings]\r\nCoverCacheMB=-5\r\n", 64 * mb },
            { "no number", "[settings]\r\nCoverCacheMB=lots\r\n", 64 * mb },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Rewritten for each row, so forPlayer() has to go by the file as it is now, not by
            // values from an earlier row.
            writeBytes(settingsPath(), c.ini);
            const CoverCache cache = CoverCache::forPlayer();
            EXPECT_EQ(cache.folder(), programFolder() + QStringLiteral("covers/"));
            EXPECT_EQ(cache.limitBytes(), c.limit);
        }
    }

} // namespace
} // namespace vorn
