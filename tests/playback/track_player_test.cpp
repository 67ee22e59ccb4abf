// The track player on the real engine (SDL dummy output) with generated tone fixtures: start,
// pause, stop, next/previous, advancing at track end by queue and mode, stale opens freed,
// entries that fail to open.
#include "playback_test_env.h"

#include "core/settings.h"
#include "core/playlist_state.h"
#include "player/playback/track_player.h"
#include "vornaudio/engine.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

#include <functional>

namespace vorn::test {
namespace {

    class TrackPlayerTest : public PlaybackHome {
    protected:
        void SetUp() override
        {
            PlaybackHome::SetUp();
            openOutput();
            model = std::make_unique<PlaylistState>();
            player = std::make_unique<TrackPlayer>(*model);
            model->setPlayMode(PlayMode::RepeatAll);
            phases = std::make_unique<QSignalSpy>(player.get(), &TrackPlayer::phaseChanged);
        }
        void TearDown() override
        {
            phases.reset();
            player.reset();
            model.reset();
            PlaybackHome::TearDown();
        }

        void add(const QString& path) { model->append(path, QFileInfo(path).completeBaseName()); }

        // Waits until the open of the latest start came back and returns currentChannel.
        vornaudio::Handle waitOpened()
        {
            EXPECT_TRUE(waitFor([&] { return !player->opening(); }));
            return player->currentChannel();
        }
        // Waits for the next channel change after a track end; returns the new channel (0 = none).
        bool waitChannelChange(vornaudio::Handle from, int timeoutMs = 15000)
        {
            return waitFor(
                [&] { return !player->opening() && player->currentChannel() != from; }, timeoutMs);
        }

        // Gapless: a fresh playlist of three 3 s files.
        void threeTones()
        {
            player->stopPlayback();
            model->clearAll();
            add(fixture("tone.mp3"));
            add(fixture("tone.ogg"));
            add(fixture("tone.flac"));
        }
        // Starts row 0 with gapless playback on and returns the channel opened ahead for the
        // next entry (at once: the files are shorter than the lead).
        vornaudio::Handle startRowZeroAndWaitAhead()
        {
            player->setGapless(true);
            model->setCurrentIndex(0);
            player->playCurrentEntry();
            EXPECT_TRUE(waitPlaying(*player));
            EXPECT_TRUE(waitFor([&] { return player->preparedChannel() != 0; }));
            return player->preparedChannel();
        }

        // The phases entered since the last call, oldest first.
        std::vector<PlaybackPhase> takePhases()
        {
            std::vector<PlaybackPhase> out;
            for (const QList<QVariant>& args : *phases)
                out.push_back(args.at(0).value<PlaybackPhase>());
            phases->clear();
            return out;
        }
        void setMode(int mode) { model->setPlayMode(playModeFromInt(mode)); }

        std::unique_ptr<PlaylistState> model;
        std::unique_ptr<TrackPlayer> player;
        std::unique_ptr<QSignalSpy> phases;
    };

