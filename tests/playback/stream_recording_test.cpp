// Recording a radio through the track player: the Record command, its save dialog (answered by
// the test), the file written off the main thread, the notice at Stop once per recording, and
// failures told as failures. The ICY server of the network tests runs on 127.0.0.1.
#include "playback_test_env.h"

#include "core/playlist_state.h"
#include "player/playback/stream_recording.h"
#include "player/playback/track_player.h"
#include "vornaudio/engine.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>

namespace vorn::test {
namespace {

    // Answers the next modal window (a file dialog or a message box) with answer(window).
    class ModalAnswer {
    public:
        // Has to exist before the call that opens the window: a modal dialog blocks its caller in
        // a nested event loop, and this timer fires inside that loop. Without a window it keeps
        // polling every 20 ms.
        explicit ModalAnswer(std::function<void(QWidget*)> answer)
        {
            timer_.setInterval(20);
            QObject::connect(&timer_, &QTimer::timeout, [this, answer] {
                QWidget* w = QApplication::activeModalWidget();
                if (!w || answered_)
                    return;
                // Marked and stopped before answering, because the answer may itself run events; a
                // second window is therefore left alone.
                answered_ = true;
                timer_.stop();
                answer(w);
            });
            timer_.start();
        }
        bool answered() const { return answered_; }

    private:
        QTimer timer_;
        bool answered_ = false;
    };

