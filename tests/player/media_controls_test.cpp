// The running player as a desktop media player: playerctl and a D-Bus client on the test's own
// session bus drive it, and NowPlaying.txt follows the playing title.
#include "cover_fixtures.h"
#include "window_fixture.h"

#include "player/playback/track_player.h"
#include "player/shell/media_controls.h"
#include "player/shell/player_services.h"
#include "player/trackinfo/playing_cover.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>

namespace vorn {
namespace {

    using test::WindowTest;

    // MPRIS fixes this object path for every player, so a client tells players apart by their bus
    // names alone.
    const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
    // The title the default pattern builds from the tags of the tone and long fixtures.
    constexpr const char* kTagTitle = "Tone Title - Tone Artist (Tone Album)";
    const QString kPlayerIface = QStringLiteral("org.mpris.MediaPlayer2.Player");

    // Keeps what the player announces through PropertiesChanged, so that a test can count
    // announcements and look into them. As a Q_OBJECT class inside a .cpp file it needs the .moc
    // include at the end of the file.
    class PropertiesRecorder : public QObject {
        Q_OBJECT
    public:
        // One map for each signal, in the order of arrival, so the size is the number of
        // announcements since the last clear().
        QList<QVariantMap> changes; // Player interface only
    public slots:
        void changed(const QDBusMessage& m)
        {
            // The signal carries the interface name, the changed values and the list of
            // invalidated names. Changes of another interface are dropped here, so they cannot
            // upset the count.
            if (m.arguments().size() == 3 && m.arguments().at(0).toString() == kPlayerIface) {
                QVariantMap map;
                // Only the outer map is unpacked. A value that is itself a map, such as Metadata,
                // stays a QDBusArgument and has to be streamed out again by the reader.
                m.arguments().at(1).value<QDBusArgument>() >> map;
                changes << map;
            }
        }
    };

    // The player and its D-Bus client share this process and its event loop, so a wait for an
    // answer must keep that loop running: a blocking call would hold up the player that has to
    // reply. Tests that talk over the bus begin with startOnBus(), which fills busName and client.
    class MediaControlsTest : public WindowTest {
    protected:
        void TearDown() override
        {
            // Qt keeps connections in a table by name, and connectToBus() returns an existing one
            // of the same name. Dropping the name here gives the next test a fresh connection.
            QDBusConnection::disconnectFromBus(QStringLiteral("media-client"));
            WindowTest::TearDown();
        }
        QString fixture(const char* name)
        {
            const QString path = QStringLiteral(VORN_FIXTURE_DIR "/") + QString::fromLatin1(name);
            // EXPECT rather than ASSERT, because ASSERT returns without a value and so does not
            // compile in a function that returns one.
            EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
            return path;
        }
        bool playing() const
        {
            // Asks the track player directly, so it can be compared with what the desktop is told
            // over D-Bus.
            return window->services()->trackPlayer()->channelState() == vornaudio::State::Playing;
        }
        // Starts the player and waits until it holds its name on the bus.
        void startOnBus(const QByteArray& ini = {})
        {
            start(ini);
            PlayerServices* services = window->services();
            // The controls may not exist yet, or not yet hold a name, when start() returns. Both
            // are checked on each round, the pointer first.
            ASSERT_TRUE(test::waitFor([&] {
                return services->mediaControls() && !services->mediaControls()->service()->busName().isEmpty();
            }, 10000));
            busName = services->mediaControls()->service()->busName();
            // A second connection beside the player's own: messages then pass through the bus
            // daemon as they would from another program.
            client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("media-client"));
            ASSERT_TRUE(client.isConnected());
            // Subscribed by the player's bus name, so signals from others on the bus do not reach
            // the recorder. The slot takes the whole message because it needs the raw arguments.
            ASSERT_TRUE(client.connect(busName, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), &recorder, SLOT(changed(QDBusMessage))));
        }
        // playerctl, run to its end while the player's event loop answers it.
        QString playerctl(const QStringList& args, int* exitCode = nullptr)
        {
            QProcess p;
            // The name after -p is the part of the bus name that follows
            // "org.mpris.MediaPlayer2.", so another player on the bus would not be picked.
            p.start(QStringLiteral("playerctl"), QStringList { QStringLiteral("-p"), QStringLiteral("vornplayer") } + args);
            EXPECT_TRUE(p.waitForStarted(5000));
            // waitForFinished() would stop the event loop, playerctl would get no answer from the
            // player, and both would wait until the timeout.
            test::waitFor([&] { return p.state() == QProcess::NotRunning; }, 20000);
            if (exitCode)
                *exitCode = p.exitCode();
            // Without the trailing newline the output can be compared as a whole.
            return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        }
        QDBusMessage call(const QString& method, const QVariantList& args, const QString& iface = kPlayerIface)
        {
            QDBusMessage m = QDBusMessage::createMethodCall(busName, kPath, iface, method);
            m.setArguments(args);
            // Sent asynchronously for the same reason. The wait of 12 s is longer than the call's
            // own limit of 10 s, so an unanswered call ends as an error message here and not as an
            // unfinished one.
            QDBusPendingCallWatcher watcher(client.asyncCall(m, 10000));
            test::waitFor([&] { return watcher.isFinished(); }, 12000);
            return watcher.reply();
        }
        // The Metadata property as a client reads it.
        QVariantMap metadata()
        {
            // Get returns its value wrapped in a variant, and the map inside it is still
            // marshalled, hence the two steps of unwrapping below. An error reply leaves the map
            // empty, which lets callers poll.
            const QDBusMessage reply = call(QStringLiteral("Get"), { kPlayerIface, QStringLiteral("Metadata") },
                QStringLiteral("org.freedesktop.DBus.Properties"));
            QVariantMap map;
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>() >> map;
            return map;
        }
        // The condition is never true, so the event loop runs for the full 500 ms and signals
        // still on their way can arrive.
        void settle() { test::waitFor([] { return false; }, 500); }
        QString nowPlayingFile() const { return home() + QStringLiteral("NowPlaying.txt"); }