    TEST_F(TrackPlayerTest, PlaysPausesResumesStopsAndStartsAgain)
    {
        add(fixture("tone.mp3"));
        add(fixture("tone.ogg"));
        QSignalSpy started(player.get(), &TrackPlayer::localTrackStarted);
        QSignalSpy opened(player.get(), &TrackPlayer::openFinished);
        QSignalSpy stopped(player.get(), &TrackPlayer::playbackStopped);
        using P = PlaybackPhase;

        player->playCurrentEntry(); // currentIndex -1 starts entry 0
        EXPECT_EQ(model->currentIndex(), 0);
        EXPECT_EQ(player->phase(), P::Opening);
        ASSERT_TRUE(waitPlaying(*player));
        EXPECT_EQ(player->phase(), P::Playing);
        EXPECT_EQ(takePhases(), (std::vector { P::Opening, P::Playing }));
        EXPECT_EQ(player->streamTypeName(), QStringLiteral("mp3"));
        EXPECT_EQ(model->rowText(0), QStringLiteral("tone"));
        EXPECT_EQ(started.count(), 1);
        ASSERT_EQ(opened.count(), 1);
        EXPECT_EQ(opened.at(0).at(0).value<vornaudio::Handle>(), player->currentChannel());

        const vornaudio::Handle first = player->currentChannel();
        player->togglePause();
        EXPECT_EQ(player->channelState(), vornaudio::State::Paused);
        EXPECT_EQ(player->phase(), P::Paused);
        const std::int64_t pausedAt = vornaudio::position(first);
        pumpEvents(300);
        EXPECT_EQ(vornaudio::position(first), pausedAt);
        player->togglePause();
        EXPECT_EQ(player->channelState(), vornaudio::State::Playing);
        EXPECT_EQ(takePhases(), (std::vector { P::Paused, P::Playing }));

        player->stopPlayback();
        EXPECT_EQ(player->channelState(), vornaudio::State::Stopped);
        EXPECT_EQ(player->phase(), P::Stopped);
        EXPECT_EQ(stopped.count(), 1);
        EXPECT_EQ(model->currentIndex(), 0);

        // togglePause cannot restart a stopped channel; the popup menu's Play on the stopped
        // current entry starts it again, as the tray menu's Play does.
        player->togglePause();
        EXPECT_EQ(player->channelState(), vornaudio::State::Stopped);
        EXPECT_EQ(takePhases(), (std::vector { P::Stopped }));
        player->playSelected(0);
        ASSERT_TRUE(waitPlaying(*player));
        EXPECT_NE(player->currentChannel(), first);
        EXPECT_EQ(vornaudio::channelType(first), 0u) << "the old channel is freed";

        // Play on another row plays that row; on the playing current row it pauses.
        player->playSelected(1);
        ASSERT_TRUE(waitPlaying(*player));
        EXPECT_EQ(model->currentIndex(), 1);
        EXPECT_EQ(player->streamTypeName(), QStringLiteral("ogg"));
        player->playSelected(1);
        EXPECT_EQ(player->channelState(), vornaudio::State::Paused);
        player->playOrPause(); // tray Play on a paused channel resumes
        EXPECT_EQ(player->channelState(), vornaudio::State::Playing);
    }

