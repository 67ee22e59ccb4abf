// CUE tracks through the track player on the real engine: each track plays its span of the
// image; the following track of the same image is played on by the same channel, heard through
// SDL's disk output as the uncut image, with or without gapless playback; a next entry that is
// not the following track takes that back; ReplayGain comes from the sheet's REM lines.
#include "playback_test_env.h"

#include "core/cue_rows.h"
#include "core/playlist_state.h"
#include "player/playback/track_player.h"
#include "player/playlist/cue_reading.h"
#include "vornaudio/engine.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace vorn::test {
namespace {

    // Two chirps (no two stretches alike, so a slice is found in the output by its samples
    // alone), 44.1 kHz 16-bit stereo, of 4.5 s times `scale`; tracks at CD frames 0, 112 and 226
    // times scale (track 2 with a pregap). The output is compared at scale 1; the other cases
    // take scale 8, so that a loaded machine cannot let a track end before the test acts.
    constexpr qint64 kCdFrames[] = { 0, 112, 226 };
    qint64 imageFrames(int scale) { return 198450LL * scale; }
    qint64 trackStart(int track, int scale) { return kCdFrames[track] * scale * 588; }
    qint64 trackFrames(int track, int scale)
    {
        return (track + 1 < 3 ? trackStart(track + 1, scale) : imageFrames(scale))
            - trackStart(track, scale);
    }
    QString cueTime(qint64 frames)
    {
        return QStringLiteral("%1:%2:%3")
            .arg(frames / 4500, 2, 10, QLatin1Char('0'))
            .arg(frames / 75 % 60, 2, 10, QLatin1Char('0'))
            .arg(frames % 75, 2, 10, QLatin1Char('0'));
    }
    QByteArray sheetText(int scale)
    {
        return (QStringLiteral("REM REPLAYGAIN_ALBUM_GAIN -12.04 dB\n"
                               "PERFORMER \"Band\"\nTITLE \"Album\"\n"
                               "FILE \"image.wav\" WAVE\n"
                               "  TRACK 01 AUDIO\n    TITLE \"One\"\n"
                               "    REM REPLAYGAIN_TRACK_GAIN -6.02 dB\n    INDEX 01 00:00:00\n"
                               "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 00 %1\n"
                               "    INDEX 01 %2\n"
                               "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 %3\n")
                    .arg(cueTime(75 * scale), cueTime(kCdFrames[1] * scale),
                        cueTime(kCdFrames[2] * scale)))
            .toUtf8();
    }

    class CuePlaybackTest : public PlaybackHome {
    protected:
        virtual int scale() const { return 8; }
        qint64 trackFrames(int track) const { return vorn::test::trackFrames(track, scale()); }
        void SetUp() override
        {
            PlaybackHome::SetUp();
            sheet = home() + QStringLiteral("album.cue");
            image = home() + QStringLiteral("image.flac");
            QProcess ffmpeg;
            ffmpeg.start(QStringLiteral("ffmpeg"),
                { "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    QStringLiteral("aevalsrc=exprs='0.4*sin(2*PI*(300+50*t)*t)|"
                                   "0.4*sin(2*PI*(450+30*t)*t+1)':s=44100:d=%1")
                        .arg(4.5 * scale()),
                    "-c:a", "flac", image });
            ASSERT_TRUE(ffmpeg.waitForFinished(30000));
            ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
            QFile f(sheet);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(sheetText(scale()));
            f.close();
            model = std::make_unique<PlaylistState>();
            model->setPlayMode(PlayMode::NoRepeat);
        }
        void TearDown() override
        {
            player.reset();
            model.reset();
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            PlaybackHome::TearDown();
        }
        // The sheet's rows, as Add Media adds them.
        void addSheet()
        {
            const QList<AddedRow> rows = rowsForAddedFiles({ sheet }, {});
            QStringList locations, texts;
            for (const AddedRow& row : rows) {
                locations << row.location;
                texts << row.text;
            }
            model->appendMany(locations, texts);
            model->setSheetTexts(0, texts);
        }
        void startPlayer() { player = std::make_unique<TrackPlayer>(*model); }
        // The output through SDL's disk driver into a file of this test.
        void openDiskOutput()
        {
            ::setenv("SDL_AUDIODRIVER", "disk", 1);
            ::setenv("SDL_DISKAUDIOFILE", QFile::encodeName(outFile()).constData(), 1);
            ASSERT_TRUE(vornaudio::openOutput(1, 44100));
        }
        QString outFile() const { return home() + QStringLiteral("out.raw"); }
        std::vector<qint16> played() const
        {
            QFile f(outFile());
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            std::vector<qint16> s(size_t(bytes.size()) / 2);
            std::memcpy(s.data(), bytes.constData(), s.size() * 2);
            return s;
        }
        std::vector<qint16> decodeWholeImage() const
        {
            const vornaudio::Handle h
                = vornaudio::openFile(QFile::encodeName(image).toStdString(), vornaudio::kDecodeOnly);
            EXPECT_NE(h, 0u);
            std::vector<qint16> whole;
            std::vector<qint16> block(8192);
            while (h) {
                const std::int64_t n = vornaudio::decode(h, block.data(), block.size() * 2);
                if (n <= 0)
                    break;
                whole.insert(whole.end(), block.begin(), block.begin() + n / 2);
            }
            vornaudio::freeChannel(h);
            return whole;
        }

