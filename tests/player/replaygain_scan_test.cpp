// Scan ReplayGain in the popup menu: the selected entry or the whole playlist, the progress
// window and its summary, albums by tag or by folder, and the captions from the language file.
#include "window_fixture.h"

#include "player/playlist/replaygain_scan_window.h"
#include "vornaudio/tags.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

namespace vorn {
namespace {

using test::WindowTest;

QString fixture(const char* name) { return QStringLiteral(VORN_FIXTURE_DIR "/") + QString::fromLatin1(name); }

class ReplayGainScanTest : public WindowTest {
protected:
    // A copy of a fixture in the program folder (or a subfolder of it).
    QString copyOf(const char* name, const QString& as)
    {
        const QString dest = home() + as;
        QDir().mkpath(QFileInfo(dest).path());
        EXPECT_TRUE(QFile::copy(fixture(name), dest)) << as.toStdString();
        return dest;
    }
    void setEntries(const QStringList& paths)
    {
        window->playlist()->replaceAll(paths, paths);
        window->playlist()->refreshEntryTexts();
    }
    // Triggers the item and waits for the scan's summary.
    ReplayGainScanWindow* scanAndWait()
    {
        act("ScanReplayGain1")->trigger();
        auto* w = window->findChild<ReplayGainScanWindow*>();
        EXPECT_NE(w, nullptr);
        if (w) {
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(test::waitFor([w] { return w->finished(); }, 60000));
        }
        return w;
    }
    static std::optional<double> trackGain(const QString& path)
    {
        return vornaudio::readFileTags(path.toStdString()).trackGain;
    }
    static std::optional<double> albumGain(const QString& path)
    {
        return vornaudio::readFileTags(path.toStdString()).albumGain;
    }
};

TEST_F(ReplayGainScanTest, WithoutASelectionTheWholePlaylistIsScannedAndTheSummaryCountsIt)
{
    start();
    const QString a = copyOf("tone.flac", QStringLiteral("a.flac"));
    const QString b = copyOf("tone.mp3", QStringLiteral("b.mp3"));
    const QString readOnly = copyOf("notags.flac", QStringLiteral("ro.flac"));
    ::chmod(QFile::encodeName(readOnly).constData(), 0444);
    const QString module = fixture("tone.xm");
    // The radio entry is no file and is left out; a file listed twice is scanned once.
    setEntries({ a, b, QStringLiteral("http://127.0.0.1:9/radio"), readOnly, module, a });
    ASSERT_EQ(window->playlistView()->selectedRow(), -1);

    ReplayGainScanWindow* w = scanAndWait();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->scannedPaths(), QStringList({ a, b, readOnly, module }));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Scan ReplayGain"));
    EXPECT_EQ(w->summaryLabel()->text(), QStringLiteral("Scanned: 2, skipped: 1, failed: 1"));
    EXPECT_EQ(w->filesDoneLabel()->text(), QStringLiteral("Files done: 4 of 4"));
    const QString problems = w->problemsField()->toPlainText();
    EXPECT_TRUE(problems.contains(readOnly + QStringLiteral(": the file is read-only"))) << problems.toStdString();
    EXPECT_TRUE(problems.contains(module + QStringLiteral(": tracker modules and game music are not scanned")))
        << problems.toStdString();
    EXPECT_EQ(w->button()->text(), QStringLiteral("Close"));

    EXPECT_TRUE(trackGain(a).has_value());
    EXPECT_TRUE(trackGain(b).has_value());
    EXPECT_FALSE(trackGain(readOnly).has_value());
    // a and b share the album tag "Tone Album" and their folder: one album.
    ASSERT_TRUE(albumGain(a) && albumGain(b));
    EXPECT_EQ(*albumGain(a), *albumGain(b));

    w->button()->click();
    EXPECT_TRUE(test::waitFor([this] { return window->findChild<ReplayGainScanWindow*>() == nullptr; }));
}

TEST_F(ReplayGainScanTest, TheSelectedEntryAloneIsScannedAndTheProgressShowsWhileItRuns)
{
    start();
    const QString a = copyOf("long.flac", QStringLiteral("a.flac"));
    const QString b = copyOf("tone.flac", QStringLiteral("b.flac"));
    setEntries({ a, b });
    clickRow(0);
    ASSERT_EQ(window->playlistView()->selectedRow(), 0);

    act("ScanReplayGain1")->trigger();
    auto* w = window->findChild<ReplayGainScanWindow*>();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->scannedPaths(), QStringList({ a }));
    // While the one long file is measured, it is named as the current file.
    EXPECT_TRUE(test::waitFor([w, a] { return w->finished() || w->currentFileLabel()->text() == a; }));
    EXPECT_TRUE(w->timeLeftLabel()->text().startsWith(QStringLiteral("Time left: ")));
    EXPECT_TRUE(test::waitFor([w] { return w->finished(); }, 60000));
    EXPECT_EQ(w->summaryLabel()->text(), QStringLiteral("Scanned: 1, skipped: 0, failed: 0"));
    EXPECT_TRUE(w->problemsField()->isHidden());
    EXPECT_TRUE(trackGain(a).has_value());
    EXPECT_FALSE(trackGain(b).has_value());
}

