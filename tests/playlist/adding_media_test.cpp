// Supported extensions, folder walks, the history list and the Add URL download.
#include "http_test_server.h"

#include "core/folder_walk.h"
#include "core/ini_file.h"
#include "core/playlist_formats.h"
#include "core/recent_history.h"
#include "core/supported_files.h"
#include "core/url_download.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>
#include "tests/support/qt_print.h"

using namespace vorn;

namespace {

// Creates the missing parent folders first, because QFile::open does not make them, then an empty
// file that closes when f goes out of scope. The ASSERT returns from this helper alone: the
// calling test carries on after a failure, with the failure recorded.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Cuts root and the slash after it from each path, so /t/Music/c/Y.MP3 under /t/Music becomes
// c/Y.MP3. A path outside root fails the test but is still cut at the same length, so its entry in
// the result is then meaningless.
QStringList relative(const QString& root, const QStringList& paths)
{
    QStringList out;
    for (const QString& p : paths) {
        EXPECT_TRUE(p.startsWith(root + '/')) << p.toStdString();
        out << p.mid(root.size() + 1);
    }
    return out;
}

} // namespace

// The part from the last dot of the file name decides: a.mp3.txt is judged as .txt, and a dot in a
// folder name does not count. The letters A to Z are folded, so .FlAc matches, while a trailing
// blank stays part of the extension and makes it unknown.
TEST(SupportedFiles, ExtensionIsLowerCasedForAToZOnlyAndComparedExactly)
{
    struct Case {
        const char* name;
        QString file;
        bool supported;
    };
    const Case cases[] = {
        { "mp3", "/m/a.mp3", true },
        { "capitals", "/m/A.MP3", true },
        { "mixed case", "/m/a.FlAc", true },
        { "mp4 is in the table", "/m/v.mp4", true },
        { "m4p and m4v are not", "/m/v.m4p", false },
        { "m4v", "/m/v.m4v", false },
        { "wvc", "x.wvc", true },
        { "a CUE sheet, in any case", "/m/Album.CUE", true },
        { "fla", "x.fla", true },
        { "opus", "/m/a.opus", true },
        { "Opus in capitals", "x.OPUS", true },
        { "aif and aiff", "x.AIF", true },
        { "no extension", "/m/README", false },
        { "dot in the folder only", "/m/v1.0/README", false },
        { "dot at the end", "/m/a.", false },
        { "extension alone", ".mp3", true },
        { "double extension uses the last", "/m/a.mp3.txt", false },
        { "trailing blank", "/m/a.mp3 ", false },
        { "non-ASCII letter not folded", QStringLiteral("/m/a.\u0130T"), false },
        { "playlist", "/m/a.pls", false },
        { "stream URL with extension", "http://h/x.ogg", true },
        { "stream URL, the port colon cuts", "http://radio.example:8000", false },
        { "empty", "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isSupportedFile(c.file), c.supported);
        // The byte-string variant is compared for plain file names in pure ASCII, where the UTF-16
        // length equals the UTF-8 length. The name with U+0130 has 7 units but 8 bytes and is left
        // out, as are the URLs; the empty name passes the condition and is tested too.
        if (!c.file.contains("://") && c.file.size() == c.file.toUtf8().size()) {
            EXPECT_EQ(isSupportedFileName(c.file.toStdString()), c.supported);
        }
    }
    // The size and both ends of the table are pinned, so adding an extension means changing the
    // count here, and putting one at either end means changing the expected first or last entry as
    // well.
    EXPECT_EQ(supportedExtensions().size(), 31);
    EXPECT_EQ(supportedExtensions().first(), ".mp3");
    EXPECT_EQ(supportedExtensions().last(), ".cue");
}

// The walked folder sits one level below the temporary one, so a test can also put files outside
// the walk but still inside what QTemporaryDir deletes. It does not exist until the first touch()
// creates it.
class FolderWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path() + "/Music";
    }
    QString root_;
    QTemporaryDir dir_;
};