    TEST_F(TrackPlayerTest, NextAndPreviousFollowListOrderWithoutWrapping)
    {
        add(fixture("tone.mp3"));
        add(fixture("tone.ogg"));
        add(fixture("tone.flac"));
        player->playNext(); // from no entry to the first
        EXPECT_EQ(model->currentIndex(), 0);
        ASSERT_TRUE(waitPlaying(*player));
        player->playNext();
        player->playNext();
        EXPECT_EQ(model->currentIndex(), 2);
        ASSERT_TRUE(waitPlaying(*player));
        const vornaudio::Handle last = player->currentChannel();
        player->playNext(); // Repeat All does not wrap on Next
        EXPECT_EQ(model->currentIndex(), 2);
        EXPECT_EQ(player->currentChannel(), last);
        player->playPrevious();
        EXPECT_EQ(model->currentIndex(), 1);
        player->playPrevious();
        EXPECT_EQ(model->currentIndex(), 0);
        ASSERT_TRUE(waitPlaying(*player));
        const vornaudio::Handle first = player->currentChannel();
        player->playPrevious(); // nothing before entry 0
        EXPECT_EQ(model->currentIndex(), 0);
        EXPECT_EQ(player->currentChannel(), first);
        EXPECT_EQ(player->streamTypeName(), QStringLiteral("mp3"));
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
            setMode(c.mode);
            EXPECT_EQ(player->playMode(), playModeFromInt(c.mode));
            model->setCurrentIndex(1);
            player->playCurrentEntry();
            ASSERT_TRUE(waitPlaying(*player));
            const vornaudio::Handle h = player->currentChannel();
            QSignalSpy finished(player.get(), &TrackPlayer::trackFinished);
            nearEnd(*player);
            if (c.expectedIndex < 0) {
                ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
                pumpEvents(300);
                EXPECT_EQ(player->currentChannel(), h);
                EXPECT_EQ(model->currentIndex(), 1);
                EXPECT_EQ(player->channelState(), vornaudio::State::Stopped);
            } else {
                ASSERT_TRUE(waitChannelChange(h));
                EXPECT_EQ(finished.count(), 1);
                EXPECT_EQ(model->currentIndex(), c.expectedIndex);
                EXPECT_TRUE(waitPlaying(*player));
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
        setMode(2); // Repeat would play entry 0 again
        player->playCurrentEntry();
        ASSERT_TRUE(waitPlaying(*player));
        ASSERT_TRUE(model->toggleQueue(2));
        ASSERT_TRUE(model->toggleQueue(3));
        EXPECT_EQ(model->rowText(3), QStringLiteral("2 > tone"));

        const vornaudio::Handle h = player->currentChannel();
        nearEnd(*player);
        ASSERT_TRUE(waitChannelChange(h));
        EXPECT_EQ(model->currentIndex(), 2);
        EXPECT_EQ(model->queue(), QStringList { model->path(3) });
        EXPECT_EQ(model->rowText(2), QStringLiteral("tone"));
        EXPECT_EQ(model->rowText(3), QStringLiteral("1 > tone")); // renumbered from 1
        ASSERT_TRUE(waitPlaying(*player));
        EXPECT_EQ(player->streamTypeName(), QStringLiteral("ogg"));

        // Next takes the queue too; then the queue is empty and Next follows the list.
        player->playNext();
        EXPECT_EQ(model->currentIndex(), 3);
        EXPECT_TRUE(model->queue().isEmpty());

        // A queued entry started directly leaves the queue; the rest are renumbered.
        ASSERT_TRUE(model->toggleQueue(0));
        ASSERT_TRUE(model->toggleQueue(1));
        model->setCurrentIndex(0);
        player->playCurrentEntry();
        EXPECT_EQ(model->queue(), QStringList { model->path(1) });
        EXPECT_EQ(model->rowText(1), QStringLiteral("1 > tone"));
        EXPECT_TRUE(waitPlaying(*player));
    }

    TEST_F(TrackPlayerTest, ShuffleWithTwoEntriesPlaysSecondThenFirstThenRefills)
    {
        add(fixture("tone.mp3"));
        add(fixture("tone.ogg"));
        model->setShufflePool(model->entryPaths());
        setMode(1);
        QSignalSpy selected(player.get(), &TrackPlayer::selectRowRequested);
        player->playNext();
        EXPECT_EQ(model->currentIndex(), 1);
        EXPECT_EQ(selected.count(), 1);
        ASSERT_TRUE(waitPlaying(*player));
        EXPECT_EQ(player->streamTypeName(), QStringLiteral("ogg"));
        const vornaudio::Handle h = player->currentChannel();
        nearEnd(*player); // at track end Shuffle draws again
        ASSERT_TRUE(waitChannelChange(h));
        EXPECT_EQ(model->currentIndex(), 0);
        EXPECT_EQ(model->shufflePool(), model->entryPaths());
        ASSERT_TRUE(waitPlaying(*player));
        EXPECT_EQ(player->streamTypeName(), QStringLiteral("mp3"));
    }

    TEST_F(TrackPlayerTest, ShuffleSkipsDeletedFiles)
    {
        const QString gone = home() + QStringLiteral("gone.mp3");
        QFile::copy(fixture("tone.mp3"), gone);
        add(fixture("tone.wav"));
        add(gone);
        add(fixture("tone.ogg"));
        model->setShufflePool(model->entryPaths());
        ASSERT_TRUE(QFile::remove(gone));
        setMode(1);
        player->setRandomSource([](int lo, int) { return lo; }); // always position 1
        player->playShuffleDraw();
        EXPECT_EQ(model->currentIndex(), 2);
        EXPECT_EQ(model->shufflePool(), QStringList { fixture("tone.wav") });
        ASSERT_TRUE(waitPlaying(*player));
    }

    TEST_F(TrackPlayerTest, StaleOpenIsFreedAndOnlyTheNewestStartPlays)
    {
        add(fixture("long.mp3"));
        add(fixture("tone.ogg"));
        add(fixture("tone.flac"));
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(round);
            model->setCurrentIndex(0);
            player->playCurrentEntry();
            model->setCurrentIndex(1);
            player->playCurrentEntry();
            model->setCurrentIndex(2);
            player->playCurrentEntry();
            const vornaudio::Handle h = waitOpened();
            ASSERT_NE(h, 0u);
            EXPECT_EQ(model->currentIndex(), 2);
            EXPECT_EQ(vornaudio::channelType(h), vornaudio::ctype::kStreamOther); // flac
            // Let every worker finish, then no channel but the current one may live.
            pumpEvents(500);
            EXPECT_EQ(player->currentChannel(), h);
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
        player->playCurrentEntry();
        player->stopPlayback();
        pumpEvents(800);
        EXPECT_FALSE(player->opening());
        EXPECT_EQ(player->currentChannel(), 0u);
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
            player->playCurrentEntry();
            ASSERT_TRUE(waitPlaying(*player));
            QSignalSpy failed(player.get(), &TrackPlayer::entryOpenFailed);
            QSignalSpy opened(player.get(), &TrackPlayer::openFinished);
            const vornaudio::Handle h = player->currentChannel();
            nearEnd(*player); // Repeat All moves on to the broken entry
            ASSERT_TRUE(waitFor([&] { return failed.count() == 1; }));
            EXPECT_EQ(model->currentIndex(), 1);
            EXPECT_EQ(model->rowText(1), QStringLiteral("[Error] ") + c.location);
            EXPECT_EQ(player->currentChannel(), 0u);
            EXPECT_EQ(vornaudio::channelType(h), 0u);
            ASSERT_EQ(opened.count(), 1);
            EXPECT_EQ(opened.at(0).at(0).value<vornaudio::Handle>(), 0u);
            EXPECT_EQ(player->phase(), PlaybackPhase::Stopped);
            pumpEvents(400);
            EXPECT_EQ(model->currentIndex(), 1) << "playback does not move on by itself";
            EXPECT_EQ(player->currentChannel(), 0u);
        }
    }

