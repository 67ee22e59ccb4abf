// The track player on the real engine (SDL dummy output) with generated tone fixtures: start,
// pause, stop, next/previous, advancing at track end by queue and mode, stale opens freed,
// entries that fail to open.
#include "playback_test_env.h"

#include "core/settings.h"
#include "player/playback/track_player.h"
#include "player/playlist/playlist_model.h"
#include "vornaudio/engine.h"

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>

namespace vorn::test {
namespace {

    class TrackPlayerTest : public PlaybackHome {
    protected:
        void SetUp() override
        {
            PlaybackHome::SetUp();
            openOutput();
            window = std::make_unique<QWidget>();
            window->setWindowTitle(QStringLiteral("Vorn Player  -  00:01 / 00:03"));
            modes = new QActionGroup(window.get());
            const char* names[] = { "Shuffle1", "Repeat1", "NoRepeat1", "RepeatAll1" };
            QAction* items[4];
            for (int i = 0; i < 4; ++i) {
                items[i] = new QAction(QString::fromLatin1(names[i]), window.get());
                items[i]->setObjectName(QString::fromLatin1(names[i]));
                items[i]->setCheckable(true);
                modes->addAction(items[i]);
            }
            seekbar = new QProgressBar(window.get());
            seekbar->setEnabled(true);
            timeTimer = new QTimer(window.get());
            timeTimer->setInterval(200);
            fmTimer = new QTimer(window.get());
            fmTimer->setInterval(1000);
            TrackPlayerControls controls;
            controls.window = window.get();
            controls.shuffle = items[0];
            controls.repeat = items[1];
            controls.noRepeat = items[2];
            controls.repeatAll = items[3];
            controls.seekbar = seekbar;
            controls.timeTimer = timeTimer;
            controls.fmTimer = fmTimer;
            model = std::make_unique<PlaylistModel>();
            player = std::make_unique<TrackPlayer>(*model, controls);
            player->setPlayMode(4);
        }
        void TearDown() override
        {
            player.reset();
            model.reset();
            window.reset();
            PlaybackHome::TearDown();
        }

        void add(const QString& path) { model->append(path, QFileInfo(path).completeBaseName()); }

        // Waits until the open of the latest start came back and returns CurrentChannel.
        vornaudio::Handle waitOpened()
        {
            EXPECT_TRUE(waitFor([&] { return !player->opening(); }));
            return player->CurrentChannel();
        }
        bool waitPlaying()
        {
            return waitFor([&] {
                return !player->opening() && player->channelState() == vornaudio::State::Playing;
            });
        }
        // Moves the playing channel close to its end so the end comes quickly.
        void nearEnd()
        {
            const vornaudio::Handle h = player->CurrentChannel();
            const std::int64_t len = vornaudio::length(h);
            ASSERT_GT(len, 0);
            ASSERT_TRUE(vornaudio::setPosition(
                h, std::max<std::int64_t>(0, len - vornaudio::secondsToBytes(h, 0.3))));
        }
        // Waits for the next channel change after a track end; returns the new channel (0 = none).
        bool waitChannelChange(vornaudio::Handle from, int timeoutMs = 15000)
        {
            return waitFor(
                [&] { return !player->opening() && player->CurrentChannel() != from; }, timeoutMs);
        }

        std::unique_ptr<QWidget> window;
        QActionGroup* modes = nullptr;
        QProgressBar* seekbar = nullptr;
        QTimer* timeTimer = nullptr;
        QTimer* fmTimer = nullptr;
        std::unique_ptr<PlaylistModel> model;
        std::unique_ptr<TrackPlayer> player;
    };

