/*
 * Drives the main window through mouse, keys, menu items and command line arguments, and checks
 * that the track player, the playlist and the menu agree afterwards. A test starts the window,
 * fills the playlist or lets an argument fill it, triggers an action and then waits for the
 * channel state, because playback changes only while the event loop runs. Menu texts are read
 * after updatePopupMenu(), except where the items must follow playback by themselves. Recording is
 * tried against a local radio station, with its dialogs replaced by callbacks.
 */
#include "radio_station.h"
#include "window_fixture.h"

#include "player/playback/stream_recording.h"
#include "player/playback/track_player.h"
#include "player/shell/player_services.h"

#include <QDir>
#include <QFile>

#include <functional>

namespace vorn {
namespace {

using test::RadioStation;
using test::WindowTest;

class PlaybackWiringTest : public WindowTest {
protected:
    QString fixture(const char* name)
    {
        const QString path = QStringLiteral(VORN_FIXTURE_DIR "/") + QString::fromLatin1(name);
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        return path;
    }
    // The state every wait in this file looks at. It goes through the window, so start() has to
    // come first.
    vornaudio::State state() const { return window->services()->trackPlayer()->channelState(); }
};

TEST_F(PlaybackWiringTest, DoubleClickPlaysTheRowAndTheMenuFollows)
{
    start();
    const QString tone = fixture("long.mp3");
    ASSERT_TRUE(QFile::exists(tone));
    const QString missing = home() + QStringLiteral("gone.mp3");
    window->playlist()->replaceAll({ tone, missing }, { QString(), QString() });
    window->playlist()->refreshEntryTexts();

    QTest::mouseDClick(window->playlistView()->viewport(), Qt::LeftButton, {}, rowCenter(0));
    EXPECT_EQ(window->playlist()->currentIndex(), 0);
    ASSERT_TRUE(test::waitFor([this] { return state() == vornaudio::State::Playing; }, 15000));

    window->playlistView()->selectRow(0);
    // Brings the items up to date for the current state, so it is repeated after each change. The
    // Play item names what a click would do next: Pause while playing, Resume while paused, Play
    // when stopped.
    window->updatePopupMenu();
    EXPECT_EQ(act("Play")->text(), QStringLiteral("Pause"));
    EXPECT_TRUE(act("Stop")->isEnabled());
    EXPECT_FALSE(act("Record1")->isEnabled()); // a local file cannot be recorded

    key(Qt::Key_Space);
    ASSERT_TRUE(test::waitFor([this] { return state() == vornaudio::State::Paused; }, 5000));
    window->updatePopupMenu();
    EXPECT_EQ(act("Play")->text(), QStringLiteral("Resume"));

    act("Stop")->trigger();
    ASSERT_TRUE(test::waitFor([this] { return state() == vornaudio::State::Stopped; }, 5000));
    window->updatePopupMenu();
    EXPECT_EQ(act("Play")->text(), QStringLiteral("Play"));
    EXPECT_FALSE(act("Stop")->isEnabled());

    // The popup's Play on the stopped current entry starts it again.
    act("Play")->trigger();
    ASSERT_TRUE(test::waitFor([this] { return state() == vornaudio::State::Playing; }, 15000));

    // An entry that cannot be opened shows the error form and playback stops there.
    clickRow(1);
    key(Qt::Key_Return);
    // The failure shows up in the row's text, which then holds the full path instead of the file
    // name.
    EXPECT_TRUE(test::waitFor([this, &missing] {
        return window->playlist()->rowText(1) == QStringLiteral("[Error] ") + missing;
    }, 15000));
    EXPECT_TRUE(test::waitFor([this] { return state() == vornaudio::State::Stopped; }, 5000));
}

// Stop and Record are greyed out as the popup was last opened (here: while stopped) only until
// playback changes: their keys follow what plays without the menu being opened again.
TEST_F(PlaybackWiringTest, StopAndRecordFollowPlaybackWithoutThePopup)
{
    RadioStation station(fixture("long.mp3"));
    ASSERT_TRUE(station.loaded());
    start();
    window->playlist()->replaceAll({ fixture("long.mp3"), station.url() }, { QString(), QString() });
    window->updatePopupMenu();
    // The starting point: both items are off, and the popup is not updated again, so a later
    // change can only come from playback.
    ASSERT_FALSE(act("Stop")->isEnabled());
    ASSERT_FALSE(act("Record1")->isEnabled());
    TrackPlayer* player = window->services()->trackPlayer();
    auto* recording = dynamic_cast<StreamRecording*>(window->services()->recorder());
    ASSERT_NE(recording, nullptr);
    const QString target = home() + QStringLiteral("recorded.mp3");
    // A real file dialog or message box would wait for a user, so both are replaced before
    // anything is recorded.
    recording->setFileChooser([&target](const QString&, const QString&) { return target; });
    recording->setMessenger([](const QString&) {}); // the notice at Stop

    // Makes a condition for waitFor(). The inner lambda copies s, which is gone by the time the
    // condition is run.
    const auto is = [this](vornaudio::State s) { return [this, s] { return state() == s; }; };
    struct Step {
        const char* name;
        std::function<void()> action;
        std::function<bool()> reached;
        bool stop;
        bool record;
    };
    // The last two values are the expected Stop and Record. Record is on only for a radio that is
    // not being recorded. The radio steps also ask for a channel, not just for Playing.
    const Step steps[] = {
        { "a local file plays", [&] { window->playRow(0); }, is(vornaudio::State::Playing), true, false },
        { "paused", [&] { player->togglePause(); }, is(vornaudio::State::Paused), true, false },
        { "resumed", [&] { player->togglePause(); }, is(vornaudio::State::Playing), true, false },
        { "a radio plays", [&] { window->playRow(1); },
            [&] { return player->currentChannel() != 0 && state() == vornaudio::State::Playing; }, true, true },
        { "recording", [&] { recording->start(); }, [&] { return recording->recording(); }, true, false },
        { "stopped", [&] { player->stopPlayback(); }, is(vornaudio::State::Stopped), false, false },
        { "the radio again, its recording over", [&] { window->playRow(1); },
            [&] { return player->currentChannel() != 0 && state() == vornaudio::State::Playing; }, true, true },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.action();
        ASSERT_TRUE(test::waitFor(s.reached, 15000));
        // Read without a further wait: the items must be right as soon as the state is reached.
        EXPECT_EQ(act("Stop")->isEnabled(), s.stop);
        EXPECT_EQ(act("Record1")->isEnabled(), s.record);
    }
    // The Stop key works as it shows.
    key(Qt::Key_V);
    EXPECT_TRUE(test::waitFor(is(vornaudio::State::Stopped), 5000));
}

TEST_F(PlaybackWiringTest, CommandLineFileIsTheFirstPlaylist)
{
    const QString tone = fixture("tone.ogg");
    start({}, { tone });
    ASSERT_EQ(window->playlist()->count(), 1);
    // The playlist holds the canonical path, with links and ".." resolved, which may differ from
    // the argument as given.
    EXPECT_EQ(window->playlist()->path(0), QFileInfo(tone).canonicalFilePath());
    EXPECT_EQ(window->playlist()->currentIndex(), 0);
    EXPECT_TRUE(test::waitFor([this] { return state() == vornaudio::State::Playing; }, 15000));
    EXPECT_EQ(window->playlist()->rowText(0), QStringLiteral("tone"));
}

TEST_F(PlaybackWiringTest, APlaylistNamedRelativelyOnTheCommandLineFindsItsMusic)
{
    const QString music = home() + QStringLiteral("Music");
    ASSERT_TRUE(QDir(music).mkpath(QStringLiteral("Lists")));
    ASSERT_TRUE(QFile::copy(fixture("tone.ogg"), music + QStringLiteral("/tone.ogg")));
    QFile list(music + QStringLiteral("/Lists/list.m3u8"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // A UTF-8 byte order mark, then an entry with a backslash, relative to the list's own folder:
    // from Music/Lists, "..\tone.ogg" is Music/tone.ogg.
    list.write("\xEF\xBB\xBF#EXTM3U\r\n..\\tone.ogg\r\n");
    list.close();
    const QString before = QDir::currentPath();
    // The working directory belongs to the whole process. It is set before start(), which resolves
    // the argument, and put back before the checks, so that a failing one cannot leave later tests
    // in this folder.
    ASSERT_TRUE(QDir::setCurrent(music));
    start({}, { QStringLiteral("Lists/../Lists/list.m3u8") });
    QDir::setCurrent(before);
    ASSERT_EQ(window->playlist()->count(), 1);
    EXPECT_EQ(window->playlist()->path(0), music + QStringLiteral("/tone.ogg"));
    // The list is remembered by its absolute path with "Lists/.." folded away, so it can be found
    // from any working directory.
    EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("LastPlayed")),
        music + QStringLiteral("/Lists/list.m3u8"));
    EXPECT_TRUE(test::waitFor([this] { return state() == vornaudio::State::Playing; }, 15000));
}

TEST_F(PlaybackWiringTest, TwoOrMoreArgumentsAreIgnored)
{
    start({}, { fixture("tone.ogg"), fixture("tone.mp3") });
    // Not even the first of the two files is opened.
    EXPECT_EQ(window->playlist()->count(), 0);
}

// Gapless playback is on in a fresh program folder: the next file is opened ahead and the
// track end adopts it. The item switches it off for the player and in settings.ini.
TEST_F(PlaybackWiringTest, GaplessPlaybackIsOnByDefaultAndItsItemSwitchesIt)
{
    start();
    TrackPlayer* player = window->services()->trackPlayer();
    ASSERT_TRUE(act("GaplessPlayback1")->isChecked());
    window->playlist()->replaceAll({ fixture("tone.mp3"), fixture("tone.ogg") }, { QString(), QString() });
    window->playlist()->setCurrentIndex(0);
    player->playCurrentEntry();
    // The second file has to be open before the first is moved to its end, or there would be
    // nothing to adopt.
    ASSERT_TRUE(test::waitFor([&] { return player->preparedChannel() != 0; }, 15000));
    const vornaudio::Handle first = player->currentChannel();
    const vornaudio::Handle ahead = player->preparedChannel();
    // Positions are in bytes. Jumping to 0.2 s before the end brings on the track change without
    // playing the whole file.
    vornaudio::setPosition(first, vornaudio::length(first) - vornaudio::secondsToBytes(first, 0.2));
    ASSERT_TRUE(test::waitFor([&] { return player->currentChannel() != first; }, 15000));
    // The same handle as the one opened ahead, so the file was taken over and not opened a second
    // time.
    EXPECT_EQ(player->currentChannel(), ahead);
    EXPECT_EQ(window->playlist()->currentIndex(), 1);

    act("GaplessPlayback1")->trigger();
    EXPECT_FALSE(player->gapless());
    // A handle of 0 means that no file is held open ahead.
    EXPECT_EQ(player->preparedChannel(), 0u);
    EXPECT_EQ(setting("settings", "GaplessPlayback"), QStringLiteral("0"));
}

} // namespace
} // namespace vorn