    TEST_F(TrackPlayerTest, ModulesPlayAndModeFollowsTheCheckedItem)
    {
        add(fixture("tone.mod"));
        add(fixture("tone.xm"));
        player->playCurrentEntry();
        ASSERT_TRUE(waitPlaying(*player));
        EXPECT_EQ(player->streamTypeName(), QStringLiteral("mod"));
        player->playNext();
        ASSERT_TRUE(waitPlaying(*player));
        EXPECT_EQ(player->streamTypeName(), QStringLiteral("xm"));

        // The player decides by the playlist's mode; the menu's mode items (and the setting
        // they write) are tested with the main window.
        for (int mode : { 1, 2, 3, 4 }) {
            setMode(mode);
            EXPECT_EQ(player->playMode(), playModeFromInt(mode));
        }
        setMode(7); // a stored value outside 1..4 is no mode
        EXPECT_EQ(player->playMode(), PlayMode::None);
    }

    TEST_F(TrackPlayerTest, StreamTitleShowsOnlyForMp3FamilyStreams)
    {
        add(fixture("tone.mp3"));
        add(fixture("tone.ogg"));
        QSignalSpy titles(player.get(), &TrackPlayer::playingTitleChanged);
        player->playCurrentEntry();
        ASSERT_TRUE(waitPlaying(*player));
        player->applyStreamTitle(QStringLiteral("StreamTitle='Artist & Song';StreamUrl='';"));
        EXPECT_EQ(model->rowText(0), QStringLiteral("[S] Artist & Song"));
        ASSERT_EQ(titles.count(), 1);
        EXPECT_EQ(titles.at(0).at(0).toString(), QStringLiteral("Artist & Song"));
        player->applyStreamTitle(QString());
        player->applyStreamTitle(QStringLiteral("StreamUrl='x';"));
        EXPECT_EQ(titles.count(), 1);

        player->playNext();
        ASSERT_TRUE(waitPlaying(*player));
        player->applyStreamTitle(QStringLiteral("StreamTitle='X';"));
        EXPECT_EQ(model->rowText(1), QStringLiteral("tone")) << "Ogg metadata is ignored";
        EXPECT_EQ(titles.count(), 1);
    }

    TEST_F(TrackPlayerTest, EmptyPlaylistDoesNothing)
    {
        player->playCurrentEntry();
        player->playNext();
        player->playPrevious();
        player->playShuffleDraw();
        player->togglePause();
        player->playOrPause();
        EXPECT_FALSE(player->opening());
        EXPECT_EQ(model->currentIndex(), -1);
        EXPECT_EQ(player->currentChannel(), 0u);
    }

