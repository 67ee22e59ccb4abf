// The MPRIS2 service on a private session bus, driven by playerctl and by raw D-Bus calls, over
// a player whose state each test sets.
#include "platform/mpris_service.h"

#include "platform_test_env.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>
#include <limits>

namespace vorn {
namespace {

    using test::runCommand;
    using test::waitWithEvents;

    // The player side: state set by the test, every command written to a log.
    class TestPlayer : public MprisPlayer {
    public:
        MprisPlaybackStatus status = MprisPlaybackStatus::Playing;
        MprisTrack track;
        qint64 position = 0;
        double level = 0.5;
        // Each ability starts granted, so a test switches off just the one it is about, such as
        // can.goNext or can.seek.
        MprisAbilities can { true, true, true, true, true };
        // The answer openLocation() gives. False stands for a player that was asked and refused;
        // the location is logged either way.
        bool acceptOpen = true;
        // Holds the commands in order of arrival with their arguments, so comparing the whole list
        // also shows that nothing extra was called. Tests clear it between cases.
        QStringList log;

        MprisPlaybackStatus playbackStatus() const override { return status; }
        MprisTrack currentTrack() const override { return track; }
        qint64 positionUs() const override { return position; }
        double volume() const override { return level; }
        MprisAbilities abilities() const override { return can; }
        // Logs the value as it was received, before rounding, so a test can tell what the service
        // passed on from what the player made of it. For 0.33 the log says "volume 0.33", while
        // level becomes round(6.6) / 20 = 7 / 20 = 0.35.
        void setVolume(double v) override
        {
            log << QStringLiteral("volume %1").arg(v);
            level = std::round(v * 20) / 20; // the player's 5% steps
        }
        void playPause() override { log << QStringLiteral("play-pause"); }
        void play() override { log << QStringLiteral("play"); }
        void pause() override { log << QStringLiteral("pause"); }
        void stop() override { log << QStringLiteral("stop"); }
        void next() override { log << QStringLiteral("next"); }
        void previous() override { log << QStringLiteral("previous"); }
        // Moves the position at once, so that a test can compare the position in the Seeked signal
        // with player_.position afterwards.
        void seekTo(qint64 us) override
        {
            log << QStringLiteral("seek %1").arg(us);
            position = us;
        }
        bool openLocation(const QString& location) override
        {
            log << QStringLiteral("open ") + location;
            return acceptOpen;
        }
        void raise() override { log << QStringLiteral("raise"); }
        void quit() override { log << QStringLiteral("quit"); }
    };

    // Keeps the signals a client sees.
    class SignalRecorder : public QObject {
        Q_OBJECT
    public:
        // Keeps the whole messages, because the map of changed values arrives still packed and
        // each test unpacks the parts it needs.
        QList<QDBusMessage> changes;
        QList<qlonglong> seeks;
    public slots:
        void propertiesChanged(const QDBusMessage& m) { changes << m; }
        void seeked(qlonglong position) { seeks << position; }
    };

    const QString kName = QStringLiteral("org.mpris.MediaPlayer2.vornplayer");
    const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
    const QString kPlayerIface = QStringLiteral("org.mpris.MediaPlayer2.Player");