TEST_F(ReplayGainScanTest, AlbumsAreGroupedByFolderAloneWhenTheSettingSaysSo)
{
    struct Case {
        const char* name;
        QByteArray ini;
        bool sameAlbum;
    };
    // Two files of one folder and of different loudness: the tone with the fixture's album
    // tag, and the tone on the left channel alone without any tag.
    const Case cases[] = {
        { "by album tag and folder", "", false },
        { "by folder", "ScanAlbumsByFolder=1\r\n", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.ini);
        const QString tagged = copyOf("tone.flac", QStringLiteral("%1/tagged.flac").arg(&c - cases));
        const QString untagged = copyOf("left.wav", QStringLiteral("%1/untagged.wav").arg(&c - cases));
        setEntries({ tagged, untagged });
        ASSERT_NE(scanAndWait(), nullptr);
        ASSERT_TRUE(albumGain(tagged) && albumGain(untagged));
        // Measured apart, each has its own album value; as one album they share it.
        EXPECT_EQ(*albumGain(tagged) == *albumGain(untagged), c.sameAlbum);
        window->close();
        window.reset();
    }
}

TEST_F(ReplayGainScanTest, CancelStopsTheScanAndClosingAFinishedWindowMakesRoomForTheNext)
{
    start();
    QStringList paths;
    for (int i = 0; i < 6; ++i)
        paths.append(copyOf("long.flac", QStringLiteral("album%1/t.flac").arg(i)));
    setEntries(paths);
    act("ScanReplayGain1")->trigger();
    auto* w = window->findChild<ReplayGainScanWindow*>();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->button()->text(), QStringLiteral("Cancel"));
    w->button()->click();
    ASSERT_TRUE(test::waitFor([w] { return w->finished(); }, 60000));
    int cancelled = 0;
    for (const auto& r : w->reports())
        cancelled += r.issue == vornaudio::ScanIssue::Cancelled;
    EXPECT_GT(cancelled, 0);
    for (const QString& p : paths) {
        // Each file either fully tagged or untouched, and nothing left beside it.
        const QStringList names = QDir(QFileInfo(p).path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(names, QStringList({ QStringLiteral("t.flac") })) << p.toStdString();
    }
    EXPECT_TRUE(w->summaryLabel()->text().contains(QStringLiteral("skipped: %1").arg(cancelled)));

    // A second Scan ReplayGain replaces the finished window.
    clickRow(0);
    act("ScanReplayGain1")->trigger();
    const QList<ReplayGainScanWindow*> open = window->findChildren<ReplayGainScanWindow*>();
    ASSERT_EQ(open.size(), 1);
    EXPECT_TRUE(test::waitFor([&open] { return open.first()->finished(); }, 60000));
    EXPECT_TRUE(trackGain(paths[0]).has_value());
}

TEST_F(ReplayGainScanTest, CaptionsComeFromTheLanguageFile)
{
    test::writeFile(home() + QStringLiteral("language/Deutsch.lng"),
        "[ReplayGainScan]\r\n01=ReplayGain ermitteln\r\n06=Schlie\xC3\x9F" "en\r\n"
        "07=Gemessen: %1, \xC3\xBC" "bersprungen: %2, fehlgeschlagen: %3\r\n");
    start("Language=Deutsch\r\n");
    EXPECT_EQ(act("ScanReplayGain1")->text(), QStringLiteral("ReplayGain ermitteln"));
    setEntries({ copyOf("tone.flac", QStringLiteral("a.flac")) });
    ReplayGainScanWindow* w = scanAndWait();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("ReplayGain ermitteln"));
    EXPECT_EQ(w->summaryLabel()->text(), QString::fromUtf8("Gemessen: 1, \xC3\xBC" "bersprungen: 0, fehlgeschlagen: 0"));
    EXPECT_EQ(w->button()->text(), QString::fromUtf8("Schlie\xC3\x9F" "en"));
    EXPECT_EQ(w->filesDoneLabel()->text(), QStringLiteral("Files done: 1 of 1")); // missing key: English
}

TEST(ReplayGainScanTime, TimeLeftReadsMinutesAndSecondsOrHours)
{
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = { { -1, "--:--" }, { 0, "0:00" }, { 59.6, "1:00" }, { 754, "12:34" },
        { 3600, "1:00:00" }, { 3725, "1:02:05" } };
    for (const Case& c : cases)
        EXPECT_EQ(scanTimeText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

} // namespace
} // namespace vorn