    TEST_F(TrackPlayerTest, PlaysPausesResumesStopsAndStartsAgain)
    {
        add(fixture("tone.mp3"));
        add(fixture("tone.ogg"));
        QSignalSpy started(player.get(), &TrackPlayer::localTrackStarted);
        QSignalSpy seekSetup(player.get(), &TrackPlayer::seekBarSetupRequested);

        player->PlayCurrentEntry(); // CurrentIndex -1 starts entry 0
        EXPECT_EQ(model->CurrentIndex(), 0);
        ASSERT_TRUE(waitPlaying());
        EXPECT_EQ(player->StreamTypeName(), QStringLiteral("mp3"));
        EXPECT_EQ(model->rowText(0), QStringLiteral("tone"));
        EXPECT_TRUE(timeTimer->isActive());
        EXPECT_TRUE(fmTimer->isActive());
        EXPECT_EQ(started.count(), 1);
        EXPECT_EQ(seekSetup.count(), 1);

        const vornaudio::Handle first = player->CurrentChannel();
        player->TogglePause();
        EXPECT_EQ(player->channelState(), vornaudio::State::Paused);
        EXPECT_FALSE(fmTimer->isActive());
        const std::int64_t pausedAt = vornaudio::position(first);
        pumpEvents(300);
        EXPECT_EQ(vornaudio::position(first), pausedAt);
        player->TogglePause();
        EXPECT_EQ(player->channelState(), vornaudio::State::Playing);
        EXPECT_TRUE(fmTimer->isActive());

        player->StopPlayback();
        EXPECT_EQ(player->channelState(), vornaudio::State::Stopped);
        EXPECT_FALSE(timeTimer->isActive());
        EXPECT_FALSE(fmTimer->isActive());
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Vorn Player"));
        EXPECT_EQ(seekbar->value(), 0);
        EXPECT_FALSE(seekbar->isEnabled());
        EXPECT_EQ(model->CurrentIndex(), 0);

        // TogglePause cannot restart a stopped channel; the popup menu's Play on the stopped
        // current entry starts it again, as the tray menu's Play does.
        player->TogglePause();
        EXPECT_EQ(player->channelState(), vornaudio::State::Stopped);
        player->PlayClick(0);
        ASSERT_TRUE(waitPlaying());
        EXPECT_NE(player->CurrentChannel(), first);
        EXPECT_EQ(vornaudio::channelType(first), 0u) << "the old channel is freed";

        // Play on another row plays that row; on the playing current row it pauses.
        player->PlayClick(1);
        ASSERT_TRUE(waitPlaying());
        EXPECT_EQ(model->CurrentIndex(), 1);
        EXPECT_EQ(player->StreamTypeName(), QStringLiteral("ogg"));
        player->PlayClick(1);
        EXPECT_EQ(player->channelState(), vornaudio::State::Paused);
        player->Play1Click(); // tray Play on a paused channel resumes
        EXPECT_EQ(player->channelState(), vornaudio::State::Playing);
    }

    TEST_F(TrackPlayerTest, NextAndPreviousFollowListOrderWithoutWrapping)
    {
        add(fixture("tone.mp3"));
        add(fixture("tone.ogg"));
        add(fixture("tone.flac"));
        player->PlayNext(); // from no entry to the first
        EXPECT_EQ(model->CurrentIndex(), 0);
        ASSERT_TRUE(waitPlaying());
        player->PlayNext();
        player->PlayNext();
        EXPECT_EQ(model->CurrentIndex(), 2);
        ASSERT_TRUE(waitPlaying());
        const vornaudio::Handle last = player->CurrentChannel();
        player->PlayNext(); // Repeat All does not wrap on Next
        EXPECT_EQ(model->CurrentIndex(), 2);
        EXPECT_EQ(player->CurrentChannel(), last);
        player->PlayPrevious();
        EXPECT_EQ(model->CurrentIndex(), 1);
        player->PlayPrevious();
        EXPECT_EQ(model->CurrentIndex(), 0);
        ASSERT_TRUE(waitPlaying());
        const vornaudio::Handle first = player->CurrentChannel();
        player->PlayPrevious(); // nothing before entry 0
        EXPECT_EQ(model->CurrentIndex(), 0);
        EXPECT_EQ(player->CurrentChannel(), first);
        EXPECT_EQ(player->StreamTypeName(), QStringLiteral("mp3"));
    }

