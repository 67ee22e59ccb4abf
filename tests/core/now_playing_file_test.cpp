/*
 * Publishes titles to a text file and reads the file back from disk, then checks separately which
 * text is chosen as the title. The file tests run inside the CoreHome fixture, whose program
 * folder holds the default NowPlaying.txt. They call publish several times on one object, because
 * its effect depends on what was published before: a repeated text leaves the file alone, and an
 * empty one clears it. The choice of text is a plain function and needs no fixture.
 */
#include "core/now_playing_file.h"

#include "core_test_home.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace vorn {
namespace {

    using NowPlayingFileTest = test::CoreHome;

    // The marker keeps a file that cannot be opened apart from an empty one; both would otherwise
    // compare equal to an empty array.
    QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    TEST_F(NowPlayingFileTest, KeepsTheTextInTheProgramFolderAndEmptiesIt)
    {
        NowPlayingFile file;
        const QString path = programFolder() + QStringLiteral("NowPlaying.txt");
        EXPECT_EQ(file.path(), path);

        // Nothing to say and no file yet: no file is made for it.
        ASSERT_TRUE(file.publish(QString()));
        EXPECT_FALSE(QFileInfo::exists(path));

        // Mixes accented letters, a dash, a character beyond 16 bits and markup signs: all must
        // arrive as they are, with no escaping of & or <.
        const QString title = QStringLiteral("Bj\u00f6rk \u2013 J\u00f3ga \U0001F3B5 &&& <b>");
        ASSERT_TRUE(file.publish(title));
        EXPECT_EQ(contents(path), title.toUtf8()); // UTF-8, no line end

        ASSERT_TRUE(file.publish(QString()));
        EXPECT_EQ(contents(path), QByteArray()); // emptied, still there
        EXPECT_TRUE(QFileInfo::exists(path));
    }

    TEST_F(NowPlayingFileTest, LongTitlesAreKeptWholeAndUnchangedTextIsNotRewritten)
    {
        NowPlayingFile file;
        // U+4E2D takes three bytes in UTF-8, so 10000 characters make a file of 30000 bytes.
        const QString longTitle(10000, QChar(0x4E2D));
        ASSERT_TRUE(file.publish(longTitle));
        EXPECT_EQ(contents(file.path()), longTitle.toUtf8());

        // Gives 0 when stat fails, hence the check below that the first value is not 0; otherwise
        // two failures would pass as "unchanged".
        const auto inode = [&] {
            struct stat st {};
            return ::stat(QFile::encodeName(file.path()).constData(), &st) == 0 ? st.st_ino : 0;
        };
        const auto before = inode();
        ASSERT_NE(before, 0u);
        // The same text again leaves the file alone (an atomic write would give a new file).
        ASSERT_TRUE(file.publish(longTitle));
        EXPECT_EQ(inode(), before);
        // A new text is a new file.
        ASSERT_TRUE(file.publish(QStringLiteral("next")));
        EXPECT_NE(inode(), before);
    }

    TEST_F(NowPlayingFileTest, AnUnwritableFolderIsReportedAndLeavesNoFile)
    {
        // The folder in this path is never created, and publish must return false rather than
        // create it.
        NowPlayingFile file(programFolder() + QStringLiteral("missing-folder/NowPlaying.txt"));
        EXPECT_FALSE(file.publish(QStringLiteral("Song")));
        EXPECT_FALSE(QFileInfo::exists(file.path()));
    }

    TEST(NowPlayingText, ChoosesTheTitleByLocation)
    {
        // The tag title is handed over as a callable with a fixed result, so no row needs a real
        // file.
        const auto tags = [] { return QStringLiteral("Song - Band (Disc)"); };
        struct Case {
            const char* name;
            QString location;
            QString given;
            bool enabled;
            QString expected;
        };
        // "HTTP/odd/name.mp3" does not start with lower-case "http", so it counts as a local file
        // and gets the tag title. An ftp location keeps the given text, like a stream.
        const Case cases[] = {
            { "local file uses the tag title", QStringLiteral("/music/a.mp3"),
                QStringLiteral("row text"), true, QStringLiteral("Song - Band (Disc)") },
            { "radio uses the stream title", QStringLiteral("http://radio/x"),
                QStringLiteral("Stream Title"), true, QStringLiteral("Stream Title") },
            { "ftp uses the row text", QStringLiteral("ftp://host/a.mp3"),
                QStringLiteral("[S] ftp://host/a.mp3"), true,
                QStringLiteral("[S] ftp://host/a.mp3") },
            { "option off gives nothing", QStringLiteral("/music/a.mp3"),
                QStringLiteral("row text"), false, QString() },
            { "scheme test is case-sensitive", QStringLiteral("HTTP/odd/name.mp3"),
                QStringLiteral("row"), true, QStringLiteral("Song - Band (Disc)") },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(nowPlayingText(c.location, c.given, c.enabled, tags), c.expected);
        }
    }

} // namespace
} // namespace vorn