    QByteArray readAll(const QString& path)
    {
        // A file that does not exist yet reads as empty, so polling for a size simply sees 0 until
        // the writer has created it.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Wires a recording to a player the way the tests need it: the player feeds download blocks
    // and stream metadata to the recording through handlers, and tells it about the end of a
    // stream and about Stop through two separate signals. Tests call play(), then record() or
    // start(), then stopAndReadNotice().
    class StreamRecordingTest : public PlaybackHome {
    protected:
        void SetUp() override
        {
            PlaybackHome::SetUp();
            openOutput();
            ASSERT_TRUE(server.start());
            split = std::make_unique<QAction>();
            split->setCheckable(true);
            player = std::make_unique<TrackPlayer>(model);
            recording = std::make_unique<StreamRecording>(*player, model, nullptr, split.get());
            player->setDownloadHandler(recording->downloadHandler());
            player->setStreamMetaHandler(recording->streamMetaHandler());
            // The end of the stream and Stop are different events: the first test sees the
            // recording flag survive Stop and drop when the next entry starts.
            QObject::connect(player.get(), &TrackPlayer::recordingEnded, recording.get(),
                &StreamRecording::endRecording);
            QObject::connect(player.get(), &TrackPlayer::playbackStopped, recording.get(),
                &StreamRecording::playbackStopped);
        }
        void TearDown() override
        {
            // Reverse order of creation: the recording was built on the player and the action, so
            // it goes before both.
            recording.reset();
            player.reset();
            split.reset();
            PlaybackHome::TearDown();
        }
        void play(const QString& location)
        {
            model.append(location, location);
            // Each call adds a row and plays that one, so a second play() in a test runs row 1
            // while row 0 stays in the playlist.
            model.setCurrentIndex(model.count() - 1);
            player->playCurrentEntry();
            ASSERT_TRUE(waitFor([&] {
                return !player->opening() && player->channelState() == vornaudio::State::Playing;
            }));
        }
        // Record, the dialog answered with path (empty: cancelled); what it offered comes back.
        void record(const QString& path, QString* suffix = nullptr, QStringList* filters = nullptr)
        {
            // Armed before start(), which does not return until the dialog is closed; that is why
            // answered() can be checked right after it.
            ModalAnswer answer([&](QWidget* w) {
                auto* dialog = qobject_cast<QFileDialog*>(w);
                ASSERT_NE(dialog, nullptr);
                // What the dialog offers is read before it closes, so a cancelled dialog reports
                // it too.
                if (suffix)
                    *suffix = dialog->defaultSuffix();
                if (filters)
                    *filters = dialog->nameFilters();
                if (path.isEmpty()) {
                    dialog->reject();
                } else {
                    dialog->selectFile(path);
                    // accept() is protected in QFileDialog but public in QDialog; the call is
                    // virtual, so the file dialog's own version still runs and applies the default
                    // suffix, making "radio" into "radio.mp3".
                    static_cast<QDialog*>(dialog)->accept(); // as the Save button does
                }
            });
            recording->start();
            EXPECT_TRUE(answer.answered()) << "no save dialog";
        }
        // Stop, with the notice answered; the notice's text, or empty when none came.
        QString stopAndReadNotice()
        {
            QString text;
            ModalAnswer answer([&](QWidget* w) {
                // Another kind of modal window would count as answered but leave the text empty.
                if (auto* box = qobject_cast<QMessageBox*>(w)) {
                    text = box->text();
                    box->accept();
                }
            });
            // The spy is in place before Stop so that an early signal is not missed.
            QSignalSpy finished(recording.get(), &StreamRecording::finished);
            player->stopPlayback();
            // Needs both the finished signal and an answered notice. When no notice comes, the
            // wait runs its full 10 s and the empty text is the result, which is how a silent
            // second Stop is recognised.
            waitFor([&] { return finished.count() > 0 && answer.answered(); }, 10000);
            return text;
        }

        IcyServer server;
        std::unique_ptr<QAction> split;
        PlaylistState model;
        std::unique_ptr<TrackPlayer> player;
        std::unique_ptr<StreamRecording> recording;
    };

    TEST_F(StreamRecordingTest, RecordsTheRadioBytesAndSaysSoOnceAtStop)
    {
        // The fixture the server streams from, kept as the reference for the recorded bytes.
        const QByteArray song = readAll(fixture(QStringLiteral("long.mp3")));
        play(server.url(QStringLiteral("/stream?file=long.mp3&metaint=8192&rate=32000")));
        QString suffix;
        QStringList filters;
        const QString path = home() + QStringLiteral("radio");
        record(path, &suffix, &filters);
        EXPECT_EQ(suffix, QStringLiteral("mp3"));
        EXPECT_EQ(filters, QStringList { QStringLiteral("SHOUTcast Stream (*.mp3)") });
        ASSERT_TRUE(recording->recording());
        // Record a second time while recording: nothing, not even a dialog.
        recording->start();
        // The file is written off the main thread, so its growth is polled. 40000 bytes span more
        // than four metadata intervals of 8192 bytes, so metadata left in the recording would
        // break the comparison below.
        ASSERT_TRUE(waitFor([&] { return readAll(path + QStringLiteral(".mp3")).size() > 40000; }));

        EXPECT_EQ(stopAndReadNotice(), QStringLiteral("Successfully Saved!"));
        // Read again after Stop, as more may have been written since the poll. The search gives -1
        // for foreign bytes and 0 for a recording that begins at the song's first byte; both fail,
        // since recording started after playback did.
        const QByteArray file = readAll(path + QStringLiteral(".mp3"));
        ASSERT_GT(file.size(), 40000);
        // From the first block after the dialog on: a run of the radio's bytes, nothing else.
        EXPECT_GT(song.indexOf(file), 0) << "not the radio's bytes";
        EXPECT_TRUE(recording->recording()) << "Stop does not clear the flag";
        // A second Stop says nothing more.
        EXPECT_TRUE(stopAndReadNotice().isEmpty());
        // The next entry ends the recording.
        player->playCurrentEntry();
        // Checked without waiting: starting an entry has to end the recording before the call
        // returns.
        EXPECT_FALSE(recording->recording());
    }

    TEST_F(StreamRecordingTest, DialogOffersWhatTheContentIs)
    {
        // Each case pairs a stream with the suffix and the single name filter expected of the
        // dialog. The "%2B" in the queries is an encoded plus sign, as a bare one can be read as a
        // space.
        struct Case {
            const char* name;
            const char* query;
            QString suffix;
            QString filter;
        };
        const Case cases[] = {
            { "Ogg Vorbis",
                "/stream?file=tone.ogg%2Bspecial.ogg%2Btone.ogg&type=audio/ogg&metaint=0&rate=8000",
                QStringLiteral("ogg"), QStringLiteral("Icecast Stream (*.ogg)") },
            { "AAC: no type name, the content's extension",
                "/stream?file=tone.aac%2Btone.aac%2Btone.aac&type=audio/aac&metaint=0&rate=16000",
                QStringLiteral("aac"), QStringLiteral("Radio Stream (*.aac)") },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            play(server.url(QString::fromLatin1(c.query)));
            QString suffix;
            QStringList filters;
            // The empty path makes record() reject the dialog, so no file is chosen and the next
            // case starts with no recording running.
            record(QString(), &suffix, &filters); // cancelled
            EXPECT_EQ(suffix, c.suffix);
            EXPECT_EQ(filters, QStringList { c.filter });
            EXPECT_FALSE(recording->recording()) << "cancelling changes nothing";
        }
    }

    TEST_F(StreamRecordingTest, LocalFilesAndPlaylistsAreNoRecordings)
    {
        const QByteArray song = readAll(fixture(QStringLiteral("long.mp3")));
        play(fixture(QStringLiteral("long.mp3")));
        // Closes whatever window appears and remembers that it did, so an unwanted dialog fails
        // the test instead of blocking it.
        ModalAnswer none([](QWidget* w) { w->close(); });
        recording->start();
        // Roughly fifteen timer ticks, enough to notice a window that opens shortly after start()
        // has returned.
        pumpEvents(300);
        EXPECT_FALSE(none.answered()) << "Record on a local file shows nothing";
        EXPECT_FALSE(recording->recording());

        // The chosen file is a playlist, or a file the playlist plays: refused, with a reason.
        play(server.url(QStringLiteral("/stream?file=long.mp3&metaint=8192&rate=32000")));
        // The second target is refused because the first play() left it as row 0; the playlist has
        // to keep that row for this case to mean anything.
        for (const QString& target :
            { home() + QStringLiteral("list.m3u"), fixture(QStringLiteral("long.mp3")) }) {
            SCOPED_TRACE(target.toStdString());
            QString told;
            // With the messenger and the file chooser replaced, no modal window is involved and
            // the refusal text lands in told.
            recording->setMessenger([&](const QString& text) { told = text; });
            recording->setFileChooser([&](const QString&, const QString&) { return target; });
            recording->start();
            EXPECT_FALSE(recording->recording());
            EXPECT_TRUE(told.contains(target)) << told.toStdString();
        }
        // The size matches the one read at the beginning, so the refusal came before the fixture
        // could be truncated.
        EXPECT_EQ(readAll(fixture(QStringLiteral("long.mp3"))).size(), song.size());
    }

    TEST_F(StreamRecordingTest, AFileThatCannotBeWrittenIsNoSuccess)
    {
        play(server.url(QStringLiteral("/stream?file=long.mp3&metaint=8192&rate=32000")));
        // The disk is full from the first byte.
        recording->setFileChooser([](const QString&, const QString&) { return QStringLiteral("/dev/full"); });
        recording->start();
        // Opening /dev/full succeeds and each write to it fails with "no space left", so the
        // recording does start and the error shows up later.
        ASSERT_TRUE(recording->recording());
        // Time for download blocks to arrive and their writes to fail before Stop.
        pumpEvents(500);
        // The failure is told in the same notice at Stop that otherwise reports success.
        const QString text = stopAndReadNotice();
        EXPECT_TRUE(text.startsWith(QStringLiteral("The recording is incomplete:"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("/dev/full"))) << text.toStdString();
    }

} // namespace
} // namespace vorn::test