    TEST_F(TrackPlayerTest, TitleSourceAndBalloonFollowATrackEnd)
    {
        player->setBalloonsWanted([] { return true; });
        player->setTitleSource([](const vornaudio::TagFields& tags) {
            return QString::fromStdString(tags.title + " - " + tags.artist);
        });
        add(fixture("tone.wav"));
        add(fixture("tone.mp3"));
        QSignalSpy titles(player.get(), &TrackPlayer::playingTitleChanged);
        QSignalSpy balloon(player.get(), &TrackPlayer::nowPlayingBalloon);
        player->playCurrentEntry();
        ASSERT_TRUE(waitPlaying(*player));
        EXPECT_EQ(titles.count(), 1);
        EXPECT_EQ(balloon.count(), 0) << "no balloon for a start the user made";
        const vornaudio::Handle h = player->currentChannel();
        nearEnd(*player);
        ASSERT_TRUE(waitChannelChange(h));
        ASSERT_EQ(balloon.count(), 1);
        EXPECT_EQ(balloon.at(0).at(0).toString(), QStringLiteral("tone"));
        EXPECT_FALSE(player->trackEndedFlag());
    }

    // ReplayGain: the tags of a local file set its channel's loudness factor before it plays;
    // a change of the mode applies to the playing track at once.
    TEST_F(TrackPlayerTest, ReplayGainSetsTheLoudnessOfLocalFilesByTheMode)
    {
        const QString tagged = home() + QStringLiteral("gain.flac");
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
            { "-hide_banner", "-loglevel", "error", "-y", "-i", fixture("tone.flac"), "-c", "copy",
                "-metadata", "REPLAYGAIN_TRACK_GAIN=-6.02 dB", "-metadata",
                "REPLAYGAIN_ALBUM_GAIN=-12.04 dB", tagged });
        ASSERT_TRUE(ffmpeg.waitForFinished(30000));
        ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
        add(tagged);
        add(fixture("tone.flac"));

        player->setReplayGain(vornaudio::ReplayGainMode::Track, 0.0);
        player->playCurrentEntry();
        ASSERT_TRUE(waitPlaying(*player));
        const vornaudio::Handle h = player->currentChannel();
        EXPECT_NEAR(vornaudio::gain(h), 0.5, 0.001);
        player->setReplayGain(vornaudio::ReplayGainMode::Album, 0.0);
        EXPECT_NEAR(vornaudio::gain(h), 0.25, 0.001);
        player->setReplayGain(vornaudio::ReplayGainMode::Off, 0.0);
        EXPECT_EQ(vornaudio::gain(h), 1.0);

        // Started with the mode off, the tags are read when it is switched on.
        player->playCurrentEntry();
        ASSERT_TRUE(waitChannelChange(h));
        const vornaudio::Handle again = player->currentChannel();
        EXPECT_EQ(vornaudio::gain(again), 1.0);
        player->setReplayGain(vornaudio::ReplayGainMode::Track, 0.0);
        EXPECT_NEAR(vornaudio::gain(again), 0.5, 0.001);
        // The preamp is added to the tagged gain.
        player->setReplayGain(vornaudio::ReplayGainMode::Track, 6.02);
        EXPECT_NEAR(vornaudio::gain(again), 1.0, 0.001);

        // An untagged file plays unchanged whatever the mode and preamp.
        player->playNext();
        ASSERT_TRUE(waitChannelChange(again));
        EXPECT_EQ(model->currentIndex(), 1);
        EXPECT_EQ(vornaudio::gain(player->currentChannel()), 1.0);
    }

    // ---- gapless playback -----------------------------------------------------------------