    TEST_F(TrackPlayerTest, AdvancesAtTrackEndByModeAtTheLastEntry)
    {
        struct Case {
            const char* name;
            int mode;
            int expectedIndex; // -1: nothing more plays
        };
        const Case cases[] = {
            { "Repeat All continues with entry 0", 4, 0 },
            { "Repeat plays the same entry again", 2, 1 },
            { "No Repeat stops", 3, -1 },
        };
        add(fixture("tone.wav"));
        add(fixture("tone.mp3"));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            player->setPlayMode(c.mode);
            EXPECT_EQ(player->PlayMode(), c.mode);
            model->setCurrentIndex(1);
            player->PlayCurrentEntry();
            ASSERT_TRUE(waitPlaying());
            const vornaudio::Handle h = player->CurrentChannel();
            QSignalSpy finished(player.get(), &TrackPlayer::trackFinished);
            nearEnd();
            if (c.expectedIndex < 0) {
                ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
                pumpEvents(300);
                EXPECT_EQ(player->CurrentChannel(), h);
                EXPECT_EQ(model->CurrentIndex(), 1);
                EXPECT_EQ(player->channelState(), vornaudio::State::Stopped);
            } else {
                ASSERT_TRUE(waitChannelChange(h));
                EXPECT_EQ(finished.count(), 1);
                EXPECT_EQ(model->CurrentIndex(), c.expectedIndex);
                EXPECT_TRUE(waitPlaying());
                EXPECT_TRUE(player->trackEndedFlag());
            }
        }
    }

    TEST_F(TrackPlayerTest, QueuedEntryPlaysBeforeTheModeAndLeavesTheQueue)
    {
        add(fixture("tone.wav"));
        add(fixture("tone.mp3"));
        add(fixture("tone.ogg"));
        add(fixture("tone.flac"));
        player->setPlayMode(2); // Repeat would play entry 0 again
        player->PlayCurrentEntry();
        ASSERT_TRUE(waitPlaying());
        ASSERT_TRUE(model->toggleQueue(2));
        ASSERT_TRUE(model->toggleQueue(3));
        EXPECT_EQ(model->rowText(3), QStringLiteral("2 > tone"));

        const vornaudio::Handle h = player->CurrentChannel();
        nearEnd();
        ASSERT_TRUE(waitChannelChange(h));
        EXPECT_EQ(model->CurrentIndex(), 2);
        EXPECT_EQ(model->PlayQueue(), QStringList { model->path(3) });
        EXPECT_EQ(model->rowText(2), QStringLiteral("tone"));
        EXPECT_EQ(model->rowText(3), QStringLiteral("1 > tone")); // renumbered from 1
        ASSERT_TRUE(waitPlaying());
        EXPECT_EQ(player->StreamTypeName(), QStringLiteral("ogg"));

        // Next takes the queue too; then the queue is empty and Next follows the list.
        player->PlayNext();
        EXPECT_EQ(model->CurrentIndex(), 3);
        EXPECT_TRUE(model->PlayQueue().isEmpty());

        // A queued entry started directly leaves the queue; the rest are renumbered.
        ASSERT_TRUE(model->toggleQueue(0));
        ASSERT_TRUE(model->toggleQueue(1));
        model->setCurrentIndex(0);
        player->PlayCurrentEntry();
        EXPECT_EQ(model->PlayQueue(), QStringList { model->path(1) });
        EXPECT_EQ(model->rowText(1), QStringLiteral("1 > tone"));
        EXPECT_TRUE(waitPlaying());
    }

    TEST_F(TrackPlayerTest, ShuffleWithTwoEntriesPlaysSecondThenFirstThenRefills)
    {
        add(fixture("tone.mp3"));
        add(fixture("tone.ogg"));
        model->ShufflePool() = model->EntryPaths();
        player->setPlayMode(1);
        QSignalSpy selected(player.get(), &TrackPlayer::selectRowRequested);
        player->PlayNext();
        EXPECT_EQ(model->CurrentIndex(), 1);
        EXPECT_EQ(selected.count(), 1);
        ASSERT_TRUE(waitPlaying());
        EXPECT_EQ(player->StreamTypeName(), QStringLiteral("ogg"));
        const vornaudio::Handle h = player->CurrentChannel();
        nearEnd(); // at track end Shuffle draws again
        ASSERT_TRUE(waitChannelChange(h));
        EXPECT_EQ(model->CurrentIndex(), 0);
        EXPECT_EQ(model->ShufflePool(), model->EntryPaths());
        ASSERT_TRUE(waitPlaying());
        EXPECT_EQ(player->StreamTypeName(), QStringLiteral("mp3"));
    }