// A folder is expanded at the place its own name takes among the files: c sorts before C2.wav, so
// everything in c comes first. A hidden folder is skipped with its contents, a.ogg.part fails on
// its last extension, and the e branch adds nothing as it holds just a text file.
TEST_F(FolderWalk, WalksDepthFirstInCaseInsensitiveNameOrderSkippingHiddenAndUnsupported)
{
    for (const char* f :
        { "b.mp3", "A.ogg", "c/z.flac", "c/Y.MP3", "C2.wav", "notes.txt", ".hidden.mp3",
            ".secret/x.mp3", "c/d/deep.mod", "Ä.mp3", "a.ogg.part", "e/f/g/empty.txt" })
        touch(root_ + '/' + f);
    const QStringList found = scanFolder(root_);
    EXPECT_EQ(relative(root_, found),
        (QStringList {
            "A.ogg", "b.mp3", "c/d/deep.mod", "c/Y.MP3", "c/z.flac", "C2.wav", "Ä.mp3" }));
}

// A tree wide and deep enough that its folders are listed by several workers at once comes back
// in the same order as a plain one-folder-at-a-time walk of it, with the same files counted.
TEST_F(FolderWalk, AWideTreeComesBackInTheOrderOfAPlainWalk)
{
    // Names with a dot become files and the others folders, at each level. The mix of upper case,
    // lower case and non-ASCII names makes a wrong comparison show up as a wrong order.
    const QStringList names { "b", "A", "c.mp3", "Ä", "a.FLAC", "d.txt", "Z", "z.ogg", "é" };
    int made = 0;
    for (const QString& top : names) {
        if (top.contains('.')) {
            touch(root_ + '/' + top);
            continue;
        }
        for (const QString& mid : names) {
            const QString folder = root_ + '/' + top + '/' + mid;
            if (mid.contains('.')) {
                touch(folder);
                continue;
            }
            // Some folders stay empty; others hold a file of every kind and a deeper level.
            if (++made % 4 == 0) {
                QDir().mkpath(folder);
                continue;
            }
            for (const QString& leaf : names)
                touch(folder + '/' + (leaf.contains('.') ? leaf : leaf + "/x.mp3"));
        }
    }
    // The plain walk, spelt out: each folder's names in folderNameLess order, depth first.
    std::function<void(const QString&, QStringList&)> plainWalk
        = [&](const QString& folder, QStringList& out) {
              // Hidden entries are not listed by this filter, and the tree has neither hidden
              // names nor links, so this walk needs no guard against cycles. The order entryList
              // gives does not matter, since the sort below replaces it.
              QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
              std::sort(entries.begin(), entries.end(), [](const QString& a, const QString& b) {
                  // The comparison takes names as the file system's bytes, hence the encoding of
                  // both sides.
                  return folderNameLess(QFile::encodeName(a), QFile::encodeName(b));
              });
              for (const QString& e : entries) {
                  const QString path = folder + '/' + e;
                  if (QFileInfo(path).isDir())
                      plainWalk(path, out);
                  else if (isSupportedFile(path))
                      out.append(path);
              }
          };
    QStringList expected;
    plainWalk(root_, expected);
    // Guards against a tree too small to prove anything. The count is 170: 3 supported files at
    // the top, 5 times 3 in the middle level, and 8 in each of the 19 folders left after every
    // fourth of the 25 stays empty.
    ASSERT_GT(expected.size(), 100);

    WalkControl control;
    EXPECT_EQ(scanFolder(root_, &control), expected);
    // The counter must be complete once the scan has returned, and it counts supported files, not
    // folders or skipped names.
    EXPECT_EQ(control.found.load(), expected.size());

    // The music folder's walk leaves out what the playlist holds and keeps the order of the rest.
    QSet<QString> playlist;
    QStringList rest;
    // Every third path goes into the playlist, spread over the whole tree: 57 of the 170 are left
    // out and 113 remain. The counter checked below must give the 113 new files, not all that were
    // met.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (i % 3 == 0)
            playlist.insert(expected.at(i));
        else
            rest.append(expected.at(i));
    }
    WalkControl musicControl;
    EXPECT_EQ(scanMusicFolder(root_, playlist, &musicControl), rest);
    EXPECT_EQ(musicControl.found.load(), rest.size());
}