    // The track end adopts the channel opened ahead for the entry the end decides on, by
    // queue or mode, and runs every step of a start for it but the open.
    TEST_F(TrackPlayerTest, GaplessEndAdoptsTheEntryOpenedAheadForTheDecidedEntry)
    {
        struct Case {
            const char* what;
            int mode; // 1 Shuffle, 2 Repeat, 3 NoRepeat, 4 RepeatAll
            bool queueThird;
            int expected; // the row that plays next
        };
        const Case cases[] = {
            { "repeat all: the next row", 4, false, 1 },
            { "repeat: the same row again", 2, false, 0 },
            { "the queue's head first", 4, true, 2 },
            { "shuffle: the pick drawn ahead", 1, false, 1 },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            threeTones();
            model->setShufflePool(model->entryPaths());
            setMode(c.mode);
            player->setRandomSource([](int lo, int) { return lo; }); // shuffle: position 1
            if (c.queueThird)
                ASSERT_TRUE(model->toggleQueue(2));
            QSignalSpy started(player.get(), &TrackPlayer::localTrackStarted);
            QSignalSpy finished(player.get(), &TrackPlayer::trackFinished);
            const vornaudio::Handle ahead = startRowZeroAndWaitAhead();
            ASSERT_NE(ahead, 0u);
            const vornaudio::Handle first = player->currentChannel();
            // Nothing is drawn or taken from the queue before the end.
            EXPECT_EQ(model->shufflePool(), model->entryPaths());
            EXPECT_EQ(model->queue().size(), c.queueThird ? 1 : 0);
            EXPECT_EQ(vornaudio::state(ahead), vornaudio::State::Stopped);

            nearEnd(*player);
            ASSERT_TRUE(waitChannelChange(first));
            EXPECT_EQ(player->currentChannel(), ahead) << "opened again instead of adopted";
            EXPECT_EQ(model->currentIndex(), c.expected);
            EXPECT_EQ(finished.count(), 1);
            ASSERT_EQ(started.count(), 2);
            EXPECT_EQ(started.at(1).at(0).toString(), model->path(c.expected));
            EXPECT_EQ(model->rowText(c.expected), QStringLiteral("tone"));
            EXPECT_TRUE(model->queue().isEmpty());
            if (c.mode == 1)
                EXPECT_FALSE(model->shufflePool().contains(model->path(c.expected)));
            EXPECT_EQ(player->channelState(), vornaudio::State::Playing);
            EXPECT_GT(vornaudio::position(ahead), 0);
        }
    }

    // A Next pressed while a shuffle pick waits takes exactly one entry from the pool: the pick
    // drawn ahead touched only a copy.
    TEST_F(TrackPlayerTest, GaplessShufflePickDrawnAheadLeavesThePoolToNext)
    {
        for (const char* name : { "tone.mp3", "tone.ogg", "tone.flac", "tone.wav" })
            add(fixture(name));
        model->setShufflePool(model->entryPaths());
        setMode(1);
        player->setRandomSource([](int lo, int) { return lo; }); // always position 1
        const vornaudio::Handle ahead = startRowZeroAndWaitAhead();
        ASSERT_NE(ahead, 0u);
        EXPECT_EQ(model->shufflePool().size(), 4);

        player->playNext();
        EXPECT_EQ(model->currentIndex(), 1);
        EXPECT_EQ(model->shufflePool().size(), 3) << "the pick drawn ahead was taken as well";
        EXPECT_EQ(vornaudio::channelType(ahead), 0u) << "the channel opened ahead was not freed";
        ASSERT_TRUE(waitPlaying(*player));
    }

    // A change of what decides the next entry frees the channel opened for the old decision;
    // the new decision is opened instead and is what plays.
    TEST_F(TrackPlayerTest, GaplessChangesBeforeTheEndFreeTheEntryOpenedAhead)
    {
        struct Case {
            const char* what;
            std::function<void(PlaylistState&, TrackPlayer&)> change;
            int expected; // the row that plays next; -1: the row of a file that cannot open
        };
        const Case cases[] = {
            { "the mode", [](PlaylistState& m, TrackPlayer&) { m.setPlayMode(PlayMode::Repeat); }, 0 },
            { "the queue", [](PlaylistState& m, TrackPlayer&) { m.toggleQueue(2); }, 2 },
            { "the playlist", [](PlaylistState& m, TrackPlayer&) { m.removeAt(1); }, 1 },
            { "gapless switched off", [](PlaylistState&, TrackPlayer& p) { p.setGapless(false); }, 1 },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            threeTones();
            setMode(4);
            const vornaudio::Handle old = startRowZeroAndWaitAhead();
            ASSERT_NE(old, 0u);
            const vornaudio::Handle first = player->currentChannel();

            c.change(*model, *player);
            EXPECT_EQ(vornaudio::channelType(old), 0u) << "the old entry opened ahead lives on";
            const QString next = model->path(c.expected);
            nearEnd(*player);
            ASSERT_TRUE(waitChannelChange(first));
            EXPECT_EQ(model->currentIndex(), c.expected);
            EXPECT_EQ(model->path(model->currentIndex()), next);
            ASSERT_TRUE(waitPlaying(*player));
        }
    }