    TEST_F(TrackPlayerTest, ShuffleSkipsDeletedFiles)
    {
        const QString gone = home() + QStringLiteral("gone.mp3");
        QFile::copy(fixture("tone.mp3"), gone);
        add(fixture("tone.wav"));
        add(gone);
        add(fixture("tone.ogg"));
        model->ShufflePool() = model->EntryPaths();
        ASSERT_TRUE(QFile::remove(gone));
        player->setPlayMode(1);
        player->setRandomSource([](int lo, int) { return lo; }); // always position 1
        player->PickShuffleEntry();
        EXPECT_EQ(model->CurrentIndex(), 2);
        EXPECT_EQ(model->ShufflePool(), QStringList { fixture("tone.wav") });
        ASSERT_TRUE(waitPlaying());
    }

    TEST_F(TrackPlayerTest, StaleOpenIsFreedAndOnlyTheNewestStartPlays)
    {
        add(fixture("long.mp3"));
        add(fixture("tone.ogg"));
        add(fixture("tone.flac"));
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(round);
            model->setCurrentIndex(0);
            player->PlayCurrentEntry();
            model->setCurrentIndex(1);
            player->PlayCurrentEntry();
            model->setCurrentIndex(2);
            player->PlayCurrentEntry();
            const vornaudio::Handle h = waitOpened();
            ASSERT_NE(h, 0u);
            EXPECT_EQ(model->CurrentIndex(), 2);
            EXPECT_EQ(vornaudio::channelType(h), vornaudio::ctype::kStreamOther); // flac
            // Let every worker finish, then no channel but the current one may live.
            pumpEvents(500);
            EXPECT_EQ(player->CurrentChannel(), h);
            for (vornaudio::Handle other = 1; other < h + 64; ++other) {
                if (other != h)
                    EXPECT_EQ(vornaudio::channelType(other), 0u)
                        << "channel " << other << " still open";
            }
        }
    }

    TEST_F(TrackPlayerTest, StopDropsAStartStillOpening)
    {
        add(fixture("tone.mp3"));
        player->PlayCurrentEntry();
        player->StopPlayback();
        pumpEvents(800);
        EXPECT_FALSE(player->opening());
        EXPECT_EQ(player->CurrentChannel(), 0u);
        EXPECT_NE(player->channelState(), vornaudio::State::Playing);
    }

    TEST_F(TrackPlayerTest, EntryThatCannotOpenShowsErrorAndPlaybackStopsThere)
    {
        struct Case {
            const char* name;
            QString location;
        };
        const Case cases[] = {
            { "missing file", home() + QStringLiteral("nowhere/none.mp3") },
            { "random bytes", fixture("random.mp3") },
            { "empty module", fixture("empty.mod") },
            { "text file", fixture("textfile.mp3") },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            model->clearAll();
            add(fixture("tone.wav"));
            add(c.location);
            add(fixture("tone.mp3"));
            player->PlayCurrentEntry();
            ASSERT_TRUE(waitPlaying());
            QSignalSpy failed(player.get(), &TrackPlayer::entryOpenFailed);
            QSignalSpy seekSetup(player.get(), &TrackPlayer::seekBarSetupRequested);
            const vornaudio::Handle h = player->CurrentChannel();
            nearEnd(); // Repeat All moves on to the broken entry
            ASSERT_TRUE(waitFor([&] { return failed.count() == 1; }));
            EXPECT_EQ(model->CurrentIndex(), 1);
            EXPECT_EQ(model->rowText(1), QStringLiteral("[Error] ") + c.location);
            EXPECT_EQ(player->CurrentChannel(), 0u);
            EXPECT_EQ(vornaudio::channelType(h), 0u);
            EXPECT_FALSE(timeTimer->isActive());
            EXPECT_EQ(seekSetup.count(), 1);
            pumpEvents(400);
            EXPECT_EQ(model->CurrentIndex(), 1) << "playback does not move on by itself";
            EXPECT_EQ(player->CurrentChannel(), 0u);
        }
    }

    TEST_F(TrackPlayerTest, ModulesPlayAndModeItemsWriteTheSetting)
    {
        add(fixture("tone.mod"));
        add(fixture("tone.xm"));
        player->PlayCurrentEntry();
        ASSERT_TRUE(waitPlaying());
        EXPECT_EQ(player->StreamTypeName(), QStringLiteral("mod"));
        player->PlayNext();
        ASSERT_TRUE(waitPlaying());
        EXPECT_EQ(player->StreamTypeName(), QStringLiteral("xm"));

        for (int mode : { 1, 2, 3, 4 }) {
            player->ModeClick(mode);
            EXPECT_EQ(player->PlayMode(), mode);
            EXPECT_EQ(ReadSettingInt(QStringLiteral("settings"), QStringLiteral("Mode"), 0), mode);
        }
        player->setPlayMode(7); // a stored value outside 1..4 checks nothing
        EXPECT_EQ(player->PlayMode(), 0);
    }

    TEST_F(TrackPlayerTest, StreamTitleShowsOnlyForMp3FamilyStreams)
    {
        add(fixture("tone.mp3"));
        add(fixture("tone.ogg"));
        QSignalSpy titles(player.get(), &TrackPlayer::playingTitleChanged);
        player->PlayCurrentEntry();
        ASSERT_TRUE(waitPlaying());
        player->ApplyStreamTitle(QStringLiteral("StreamTitle='Artist & Song';StreamUrl='';"));
        EXPECT_EQ(model->rowText(0), QStringLiteral("[S] Artist & Song"));
        ASSERT_EQ(titles.count(), 1);
        EXPECT_EQ(titles.at(0).at(0).toString(), QStringLiteral("Artist & Song"));
        player->ApplyStreamTitle(QString());
        player->ApplyStreamTitle(QStringLiteral("StreamUrl='x';"));
        EXPECT_EQ(titles.count(), 1);

        player->PlayNext();
        ASSERT_TRUE(waitPlaying());
        player->ApplyStreamTitle(QStringLiteral("StreamTitle='X';"));
        EXPECT_EQ(model->rowText(1), QStringLiteral("tone")) << "Ogg metadata is ignored";
        EXPECT_EQ(titles.count(), 1);
    }

    TEST_F(TrackPlayerTest, EmptyPlaylistDoesNothing)
    {
        player->PlayCurrentEntry();
        player->PlayNext();
        player->PlayPrevious();
        player->PickShuffleEntry();
        player->TogglePause();
        player->Play1Click();
        EXPECT_FALSE(player->opening());
        EXPECT_EQ(model->CurrentIndex(), -1);
        EXPECT_EQ(player->CurrentChannel(), 0u);
    }

    TEST_F(TrackPlayerTest, TitleSourceAndBalloonFollowATrackEnd)
    {
        QAction balloons(QStringLiteral("ShowBalloonHints1"));
        balloons.setCheckable(true);
        balloons.setChecked(true);
        TrackPlayerControls controls;
        controls.showBalloonHints = &balloons;
        controls.repeatAll = new QAction(window.get());
        controls.repeatAll->setCheckable(true);
        controls.repeatAll->setChecked(true);
        player.reset();
        player = std::make_unique<TrackPlayer>(*model, controls);
        player->setTitleSource([] { return QStringLiteral("Tone Title - Tone Artist"); });
        add(fixture("tone.wav"));
        add(fixture("tone.mp3"));
        QSignalSpy titles(player.get(), &TrackPlayer::playingTitleChanged);
        QSignalSpy balloon(player.get(), &TrackPlayer::nowPlayingBalloon);
        player->PlayCurrentEntry();
        ASSERT_TRUE(waitPlaying());
        EXPECT_EQ(titles.count(), 1);
        EXPECT_EQ(balloon.count(), 0) << "no balloon for a start the user made";
        const vornaudio::Handle h = player->CurrentChannel();
        nearEnd();
        ASSERT_TRUE(waitChannelChange(h));
        ASSERT_EQ(balloon.count(), 1);
        EXPECT_EQ(balloon.at(0).at(0).toString(), QStringLiteral("tone"));
        EXPECT_FALSE(player->trackEndedFlag());
    }

} // namespace
} // namespace vorn::test