// Both a/up and a/self lead to a folder the walk is already inside, so entering them would never
// end. The link to elsewhere is not on the current path and is followed.
TEST_F(FolderWalk, FollowsLinksButNeverReentersAFolderOnTheCurrentPath)
{
    touch(root_ + "/a/1.mp3");
    touch(root_ + "/b/2.mp3");
    touch(dir_.path() + "/elsewhere/3.mp3");
    ASSERT_EQ(symlink("..", QFile::encodeName(root_ + "/a/up").constData()), 0); // cycle to root
    ASSERT_EQ(symlink(QFile::encodeName(root_ + "/a").constData(),
                  QFile::encodeName(root_ + "/a/self").constData()),
        0);
    ASSERT_EQ(symlink(QFile::encodeName(dir_.path() + "/elsewhere").constData(),
                  QFile::encodeName(root_ + "/b/link").constData()),
        0);
    ASSERT_EQ(
        symlink("/nonexistent/x.mp3", QFile::encodeName(root_ + "/b/dangling.mp3").constData()), 0);

    WalkControl control;
    const QStringList found = scanFolder(root_, &control);
    // Files behind a link keep the link's name in their path, as b/link/3.mp3 shows. The dangling
    // link is listed as well: its name has a supported extension, and the missing target does not
    // remove it.
    EXPECT_EQ(relative(root_, found),
        (QStringList { "a/1.mp3", "b/2.mp3", "b/dangling.mp3", "b/link/3.mp3" }));
    EXPECT_EQ(control.found.load(), 4);
}

TEST_F(FolderWalk, AFolderThatCannotBeListedContributesNothing)
{
    touch(root_ + "/a.mp3");
    touch(root_ + "/locked/b.mp3");
    touch(root_ + "/z.mp3");
    ASSERT_EQ(chmod(QFile::encodeName(root_ + "/locked").constData(), 0), 0);
    const QStringList found = scanFolder(root_);
    // The permissions come back before any check or skip can leave the test, so that the temporary
    // folder can be deleted. The skip has to follow, because root may list a folder with mode 0
    // and would find b.mp3.
    chmod(QFile::encodeName(root_ + "/locked").constData(), 0755);
    if (geteuid() == 0)
        GTEST_SKIP() << "root lists every folder";
    EXPECT_EQ(relative(root_, found), (QStringList { "a.mp3", "z.mp3" }));
    EXPECT_TRUE(scanFolder(root_ + "/missing").isEmpty());
}

// A folder is walked, with no doubled slash in the results when the item ends in one. Anything
// else is judged by its name, and an unsupported name gives an empty list whether or not the file
// exists.
TEST_F(FolderWalk, DroppedItemsAreWalkedOrTestedByName)
{
    touch(root_ + "/sub/x.mp3");
    touch(root_ + "/song.OGG");
    touch(root_ + "/doc.txt");
    struct Case {
        const char* name;
        QString item;
        QStringList expected;
    };
    const Case cases[] = {
        { "folder", root_, { root_ + "/song.OGG", root_ + "/sub/x.mp3" } },
        { "folder with trailing slash", root_ + "/sub/", { root_ + "/sub/x.mp3" } },
        { "supported file", root_ + "/song.OGG", { root_ + "/song.OGG" } },
        { "unsupported file", root_ + "/doc.txt", {} },
        { "nothing there, unsupported name", root_ + "/gone", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scanDroppedItem(c.item), c.expected);
    }
}

TEST_F(FolderWalk, MusicFolderAddsOnlyPathsNotInThePlaylist)
{
    touch(root_ + "/a.mp3");
    touch(root_ + "/b.mp3");
    // The entry with the capital B must not hide b.mp3: paths are compared exactly, although
    // sorting and extensions ignore case.
    QSet<QString> playlist = { root_ + "/a.mp3", root_ + "/B.mp3" /* case differs: not equal */ };
    QStringList first = scanMusicFolder(root_, playlist);
    EXPECT_EQ(relative(root_, first), (QStringList { "b.mp3" }));

    // Refresh: only what appeared since is new; a second refresh adds nothing.
    for (const QString& p : first)
        playlist.insert(p);
    touch(root_ + "/new/c.mp3");
    const QStringList second = scanMusicFolder(root_, playlist);
    EXPECT_EQ(relative(root_, second), (QStringList { "new/c.mp3" }));
    // The results of each scan are put into the set here, which is what makes the next scan come
    // back empty.
    for (const QString& p : second)
        playlist.insert(p);
    EXPECT_TRUE(scanMusicFolder(root_, playlist).isEmpty());

    // The same test applied to a result against the playlist as it is when the result arrives.
    EXPECT_EQ(
        withoutDuplicates({ "/x", "/y", "/x", "/z" }, { "/y" }), (QStringList { "/x", "/z" }));
}