    // While crossfading, the entry opened ahead becomes current when the fade begins, a
    // crossfade before the end of the file playing, and the outgoing track counts as run to its
    // end. Tracks of one album (one album tag, one folder) join gapless at the end instead.
    TEST_F(TrackPlayerTest, CrossfadeMakesTheNextEntryCurrentWhenTheFadeBegins)
    {
        struct Case {
            const char* what;
            const char* secondAlbum;
            double changeAt; // seconds of the first file played when the second takes over
        };
        const Case cases[] = {
            { "two albums: a second's overlap", "Red", 2.0 },
            { "one album: gapless", "Blue", 3.0 },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            player->stopPlayback();
            model->clearAll();
            const QString dir = home() + QString::fromLatin1(c.secondAlbum) + QLatin1Char('/');
            ASSERT_TRUE(QDir().mkpath(dir));
            auto tone = [&](const QString& name, int hz, const char* album) {
                const QString path = dir + name;
                const int status = QProcess::execute(QStringLiteral("ffmpeg"),
                    { QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                        QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                        QStringLiteral("-i"),
                        QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=3").arg(hz),
                        QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-metadata"),
                        QStringLiteral("album=") + QString::fromLatin1(album), path });
                EXPECT_EQ(status, 0);
                return path;
            };
            add(tone(QStringLiteral("first.flac"), 440, "Blue"));
            add(tone(QStringLiteral("second.flac"), 1000, c.secondAlbum));
            setMode(3); // NoRepeat
            player->setCrossfade(10, 300);
            double playedAtChange = -1;
            const auto connection = QObject::connect(player.get(), &TrackPlayer::trackFinished, [&] {
                const vornaudio::Handle h = player->currentChannel();
                playedAtChange = vornaudio::bytesToSeconds(h, vornaudio::position(h));
            });
            model->setCurrentIndex(0);
            player->playCurrentEntry();
            ASSERT_TRUE(waitPlaying(*player));
            const vornaudio::Handle first = player->currentChannel();
            ASSERT_TRUE(waitFor([&] { return player->preparedChannel() != 0; }));
            const vornaudio::Handle ahead = player->preparedChannel();
            ASSERT_TRUE(waitChannelChange(first));
            QObject::disconnect(connection);
            EXPECT_EQ(player->currentChannel(), ahead) << "opened again instead of adopted";
            EXPECT_EQ(model->currentIndex(), 1);
            EXPECT_NEAR(playedAtChange, c.changeAt, 0.25);
            EXPECT_EQ(player->channelState(), vornaudio::State::Playing);
            EXPECT_EQ(player->phase(), PlaybackPhase::Playing);
        }
        player->setCrossfade(0, 300);
    }

    // A long file opens its successor only near its end; a seek there opens it at once.
    TEST_F(TrackPlayerTest, GaplessSeekNearTheEndOpensTheNextEntryAtOnce)
    {
        add(fixture("long.mp3")); // 60 s
        add(fixture("tone.ogg"));
        player->setGapless(true);
        QSignalSpy seeks(player.get(), &TrackPlayer::seeked);
        player->playCurrentEntry();
        ASSERT_TRUE(waitPlaying(*player));
        pumpEvents(300);
        EXPECT_EQ(player->preparedChannel(), 0u) << "opened a minute ahead";
        player->seekTo(57.0);
        EXPECT_EQ(seeks.count(), 1);
        EXPECT_TRUE(waitFor([&] { return player->preparedChannel() != 0; }, 3000))
            << "the seek did not bring the open forward";
    }

    // An entry opened ahead that fails to open ends the track as always: its row reads
    // "[Error] ..." and nothing plays.
    TEST_F(TrackPlayerTest, GaplessNextEntryThatCannotOpenFailsAsWithoutIt)
    {
        add(fixture("tone.mp3"));
        add(fixture("textfile.mp3"));
        setMode(3); // NoRepeat: stops after a failure
        player->setGapless(true);
        QSignalSpy failed(player.get(), &TrackPlayer::entryOpenFailed);
        model->setCurrentIndex(0);
        player->playCurrentEntry();
        ASSERT_TRUE(waitPlaying(*player));
        const vornaudio::Handle first = player->currentChannel();
        nearEnd(*player);
        ASSERT_TRUE(waitChannelChange(first));
        ASSERT_TRUE(waitFor([&] { return failed.count() == 1; }));
        EXPECT_EQ(model->rowText(1), QStringLiteral("[Error] ") + fixture("textfile.mp3"));
        EXPECT_EQ(player->currentChannel(), 0u);
    }

} // namespace
} // namespace vorn::test
