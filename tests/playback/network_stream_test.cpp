// Radio streams through the track player: opened off the main thread as network streams, the
// stream title from the metadata sync handled on the main thread, the raw download handed to
// the recording hook, and the stream freed when the next entry starts. The ICY server of the
// network tests runs on 127.0.0.1.
#include "playback_test_env.h"

#include "core/playlist_state.h"
#include "player/playback/track_player.h"
#include "vornaudio/engine.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <mutex>

namespace vorn::test {
namespace {

    class NetworkStreamTest : public PlaybackHome {
    protected:
        void SetUp() override
        {
            PlaybackHome::SetUp();
            openOutput();
            ASSERT_TRUE(server.start());
            model.setPlayMode(PlayMode::RepeatAll);
            player = std::make_unique<TrackPlayer>(model);
        }
        void TearDown() override
        {
            player.reset();
            PlaybackHome::TearDown();
        }

        IcyServer server;
        PlaylistState model;
        std::unique_ptr<TrackPlayer> player;
    };

    TEST_F(NetworkStreamTest, StreamTitlesArriveOnTheMainThreadAndTheDownloadIsHandedOver)
    {
        std::mutex mutex;
        qint64 downloaded = 0;
        int ends = 0;
        player->setDownloadHandler([&](const void* data, std::size_t size) {
            std::lock_guard lock(mutex);
            if (data)
                downloaded += static_cast<qint64>(size);
            else
                ++ends;
        });
        const QString radio = server.url(QStringLiteral(
            "/stream?file=long.mp3&metaint=8192&titles=First|Second&every=6&rate=48000"));
        model.append(radio, QStringLiteral("[S] ") + radio);
        model.append(QStringLiteral(VORN_FIXTURE_DIR "/tone.ogg"), QStringLiteral("tone"));

        QStringList titlesSeen;
        bool offMainThread = false;
        QObject::connect(
            player.get(), &TrackPlayer::playingTitleChanged, player.get(), [&](const QString& t) {
                titlesSeen << t;
                if (QThread::currentThread() != QCoreApplication::instance()->thread())
                    offMainThread = true;
            });
        player->playCurrentEntry();
        ASSERT_TRUE(waitPlaying(*player));
        EXPECT_EQ(player->streamTypeName(), QStringLiteral("mp3"));
        EXPECT_EQ(model.rowText(0).left(4), QStringLiteral("[S] "))
            << "a network row keeps its text";
        ASSERT_TRUE(waitFor([&] { return model.rowText(0) == QStringLiteral("[S] First"); }, 20000))
            << model.rowText(0).toStdString();
        ASSERT_TRUE(
            waitFor([&] { return model.rowText(0) == QStringLiteral("[S] Second"); }, 20000))
            << model.rowText(0).toStdString();
        EXPECT_FALSE(offMainThread);
        EXPECT_TRUE(titlesSeen.contains(QStringLiteral("First")));
        {
            std::lock_guard lock(mutex);
            EXPECT_GT(downloaded, 8192);
        }

        // The next entry frees the stream, which ends its download.
        QSignalSpy recordingEnded(player.get(), &TrackPlayer::recordingEnded);
        const vornaudio::Handle stream = player->currentChannel();
        player->playNext();
        EXPECT_EQ(recordingEnded.count(), 1);
        EXPECT_EQ(vornaudio::channelType(stream), 0u);
        ASSERT_TRUE(waitPlaying(*player));
        EXPECT_TRUE(waitFor([&] {
            std::lock_guard lock(mutex);
            return ends == 1;
        }));
        // A metadata change of the freed stream can no longer reach the rows.
        pumpEvents(300);
        EXPECT_EQ(model.rowText(1), QStringLiteral("tone"));
    }

    TEST_F(NetworkStreamTest, SlowStreamOpenedAfterANewerStartIsFreed)
    {
        // The radio holds back its first bytes for two seconds, so its open comes back long after
        // the local entry started.
        const QString slow
            = server.url(QStringLiteral("/stream?file=long.mp3&pause_at=1&pause_ms=2000"));
        model.append(slow, QStringLiteral("[S] ") + slow);
        model.append(QStringLiteral(VORN_FIXTURE_DIR "/long.flac"), QStringLiteral("long"));
        player->playCurrentEntry();
        pumpEvents(200);
        model.setCurrentIndex(1);
        player->playCurrentEntry();
        ASSERT_TRUE(waitPlaying(*player));
        const vornaudio::Handle local = player->currentChannel();
        EXPECT_EQ(vornaudio::channelType(local), vornaudio::ctype::kStreamOther);
        // Long enough for the radio's open to finish and be dropped.
        pumpEvents(4000);
        EXPECT_EQ(player->currentChannel(), local);
        EXPECT_EQ(model.currentIndex(), 1);
        EXPECT_EQ(player->channelState(), vornaudio::State::Playing);
        for (vornaudio::Handle h = 1; h < local + 64; ++h) {
            if (h != local)
                EXPECT_EQ(vornaudio::channelType(h), 0u) << "channel " << h << " still open";
        }
        EXPECT_EQ(model.rowText(0), QStringLiteral("[S] ") + slow);
    }

    TEST_F(NetworkStreamTest, PlayerDestroyedWhileAStreamOpensLeavesNothingBehind)
    {
        const QString slow
            = server.url(QStringLiteral("/stream?file=long.mp3&pause_at=1&pause_ms=1500"));
        model.append(slow, QStringLiteral("[S] ") + slow);
        player->playCurrentEntry();
        pumpEvents(100);
        player.reset(); // waits for the worker; its result is freed, never applied
        for (vornaudio::Handle h = 1; h < 256; ++h)
            EXPECT_EQ(vornaudio::channelType(h), 0u) << "channel " << h << " still open";
    }

    TEST_F(NetworkStreamTest, UnreachableStreamShowsTheErrorForm)
    {
        const QString radio
            = QStringLiteral("http://127.0.0.1:9/none.mp3"); // discard port: refused
        model.append(radio, QStringLiteral("[S] ") + radio);
        QSignalSpy failed(player.get(), &TrackPlayer::entryOpenFailed);
        player->playCurrentEntry();
        ASSERT_TRUE(waitFor([&] { return failed.count() == 1; }, 30000));
        EXPECT_EQ(model.rowText(0), QStringLiteral("[Error] ") + radio);
        EXPECT_EQ(player->currentChannel(), 0u);
    }

    TEST_F(NetworkStreamTest, RowSaysWhileTheRadioReconnects)
    {
        // A radio whose source goes away after a few seconds and comes back when told.
        const QString radio = server.url(
            QStringLiteral("/stream?file=long.mp3&metaint=8192&titles=Radio&live=1&rate=32000"
                           "&drop=48000&gone=row"));
        model.append(radio, QStringLiteral("[S] Radio"));
        player->playCurrentEntry();
        ASSERT_TRUE(waitFor([&] {
            return model.rowText(0) == QStringLiteral("[Reconnecting] [S] Radio");
        }, 20000)) << model.rowText(0).toStdString();
        const vornaudio::Handle revive = vornaudio::openUrl(
            server.url(QStringLiteral("/revive?gone=row")).toStdString());
        vornaudio::freeChannel(revive); // a text answer: no channel, but the server heard it
        EXPECT_TRUE(waitFor([&] { return model.rowText(0) == QStringLiteral("[S] Radio"); }, 20000))
            << model.rowText(0).toStdString();
        EXPECT_NE(player->channelState(), vornaudio::State::Stopped);
    }

} // namespace
} // namespace vorn::test