// The flag is set before the walk begins, and the 50 supported files prove that the empty result
// comes from cancelling and not from an empty tree.
TEST_F(FolderWalk, CancellingStopsTheWalk)
{
    for (int i = 0; i < 50; ++i)
        touch(root_ + QStringLiteral("/d%1/f.mp3").arg(i));
    WalkControl control;
    control.cancel = true;
    EXPECT_TRUE(scanFolder(root_, &control).isEmpty());
}

TEST(RecentHistory, NewestFirstWithoutDuplicatesAndFiveShown)
{
    RecentHistory h;
    // Joins number and path, as in 1:c, so that one comparison checks the order, the numbering and
    // how many items are shown.
    auto paths = [](const std::vector<HistoryItem>& items) {
        QStringList out;
        for (const auto& i : items)
            out << QString::number(i.number) + ':' + i.path;
        return out;
    };
    h.add("a");
    h.add("b");
    EXPECT_EQ(paths(h.add("c")), (QStringList { "1:c", "2:b", "3:a" }));
    // Adding a path that is already listed moves it to the top and renumbers the rest, without a
    // second entry.
    EXPECT_EQ(paths(h.add("b")), (QStringList { "1:b", "2:c", "3:a" }));
    EXPECT_EQ(paths(h.add("B")), (QStringList { "1:B", "2:b", "3:c", "4:a" })); // case-sensitive
    for (const char* p : { "d", "e", "f" })
        h.add(p);
    EXPECT_EQ(paths(h.add("g")), (QStringList { "1:g", "2:f", "3:e", "4:d", "5:B" }));
    // The eight are a, b, c, B, d, e, f and g. The limit of five applies to the items add()
    // returns, so an older path such as a can still be moved back up from beyond them.
    EXPECT_EQ(h.list().size(), 8); // never trimmed while running
    EXPECT_EQ(paths(h.add("a")), (QStringList { "1:a", "2:g", "3:f", "4:e", "5:d" }));

    // After a restart the stored order comes back, and a new load goes on top.
    RecentHistory restarted;
    EXPECT_EQ(
        paths(restarted.load({ "c", "b", "a", "", "" })), (QStringList { "1:c", "2:b", "3:a" }));
    EXPECT_EQ(paths(restarted.add("d")), (QStringList { "1:d", "2:c", "3:b", "4:a" }));

    // A gap in the stored keys leaves a gap in the numbers.
    RecentHistory gap;
    // Numbers follow the stored position, so the empty second slot leaves y with 3.
    EXPECT_EQ(paths(gap.load({ "x", "", "y" })), (QStringList { "1:x", "3:y" }));
    // The list runs from oldest to newest, the reverse of the stored and shown order.
    EXPECT_EQ(gap.list(), (QStringList { "y", "x" }));
    gap.clear();
    EXPECT_TRUE(gap.list().isEmpty());
}

// Qt menus take a single ampersand as the mark of a shortcut letter, so each one is doubled for
// display. The way back must drop the number with its dot and blank and halve each pair: the four
// in the file name become two again.
TEST(RecentHistory, AmpersandsAreDoubledInCaptionsAndComeBack)
{
    const HistoryItem item { 2, "/music/Rock & Roll/&&.vpl" };
    const QString caption = RecentHistory::caption(item);
    EXPECT_EQ(caption, "2. /music/Rock && Roll/&&&&.vpl");
    EXPECT_EQ(RecentHistory::pathFromCaption(caption), item.path);
}

class UrlDownload : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QTemporaryDir dir_;
};