        QString sheet, image;
        std::unique_ptr<PlaylistState> model;
        std::unique_ptr<TrackPlayer> player;
    };

    // The played frames from where `expected` begins in `played` to the last sound; empty when
    // its first frames are nowhere.
    std::vector<qint16> heardFrom(const std::vector<qint16>& played, const std::vector<qint16>& expected)
    {
        constexpr size_t kProbe = 64; // frames
        if (expected.size() < kProbe * 2)
            return {};
        for (size_t at = 0; at + kProbe * 2 <= played.size(); at += 2) {
            if (std::memcmp(&played[at], expected.data(), kProbe * 2 * sizeof(qint16)) != 0)
                continue;
            size_t end = played.size();
            while (end > at && played[end - 1] == 0 && played[end - 2] == 0)
                end -= 2;
            return { played.begin() + long(at), played.begin() + long(end) };
        }
        return {};
    }

    // A FLAC file holding its sheet (a CUESHEET comment) added by itself is its tracks, each
    // playing its span of the file; with EmbeddedCue off it is one row.
    TEST_F(CuePlaybackTest, AFileHoldingASheetPlaysAsItsTracks)
    {
        const QString holder = home() + QStringLiteral("holder.flac");
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
            { "-nostdin", "-loglevel", "error", "-y", "-i", image, "-c", "copy", "-metadata",
                QStringLiteral("CUESHEET=") + QString::fromUtf8(sheetText(scale())), holder });
        ASSERT_TRUE(ffmpeg.waitForFinished(30000));
        ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();

        const QList<AddedRow> rows = rowsForAddedFiles({ holder }, playerCueReading(embeddedCueWanted()));
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows[1].location, holder + QStringLiteral("#2"));
        EXPECT_EQ(rows[1].text, QStringLiteral("Band - Two"));
        for (const AddedRow& row : rows)
            model->append(row.location, row.text);
        openOutput();
        startPlayer();
        player->playEntry(1);
        ASSERT_TRUE(waitPlaying(*player));
        EXPECT_EQ(vornaudio::length(player->currentChannel()), trackFrames(1) * 4);
        EXPECT_EQ(player->startFile(), holder);
        EXPECT_EQ(player->startTags().title, "Two");
        EXPECT_EQ(model->range(1), (SampleRange { trackStart(1, scale()), trackStart(2, scale()) }))
            << "the entry records the samples it plays";
        player->stopPlayback();

        writeSettings("[settings]\r\nEmbeddedCue=0\r\n");
        const QList<AddedRow> whole = rowsForAddedFiles({ holder }, playerCueReading(embeddedCueWanted()));
        ASSERT_EQ(whole.size(), 1);
        EXPECT_EQ(whole[0].location, holder);
    }

    // The disk output stays the process's audio driver: these cases run in processes of their own.
    class CueOutputTest : public CuePlaybackTest {
    protected:
        int scale() const override { return 1; }
    };

    TEST_F(CueOutputTest, FollowingTracksPlayOnInOneChannelAndSoundAsTheUncutImage)
    {
        for (const bool gapless : { false, true }) {
            SCOPED_TRACE(gapless ? "gapless on" : "gapless off");
            model->clearAll();
            addSheet();
            openDiskOutput();
            startPlayer();
            player->setGapless(gapless);
            QSignalSpy finished(player.get(), &TrackPlayer::trackFinished);
            QSignalSpy starting(player.get(), &TrackPlayer::entryStarting);
            std::vector<std::pair<QString, std::string>> titles; // row text, tag title
            QObject::connect(player.get(), &TrackPlayer::entryStarting, [&](int row) {
                titles.push_back({ model->rowText(row), player->startTags().title });
            });
            player->playEntry(0);
            ASSERT_TRUE(waitPlaying(*player));
            const vornaudio::Handle channel = player->currentChannel();
            EXPECT_EQ(vornaudio::length(channel), trackFrames(0) * 4) << "the track's length";
            EXPECT_EQ(player->startFile(), image);

            ASSERT_TRUE(waitFor([&] { return model->currentIndex() == 2; }));
            EXPECT_EQ(player->currentChannel(), channel) << "the image was opened again";
            EXPECT_EQ(vornaudio::length(channel), trackFrames(2) * 4);
            EXPECT_EQ(player->startTags().track, "3");
            EXPECT_EQ(player->startTags().album, "Album");
            ASSERT_TRUE(waitFor([&] { return finished.count() == 3; }));
            EXPECT_EQ(player->phase(), PlaybackPhase::Stopped) << "the last track ends the list";
            const std::vector<std::pair<QString, std::string>> expected
                = { { "Band - One", "One" }, { "Band - Two", "Two" }, { "Band - Three", "Three" } };
            EXPECT_EQ(titles, expected);
            player.reset();
            vornaudio::closeOutput();

            const std::vector<qint16> whole = decodeWholeImage();
            ASSERT_EQ(qint64(whole.size()), imageFrames(scale()) * 2);
            const std::vector<qint16> got = heardFrom(played(), whole);
            ASSERT_FALSE(got.empty()) << "the first track's first samples were never heard";
            ASSERT_EQ(got.size(), whole.size()) << "a gap or a repeat where the tracks meet";
            EXPECT_TRUE(got == whole);
        }
    }

    // A next entry that is not the following track takes the continuation back: the track
    // ends where it ends, and the next entry opens as any other.
    TEST_F(CuePlaybackTest, AnotherNextEntryEndsTheTrackAtItsEnd)
    {
        addSheet();
        openOutput();
        startPlayer();
        player->playEntry(0);
        ASSERT_TRUE(waitPlaying(*player));
        const vornaudio::Handle first = player->currentChannel();
        ASSERT_TRUE(model->toggleQueue(2));
        nearEnd(*player);
        ASSERT_TRUE(waitFor([&] { return player->currentChannel() != first && !player->opening(); }));
        EXPECT_EQ(model->currentIndex(), 2) << "the queued track follows";
        EXPECT_EQ(vornaudio::length(player->currentChannel()), trackFrames(2) * 4);
        EXPECT_EQ(model->rowText(2), "Band - Three") << "the row shows its sheet text again";
        player->stopPlayback();
    }

    // The following track that becomes the next entry again (a queued entry taken back) is
    // played on by the same channel after all.
    TEST_F(CuePlaybackTest, TheFollowingTrackNextAgainIsPlayedOn)
    {
        addSheet();
        openOutput();
        startPlayer();
        player->playEntry(0);
        ASSERT_TRUE(waitPlaying(*player));
        const vornaudio::Handle first = player->currentChannel();
        ASSERT_TRUE(model->toggleQueue(2));
        ASSERT_TRUE(model->toggleQueue(2));
        nearEnd(*player);
        ASSERT_TRUE(waitFor([&] { return model->currentIndex() == 1 && !player->opening(); }));
        EXPECT_EQ(player->currentChannel(), first) << "the image was opened again";
        player->stopPlayback();
    }

    TEST_F(CuePlaybackTest, ReplayGainComesFromTheSheetsRemarks)
    {
        addSheet();
        openOutput();
        startPlayer();
        player->setReplayGain(vornaudio::ReplayGainMode::Track, 0.0);
        player->playEntry(0);
        ASSERT_TRUE(waitPlaying(*player));
        const vornaudio::Handle h = player->currentChannel();
        EXPECT_NEAR(vornaudio::gain(h), 0.5, 0.001) << "track 1's REM REPLAYGAIN_TRACK_GAIN";
        player->setReplayGain(vornaudio::ReplayGainMode::Album, 0.0);
        EXPECT_NEAR(vornaudio::gain(h), 0.25, 0.001);
        // Track 2 has no track gain of its own: the album's stands in, once it is heard.
        player->setReplayGain(vornaudio::ReplayGainMode::Track, 0.0);
        nearEnd(*player);
        ASSERT_TRUE(waitFor([&] { return model->currentIndex() == 1; }));
        EXPECT_EQ(player->currentChannel(), h);
        EXPECT_NEAR(vornaudio::gain(h), 0.25, 0.001);
        player->stopPlayback();
    }

} // namespace
} // namespace vorn::test
