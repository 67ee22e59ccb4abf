// PlaylistCommands on a real playlist model, real files, real engine (decode-only channels),
// real dialogs and a real HTTP server on 127.0.0.1.
#include "tests/support/qt_files.h"
#include "tests/support/qt_wait.h"
#include "http_test_server.h"

#include "core/ini_file.h"
#include "core/settings.h"
#include "core/playlist_state.h"
#include "player/playlist/playlist_commands.h"
#include "vornaudio/engine.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>
#include "tests/support/qt_print.h"

using namespace vorn;

namespace {

bool waitFor(const std::function<bool()>& pred, int timeoutMs = 30000)
{
    return vorn::test::waitWithEvents(pred, timeoutMs);
}

using vorn::test::readFile;
using vorn::test::writeFile;

// Answers every modal window that opens (file dialogs, input boxes, message boxes) with the
// handler; message box texts are recorded and the box is closed.
class ModalAnswers : public QObject {
public:
    // Runs inside the dialog's own event loop, while the dialog is still open, so it has to close
    // the dialog itself. Left empty, dialogs other than message boxes stay open and are not marked
    // as seen.
    std::function<void(QWidget*)> onDialog;
    QStringList messages;

    ModalAnswers()
    {
        // A timer keeps firing in the nested event loop of a modal dialog. That is how a dialog
        // gets answered while the command that opened it is still blocked in the test body.
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start();
    }

private:
    void poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            last_ = nullptr; // a dialog object shown again is a new question
            return;
        }
        // This window has had its answer and is still closing, or its handler is still at work; a
        // second answer would repeat the handler's side effects.
        if (w == last_)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            messages << box->text();
            // Set before accept(), because closing the box may run events and bring the timer back
            // here.
            last_ = w;
            box->accept();
            return;
        }
        if (onDialog) {
            // Marked before the handler runs: a handler may wait with events itself, as the one
            // that reads the file list does, and this timer then fires again in the middle of it.
            last_ = w;
            // The save dialog is one object shown again for each save: once answered it is a
            // new question the next time, even when no poll saw it closed in between.
            if (auto* dialog = qobject_cast<QDialog*>(w))
                QObject::connect(dialog, &QDialog::finished, this, [this] { last_ = nullptr; },
                    Qt::SingleShotConnection);
            onDialog(w);
        }
    }
    QTimer timer_;
    // A QPointer becomes null when the dialog is destroyed, so a new dialog that happens to get
    // the same address is not taken for the one already answered.
    QPointer<QWidget> last_;
};

// Gives each test a home folder of its own and a PlaylistCommands working on model_. Tests drive
// commands_ and then check model_, the settings and the files under home_. Much of the work
// finishes later in the event loop, so a test waits for a callback, for waitIdle() or for a
// visible effect before it checks.
class Commands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works without a valid
        // home folder.
        ASSERT_TRUE(home_.isValid());
        // Set before the commands object is built, so that nothing it reads or writes from its
        // first moment on can belong to another home folder.
        qputenv("VORNPLAYER_HOME", home_.path().toUtf8());
        writeFile(homePath("settings.ini"), "[settings]\r\n");
        window_ = std::make_unique<QWidget>();
        // Owned by window_ as its parent; the raw pointer, and the action taken from it below, are
        // valid until TearDown() resets the window.
        historyMenu_ = new QMenu(window_.get());
        historyMenuItem_ = historyMenu_->menuAction();
        commands_ = std::make_unique<PlaylistCommands>(model_, window_.get(), historyMenu_);
        commands_->setHistoryMenuAction(historyMenuItem_);
    }
    void TearDown() override
    {
        // The commands go before the window, because they were given the window and its child menu
        // and may still use them while being destroyed.
        commands_.reset();
        window_.reset();
        // The environment belongs to the whole process, so the variable must not outlast the
        // temporary folder it names.
        qunsetenv("VORNPLAYER_HOME");
    }
    QString homePath(const QString& name) const { return home_.path() + '/' + name; }
    QString setting(const QString& section, const QString& key) const
    {
        return readSetting(section, key, QStringLiteral("<none>"));
    }
    QStringList rows() const
    {
        QStringList r;
        for (int i = 0; i < model_.count(); ++i)
            r << model_.rowText(i);
        return r;
    }
    QStringList historyCaptions() const
    {
        QStringList c;
        // Flattens the menu into text so that one comparison covers order, separators and enabled
        // state: a separator becomes "-", a disabled item gets " (off)".
        for (QAction* a : historyMenu_->actions())
            c << (a->isSeparator() ? QStringLiteral("-")
                                   : a->text() + (a->isEnabled() ? "" : " (off)"));
        return c;
    }
    // Types a name into the file dialog's name box, in the home folder.
    void typeName(QFileDialog* dialog, const QString& text)
    {
        // The folder is set first, so a bare name such as "typed.pls" means the file in the home
        // folder. The assertion below leaves this helper only; the calling handler goes on and
        // still closes the dialog.
        dialog->setDirectory(home_.path());
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->setText(text);
    }
    // A fresh playlist: entries and pool as given, no queue.
    void fillModel(const QStringList& paths)
    {
        // Needed to drop the queue between the cases of one test. The reader test queues
        // /old/1.mp3 in every round and loading keeps the queue; if it were still queued in the
        // second round, toggleQueue(0) would take it out instead of adding it.
        model_.clearAll();
        model_.replaceAll(paths, paths);
        model_.setShufflePool(paths);
    }
    // VORN_FIXTURE_DIR has to be defined by the build as a string literal, since it is joined with
    // "/" at compile time.
    QString fixture(const char* name) const { return QStringLiteral(VORN_FIXTURE_DIR "/") + name; }

    QTemporaryDir home_;
    // Declared before commands_, so it is also destroyed after it; the commands change this very
    // object.
    PlaylistState model_;
    std::unique_ptr<QWidget> window_;
    QMenu* historyMenu_ = nullptr;
    QAction* historyMenuItem_ = nullptr;
    std::unique_ptr<PlaylistCommands> commands_;
};

} // namespace

// The same three entries are written in three formats and must give the same list, which shows
// that the readers differ in parsing and not in what they do to the model.
TEST_F(Commands, ReadersReplaceThePlaylistAndRememberTheFile)
{
    writeFile(homePath("real.mp3"), "x");
    const QString real = homePath("real.mp3");
    struct Case {
        const char* name;
        QString file;
        QByteArray text;
    };
    // Each file holds one entry of each kind: a file that exists, a stream and a path that is
    // missing. They give the three row forms checked below: the plain name, "[S] " and "[Error] ".
    // Title1=T in the PLS must not replace the name "real".
    const Case cases[] = {
        { "own", homePath("a.vpl"),
            (real + "\r\nhttp://radio.example/live\r\n/gone/b.ogg\r\n").toUtf8() },
        { "m3u", homePath("a.m3u"),
            ("#EXTM3U\r\n#EXTINF:3,real\r\n" + real
                + "\r\n#EXTINF:0,x\r\nhttp://radio.example/live\r\n/gone/b.ogg\r\n")
                .toUtf8() },
        { "pls", homePath("a.pls"),
            ("[playlist]\r\nFile1=" + real
                + "\r\nTitle1=T\r\nFile2=http://radio.example/live\r\nFile3=/gone/b.ogg\r\n"
                  "NumberOfEntries=3\r\nVersion=2\r\n")
                .toUtf8() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.file, c.text);
        fillModel({ "/old/1.mp3", "/old/2.mp3", "/old/3.mp3", "/old/4.mp3" });
        // Gives the load something to reset and something to keep: afterwards the current index
        // must be -1, while the queue still names /old/1.mp3 although that entry is no longer in
        // the list.
        model_.setCurrentIndex(2);
        model_.toggleQueue(0);
        ASSERT_TRUE(commands_->openPlaylistFile(c.file));
        EXPECT_EQ(model_.entryPaths(),
            (QStringList { real, "http://radio.example/live", "/gone/b.ogg" }));
        // Loading a playlist file puts streams and missing files into the shuffle pool too, unlike
        // adding a URL or dropping a web address, which leave streams out of it.
        EXPECT_EQ(model_.shufflePool(), model_.entryPaths());
        EXPECT_EQ(rows(),
            (QStringList { "real", "[S] http://radio.example/live", "[Error] /gone/b.ogg" }));
        EXPECT_EQ(model_.currentIndex(), -1);
        EXPECT_EQ(model_.queue(), QStringList { "/old/1.mp3" });
        EXPECT_EQ(setting("settings", "LastPlayed"), c.file);
    }
}