TEST_F(UrlDownload, TwoStreamPlsIsFetchedIntoTheFile)
{
    std::string agent;
    std::mutex m;
    // The second address redirects to the first with a relative Location, so the client has to
    // resolve it against the server's own address. The stream addresses inside the playlist are
    // just read as text.
    HttpTestServer server([&](const std::string& path, int fd, const std::atomic<bool>&) {
        if (path == "/radio.pls")
            HttpTestServer::answer(fd, "200 OK",
                "[playlist]\r\nNumberOfEntries=2\r\nFile1=http://127.0.0.1:1/a\r\nTitle1=Radio "
                "A\r\n"
                "File2=http://127.0.0.1:1/b\r\nTitle2=Radio B\r\nVersion=2\r\n");
        else if (path == "/moved.pls")
            HttpTestServer::answer(fd, "302 Found", "", "Location: /radio.pls\r\n");
        else
            HttpTestServer::answer(fd, "404 Not Found", "no");
    });
    const QString file = dir_.filePath("URL.tmp");
    for (const char* path : { "/radio.pls", "/moved.pls" }) {
        SCOPED_TRACE(path);
        // Without this the second round could pass on the file the first one left.
        QFile::remove(file);
        QString error;
        ASSERT_TRUE(downloadUrlToFile(QString::fromStdString(server.url(path)), file, {}, &error))
            << error.toStdString();
        const PlsPlaylist pls = readPls(file);
        EXPECT_EQ(pls.files, (QStringList { "http://127.0.0.1:1/a", "http://127.0.0.1:1/b" }));
        EXPECT_EQ(pls.titles, (QStringList { "Radio A", "Radio B" }));
    }
}

TEST_F(UrlDownload, BadServersFailInBoundedTimeAndLeaveTheFileAlone)
{
    HttpTestServer server([](const std::string& path, int fd, const std::atomic<bool>& stop) {
        if (path == "/missing.pls") {
            HttpTestServer::answer(fd, "404 Not Found", "nothing here");
        } else if (path == "/huge.pls") {
            // Announces 2 GB.
            HttpTestServer::sendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 2147483648\r\n\r\n");
            // The announced length is far above the 1 MiB limit set below. Sending goes on until
            // sendAll fails or the server is told to stop, so the handler does not outlast the
            // test.
            std::string block(65536, 'x');
            while (!stop && HttpTestServer::sendAll(fd, block)) { }
        } else if (path == "/endless.pls") {
            // No length: bytes until the client gives up.
            HttpTestServer::sendAll(fd, "HTTP/1.0 200 OK\r\n\r\n");
            // With no length announced, the limit has to be applied to the bytes received: 16
            // blocks of 65536 make exactly 1 MiB, and the next one exceeds it.
            std::string block(65536, 'x');
            while (!stop && HttpTestServer::sendAll(fd, block)) { }
        } else if (path == "/slow.pls") {
            // Sends a valid beginning and then nothing for up to 10 seconds, 200 times 50 ms,
            // checking stop between the naps. That is well beyond the stall limit of 1 second.
            HttpTestServer::sendAll(fd, "HTTP/1.0 200 OK\r\n\r\n[playlist]\r\n");
            for (int i = 0; i < 200 && !stop; ++i)
                usleep(50 * 1000);
        } else if (path.rfind("/loop", 0) == 0) {
            // The path length makes the next address: /loop.pls has 9 characters and leads to
            // /loop9, which leads to /loop6, which then redirects to itself without end.
            HttpTestServer::answer(
                fd, "302 Found", "", "Location: /loop" + std::to_string(path.size()) + "\r\n");
        }
    });
    const QString file = dir_.filePath("URL.tmp");
    {
        // The inner scope closes the file, so the text is on disk before the first download
        // starts.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("before");
    }
    DownloadOptions options;
    options.stallTimeoutMs = 1000;
    options.totalTimeoutMs = 20000;
    options.maxBytes = 1024 * 1024;
    for (const char* path :
        { "/missing.pls", "/huge.pls", "/endless.pls", "/slow.pls", "/loop.pls" }) {
        SCOPED_TRACE(path);
        QElapsedTimer t;
        t.start();
        QString error;
        EXPECT_FALSE(
            downloadUrlToFile(QString::fromStdString(server.url(path)), file, options, &error));
        EXPECT_FALSE(error.isEmpty());
        // The bound lies below the total limit of 20 seconds, so a case that ends through that
        // limit alone fails here.
        EXPECT_LT(t.elapsed(), 15000);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Failed downloads must neither empty the file nor leave part of a body in it, even when
        // data had already arrived.
        EXPECT_EQ(f.readAll(), "before");
    }
    // Nothing listens on the port of a closed server.
    EXPECT_FALSE(downloadUrlToFile("http://127.0.0.1:1/x.pls", file, options));
    // The options hold a pointer to this flag, so it has to live until the call returns. It is set
    // beforehand, and the download must report failure.
    std::atomic<bool> cancel { true };
    options.cancel = &cancel;
    EXPECT_FALSE(downloadUrlToFile(QString::fromStdString(server.url("/slow.pls")), file, options));
}