        QString busName;
        // QDBusConnection has no default constructor. A name that was never connected gives a
        // disconnected object, which startOnBus() replaces.
        QDBusConnection client { QStringLiteral("unset") };
        PropertiesRecorder recorder;
    };

    TEST_F(MediaControlsTest, PlayerctlFollowsAndDrivesTheTrackPlayer)
    {
        startOnBus("MSN=1\r\n");
        const QString first = fixture("long.mp3");
        const QString second = fixture("tone.ogg");
        window->playlist()->replaceAll({ first, second }, { QString(), QString() });
        window->playlist()->refreshEntryTexts();
        EXPECT_EQ(playerctl({ QStringLiteral("status") }), QStringLiteral("Stopped"));

        window->playRow(0);
        ASSERT_TRUE(test::waitFor([&] { return playing(); }, 15000));
        // The state on the bus may follow the track player's a little later, so it is polled, with
        // a new playerctl process for each try.
        ASSERT_TRUE(test::waitFor([&] { return playerctl({ QStringLiteral("status") }) == QStringLiteral("Playing"); }, 5000));
        // Compared in the fully encoded form, in which a space or a non-ASCII letter of the path
        // is percent-encoded.
        EXPECT_EQ(playerctl({ QStringLiteral("metadata"), QStringLiteral("xesam:url") }),
            QUrl::fromLocalFile(first).toString(QUrl::FullyEncoded));
        EXPECT_FALSE(playerctl({ QStringLiteral("metadata"), QStringLiteral("xesam:title") }).isEmpty());
        const QString firstId = playerctl({ QStringLiteral("metadata"), QStringLiteral("mpris:trackid") });
        EXPECT_GT(playerctl({ QStringLiteral("metadata"), QStringLiteral("mpris:length") }).toLongLong(), 0);
        // The Now Playing option is on: the file holds the title from the tags, not the row's
        // file name.
        EXPECT_EQ(test::readFile(nowPlayingFile()), QByteArray(kTagTitle));

        // Next: the second entry plays, as one announcement with the new track.
        settle();
        // The announcements of the first track's start are in by now and are dropped, so only
        // those caused by Next are counted.
        recorder.changes.clear();
        int code = -1;
        playerctl({ QStringLiteral("next") }, &code);
        EXPECT_EQ(code, 0);
        // Playing alone proves nothing, since the first track was playing already. The row has to
        // have moved as well.
        ASSERT_TRUE(test::waitFor([&] { return window->playlist()->currentIndex() == 1 && playing(); }, 15000));
        settle();
        // The pause before this gives a second signal time to show up. Separate announcements for
        // the state and the metadata, or one for a stop in between, would make the count more than
        // one.
        ASSERT_EQ(recorder.changes.size(), 1);
        QVariantMap metadata;
        recorder.changes.first().value(QStringLiteral("Metadata")).value<QDBusArgument>() >> metadata;
        EXPECT_EQ(metadata.value(QStringLiteral("xesam:url")).toString(), QUrl::fromLocalFile(second).toString(QUrl::FullyEncoded));
        const QString secondId = metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
        // playerctl prints an object path in single quotes, while the signal carries the bare
        // path, so the quotes are added before comparing.
        EXPECT_NE(QStringLiteral("'") + secondId + QStringLiteral("'"), firstId);

        // The same row again is a new track.
        window->playRow(1);
        ASSERT_TRUE(test::waitFor([&] { return playing(); }, 15000));
        const QString againId = playerctl({ QStringLiteral("metadata"), QStringLiteral("mpris:trackid") });
        EXPECT_NE(againId, QStringLiteral("'") + secondId + QStringLiteral("'"));

        // Pause and stop from the desktop; Stop empties NowPlaying.txt.
        playerctl({ QStringLiteral("pause") });
        // The player's own state is awaited first; the status is then asked over the bus and must
        // already agree.
        ASSERT_TRUE(test::waitFor([&] { return window->services()->trackPlayer()->channelState() == vornaudio::State::Paused; }, 5000));
        EXPECT_EQ(playerctl({ QStringLiteral("status") }), QStringLiteral("Paused"));
        playerctl({ QStringLiteral("stop") });
        ASSERT_TRUE(test::waitFor([&] { return window->services()->trackPlayer()->channelState() == vornaudio::State::Stopped; }, 5000));
        // Existence is checked apart from the content: Stop must leave an empty file behind, not
        // remove it.
        EXPECT_TRUE(QFile::exists(nowPlayingFile()));
        EXPECT_TRUE(test::readFile(nowPlayingFile()).isEmpty());
    }

    // The Now Playing file from the first track on: a file given on the command line is opening
    // when start-up ends, and the option is read only after that start.
    TEST_F(MediaControlsTest, NowPlayingFileHoldsTheTagTitleOfTheFirstTrackAndTheOptionIsKept)
    {
        const QString tone = fixture("tone.mp3");
        start("MSN=1\r\n", { tone });
        ASSERT_TRUE(test::waitFor([&] { return playing(); }, 15000));
        // The row still shows the file name without its extension while the file below already has
        // the tag title, so that title cannot have been taken from the row.
        EXPECT_EQ(window->playlist()->rowText(0), QStringLiteral("tone"));
        EXPECT_EQ(test::readFile(nowPlayingFile()), QByteArray(kTagTitle));

        // The item writes its setting both ways; off empties the file, on fills it again.
        act("MSNSong1")->trigger();
        // MSN=1 had the item checked at start, so the first click switches it off. Setting and
        // file are read straight after the click, with no wait: both must be done when trigger()
        // returns.
        EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("MSN")), QStringLiteral("0"));
        EXPECT_TRUE(test::readFile(nowPlayingFile()).isEmpty());
        act("MSNSong1")->trigger();
        EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("MSN")), QStringLiteral("1"));
        EXPECT_EQ(test::readFile(nowPlayingFile()), QByteArray(kTagTitle));
    }

    TEST_F(MediaControlsTest, OpenUriAddsPlayableFilesOnlyAndQuitEndsTheProgram)
    {
        startOnBus("CloseToTray=1\r\n");
        const QString tone = fixture("tone.mp3");
        // Three kinds of refusal follow: an address that is no file, a file that does not exist,
        // and an existing file that is not playable. Each must be answered with an error, and the
        // count of 0 afterwards shows that none was added.
        QDBusMessage reply = call(QStringLiteral("OpenUri"), { QStringLiteral("javascript:alert(1)") });
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        reply = call(QStringLiteral("OpenUri"), { QUrl::fromLocalFile(home() + QStringLiteral("gone.mp3")).toString() });
        EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        const QString text = home() + QStringLiteral("notes.txt");
        test::writeFile(text, "x");
        reply = call(QStringLiteral("OpenUri"), { QUrl::fromLocalFile(text).toString() });
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(window->playlist()->count(), 0);

        reply = call(QStringLiteral("OpenUri"), { QUrl::fromLocalFile(tone).toString() });
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // Asserted, since path(0) below needs the row to exist.
        ASSERT_EQ(window->playlist()->count(), 1);
        EXPECT_EQ(window->playlist()->path(0), tone);
        EXPECT_TRUE(test::waitFor([&] { return playing(); }, 15000));
        // A local file's tags give the title, artist and album the desktop shows.
        EXPECT_EQ(playerctl({ QStringLiteral("metadata"), QStringLiteral("xesam:title") }), QStringLiteral("Tone Title"));
        EXPECT_EQ(playerctl({ QStringLiteral("metadata"), QStringLiteral("xesam:artist") }), QStringLiteral("Tone Artist"));
        EXPECT_EQ(playerctl({ QStringLiteral("metadata"), QStringLiteral("xesam:album") }), QStringLiteral("Tone Album"));

        // SetPosition past the end and with a stale id change nothing; Quit closes even with
        // Close To Tray on.
        reply = call(QStringLiteral("SetPosition"),
            { QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/vornplayer/Track/999"))), qlonglong(1000) });
        // A stale id is answered with a normal reply, not an error: the track may have changed
        // while the client's call was under way.
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
        // Quit belongs to the root interface of MPRIS, not to the Player interface that call()
        // uses by default.
        reply = call(QStringLiteral("Quit"), {}, QStringLiteral("org.mpris.MediaPlayer2"));
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
        EXPECT_TRUE(test::waitFor([&] { return !window->isVisible(); }, 5000));
        EXPECT_TRUE(test::waitFor([&] { return !playing(); }, 5000));
    }

    TEST_F(MediaControlsTest, ArtUrlShowsTheCachedCoverOfEachTrackAndNoneForABadPicture)
    {
        startOnBus();
        // Three clearly different colours, so a cover left over from the track before would be
        // noticed.
        const QColor red(220, 20, 30), green(20, 200, 40), blue(30, 40, 210);
        const QString apic = test::withPictures("tone.mp3", home() + QStringLiteral("apic.mp3"),
            { test::frontCover(test::solidPicture(800, 600, red)) });
        const QString flac = test::withPictures("tone.flac", home() + QStringLiteral("picture.flac"),
            { test::frontCover(test::solidPicture(300, 1000, green, "PNG"), "image/png") });
        const QString album = home() + QStringLiteral("album/");
        // The album has its own folder so that cover.jpg does not lie beside bad.mp3, which must
        // end up without a cover.
        ASSERT_TRUE(QDir().mkpath(album));
        ASSERT_TRUE(QFile::copy(fixture("notags.mp3"), album + QStringLiteral("tone.mp3")));
        test::writeFile(album + QStringLiteral("cover.jpg"), test::solidPicture(600, 600, blue));
        const QString bad = test::withPictures("tone.mp3", home() + QStringLiteral("bad.mp3"),
            { test::frontCover("not a picture") });
        window->playlist()->replaceAll({ apic, flac, album + QStringLiteral("tone.mp3"), bad },
            { QString(), QString(), QString(), QString() });
        PlayingCover* cover = window->services()->findChild<PlayingCover*>();
        ASSERT_NE(cover, nullptr);

        struct Case {
            const char* name;
            QColor colour;
            QSize size;
        };
        // In playlist order, as the loop uses the index for both. The longer side becomes 512 and
        // the other keeps the proportion: 800x600 gives 600 * 512 / 800 = 384, and 300x1000 gives
        // 300 * 512 / 1000 = 153.6, cut to 153.
        const Case cases[] = {
            { "MP3 with APIC", red, { 512, 384 } },
            { "FLAC with PICTURE", green, { 153, 512 } },
            { "folder with cover.jpg", blue, { 512, 512 } },
        };
        for (int row = 0; row < int(std::size(cases)); ++row) {
            SCOPED_TRACE(cases[row].name);
            window->playRow(row);
            ASSERT_TRUE(test::waitFor([&] { return playing(); }, 15000));
            QString artUrl;
            // The cover can arrive after the rest of the metadata, so the wait goes on until there
            // is one. The url is compared in the same reading, or the previous track's cover could
            // be taken for this one's.
            ASSERT_TRUE(test::waitFor([&] {
                const QVariantMap m = metadata();
                artUrl = m.value(QStringLiteral("mpris:artUrl")).toString();
                return m.value(QStringLiteral("xesam:url")).toString()
                    == QUrl::fromLocalFile(window->playlist()->path(row)).toString(QUrl::FullyEncoded)
                    && !artUrl.isEmpty();
            }, 10000));
            const QUrl url(artUrl);
            ASSERT_TRUE(url.isLocalFile()) << artUrl.toStdString();
            EXPECT_TRUE(url.toLocalFile().startsWith(home() + QStringLiteral("covers/")));
            const QImage image = test::coverImage(artUrl);
            EXPECT_EQ(image.size(), cases[row].size);
            // The pictures are of one colour, so the centre pixel is enough to tell which one was
            // cached.
            EXPECT_TRUE(test::sameColour(image.pixelColor(image.width() / 2, image.height() / 2), cases[row].colour));
        }

        // After a track with a cover, one whose picture is no image has none.
        window->playRow(3);
        // A missing artUrl means something only once the search for a cover is over; before that
        // it would be missing for a good picture too.
        ASSERT_TRUE(test::waitFor([&] { return playing() && cover->known(); }, 15000));
        const QVariantMap m = metadata();
        EXPECT_EQ(m.value(QStringLiteral("xesam:url")).toString(), QUrl::fromLocalFile(bad).toString(QUrl::FullyEncoded));
        // The key itself must be absent, not present with an empty value.
        EXPECT_FALSE(m.contains(QStringLiteral("mpris:artUrl")));
    }

} // namespace
} // namespace vorn

#include "media_controls_test.moc"