// Covers the ways a load can go wrong, and which of them still touch the list and the remembered
// file.
TEST_F(Commands, APlaylistThatCannotBeReadChangesNothing)
{
    QDir(home_.path()).mkdir("folder.m3u");
    writeFile(homePath("x.pls"), "[playlist]\r\nFile1=/a.mp3\r\nNumberOfEntries=1\r\n");
    // Puts a known list and a known LastPlayed in place, so that "changes nothing" has something
    // to be compared with.
    ASSERT_TRUE(commands_->loadPlsPlaylist(homePath("x.pls")));
    ModalAnswers answers;
    // The first path doesn't exist. The second exists but is a folder, so a mere check for
    // existence would let it through and the failure comes from opening it.
    for (const QString& bad : { homePath("missing.vpl"), homePath("folder.m3u") }) {
        SCOPED_TRACE(bad.toStdString());
        // Without this the second round would find the message of the first and not wait for its
        // own.
        answers.messages.clear();
        // True here means that the extension was recognised, not that the file was read; compare
        // the false for upper.M3U below.
        EXPECT_TRUE(commands_->openPlaylistFile(bad));
        // The text is collected by the timer in ModalAnswers, so it may arrive after
        // openPlaylistFile() has returned.
        ASSERT_TRUE(waitFor([&] { return !answers.messages.isEmpty(); }));
        EXPECT_TRUE(answers.messages.first().startsWith("Cannot open file"))
            << answers.messages.first().toStdString();
        EXPECT_EQ(model_.entryPaths(), QStringList { "/a.mp3" });
        EXPECT_EQ(setting("settings", "LastPlayed"), homePath("x.pls"));
    }
    // A missing PLS reads as an empty playlist and becomes the remembered file.
    EXPECT_TRUE(commands_->openPlaylistFile(homePath("missing.pls")));
    // Unlike the two formats above, a missing PLS replaces the list: the entry /a.mp3 is gone and
    // no error is expected.
    EXPECT_EQ(model_.count(), 0);
    EXPECT_EQ(setting("settings", "LastPlayed"), homePath("missing.pls"));
    // Extensions are compared with their exact case.
    writeFile(homePath("upper.M3U"), "/b.mp3\r\n");
    // The file exists and holds an entry, so the refusal can come only from the capital letters in
    // its extension.
    EXPECT_FALSE(commands_->openPlaylistFile(homePath("upper.M3U")));
    EXPECT_EQ(model_.count(), 0);
}