    // Each test gets a fresh player and a client connection of its own. The service is not made in
    // SetUp(), because the name test must first let somebody else take the bus name.
    class MprisServiceTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(test::ensureBusAndApplication());
            // The id 7 shows up in the track's object path, /org/vornplayer/Track/7. Lengths and
            // positions are in microseconds: 180'000'000 is three minutes, and playback stands at
            // 30 seconds.
            player_.track = { 7, QStringLiteral("Song"), { QStringLiteral("Band") },
                QStringLiteral("Disc"), QStringLiteral("file:///music/song.mp3"), 180'000'000 };
            player_.track.trackNumber = 3;
            player_.position = 30'000'000;
            // A named connection is separate from the sessionBus() one the service uses, so calls
            // and signals really cross the bus as they would for another program.
            client_ = QDBusConnection::connectToBus(
                QDBusConnection::SessionBus, QStringLiteral("mpris-client"));
            ASSERT_TRUE(client_.isConnected());
        }
        void TearDown() override
        {
            service_.reset();
            // Takes the name out of Qt's table of connections. Otherwise connectToBus() in the
            // next test's SetUp() would hand back this old connection instead of opening a new
            // one.
            QDBusConnection::disconnectFromBus(QStringLiteral("mpris-client"));
        }
        // Brings the service up and returns once it owns its name and the recorder is subscribed.
        // The handler is connected before start(), so the grant cannot be missed, and the wait
        // runs the event loop that delivers it.
        void startService()
        {
            service_ = std::make_unique<MprisService>(player_);
            QString granted;
            QObject::connect(service_.get(), &MprisService::nameAcquired,
                [&](const QString& name) { granted = name; });
            ASSERT_TRUE(service_->start(QDBusConnection::sessionBus()));
            ASSERT_TRUE(waitWithEvents([&] { return !granted.isEmpty(); }, 5000));
            ASSERT_EQ(granted, kName);
            // Subscribing comes last, so the recorder starts empty and a test counts the signals
            // its own changes cause, not those of the start-up.
            ASSERT_TRUE(client_.connect(kName, kPath,
                QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), &recorder_,
                SLOT(propertiesChanged(QDBusMessage))));
            ASSERT_TRUE(client_.connect(kName, kPath, kPlayerIface, QStringLiteral("Seeked"),
                &recorder_, SLOT(seeked(qlonglong))));
        }
        // A call from the client connection, answered while the event loop runs.
        QDBusMessage call(const QString& iface, const QString& method, const QVariantList& args = {})
        {
            // The service lives in this same thread, so a blocking call would keep it from ever
            // answering. The call is therefore sent asynchronously and the event loop runs until
            // the reply is in.
            QDBusMessage m = QDBusMessage::createMethodCall(kName, kPath, iface, method);
            m.setArguments(args);
            // The call gives up after 5 seconds and the wait after 6, so a missing answer comes
            // back as a D-Bus error reply and not as an unfinished watcher.
            QDBusPendingCallWatcher watcher(client_.asyncCall(m, 5000));
            waitWithEvents([&] { return watcher.isFinished(); }, 6000);
            return watcher.reply();
        }
        // Reads a property as any client would. Get answers with a variant, which is unwrapped
        // here; a map such as Metadata stays a QDBusArgument that the caller unpacks. An error
        // gives an invalid QVariant.
        QVariant property(const QString& iface, const QString& name)
        {
            const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("Get"), { iface, name });
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                return {};
            return reply.arguments().first().value<QDBusVariant>().variant();
        }
        // Lets queued calls and bus traffic settle.
        void settle() { waitWithEvents([] { return false; }, 300); }
        // Runs the real command-line client as a separate process, restricted to this player by
        // the last part of its bus name. runCommand() keeps the event loop going meanwhile, since
        // the service has to answer from this process.
        test::CommandResult playerctl(const QStringList& args)
        {
            return runCommand(QStringLiteral("playerctl"), QStringList { QStringLiteral("-p"),
                QStringLiteral("vornplayer") } + args);
        }

        TestPlayer player_;
        // QDBusConnection has no default constructor. This name belongs to no open connection, so
        // client_ stays unconnected until SetUp() replaces it.
        QDBusConnection client_ { QStringLiteral("unset") };
        SignalRecorder recorder_;
        // Declared last and so destroyed first: the service works on player_, which has to outlive
        // it.
        std::unique_ptr<MprisService> service_;
    };

    TEST_F(MprisServiceTest, PlayerctlReadsTheTrackAndDrivesThePlayer)
    {
        startService();
        struct Query {
            QStringList args;
            QString expected;
        };
        // The expected texts follow playerctl's own print format: the track id is an object path
        // and comes out in quotes, the volume has six decimals, and the length stays in
        // microseconds.
        const Query queries[] = {
            { { QStringLiteral("metadata"), QStringLiteral("xesam:title") }, QStringLiteral("Song") },
            { { QStringLiteral("metadata"), QStringLiteral("xesam:artist") }, QStringLiteral("Band") },
            { { QStringLiteral("metadata"), QStringLiteral("xesam:album") }, QStringLiteral("Disc") },
            { { QStringLiteral("metadata"), QStringLiteral("xesam:trackNumber") }, QStringLiteral("3") },
            { { QStringLiteral("metadata"), QStringLiteral("xesam:url") },
                QStringLiteral("file:///music/song.mp3") },
            { { QStringLiteral("metadata"), QStringLiteral("mpris:length") },
                QStringLiteral("180000000") },
            { { QStringLiteral("metadata"), QStringLiteral("mpris:trackid") },
                QStringLiteral("'/org/vornplayer/Track/7'") },
            { { QStringLiteral("status") }, QStringLiteral("Playing") },
            { { QStringLiteral("volume") }, QStringLiteral("0.500000") },
        };
        for (const Query& q : queries) {
            SCOPED_TRACE(q.args.join(QLatin1Char(' ')).toStdString());
            const auto r = playerctl(q.args);
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            EXPECT_EQ(r.out.trimmed(), q.expected);
        }

        // playerctl reckons on from the read position while playing: a few microseconds more.
        const auto position = playerctl({ QStringLiteral("position") });
        // Comparing the first four characters leaves slack of just under a tenth of a second:
        // 30.000123 passes, 30.1 does not.
        EXPECT_TRUE(position.out.startsWith(QStringLiteral("30.0"))) << position.out.toStdString();

        // Each word is both the playerctl command and the text TestPlayer logs for it, so one list
        // serves as input and as expected result. The comparison covers the order and that each
        // command arrived once.
        const QStringList verbs = { QStringLiteral("play-pause"), QStringLiteral("next"),
            QStringLiteral("previous"), QStringLiteral("stop"), QStringLiteral("play"),
            QStringLiteral("pause") };
        for (const QString& verb : verbs)
            EXPECT_EQ(playerctl({ verb }).exitCode, 0) << verb.toStdString();
        EXPECT_EQ(player_.log, verbs);

        player_.log.clear();
        EXPECT_EQ(playerctl({ QStringLiteral("volume"), QStringLiteral("0.3") }).exitCode, 0);
        EXPECT_EQ(player_.log, QStringList { QStringLiteral("volume 0.3") });

        // The root interface is read by raw calls, as the queries above cover the track and player
        // values.
        const QVariant identity = property(QStringLiteral("org.mpris.MediaPlayer2"),
            QStringLiteral("Identity"));
        EXPECT_EQ(identity.toString(), QStringLiteral("Vorn Player"));
        EXPECT_EQ(property(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("DesktopEntry"))
                      .toString(),
            QStringLiteral("vornplayer"));
    }

    TEST_F(MprisServiceTest, ABurstOfChangesIsOneSignalAndNoChangeIsNone)
    {
        startService();
        // A track change: new track, status, abilities and a moving position, reported many
        // times over.
        player_.track.startNumber = 8;
        player_.track.title = QStringLiteral("Next Song");
        player_.status = MprisPlaybackStatus::Paused;
        player_.can.goNext = false;
        // No events run between these five reports, so they reach the service in one go and have
        // to be merged. The position moves from 30'000'000 to 30'005'000, which must not show up
        // in the signal.
        for (int i = 0; i < 5; ++i) {
            player_.position += 1000;
            service_->stateChanged();
        }
        // Waits the full 300 ms even if a signal is already there, so that a surplus second one
        // would have time to arrive and be counted.
        settle();
        ASSERT_EQ(recorder_.changes.size(), 1);
        const QDBusMessage& m = recorder_.changes.first();
        // PropertiesChanged carries the interface name, the map of changed values and the list of
        // invalidated names.
        ASSERT_EQ(m.arguments().size(), 3);
        EXPECT_EQ(m.arguments().at(0).toString(), kPlayerIface);
        QVariantMap changed;
        // Qt leaves a map inside a message undecoded, so it is streamed out of its QDBusArgument.
        // The Metadata map within it is packed again and needs the same step below.
        m.arguments().at(1).value<QDBusArgument>() >> changed;
        QStringList names = changed.keys();
        names.sort();
        // The list must match exactly: Position is absent although it moved, and Volume and the
        // other abilities are absent because they kept their values.
        EXPECT_EQ(names,
            (QStringList { QStringLiteral("CanGoNext"), QStringLiteral("Metadata"),
                QStringLiteral("PlaybackStatus") }));
        EXPECT_EQ(changed.value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
        QVariantMap metadata;
        changed.value(QStringLiteral("Metadata")).value<QDBusArgument>() >> metadata;
        EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Next Song"));
        EXPECT_EQ(metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
            QStringLiteral("/org/vornplayer/Track/8"));

        // Only the position moved: nothing to announce.
        player_.position += 5'000'000;
        service_->stateChanged();
        settle();
        // The count still stands at the one signal of the burst; a second would mean that position
        // changes are announced.
        EXPECT_EQ(recorder_.changes.size(), 1);

        // No current track: the id says so.
        player_.track = MprisTrack {};
        service_->stateChanged();
        settle();
        ASSERT_EQ(recorder_.changes.size(), 2);
        const QVariant none = property(kPlayerIface, QStringLiteral("Metadata"));
        QVariantMap noneMap;
        none.value<QDBusArgument>() >> noneMap;
        EXPECT_EQ(noneMap.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
            QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
        // The player itself still reports 35'005'000 here, from 30'000'000 plus 5'000 and
        // 5'000'000. Without a track the service must answer 0 instead of passing that on.
        EXPECT_EQ(property(kPlayerIface, QStringLiteral("Position")).toLongLong(), 0);
    }

    TEST_F(MprisServiceTest, SeekAndSetPositionFollowTheRules)
    {
        startService();
        // The path of the track set in SetUp(), whose id is 7; the stale case below uses 6.
        const QString current = MprisService::trackIdPath(7);
        struct Case {
            const char* name;
            qint64 length;
            bool canSeek;
            bool setPosition; // false: Seek(value)
            QString trackId;
            // An offset from the current position for Seek, but an absolute position for
            // SetPosition, both in microseconds.
            qint64 value;
            // The player's whole log after the call; an empty list means the player was not
            // touched.
            QStringList expected;
        };
        // Every row starts at 30 seconds. Forward gives 30 + 15 = 45; backward gives 30 - 99, held
        // at 0; 30 + 200 = 230 lies past the end at 180 and becomes next, but with length -1 there
        // is no end and 230 stands. The largest qint64 plus 30'000'000 would overflow, so that sum
        // must not be formed plainly. For SetPosition, 180'000'001 is a single microsecond too
        // far.
        const Case cases[] = {
            { "forward", 180'000'000, true, false, {}, 15'000'000, { "seek 45000000" } },
            { "backward past the start stops at 0", 180'000'000, true, false, {}, -99'000'000,
                { "seek 0" } },
            { "past the end is the next track", 180'000'000, true, false, {}, 200'000'000,
                { "next" } },
            { "a stream of unknown length seeks on", -1, true, false, {}, 200'000'000,
                { "seek 230000000" } },
            { "no seeking when the player cannot", 180'000'000, false, false, {}, 1'000'000, {} },
            { "huge offsets do not wrap", 180'000'000, true, false, {},
                std::numeric_limits<qint64>::max(), { "next" } },
            { "set position on the current track", 180'000'000, true, true, current, 60'000'000,
                { "seek 60000000" } },
            { "a stale track id is ignored", 180'000'000, true, true,
                MprisService::trackIdPath(6), 60'000'000, {} },
            { "past the end is ignored", 180'000'000, true, true, current, 180'000'001, {} },
            { "a negative position is ignored", 180'000'000, true, true, current, -1, {} },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The rows share one player and one recorder, so the log, signals, position, length
            // and ability are all set anew. stateChanged() is not called: the service has to use
            // the player's state as it is when the call comes in.
            player_.log.clear();
            recorder_.seeks.clear();
            player_.position = 30'000'000;
            player_.track.lengthUs = c.length;
            player_.can.seek = c.canSeek;
            // The argument types are part of the call: SetPosition takes an object path and a
            // 64-bit integer, so a plain string for the track id would not match its signature.
            const QDBusMessage reply = c.setPosition
                ? call(kPlayerIface, QStringLiteral("SetPosition"),
                    { QVariant::fromValue(QDBusObjectPath(c.trackId)), qlonglong(c.value) })
                : call(kPlayerIface, QStringLiteral("Seek"), { qlonglong(c.value) });
            // Requests that are ignored are answered normally too, not with an error.
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
            EXPECT_EQ(player_.log, c.expected);
            // Moving on to the next track is not a seek, so the "next" rows expect no Seeked
            // signal, just like the ignored ones.
            const bool seeked = !c.expected.isEmpty() && c.expected.first().startsWith("seek");
            if (seeked) {
                ASSERT_TRUE(waitWithEvents([&] { return !recorder_.seeks.isEmpty(); }, 5000));
                // The signal has to carry the position the player ended up at, for example 0 for
                // the backward row, not the offset that was asked for.
                EXPECT_EQ(recorder_.seeks.first(), player_.position);
            } else {
                // That no signal comes can only be shown by waiting the full time.
                settle();
                EXPECT_TRUE(recorder_.seeks.isEmpty());
            }
        }
        // A seek the player made by itself reaches clients too.
        recorder_.seeks.clear();
        // The player still stands at 30 seconds here, so 12'000'000 can only come from the
        // argument, not from a look at the player.
        service_->seeked(12'000'000);
        ASSERT_TRUE(waitWithEvents([&] { return !recorder_.seeks.isEmpty(); }, 5000));
        EXPECT_EQ(recorder_.seeks.first(), 12'000'000);
    }

    TEST_F(MprisServiceTest, OpenUriAcceptsFilesAndWebStreamsOnly)
    {
        startService();
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // The "#" has to be escaped in the URI and turned back by the service; unescaped, it would
        // start a fragment and cut the file name off at "a song ".
        const QString file = dir.filePath(QStringLiteral("a song #1.mp3"));
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        struct Case {
            const char* name;
            QString uri;
            bool playerAccepts;
            QString expectedOpen; // empty: the player is not asked
            QString expectedError; // empty: success
        };
        // The two errors tell the cases apart: a local file that is missing is InvalidArgs,
        // anything of an unsupported scheme is NotSupported. A type the player refuses is
        // NotSupported as well, but only after the player was asked. The scheme is matched without
        // regard to case and passed on in lower case.
        const Case cases[] = {
            { "a local file", QUrl::fromLocalFile(file).toString(), true, file, {} },
            { "a web stream", QStringLiteral("http://radio.example/stream?x=1"), true,
                QStringLiteral("http://radio.example/stream?x=1"), {} },
            { "https", QStringLiteral("HTTPS://radio.example/a"), true,
                QStringLiteral("https://radio.example/a"), {} },
            { "a file that does not exist", QUrl::fromLocalFile(dir.filePath("gone.mp3")).toString(),
                true, {}, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs") },
            { "a script", QStringLiteral("javascript:alert(1)"), true, {},
                QStringLiteral("org.freedesktop.DBus.Error.NotSupported") },
            { "ftp is not offered", QStringLiteral("ftp://host/a.mp3"), true, {},
                QStringLiteral("org.freedesktop.DBus.Error.NotSupported") },
            { "no scheme", QStringLiteral("a.mp3"), true, {},
                QStringLiteral("org.freedesktop.DBus.Error.NotSupported") },
            { "empty", QString(), true, {}, QStringLiteral("org.freedesktop.DBus.Error.NotSupported") },
            { "the player refuses the type", QUrl::fromLocalFile(file).toString(), false, file,
                QStringLiteral("org.freedesktop.DBus.Error.NotSupported") },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            player_.log.clear();
            player_.acceptOpen = c.playerAccepts;
            const QDBusMessage reply = call(kPlayerIface, QStringLiteral("OpenUri"), { c.uri });
            if (c.expectedError.isEmpty())
                EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
            else
                EXPECT_EQ(reply.errorName(), c.expectedError);
            // For a local file the player gets the plain path and not the URI. Rows without an
            // expected location also prove that the player was never asked.
            EXPECT_EQ(player_.log,
                c.expectedOpen.isEmpty() ? QStringList() : QStringList { "open " + c.expectedOpen });
        }
    }

    TEST_F(MprisServiceTest, VolumeIsClampedAndAnnouncedAsThePlayerSetsIt)
    {
        startService();
        struct Case {
            const char* name;
            double set;
            QString expectedLog; // empty: not passed on
            double expected;
        };
        // The rows build on each other: "not a number" expects the 0.35 left by the row before it.
        // 1.7 and -0.5 are brought to 1 and 0 before the player sees them, while 0.33 is passed on
        // as it is and rounded to 0.35 by the player.
        const Case cases[] = {
            { "above 1 is full volume", 1.7, QStringLiteral("volume 1"), 1.0 },
            { "below 0 is silence", -0.5, QStringLiteral("volume 0"), 0.0 },
            { "the player's rounding is what clients learn", 0.33, QStringLiteral("volume 0.33"),
                0.35 },
            { "not a number is ignored", std::nan(""), {}, 0.35 },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            player_.log.clear();
            // Set takes its value as a variant, hence the QDBusVariant wrapper; a bare double
            // would give the call a different signature.
            const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("Set"),
                { kPlayerIface, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(c.set)) });
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
            EXPECT_EQ(player_.log, c.expectedLog.isEmpty() ? QStringList() : QStringList { c.expectedLog });
            EXPECT_DOUBLE_EQ(property(kPlayerIface, QStringLiteral("Volume")).toDouble(), c.expected);
        }
        settle();
        // last() below must not be called on an empty list. The number of signals is left open,
        // since changes close together may be merged into one.
        ASSERT_FALSE(recorder_.changes.isEmpty());
        QVariantMap last;
        recorder_.changes.last().arguments().at(1).value<QDBusArgument>() >> last;
        // The final signal tells clients the player's 0.35, not the 0.33 that was asked for.
        EXPECT_DOUBLE_EQ(last.value(QStringLiteral("Volume")).toDouble(), 0.35);

        // Read-only properties stay so.
        const QDBusMessage refused = call(QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Set"),
            { kPlayerIface, QStringLiteral("PlaybackStatus"),
                QVariant::fromValue(QDBusVariant(QStringLiteral("Playing"))) });
        EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    }

    TEST_F(MprisServiceTest, TitlesOfAnyKindReachClientsIntact)
    {
        struct Case {
            const char* name;
            QString title;
            QString expected;
        };
        // Each of these characters takes two bytes in UTF-8, so the title is 20,000 bytes on the
        // bus.
        const QString longTitle(10000, QChar(0x00E9));
        const Case cases[] = {
            { "ampersands", QStringLiteral("&&&"), QStringLiteral("&&&") },
            { "scripts, marks and emoji",
                QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 e\u0301 \u200D\U0001F3B5 \uFFFE"),
                QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 e\u0301 \u200D\U0001F3B5 \uFFFE") },
            { "NUL and a lone surrogate", QStringLiteral("a") + QChar(0) + QChar(0xDC01) + QStringLiteral("b"),
                QStringLiteral("a\uFFFDb") },
            { "10,000 characters", longTitle, longTitle },
        };
        startService();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // No stateChanged() here either: reading Metadata has to give the player's current
            // track, not one remembered from an earlier report.
            player_.track.title = c.title;
            QVariantMap metadata;
            property(kPlayerIface, QStringLiteral("Metadata")).value<QDBusArgument>() >> metadata;
            EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), c.expected);
        }
        // The player still has the last row's title, so a second client reads the 10,000
        // characters too.
        const auto r = playerctl({ QStringLiteral("metadata"), QStringLiteral("xesam:title") });
        EXPECT_EQ(r.out.trimmed(), longTitle);
    }

    TEST_F(MprisServiceTest, QuitRunsAfterTheAnswerAndRaiseShowsTheWindow)
    {
        startService();
        const QDBusMessage raise = call(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Raise"));
        EXPECT_EQ(raise.type(), QDBusMessage::ReplyMessage);
        // Raise has reached the player by the time its answer is in, so the log is compared
        // without waiting.
        EXPECT_EQ(player_.log, QStringList { QStringLiteral("raise") });
        player_.log.clear();
        const QDBusMessage quit = call(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit"));
        EXPECT_EQ(quit.type(), QDBusMessage::ReplyMessage);
        // Quit may reach the player after its answer, so this waits for it. In the other order the
        // process could be gone before the reply was sent, and the caller would see an error.
        ASSERT_TRUE(waitWithEvents([&] { return !player_.log.isEmpty(); }, 5000));
        EXPECT_EQ(player_.log, QStringList { QStringLiteral("quit") });
    }

    TEST_F(MprisServiceTest, ASecondPlayerOnTheBusTakesAnInstanceName)
    {
        // Another process holds the name.
        QDBusConnection other = QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("other-player"));
        ASSERT_TRUE(other.registerService(kName));
        // Started by hand, because startService() insists on getting the plain name.
        service_ = std::make_unique<MprisService>(player_);
        QString granted;
        QObject::connect(service_.get(), &MprisService::nameAcquired,
            [&](const QString& name) { granted = name; });
        ASSERT_TRUE(service_->start(QDBusConnection::sessionBus()));
        ASSERT_TRUE(waitWithEvents([&] { return !granted.isEmpty(); }, 5000));
        // The process id keeps the fallback name unique when several players share a bus.
        EXPECT_EQ(granted,
            kName + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid()));
        service_.reset();
        // The bus is shared by all tests of this process, so the plain name has to be free again
        // for whichever test runs next.
        other.unregisterService(kName);
        QDBusConnection::disconnectFromBus(QStringLiteral("other-player"));

        // A connection that was never opened: start() has to report failure by its return value.
        MprisService offBus(player_);
        EXPECT_FALSE(offBus.start(QDBusConnection(QStringLiteral("not-connected"))));
    }

} // namespace
} // namespace vorn

#include "mpris_service_test.moc"