// Restoring must pick the reader by the extension of the path in LastPlayed, and must cope with a
// setting that leads nowhere.
TEST_F(Commands, RestoreReadsTheRememberedFileByItsExtension)
{
    // Each file holds a different entry, so the resulting list tells which file was read.
    writeFile(homePath("temp.tmp"), "/t.mp3\r\n");
    writeFile(homePath("l.vpl"), "/v.mp3\r\n");
    writeFile(homePath("l.m3u"), "#EXTM3U\r\n/m.mp3\r\n");
    writeFile(homePath("l.pls"), "[playlist]\r\nFile1=/p.mp3\r\nNumberOfEntries=1\r\n");
    writeFile(homePath("l.txt"), "/x.mp3\r\n");
    struct Case {
        const char* name;
        QString lastPlayed;
        QStringList expected;
    };
    const Case cases[] = {
        { "temp.tmp", homePath("temp.tmp"), { "/t.mp3" } },
        { "vpl", homePath("l.vpl"), { "/v.mp3" } },
        { "m3u", homePath("l.m3u"), { "/m.mp3" } },
        { "pls", homePath("l.pls"), { "/p.mp3" } },
        { "deleted file", homePath("deleted.vpl"), {} },
        { "empty setting", "", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied so that an entry of the previous case cannot pass for a restored one; the last
        // two cases expect the list to stay empty.
        model_.replaceAll({}, {});
        writeSetting("settings", "LastPlayed", c.lastPlayed, kSettingString);
        commands_->restoreRememberedPlaylist();
        EXPECT_EQ(model_.entryPaths(), c.expected);
    }
    // The list is filled this time, because an empty one could not tell "loads nothing" from
    // "loads an empty playlist".
    fillModel({ "/keep.mp3" });
    writeSetting("settings", "LastPlayed", homePath("l.txt"), kSettingString);
    commands_->restoreRememberedPlaylist();
    EXPECT_EQ(model_.entryPaths(), QStringList { "/keep.mp3" }); // other extensions load nothing
    EXPECT_TRUE(commands_->historyList().isEmpty()); // restoring is no history event
}

// Lengths are measured after the save call, and finding them takes a different effort for each
// kind of entry. The written order must follow the playlist and not the order in which lengths
// become known.
TEST_F(Commands, SavingWithLengthsMeasuresEveryEntryAndWritesInPlaylistOrder)
{
    ASSERT_TRUE(QFile::exists(fixture("tone.mp3")));
    ASSERT_TRUE(QFile::exists(fixture("tone.mod")));
    ASSERT_TRUE(QFile::exists(fixture("long.flac")));
    // A mix of entries with and without a length: the stream, the missing file and textfile.mp3
    // must come out as 0 instead of stopping the save, and the module and long.flac as their real
    // lengths.
    const QStringList entries = { fixture("tone.mp3"), "http://radio.example/live.mp3",
        fixture("tone.mod"), "/gone/x.mp3", fixture("textfile.mp3"), fixture("long.flac") };
    fillModel(entries);
    // The callback writes to these locals by reference, so they have to live until it has run;
    // hence the wait before anything else.
    bool done = false, ok = false;
    commands_->saveM3uPlaylist(homePath("out.m3u"), [&](bool r) {
        done = true;
        ok = r;
    });
    ASSERT_TRUE(waitFor([&] { return done; }, 120000));
    ASSERT_TRUE(ok);
    const QStringList lines = QString::fromUtf8(readFile(homePath("out.m3u"))).split("\r\n");
    // One header line, two lines for each of the 6 entries, and the empty text that split() yields
    // after the last line break: 14 in all.
    ASSERT_EQ(lines.size(), 1 + 2 * entries.size() + 1);
    EXPECT_EQ(lines[0], "#EXTM3U");
    EXPECT_EQ(lines[1], "#EXTINF:3,tone");
    EXPECT_EQ(lines[2], fixture("tone.mp3"));
    // The display name of a stream is its address without "http:" and without the .mp3 at the end.
    EXPECT_EQ(lines[3], "#EXTINF:0,//radio.example/live");
    EXPECT_TRUE(lines[5].startsWith("#EXTINF:")) << lines[5].toStdString();
    // mid(8) skips "#EXTINF:" and section() takes the text up to the comma, so "#EXTINF:4,tone"
    // gives 4. The range from 3 to 6 leaves room for how a module's length is worked out.
    EXPECT_GE(lines[5].mid(8).section(',', 0, 0).toInt(), 3); // the module plays about 4 s
    EXPECT_LE(lines[5].mid(8).section(',', 0, 0).toInt(), 6);
    EXPECT_EQ(lines[7], "#EXTINF:0,x");
    EXPECT_EQ(lines[9], "#EXTINF:0,textfile");
    EXPECT_EQ(lines[11], "#EXTINF:60,long");
    EXPECT_EQ(setting("settings", "LastPlayed"), homePath("out.m3u"));

    // Reset, or the next wait would return at once on the result of the first save.
    done = false;
    commands_->savePlsPlaylist(homePath("out.pls"), [&](bool r) {
        done = true;
        ok = r;
    });
    ASSERT_TRUE(waitFor([&] { return done; }, 120000));
    ASSERT_TRUE(ok);
    const IniFile pls(homePath("out.pls"));
    // PLS keys count from 1, so Length1 belongs to entry 0, Length2 to the stream and Length6 to
    // long.flac.
    EXPECT_EQ(pls.read("playlist", "Length1", ""), "3");
    EXPECT_EQ(pls.read("playlist", "Length2", ""), "0");
    EXPECT_EQ(pls.read("playlist", "Length6", ""), "60");
    EXPECT_EQ(pls.read("playlist", "NumberOfEntries", ""), "6");
    EXPECT_EQ(setting("settings", "LastPlayed"), homePath("out.pls"));
}

// A save that fails has to report it twice, through the callback and in a message box, and must
// leave both the list and LastPlayed alone.
TEST_F(Commands, AFailedSaveShowsTheErrorAndKeepsLastPlayed)
{
    fillModel({ "/a.mp3" });
    writeSetting("settings", "LastPlayed", "before", kSettingString);
    ModalAnswers answers;
    // ok starts as true so that the false checked below must have come from the callback.
    bool done = false, ok = true;
    // The parent folders don't exist and must not be created for the save, so creating the file
    // fails.
    commands_->saveM3uPlaylist(homePath("no/such/folder/x.m3u"), [&](bool r) {
        done = true;
        ok = r;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(ok);
    // Waited for separately, because the box is answered by the timer and may come after the
    // callback.
    ASSERT_TRUE(waitFor([&] { return !answers.messages.isEmpty(); }));
    EXPECT_TRUE(answers.messages.first().startsWith("Cannot create file"));
    EXPECT_EQ(setting("settings", "LastPlayed"), "before");
    EXPECT_EQ(model_.entryPaths(), QStringList { "/a.mp3" });
}

// Two saves through the dialog: the first shows that the selected type decides the format, the
// second that the dialog opens again with the type used last.
TEST_F(Commands, TheSaveDialogsFileTypeChoosesTheWriterAndIsKept)
{
    fillModel({ "/music/a.mp3" });
    ModalAnswers answers;
    // Tells the handler which of the two dialogs it is answering; it is read by reference, so
    // changing it below is enough.
    int step = 0;
    answers.onDialog = [&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Save Playlist");
        EXPECT_EQ(dialog->nameFilters().size(), 3);
        if (step == 0) {
            // The type and the typed extension contradict each other on purpose: the file must
            // keep the name typed.pls and still hold M3U text.
            dialog->selectNameFilter(dialog->nameFilters().at(1)); // M3U
            typeName(dialog, "typed.pls");
        } else {
            auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
            ASSERT_NE(types, nullptr);
            EXPECT_EQ(types->currentText(), "M3U Playlist (*.M3U)"); // kept
            dialog->selectNameFilter(dialog->nameFilters().at(0));
            typeName(dialog, "own.vpl");
        }
        // QFileDialog makes its own done() protected, so it is reached through the public one of
        // QDialog. The call is virtual and still runs the file dialog's version, but it skips the
        // checks that accept() would make on the typed name.
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    };
    commands_->savePlaylist();
    // savePlaylist() offers no callback, so the new history entry serves as the sign that the save
    // has finished; the file is read right after it.
    ASSERT_TRUE(waitFor([&] { return commands_->historyList().size() == 1; }));
    EXPECT_TRUE(
        readFile(homePath("typed.pls")).startsWith("#EXTM3U\r\n#EXTINF:0,a\r\n/music/a.mp3\r\n"));
    step = 1;
    commands_->savePlaylist();
    ASSERT_TRUE(waitFor([&] { return commands_->historyList().size() == 2; }));
    EXPECT_EQ(readFile(homePath("own.vpl")), "/music/a.mp3\r\n");
    EXPECT_EQ(
        commands_->historyList(), (QStringList { homePath("typed.pls"), homePath("own.vpl") }));
}

// historyList() runs from oldest to newest, while the menu and the keys in the History section
// number the newest as 1. The test follows one list through repeats, overflow, a restart and
// clearing, so its steps depend on their order.
TEST_F(Commands, HistoryMenuListsNewestFirstAndSurvivesARestart)
{
    const QString amp = homePath("Rock & Roll/list.vpl");
    // The file has to exist, because this entry is opened from the menu further down; the other
    // names are never opened.
    writeFile(amp, "/r.mp3\r\n");
    for (const char* p : { "a.vpl", "b.vpl", "c.vpl" })
        commands_->addToHistory(homePath(p));
    // Adding a known playlist moves it to the newest place instead of listing it twice: a, b, c
    // becomes a, c, b, which the menu shows as b, c, a.
    commands_->addToHistory(homePath("b.vpl"));
    EXPECT_EQ(historyCaptions(),
        (QStringList { "1. " + homePath("b.vpl"), "2. " + homePath("c.vpl"),
            "3. " + homePath("a.vpl"), "-", "Clear History" }));
    EXPECT_EQ(setting("History", "1"), homePath("b.vpl"));
    EXPECT_EQ(setting("History", "3"), homePath("a.vpl"));

    // An ampersand is shown doubled and the item reopens the right file.
    commands_->addToHistory(amp);
    // Qt takes a single ampersand in an action's text as a shortcut marker and hides it; doubled,
    // it shows as one.
    QAction* first = historyMenu_->actions().first();
    EXPECT_EQ(first->text(), "1. " + homePath("Rock && Roll/list.vpl"));
    // The list is now a, b, amp, c, so the Rock & Roll list is the second item of the menu.
    // Opening it moves it back to the newest place, which the last of these checks confirms.
    commands_->addToHistory(homePath("c.vpl"));
    historyMenu_->actions().at(1)->trigger();
    EXPECT_EQ(model_.entryPaths(), QStringList { "/r.mp3" });
    EXPECT_EQ(commands_->historyList().last(), amp);

    // Seven playlists keep the five newest.
    for (const char* p : { "d.vpl", "e.vpl", "f.vpl" })
        commands_->addToHistory(homePath(p));
    // Before this the list was a, b, c, amp; with d, e and f added, a and b drop out. Five entries
    // remain, plus the separator and Clear History. Counted from the newest, f is 1, amp is 4 and
    // c is 5.
    EXPECT_EQ(historyMenu_->actions().size(), 5 + 2);
    EXPECT_EQ(setting("History", "1"), homePath("f.vpl"));
    EXPECT_EQ(setting("History", "4"), amp);
    EXPECT_EQ(setting("History", "5"), homePath("c.vpl"));

    // A restart shows the stored order.
    PlaylistCommands restarted(model_, window_.get(), new QMenu(window_.get()));
    // A second object on the same settings stands for the restarted player. Its list has to be
    // oldest first again, so the stored keys are taken from 5 down to 1.
    restarted.loadHistory();
    EXPECT_EQ(restarted.historyList(),
        (QStringList {
            homePath("c.vpl"), amp, homePath("d.vpl"), homePath("e.vpl"), homePath("f.vpl") }));

    commands_->clearHistory();
    // An empty history shows a disabled placeholder, which must go away again with the first new
    // entry.
    EXPECT_EQ(historyCaptions(), (QStringList { "Empty (off)", "-", "Clear History" }));
    for (const char* key : { "1", "2", "3", "4", "5" })
        EXPECT_EQ(setting("History", key), "");
    // Clearing blanks the five keys and leaves them in the file instead of removing them.
    EXPECT_TRUE(IniFile(homePath("settings.ini")).contains("History", "5"));
    commands_->addToHistory(homePath("z.vpl"));
    EXPECT_EQ(historyCaptions(), (QStringList { "1. " + homePath("z.vpl"), "-", "Clear History" }));

    // The History Menu option (its item and setting are tested with the main window).
    commands_->applyHistoryOption(false);
    EXPECT_FALSE(historyMenuItem_->isVisible());
    commands_->addToHistory(homePath("y.vpl")); // kept up to date while hidden
    EXPECT_EQ(historyMenu_->actions().first()->text(), "1. " + homePath("y.vpl"));
    commands_->applyHistoryOption(true);
    EXPECT_TRUE(historyMenuItem_->isVisible());
}

// Goes through the ways to add a URL with one growing list, so the counts and last entries below
// build on the steps before them.
TEST_F(Commands, AddUrlFetchesAPlsOrAddsTheTextItself)
{
    // Paths are compared with their exact case, and anything but /radio.pls gets a 404, which is
    // the failed download needed later.
    HttpTestServer server([](const std::string& path, int fd, const std::atomic<bool>&) {
        if (path == "/radio.pls")
            HttpTestServer::answer(fd, "200 OK",
                "[playlist]\r\nnumberofentries=2\r\nFile1=http://127.0.0.1:1/a\r\nTitle1=Radio "
                "A\r\n"
                "File2=http://127.0.0.1:1/b\r\nTitle2=Radio B\r\n");
        else
            HttpTestServer::answer(fd, "404 Not Found", "no");
    });
    fillModel({ "/music/kept.mp3" });
    const QString url = QString::fromStdString(server.url("/radio.pls"));
    bool done = false;
    commands_->addUrlText(url, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(model_.entryPaths(),
        (QStringList { "/music/kept.mp3", "http://127.0.0.1:1/a", "http://127.0.0.1:1/b" }));
    // mid(1) skips the entry that was there before; the titles from the downloaded PLS become the
    // row texts.
    EXPECT_EQ(rows().mid(1), (QStringList { "Radio A", "Radio B" }));
    // Entries that come from a fetched PLS are not put into the shuffle pool.
    EXPECT_EQ(model_.shufflePool(), QStringList { "/music/kept.mp3" });
    // Once the callback has run, no URL.tmp may remain in the home folder, and temp.tmp must
    // already hold the extended list.
    EXPECT_FALSE(QFile::exists(homePath("URL.tmp")));
    EXPECT_EQ(readFile(homePath("temp.tmp")),
        "/music/kept.mp3\r\nhttp://127.0.0.1:1/a\r\nhttp://127.0.0.1:1/b\r\n");

    // The extension in capitals is added itself.
    const QString upper = QString::fromStdString(server.url("/radio.PLS"));
    done = false;
    commands_->addUrlText(upper, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // Had ".PLS" been fetched, the server would have answered 404 and nothing would have been
    // added; finding the address itself as the last entry shows that it was not treated as a
    // playlist.
    EXPECT_EQ(model_.entryPaths().last(), upper);
    EXPECT_EQ(rows().last(), upper);

    // A failed download says so and adds nothing.
    ModalAnswers answers;
    done = false;
    commands_->addUrlText(QString::fromStdString(server.url("/missing.pls")), [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // Compared without a further wait, so the message box has to be shown and answered before the
    // callback runs.
    EXPECT_EQ(answers.messages, QStringList { "Unable to add stream!" });
    // The kept file, the two streams and the address in capitals make 4; the failed download adds
    // nothing.
    EXPECT_EQ(model_.count(), 4);

    // Through the input box.
    answers.onDialog = [](QWidget* w) {
        auto* input = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->windowTitle(), "Open URL");
        EXPECT_EQ(input->labelText(), "Enter a URL to open here:");
        input->setTextValue("http://typed.example/stream");
        input->accept();
    };
    commands_->addUrl();
    // addUrl() takes no callback, so the test waits until the commands report no work left.
    ASSERT_TRUE(commands_->waitIdle(30000));
    EXPECT_EQ(model_.entryPaths().last(), "http://typed.example/stream");
}

// A drop mixes a folder, an unsupported file, a web address and a single file; the result must
// follow the order of the drop, with the folder's files in its place.
TEST_F(Commands, DropsAddFoldersFilesAndWebAddressesInOrder)
{
    const QString root = homePath("drop");
    // 2.mp3 is written before 1.ogg so that the expected order can't come from creation order. The
    // hidden file and notes.txt must be left out.
    for (const char* f : { "b/2.mp3", "b/1.ogg", "b/.hidden.mp3", "single.flac", "notes.txt" })
        writeFile(root + '/' + f, "x");
    fillModel({ "/music/first.mp3" });
    QMimeData mime;
    mime.setUrls({ QUrl::fromLocalFile(root + "/b"), QUrl::fromLocalFile(root + "/notes.txt"),
        QUrl("http://radio.example/live"), QUrl::fromLocalFile(root + "/single.flac") });
    EXPECT_TRUE(PlaylistCommands::acceptsDrop(&mime));
    commands_->dropMimeData(&mime);
    ASSERT_TRUE(commands_->waitIdle(30000));
    EXPECT_EQ(model_.entryPaths(),
        (QStringList { "/music/first.mp3", root + "/b/1.ogg", root + "/b/2.mp3",
            "http://radio.example/live", root + "/single.flac" }));
    EXPECT_EQ(rows().mid(1, 2), (QStringList { "1", "2" }));
    // The three files join the pool and the web address does not, although it stands between them
    // in the list.
    EXPECT_EQ(model_.shufflePool(),
        (QStringList {
            "/music/first.mp3", root + "/b/1.ogg", root + "/b/2.mp3", root + "/single.flac" }));
    EXPECT_EQ(model_.currentIndex(), -1);

    // An unsupported file adds nothing but rewrites the remembered playlist.
    QFile::remove(homePath("temp.tmp"));
    QMimeData text;
    text.setUrls({ QUrl::fromLocalFile(root + "/notes.txt") });
    commands_->dropMimeData(&text);
    ASSERT_TRUE(commands_->waitIdle(30000));
    // Still the five entries from the first drop. temp.tmp was removed beforehand, so its presence
    // shows that it was written anew.
    EXPECT_EQ(model_.count(), 5);
    EXPECT_TRUE(QFile::exists(homePath("temp.tmp")));
}

// The folder is chosen once through the dialog, and later refreshes take it from the MusicFolder
// setting.
TEST_F(Commands, MusicFolderRefreshAddsOnlyNewFiles)
{
    const QString music = homePath("Music");
    writeFile(music + "/a.mp3", "x");
    writeFile(music + "/sub/b.ogg", "x");
    ModalAnswers answers;
    answers.onDialog = [&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Select Your Music Folder");
        dialog->selectFile(music);
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    };
    // a.mp3 is in the list already, so the first walk may add only sub/b.ogg.
    fillModel({ music + "/a.mp3" });
    commands_->openMusicFolder();
    ASSERT_TRUE(commands_->waitIdle(30000));
    EXPECT_EQ(model_.entryPaths(), (QStringList { music + "/a.mp3", music + "/sub/b.ogg" }));
    EXPECT_EQ(setting("settings", "MusicFolder"), music);

    writeFile(music + "/c.wav", "x");
    commands_->refreshMusicFolder();
    ASSERT_TRUE(commands_->waitIdle(30000));
    // A file found later goes to the end, although the walk would meet c.wav among the files
    // beside a.mp3; existing entries keep their places.
    EXPECT_EQ(model_.entryPaths(),
        (QStringList { music + "/a.mp3", music + "/sub/b.ogg", music + "/c.wav" }));
    // A refresh with nothing new must not list the three files a second time.
    commands_->refreshMusicFolder();
    ASSERT_TRUE(commands_->waitIdle(30000));
    EXPECT_EQ(model_.count(), 3);

    // A music folder that has gone: nothing happens.
    writeSetting("settings", "MusicFolder", homePath("gone"), kSettingString);
    commands_->refreshMusicFolder();
    // Checked without waiting: with the folder gone, no walk may even be started.
    EXPECT_FALSE(commands_->busy());
}

// Cancelling has to stop the running walk and drop the waiting one, without letting either add
// part of what it found.
TEST_F(Commands, ACancelledWalkLeavesThePlaylistAsItWas)
{
    const QString root = homePath("many");
    // Both %1 are replaced by the same number, giving /d7/f7.mp3 and so on. 300 folders make the
    // walk long enough to be still under way when it is cancelled.
    for (int i = 0; i < 300; ++i)
        writeFile(root + QStringLiteral("/d%1/f%1.mp3").arg(i), "x");
    fillModel({ "/music/shown.mp3" });
    commands_->addDroppedItems({ root });
    // The second request waits behind the first, so cancelAll() meets one walk running and one in
    // the queue.
    commands_->addDroppedItems({ root });
    EXPECT_TRUE(commands_->busy());
    commands_->cancelAll();
    EXPECT_FALSE(commands_->busy());
    EXPECT_EQ(model_.entryPaths(), QStringList { "/music/shown.mp3" });
    // Delivers events that may still be pending from the cancelled work while the model and the
    // commands exist.
    QCoreApplication::processEvents();
}

// Each file type shows its description once, and the patterns behind it find the type's files
// whatever the case of their names.
TEST_F(Commands, FileDialogsShowEachFileTypeOnceAndListItsFilesInEitherCase)
{
    // The two VPL names differ only in case, which needs a file system that tells them apart.
    // notes.txt matches no type and must not show up.
    for (const char* f : { "X.VPL", "x.vpl", "y.mp3", "notes.txt" })
        writeFile(homePath(f), "x");
    struct Case {
        const char* name;
        // A member pointer lets one loop run all three commands. It is called through
        // commands_.get(), because unique_ptr has no ->* operator.
        void (PlaylistCommands::*open)();
        QStringList shown; // the file types as the dialog lists them
        QStringList files; // what the first type lists in the home folder
    };
    const Case cases[] = {
        { "Add Media", &PlaylistCommands::addMedia, { "All Supported Types", "All Files (*.*)" },
            { "y.mp3" } },
        { "Load Playlist", &PlaylistCommands::loadPlaylist, { "All Supported Types" },
            { "X.VPL", "x.vpl" } },
        { "Save Playlist", &PlaylistCommands::savePlaylist,
            { "Vorn Playlist (*.VPL)", "M3U Playlist (*.M3U)", "PLS Playlist (*.PLS)" },
            { "X.VPL", "x.vpl" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModalAnswers answers;
        QStringList shown;
        QStringList files;
        bool answered = false;
        answers.onDialog = [&](QWidget* w) {
            // Without this flag, a dialog that did not appear would show up as empty lists instead
            // of as the real cause.
            answered = true;
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
            ASSERT_NE(types, nullptr);
            for (int i = 0; i < types->count(); ++i)
                shown << types->itemText(i);
            dialog->setDirectory(home_.path());
            auto* view = dialog->findChild<QListView*>("listView");
            ASSERT_NE(view, nullptr);
            // The folder is read in the background: what the view lists once it holds as many
            // files as expected (or after a while, when the fault shows fewer).
            waitFor([&] {
                // The condition is evaluated many times while waiting, so each round starts from
                // an empty list; otherwise names would pile up and the size would be reached with
                // repeats.
                files.clear();
                QAbstractItemModel* model = view->model();
                for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                    const QString name = model->index(row, 0, view->rootIndex()).data().toString();
                    // Folders stay visible in the dialog whatever type is selected, so only real
                    // files are counted.
                    if (QFileInfo(homePath(name)).isFile())
                        files << name;
                }
                return files.size() >= c.files.size();
            }, 5000);
            // Rejecting means nothing is loaded, added or saved, so the next case finds the home
            // folder and the list unchanged.
            dialog->reject();
        };
        (commands_.get()->*c.open)();
        ASSERT_TRUE(answered);
        EXPECT_EQ(shown, c.shown);
        // The dialog's own order is not under test. By character code capitals come first, so
        // X.VPL stands before x.vpl as in the expected list.
        files.sort(Qt::CaseSensitive);
        EXPECT_EQ(files, c.files);
    }
}

TEST_F(Commands, AddMediaAppendsTheChosenFiles)
{
    for (const char* f : { "x.mp3", "y.ogg", "z.m4v" })
        writeFile(homePath(f), "x");
    ModalAnswers answers;
    answers.onDialog = [&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Add Media");
        EXPECT_EQ(dialog->nameFilters().size(), 2);
        // The next checks pin down the pattern list at its start and end, and at one spot where
        // similar extensions are easily confused: m4v is in it and mp4 is not.
        EXPECT_TRUE(dialog->nameFilters().first().startsWith("All Supported Types (*.mp3 *.mp2 "));
        EXPECT_TRUE(dialog->nameFilters().first().contains("*.m4p *.m4v"));
        EXPECT_FALSE(dialog->nameFilters().first().contains("*.mp4"));
        EXPECT_TRUE(dialog->nameFilters().first().endsWith("*.fla *.cue)")) << "CUE sheets last";
        // The first "(*.*)" is part of the description and the second is the real pattern. The
        // dialog hides the pattern, so the user sees "All Files (*.*)", as the test of the file
        // types expects.
        EXPECT_EQ(dialog->nameFilters().last(), "All Files (*.*) (*.*)");
        // Several names, each in quotes and separated by spaces, are the form in which the name
        // box takes more than one file.
        typeName(dialog, "\"x.mp3\" \"y.ogg\" \"z.m4v\"");
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    };
    commands_->addMedia();
    // Checked without waiting: with no other work pending, the files are in the list when
    // addMedia() returns.
    ASSERT_EQ(model_.count(), 3);
    EXPECT_EQ(rows(), (QStringList { "x", "y", "z" }));
    EXPECT_EQ(model_.shufflePool(), model_.entryPaths());
    // One line break per entry, so temp.tmp already holds all three.
    EXPECT_EQ(readFile(homePath("temp.tmp")).count("\r\n"), 3);
}

// A name typed for a file that does not exist is taken: with the playlist empty before, the
// rows are rebuilt and it shows the error form; otherwise it shows its file name.
TEST_F(Commands, AddMediaTakesATypedNameOfAMissingFile)
{
    // x.mp3 exists and gone.mp3 is deliberately not created; the last case uses both together.
    writeFile(homePath("x.mp3"), "x");
    const QString gone = homePath("gone.mp3");
    struct Case {
        const char* name;
        QStringList before;
        QString typed;
        QStringList added;
        QStringList rows;
    };
    const Case cases[] = {
        { "alone, into an empty playlist", {}, "gone.mp3", { gone }, { "[Error] " + gone } },
        { "alone, after other entries", { "/music/a.mp3" }, "gone.mp3", { gone }, { "gone" } },
        { "beside a file that exists", {}, "\"x.mp3\" \"gone.mp3\"", { homePath("x.mp3"), gone },
            { "x", "[Error] " + gone } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fillModel(c.before);
        ModalAnswers answers;
        bool openEnabled = false;
        answers.onDialog = [&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            // Typed into the name box, which has the focus (the dialog puts the names it can
            // select in its list into a name box without the focus).
            QApplication::setActiveWindow(dialog);
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            ASSERT_TRUE(edit->hasFocus());
            typeName(dialog, c.typed);
            auto* box = dialog->findChild<QDialogButtonBox*>();
            ASSERT_NE(box, nullptr);
            QPushButton* open = box->button(QDialogButtonBox::Open);
            ASSERT_NE(open, nullptr);
            // Read before the button is forced on below, so the check after the dialog reports the
            // dialog's own decision, while the click goes through in either case.
            openEnabled = open->isEnabled();
            // As the user does it: the button, whose click runs the dialog's own acceptance.
            // Clicked from the dialog's event loop, so that a message box it may show is
            // answered too; a dialog that refused the names is closed afterwards.
            open->setEnabled(true);
            // With the dialog as context, the call is dropped if the dialog is destroyed before
            // the timer fires.
            QTimer::singleShot(0, dialog, [dialog, open] {
                open->click();
                if (dialog->isVisible())
                    static_cast<QDialog*>(dialog)->done(QDialog::Rejected);
            });
        };
        commands_->addMedia();
        EXPECT_TRUE(openEnabled) << "Open stays clickable for the typed name";
        // The dialog must take the missing name without a message box saying that the file was not
        // found.
        EXPECT_TRUE(answers.messages.isEmpty()) << answers.messages.join(' ').toStdString();
        EXPECT_EQ(model_.entryPaths(), c.before + c.added);
        EXPECT_EQ(rows().mid(c.before.size()), c.rows);
        // The missing file joins the shuffle pool like any other entry.
        EXPECT_EQ(model_.shufflePool(), c.before + c.added);
    }
}

// New Playlist and the readers replace the list at once: walks and downloads given before,
// running or waiting, would add to the list they replaced, so they are cancelled; a save given
// before is no addition and goes on.
TEST_F(Commands, ReplacingTheListCancelsTheWalksAndDownloadsStillToAdd)
{
    const QString root = homePath("walk");
    for (int i = 0; i < 3; ++i)
        writeFile(root + QStringLiteral("/f%1.mp3").arg(i), "x");
    const QString list = homePath("list.vpl");
    writeFile(list, "/loaded/1.mp3\r\n/loaded/2.mp3\r\n");
    // Declared before the server, so it outlives the handler threads that read it.
    std::atomic<bool> release { false };
    HttpTestServer server([&release](const std::string&, int fd, const std::atomic<bool>& stop) {
        // Holds the answer back, so the download is certain to be unfinished when the list is
        // replaced. Watching stop as well lets the server shut down when a failed assertion leaves
        // release at false.
        while (!release && !stop)
            QThread::msleep(5);
        HttpTestServer::answer(
            fd, "200 OK", "[playlist]\r\nnumberofentries=1\r\nFile1=http://127.0.0.1:1/r\r\n");
    });
    const QString url = QString::fromStdString(server.url("/radio.pls"));

    enum class First { Walk, Download };
    enum class Then { NewPlaylist, Load };
    struct Case {
        const char* name;
        First first;
        Then then;
        QStringList expected;
        QString lastPlayed;
    };
    const QStringList loaded { "/loaded/1.mp3", "/loaded/2.mp3" };
    // Every kind of pending addition meets both ways to replace the list. After New Playlist the
    // remembered file is temp.tmp, after a load it is the loaded file.
    const Case cases[] = {
        { "Add Directory, then New Playlist", First::Walk, Then::NewPlaylist, {},
            homePath("temp.tmp") },
        { "Add Directory, then Load Playlist", First::Walk, Then::Load, loaded, list },
        { "Add URL, then New Playlist", First::Download, Then::NewPlaylist, {},
            homePath("temp.tmp") },
        { "Add URL, then Load Playlist", First::Download, Then::Load, loaded, list },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous round left it true; the answer must be held back again before the new
        // download starts.
        release = false;
        fillModel({ "/music/old.mp3" });
        // Removed so that the last checks can't be met by the file of an earlier round.
        QFile::remove(homePath("saved.m3u"));
        if (c.first == First::Walk)
            commands_->addDroppedItems({ root });
        else
            commands_->addUrlText(url);
        commands_->addDroppedItems({ root }); // waiting behind it
        bool saved = false;
        // Given last, behind the two additions. It has to survive their cancellation and run its
        // callback before waitIdle() returns, as the flag it sets belongs to this round.
        commands_->saveM3uPlaylist(homePath("saved.m3u"), [&](bool ok) { saved = ok; });
        if (c.then == Then::NewPlaylist)
            commands_->newPlaylist();
        else
            ASSERT_TRUE(commands_->openPlaylistFile(list));
        // Let go only now: an answer that arrives after the list was replaced must not be added to
        // the new one.
        release = true;
        ASSERT_TRUE(commands_->waitIdle(30000));
        EXPECT_EQ(model_.entryPaths(), c.expected);
        EXPECT_EQ(model_.shufflePool(), c.expected);
        // The save finished too, but it must not put saved.m3u here, because the list it wrote is
        // no longer the current one.
        EXPECT_EQ(setting("settings", "LastPlayed"), c.lastPlayed);
        if (c.then == Then::NewPlaylist) {
            EXPECT_EQ(readFile(homePath("temp.tmp")), QByteArray());
        }
        EXPECT_TRUE(saved);
        // The saved list is the one from the moment the command was given; it holds old.mp3 even
        // though the model has other contents by now.
        EXPECT_TRUE(readFile(homePath("saved.m3u")).endsWith("/music/old.mp3\r\n"));
    }
}

// Add Media given while a download still has to add waits its turn: the entries arrive in the
// order the commands were given.
TEST_F(Commands, AddMediaGivenDuringADownloadComesAfterIt)
{
    writeFile(homePath("x.mp3"), "x");
    std::atomic<bool> release { false };
    HttpTestServer server([&release](const std::string&, int fd, const std::atomic<bool>& stop) {
        // The download stays unanswered until the test allows it, which fixes the order of events
        // without relying on timing.
        while (!release && !stop)
            QThread::msleep(5);
        HttpTestServer::answer(
            fd, "200 OK", "[playlist]\r\nnumberofentries=1\r\nFile1=http://127.0.0.1:1/r\r\n");
    });
    fillModel({ "/music/old.mp3" });
    // From here on an addition is pending, so the file chosen in the dialog has to queue behind it
    // instead of going into the list at once.
    commands_->addUrlText(QString::fromStdString(server.url("/radio.pls")));
    ModalAnswers answers;
    answers.onDialog = [&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        typeName(dialog, "x.mp3");
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    };
    commands_->addMedia();
    // Released after addMedia() has returned, so x.mp3 was chosen before the stream could arrive;
    // the list must still show the stream first.
    release = true;
    ASSERT_TRUE(commands_->waitIdle(30000));
    EXPECT_EQ(model_.entryPaths(),
        (QStringList { "/music/old.mp3", "http://127.0.0.1:1/r", homePath("x.mp3") }));
    // The remembered playlist is written in the final order too, with the stream before the file
    // chosen while it was loading.
    EXPECT_EQ(readFile(homePath("temp.tmp")),
        ("/music/old.mp3\r\nhttp://127.0.0.1:1/r\r\n" + homePath("x.mp3") + "\r\n").toUtf8());
}

// A save with lengths names its file in LastPlayed only when the playlist is still the one it
// saved; otherwise the edits made meanwhile would be lost at the next start.
TEST_F(Commands, ASaveWithLengthsNamesItsFileOnlyForTheListItSaved)
{
    const QString other = homePath("other.vpl");
    writeFile(other, "/other/1.mp3\r\n");
    struct Case {
        const char* name;
        // Runs right after the save was started and before the test waits for it, so it changes
        // the list while the save is under way.
        std::function<void()> meanwhile;
        QString lastPlayed;
    };
    const Case cases[] = {
        { "left as it was", [] {}, homePath("saved.m3u") },
        { "an entry removed",
            [this] {
                // Saving the remembered playlist makes temp.tmp the LastPlayed file; the save
                // finishing later must not overwrite that.
                model_.removeAt(0);
                model_.saveRememberedPlaylist();
            },
            homePath("temp.tmp") },
        { "entries reordered",
            [this] {
                // The entries are the same and only their order differs, so comparing the set of
                // entries or their number would not be enough to notice the change.
                model_.moveEntry(0, 1);
                model_.saveRememberedPlaylist();
            },
            homePath("temp.tmp") },
        { "New Playlist", [this] { commands_->newPlaylist(); }, homePath("temp.tmp") },
        { "another playlist loaded", [&] { commands_->openPlaylistFile(other); }, other },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fillModel({ "/music/a.mp3", "/music/b.mp3" });
        // A value no case expects, so each result must have been written during this round.
        writeSetting("settings", "LastPlayed", "before", kSettingString);
        bool done = false, ok = false;
        commands_->saveM3uPlaylist(homePath("saved.m3u"), [&](bool r) {
            done = true;
            ok = r;
        });
        c.meanwhile();
        ASSERT_TRUE(waitFor([&] { return done; }));
        // Waits beyond the callback, so that LastPlayed is checked after all work has settled.
        ASSERT_TRUE(commands_->waitIdle(30000));
        EXPECT_TRUE(ok);
        // Holds in every case, also after the removal and the reordering: the save writes the
        // entries as they were when it started, a before b.
        EXPECT_TRUE(readFile(homePath("saved.m3u")).contains("/music/a.mp3\r\n#EXTINF:0,b\r\n"));
        EXPECT_EQ(setting("settings", "LastPlayed"), c.lastPlayed);
    }
}

int main(int argc, char** argv)
{
    // Without a display the offscreen platform lets the dialogs run all the same. Both this and
    // the attribute below have to be set before QApplication is constructed.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The widget dialogs, which the tests can answer (a desktop portal's dialog is out of reach).
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // Widgets need a living QApplication, so it is created before any test runs and lasts until
    // all have finished.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Tests register themselves during static initialisation, so those defined below main() run as
    // well.
    return RUN_ALL_TESTS();
}

// Playlists in the styles of other programs, written beside real media files and opened the ways
// a user opens them: every entry becomes the absolute path of its file, and every file opens in
// the engine.
TEST_F(Commands, PlaylistsOfOtherProgramsOpenAsTheirMakersMeant)
{
    const QString music = homePath("Music");
    ASSERT_TRUE(QDir(music).mkpath(QStringLiteral("Lists")));
    ASSERT_TRUE(QDir(music).mkpath(QStringLiteral("Artist A/Album")));
    ASSERT_TRUE(QDir(music).mkpath(QStringLiteral("Кино")));
    const QString mp3 = music + "/Artist A/Album/01 Song.mp3";
    const QString flac = music + QStringLiteral("/Кино/Группа крови.flac");
    // The percent sign in this name separates two rules: a plain path is taken literally, while
    // the escapes in a file URI have to be decoded.
    const QString mod = music + "/tone 100%.mod";
    for (const auto& [from, to] :
        { std::pair { "tone.mp3", mp3 }, { "tone.flac", flac }, { "tone.mod", mod } }) {
        ASSERT_TRUE(QFile::exists(fixture(from))) << from;
        ASSERT_TRUE(QFile::copy(fixture(from), to)) << to.toStdString();
    }
    const QByteArray flacUtf8 = QStringLiteral("Кино/Группа крови.flac").toUtf8();
    const QByteArray musicUri = QUrl::fromLocalFile(music).toEncoded();

    enum class Way { Open, LoadDialog, History, Restore };
    struct Case {
        const char* name;
        const char* file; // below music
        QByteArray text;
        Way way;
        QStringList expected;
    };
    // Relative entries count from the folder of the playlist, not from the home or working folder:
    // "..\tone 100%.mod" in Lists/winamp.m3u means Music/tone 100%.mod. Backslashes count as
    // separators, a leading byte order mark is skipped, and bare line feeds work as line ends.
    const Case cases[] = {
        { "relative M3U with a mark", "list.m3u",
            "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:1,Song\r\nArtist A/Album/01 Song.mp3\r\n" + flacUtf8
                + "\r\n./tone 100%.mod\r\n",
            Way::Open, { mp3, flac, mod } },
        { "file URIs in an M3U8 from the Load Playlist dialog", "Lists/vlc.m3u8",
            "#EXTM3U\n" + musicUri + "/Artist%20A/Album/01%20Song.mp3\n" + musicUri
                + "/%D0%9A%D0%B8%D0%BD%D0%BE/"
                  "%D0%93%D1%80%D1%83%D0%BF%D0%BF%D0%B0%20%D0%BA%D1%80%D0%BE%D0%B2%D0%B8.flac\n",
            Way::LoadDialog, { mp3, flac } },
        { "Windows relative M3U from the history", "Lists/winamp.m3u",
            "#EXTM3U\r\n..\\Artist A\\Album\\01 Song.mp3\r\n..\\tone 100%.mod\r\n", Way::History,
            { mp3, mod } },
        { "PLS with relative files, remembered", "radio.pls",
            "[playlist]\r\nFile1=Artist A/Album/01 Song.mp3\r\nTitle1=Song\r\nFile2=" + flacUtf8
                + "\r\nNumberOfEntries=2\r\nVersion=2\r\n",
            Way::Restore, { mp3, flac } },
        { "remembered M3U8", "Lists/again.m3u8", "../" + flacUtf8 + "\n", Way::Restore, { flac } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = music + "/" + c.file;
        writeFile(path, c.text);
        // An entry that is in none of the files, so a way of opening that loads nothing is
        // noticed.
        fillModel({ "/old/1.mp3" });
        ModalAnswers answers;
        switch (c.way) {
        case Way::Open:
            ASSERT_TRUE(commands_->openPlaylistFile(path));
            break;
        case Way::LoadDialog:
            answers.onDialog = [&](QWidget* w) {
                auto* dialog = qobject_cast<QFileDialog*>(w);
                ASSERT_NE(dialog, nullptr);
                EXPECT_EQ(dialog->nameFilters().first(),
                    "All Supported Types (*.vpl *.m3u *.m3u8 *.pls)");
                dialog->selectFile(path);
                static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
            };
            commands_->loadPlaylist();
            // Opening through the dialog also enters the playlist in the history.
            EXPECT_EQ(commands_->historyList().last(), path);
            break;
        case Way::History:
            commands_->addToHistory(path);
            fillModel({ "/old/1.mp3" });
            // The playlist was added just before, so it is the newest and therefore the first
            // item.
            historyMenu_->actions().first()->trigger();
            break;
        case Way::Restore:
            // The setting is written by hand, as if an earlier run had left it; restoring must
            // then keep it as it is.
            writeSetting("settings", "LastPlayed", path, kSettingString);
            commands_->restoreRememberedPlaylist();
            break;
        }
        EXPECT_EQ(model_.entryPaths(), c.expected);
        EXPECT_EQ(setting("settings", "LastPlayed"), path);
        EXPECT_TRUE(answers.messages.isEmpty()) << answers.messages.join(' ').toStdString();
        for (int i = 0; i < model_.count(); ++i) {
            const QString entry = model_.entryPaths().at(i);
            // An "[Error]" row would mean that the entry was turned into a path where no file
            // exists.
            EXPECT_FALSE(model_.rowText(i).startsWith("[Error]")) << entry.toStdString();
            // The engine takes bytes, so the name is converted to the encoding of the file system;
            // the Cyrillic path depends on it.
            const std::string name = QFile::encodeName(entry).toStdString();
            // A handle of 0 means the file could not be opened this way; the module loader is then
            // tried before the entry counts as unreadable.
            vornaudio::Handle h = vornaudio::openFile(name, vornaudio::kDecodeOnly);
            if (!h)
                h = vornaudio::openModule(name, vornaudio::kDecodeOnly);
            EXPECT_NE(h, 0u) << name;
            vornaudio::freeChannel(h);
        }
    }
}

TEST_F(Commands, AddUrlResolvesRelativeEntriesAgainstTheListsAddress)
{
    HttpTestServer server([](const std::string& path, int fd, const std::atomic<bool>&) {
        if (path == "/lists/radio.pls")
            HttpTestServer::answer(fd, "200 OK",
                "[playlist]\r\nNumberOfEntries=3\r\nFile1=live.mp3\r\nFile2=..\\other\\b c.ogg\r\n"
                "File3=http://127.0.0.1:1/abs\r\n");
        else
            HttpTestServer::answer(fd, "404 Not Found", "no");
    });
    const QString url = QString::fromStdString(server.url("/lists/radio.pls"));
    // Cuts the address before "/lists/", leaving scheme, host and the port that changes with each
    // run.
    const QString site = url.left(url.indexOf("/lists/"));
    bool done = false;
    commands_->addUrlText(url, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // live.mp3 stays in the folder of the list; "..\other\b c.ogg" goes up one level, gets forward
    // slashes and has its space written as %20; the full address is taken unchanged.
    EXPECT_EQ(model_.entryPaths(),
        (QStringList {
            site + "/lists/live.mp3", site + "/other/b%20c.ogg", "http://127.0.0.1:1/abs" }));
}

// ---- CUE sheets ---------------------------------------------------------------------------------

namespace {

// A sheet of two tracks over a copy of the 3 s tone: track 1 is its first second.
QString writeToneSheet(const QString& folder, const QString& toneFlac)
{
    const QString image = folder + "/tone image.flac";
    // QFile::copy() fails when the target exists, so an earlier copy is removed first.
    QFile::remove(image);
    // EXPECT and not ASSERT, because the fatal form can't be used in a function that returns a
    // value.
    EXPECT_TRUE(QFile::copy(toneFlac, image));
    const QString sheet = folder + "/tone.cue";
    // The sheet names a .wav while the file beside it is a .flac, so the tracks depend on the
    // image being found under another extension. Index times are minutes, seconds and frames:
    // 00:01:00 is one second, which leaves 2 s for track 2.
    writeFile(sheet,
        "PERFORMER \"Band\"\nTITLE \"Album\"\nFILE \"tone image.wav\" WAVE\n"
        "TRACK 01 AUDIO\n TITLE \"One\"\n INDEX 01 00:00:00\n"
        "TRACK 02 AUDIO\n TITLE \"Two\"\n INDEX 01 00:01:00\n");
    return sheet;
}

} // namespace

// CUE tracks go through every playlist format and come back as the same tracks with their sheet
// texts; M3U and PLS write a whole sheet in order as the sheet itself, which other players read.
TEST_F(Commands, PlaylistsWithCueTracksRoundTrip)
{
    ASSERT_TRUE(QFile::exists(fixture("tone.flac")));
    const QString sheet = writeToneSheet(home_.path(), fixture("tone.flac"));
    const QString other = fixture("tone.mp3");
    // The two tracks in a row make up the whole sheet; the second #2 stands alone and has to
    // remain a single track when written.
    const QStringList entries = { sheet + "#1", sheet + "#2", other, sheet + "#2" };
    const QStringList texts = { "Band - One", "Band - Two", "tone", "Band - Two" };
    struct Case {
        const char* name;
        QString file;
        // One signature for all three writers, with the result handed to a callback, so that the
        // loop below can wait in the same way for each.
        std::function<void(const QString&, std::function<void(bool)>)> save;
        QByteArray written; // what the file holds, where it says something of its own
    };
    // In the M3U the first two tracks become one line with the sheet and its full 3 s, while the
    // lone track keeps its "#2" and its 2 s. The own format writes each track by itself. The PLS
    // has no full text here; for it just the first entry is compared.
    const Case cases[] = {
        { "own", homePath("cue.vpl"),
            [&](const QString& p, std::function<void(bool)> done) {
                // This writer returns its result at once, so the callback is called directly.
                done(commands_->saveOwnPlaylist(p));
            },
            (entries.join("\r\n") + "\r\n").toUtf8() },
        { "m3u", homePath("cue.m3u"),
            [&](const QString& p, std::function<void(bool)> done) {
                commands_->saveM3uPlaylist(p, std::move(done));
            },
            ("#EXTM3U\r\n#EXTINF:3,tone\r\n" + sheet + "\r\n#EXTINF:3,tone\r\n" + other
                + "\r\n#EXTINF:2,tone\r\n" + sheet + "#2\r\n")
                .toUtf8() },
        { "pls", homePath("cue.pls"),
            [&](const QString& p, std::function<void(bool)> done) {
                commands_->savePlsPlaylist(p, std::move(done));
            },
            {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model_.clearAll();
        // Three items are added and four entries are expected, because the sheet unfolds into its
        // two tracks.
        commands_->appendFileRows({ sheet, other, sheet + "#2" });
        ASSERT_EQ(model_.entryPaths(), entries) << "a sheet added as a file is its tracks";
        bool done = false, ok = false;
        c.save(c.file, [&](bool r) {
            done = true;
            ok = r;
        });
        ASSERT_TRUE(waitFor([&] { return done; }, 120000));
        ASSERT_TRUE(ok);
        if (!c.written.isEmpty())
            EXPECT_EQ(readFile(c.file), c.written);
        else
            EXPECT_EQ(IniFile(c.file).read("playlist", "File1", ""), sheet);

        // Emptied so that the entries and their texts can only come from reading the file back.
        model_.clearAll();
        ASSERT_TRUE(commands_->openPlaylistFile(c.file));
        // The sheet written as one line has to unfold into #1 and #2 again, giving the original
        // four entries.
        EXPECT_EQ(model_.entryPaths(), entries);
        EXPECT_EQ(rows(), texts);
        // A track started shows its sheet text, not the name of its location.
        model_.startEntry(1);
        EXPECT_EQ(model_.rowText(1), "Band - Two");
    }
}

// A folder walk (Add Directory, a dropped folder, the music folder) adds the tracks of a sheet
// and not the image it plays; a file dropped by itself is added as it is.
TEST_F(Commands, WalksAddASheetsTracksInsteadOfItsImage)
{
    ASSERT_TRUE(QFile::exists(fixture("tone.flac")));
    const QString folder = homePath("Album");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder now holds the sheet and its image; without the sheet taking precedence, the walk
    // would list the same music twice.
    const QString sheet = writeToneSheet(folder, fixture("tone.flac"));
    // Lies outside the album folder and is dropped by itself, and no sheet refers to it.
    const QString loose = homePath("loose.flac");
    ASSERT_TRUE(QFile::copy(fixture("tone.flac"), loose));
    bool done = false;
    commands_->addDroppedItems({ folder, loose }, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // "tone image.flac" must be absent: its music is already there as #1 and #2. The order follows
    // the dropped items, the folder first and the loose file after it.
    EXPECT_EQ(model_.entryPaths(), (QStringList { sheet + "#1", sheet + "#2", loose }));
    EXPECT_EQ(rows(), (QStringList { "Band - One", "Band - Two", "loose" }));
    EXPECT_EQ(model_.shufflePool(), model_.entryPaths());
}
