// The main window's displays and window options against a real X server: the time caption while
// a real file plays, the seek bar driven by mouse events at computed pixels, the volume view,
// the level meter and its idle state, slim mode as the X server sees it, the taskbar and
// always-on-top states, the window manager's buttons and the shortcut texts.
#include "window_fixture.h"
#include "x11_probe.h"

#include "core/position_display.h"
#include "core/settings.h"
#include "platform/window_hints.h"
#include "player/playback/engine_setup.h"
#include "player/playback/track_player.h"
#include "player/shell/player_services.h"
#include "radio_station.h"

#include <QFile>
#include <QGuiApplication>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

#include <xcb/xcb.h>

namespace vorn {
namespace {

using test::RadioStation;
using test::WindowTest;
using test::x11;
using test::x11State;
using test::X11State;

// The functions and decorations the window asks the window manager for (_MOTIF_WM_HINTS);
// -1 for what it does not give.
struct MotifHints {
    long functions = -1;
    long decorations = -1;
};
MotifHints motifHints(QWidget* w)
{
    const std::vector<uint32_t> v = test::x11Property(static_cast<xcb_window_t>(w->winId()), "_MOTIF_WM_HINTS");
    MotifHints hints;
    if (v.size() >= 3) {
        if (v[0] & 1) // MWM_HINTS_FUNCTIONS
            hints.functions = long(v[1]);
        if (v[0] & 2) // MWM_HINTS_DECORATIONS
            hints.decorations = long(v[2]);
    }
    return hints;
}

class WindowDisplayTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "these checks read the X server";
    }
    QString fixture(const char* name)
    {
        const QString path = QStringLiteral(VORN_FIXTURE_DIR "/") + QString::fromLatin1(name);
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        return path;
    }
    TrackPlayer* player() const { return window->services()->trackPlayer(); }
    QProgressBar* bar() const { return window->seekBar(); }
    // Plays a fixture as the only entry and waits until it sounds.
    void playFixture(const char* name)
    {
        const QString path = fixture(name);
        window->playlist()->replaceAll({ path }, { QString() });
        window->playlist()->setCurrentIndex(0);
        player()->playCurrentEntry();
        ASSERT_TRUE(test::waitFor([this] { return vornaudio::state(player()->currentChannel()) == vornaudio::State::Playing; }, 15000));
        ASSERT_TRUE(test::waitFor([this] { return bar()->isEnabled(); }, 5000));
    }
    int elapsedSeconds() const
    {
        const vornaudio::Handle h = player()->currentChannel();
        return int(vornaudio::bytesToSeconds(h, vornaudio::position(h)));
    }
    // A press of the left button at x on the seek bar (with modifiers).
    void clickBar(int x, Qt::KeyboardModifiers mods = {})
    {
        QTest::mousePress(bar(), Qt::LeftButton, mods, QPoint(x, bar()->height() / 2));
        QTest::mouseRelease(bar(), Qt::LeftButton, mods, QPoint(x, bar()->height() / 2));
    }
};

TEST_F(WindowDisplayTest, CaptionShowsElapsedOrRemainingTimeOfTheTrack)
{
    start();
    playFixture("long.mp3"); // 60 s
    EXPECT_EQ(bar()->maximum(), 60);
    static const QRegularExpression elapsed(QStringLiteral("^Vorn Player  -  00:0\\d / 01:00$"));
    ASSERT_TRUE(test::waitFor([&] { return elapsed.match(window->windowTitle()).hasMatch(); }, 3000))
        << window->windowTitle().toStdString();
    act("Down")->trigger();
    static const QRegularExpression remaining(QStringLiteral("^Vorn Player  -  00:5\\d / 01:00$"));
    ASSERT_TRUE(test::waitFor([&] { return remaining.match(window->windowTitle()).hasMatch(); }, 3000))
        << window->windowTitle().toStdString();
    act("Stop")->trigger();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vorn Player"));
    EXPECT_FALSE(bar()->isEnabled());
    EXPECT_EQ(bar()->value(), 0);
}

TEST_F(WindowDisplayTest, ClickOnTheBarSeeksToTheComputedSecond)
{
    start();
    playFixture("long.mp3");
    const int width = bar()->width();
    ASSERT_GT(width, 40);
    // The pixel whose value is 30 s by the bar's scale (its border of 2 pixels a side left out).
    const int x = (width - 4) / 2;
    const int expected = barClickValue(60, width, x);
    clickBar(x);
    EXPECT_EQ(bar()->value(), expected);
    EXPECT_NEAR(elapsedSeconds(), expected, 1);
    // The right end seeks to the end at most, never past it.
    clickBar(width - 1);
    EXPECT_EQ(bar()->value(), 60);
    // A Shift+click while the bar shows the track is a seek too, never a volume.
    const int volumeBefore = window->services()->engineSetup()->volume();
    clickBar(x / 2, Qt::ShiftModifier);
    EXPECT_EQ(bar()->value(), barClickValue(60, width, x / 2));
    EXPECT_EQ(window->services()->engineSetup()->volume(), volumeBefore);
    EXPECT_NEAR(elapsedSeconds(), bar()->value(), 1);
}

TEST_F(WindowDisplayTest, VolumeViewWhileShiftIsHeldAndBackAfterwards)
{
    start("volume=2500\r\n");
    // Nothing plays: after the volume view the bar is disabled and empty again.
    QTest::keyPress(window->playlistView(), Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_TRUE(bar()->isEnabled());
    EXPECT_EQ(bar()->maximum(), 10000);
    EXPECT_EQ(bar()->value(), 2500);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vorn Player  -  Volume: 25%"));
    // A Shift+click in the middle sets about half the volume.
    const int middle = (bar()->width() - 4) / 2;
    clickBar(middle, Qt::ShiftModifier);
    const int set = barClickValue(10000, bar()->width(), middle);
    EXPECT_EQ(window->services()->engineSetup()->volume(), set);
    EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("volume")), QString::number(set));
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Vorn Player  -  Volume: ")));
    QTest::keyRelease(window->playlistView(), Qt::Key_Shift);
    EXPECT_FALSE(bar()->isEnabled());
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vorn Player"));

    // While a track plays the bar goes back to the track's range.
    playFixture("long.mp3");
    QTest::keyPress(window->playlistView(), Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(bar()->maximum(), 10000);
    QTest::keyRelease(window->playlistView(), Qt::Key_Shift);
    EXPECT_TRUE(bar()->isEnabled());
    EXPECT_EQ(bar()->maximum(), 60);
}

TEST_F(WindowDisplayTest, ArrowKeysMoveTheBarByTheStoredStepsWithinTheTrack)
{
    start();
    playFixture("long.mp3");
    struct Case {
        const char* name;
        const char* forward;
        const char* backward;
        int key;
        int expected; // -1: the value before plus 5
    };
    const Case cases[] = {
        { "Right moves 5 s on by default", "5", "5", Qt::Key_Right, -1 },
        { "a step before the start stops at 0", "5", "100", Qt::Key_Left, 0 },
        { "a step past the end stops at the end", "100", "5", Qt::Key_Right, 60 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeSetting(QStringLiteral("settings"), QStringLiteral("Forward"), QString::fromLatin1(c.forward), kSettingInteger);
        writeSetting(QStringLiteral("settings"), QStringLiteral("Backward"), QString::fromLatin1(c.backward), kSettingInteger);
        const int before = bar()->value();
        key(c.key);
        const int expected = c.expected < 0 ? before + 5 : c.expected;
        EXPECT_NEAR(bar()->value(), expected, 1);
        if (c.expected != 60) // at the very end the track ends at once
            EXPECT_NEAR(elapsedSeconds(), expected, 1);
    }
}

TEST_F(WindowDisplayTest, RadioWithoutALengthShowsTheElapsedTimeAloneAndCannotBeSought)
{
    RadioStation station(fixture("long.mp3"));
    ASSERT_TRUE(station.loaded());
    start();
    window->playlist()->replaceAll({ station.url() }, { QString() });
    window->playlist()->setCurrentIndex(0);
    player()->playCurrentEntry();
    ASSERT_TRUE(test::waitFor([this] { return vornaudio::state(player()->currentChannel()) == vornaudio::State::Playing; }, 15000));
    static const QRegularExpression elapsedAlone(QStringLiteral("^Vorn Player  -  00:0\\d$"));
    for (const char* view : { "UP", "Down" }) {
        SCOPED_TRACE(view);
        act(view)->trigger();
        ASSERT_TRUE(test::waitFor([&] { return elapsedAlone.match(window->windowTitle()).hasMatch(); }, 3000))
            << window->windowTitle().toStdString();
        EXPECT_FALSE(bar()->isEnabled());
    }
    // Neither a click nor the arrow keys seek in a stream without a length.
    const qint64 before = vornaudio::position(player()->currentChannel());
    clickBar(bar()->width() / 2);
    key(Qt::Key_Right);
    EXPECT_FALSE(bar()->isEnabled());
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_GE(vornaudio::position(player()->currentChannel()), before);
    EXPECT_LT(vornaudio::bytesToSeconds(player()->currentChannel(), vornaudio::position(player()->currentChannel())), 4.0);
    act("Stop")->trigger();
}

TEST_F(WindowDisplayTest, ADisabledBarTakesNoClicks)
{
    start();
    const int before = bar()->value();
    clickBar(bar()->width() / 2);
    clickBar(bar()->width() / 2, Qt::ShiftModifier);
    EXPECT_EQ(bar()->value(), before);
    EXPECT_FALSE(bar()->isEnabled());
}

// Counts the timer events delivered to the player's objects (the window and everything it owns),
// by receiver.
struct TimerEventCounter : QObject {
    explicit TimerEventCounter(QObject* owner)
        : owner_(owner)
    {
        qApp->installEventFilter(this);
    }
    ~TimerEventCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The snap after a move that the X server reports late is a single shot, not a timer
        // that runs.
        if (event->type() != QEvent::Timer || watched->objectName() == QStringLiteral("snapTimer"))
            return false;
        QObject* o = watched;
        while (o && o != owner_)
            o = o->parent();
        if (o) {
            const QString name = watched->objectName();
            receivers.append(QString::fromLatin1(watched->metaObject()->className())
                + (name.isEmpty() ? QString() : QLatin1Char(' ') + name));
        }
        return false;
    }
    QObject* owner_;
    QStringList receivers;
};

TEST_F(WindowDisplayTest, MeterMovesForAToneFallsAfterStopAndThenSleeps)
{
    start("VUmeter=1\r\n");
    auto* left = window->findChild<QProgressBar*>(QStringLiteral("leftLevelBar"));
    ASSERT_NE(left, nullptr);
    playFixture("long.mp3");
    ASSERT_TRUE(test::waitFor([&] { return left->value() > 1000; }, 5000));
    act("Stop")->trigger();
    int ticks = 0;
    QObject::connect(window->meterTimer(), &QTimer::timeout, [&ticks] { ++ticks; });
    ASSERT_TRUE(test::waitFor([&] { return left->value() == 0; }, 5000));
    EXPECT_LE(ticks, kMeterFallTicks);
    // Idle: once the bars are down no display timer runs until something plays again.
    ASSERT_TRUE(test::waitFor([&] { return !window->meterTimer()->isActive(); }, 1000));
    EXPECT_FALSE(window->timeTimer()->isActive());
    // No timer of the player fires while it stands stopped: every timer event delivered to the
    // window and what it owns is counted for a while (none runs, so a minute has none either).
    TimerEventCounter counter(window.get());
    QTest::qWait(2000);
    EXPECT_TRUE(counter.receivers.isEmpty()) << "timers fired while stopped: " << counter.receivers.join(QStringLiteral(", ")).toStdString();
    playFixture("long.mp3");
    EXPECT_TRUE(window->meterTimer()->isActive());
    EXPECT_TRUE(window->timeTimer()->isActive());
}

// A radio whose source falls silent stalls with its bars at 0; when the data comes back the
// stream plays on by itself, with no new start, and the meter must move again.
TEST_F(WindowDisplayTest, MeterMovesAgainWhenAStalledRadioRecoversByItself)
{
    // About two seconds of audio, then silence until the test lets the station go on (within
    // the engine's ten seconds of patience, so the stream recovers without a new connection).
    RadioStation station(fixture("long.mp3"), 32000);
    ASSERT_TRUE(station.loaded());
    start("VUmeter=1\r\n");
    auto* left = window->findChild<QProgressBar*>(QStringLiteral("leftLevelBar"));
    ASSERT_NE(left, nullptr);
    window->playlist()->replaceAll({ station.url() }, { QString() });
    window->playlist()->setCurrentIndex(0);
    player()->playCurrentEntry();
    ASSERT_TRUE(test::waitFor([&] { return left->value() > 1000; }, 10000));
    ASSERT_TRUE(test::waitFor([this] { return player()->channelState() == vornaudio::State::Stalled; }, 10000));
    ASSERT_TRUE(test::waitFor([&] { return left->value() == 0; }, 5000));
    station.resume();
    ASSERT_TRUE(test::waitFor([this] { return player()->channelState() == vornaudio::State::Playing; }, 8000));
    EXPECT_TRUE(test::waitFor([&] { return left->value() > 1000; }, 5000));
    act("Stop")->trigger();
}

TEST_F(WindowDisplayTest, SlimModeKeepsTheWindowMappedAndComesBack)
{
    start("[Size]\r\nHeight=200\r\n");
    ASSERT_TRUE(x11State(window.get()).viewable);
    act("SlimMode")->trigger();
    QTest::qWait(300);
    X11State slim = x11State(window.get());
    EXPECT_TRUE(slim.viewable) << "the slim window must stay on screen";
    EXPECT_GE(slim.height, 1);
    EXPECT_LE(slim.height, 2);
    act("SlimMode")->trigger();
    ASSERT_TRUE(test::waitFor([&] { return x11State(window.get()).height == 200; }, 3000));
    act("SlimMode")->trigger();
    window->close();
    EXPECT_EQ(setting(QStringLiteral("Size"), QStringLiteral("Height")), QStringLiteral("200"));
    window.reset();

    // A start with slim mode on shows the slim window; switching it off gives the saved height.
    EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("SlimMode")), QStringLiteral("1"));
    window = std::make_unique<MainWindow>();
    window->setErrorReporter([this](const QString& text) { errors.append(text); });
    ASSERT_TRUE(window->start({}));
    window->show();
    ASSERT_TRUE(test::waitFor([&] { return x11State(window.get()).viewable; }, 3000));
    ASSERT_TRUE(act("SlimMode")->isChecked());
    QTest::qWait(300);
    slim = x11State(window.get());
    EXPECT_TRUE(slim.viewable);
    EXPECT_LE(slim.height, 2);
    EXPECT_FALSE(bar()->isVisible()) << "the slim window shows nothing under its title";
    act("SlimMode")->trigger();
    ASSERT_TRUE(test::waitFor([&] { return x11State(window.get()).height == 200; }, 3000));
    EXPECT_TRUE(bar()->isVisible());
}

TEST_F(WindowDisplayTest, SlimHeightStoredByAnEarlierRunIsNotTakenAsTheHeight)
{
    start("SlimMode=1\r\n[Size]\r\nHeight=0\r\n");
    act("SlimMode")->trigger();
    ASSERT_TRUE(test::waitFor([&] { return x11State(window.get()).height == 288; }, 3000));
}

TEST_F(WindowDisplayTest, TaskbarButtonStaysWhileNoTrayIconIsVisible)
{
    start();
    // No tray icon: the button stays although Show In Taskbar is off, or a minimised window
    // could not be brought back.
    EXPECT_FALSE(act("Taskbar1")->isChecked());
    EXPECT_FALSE(skipTaskbar(window.get()));
    window->setTrayIconVisible(true);
    EXPECT_TRUE(skipTaskbar(window.get()));
    // Always On Top keeps the window as it is: no taskbar button comes back.
    act("AlwaysOnTop")->trigger();
    QTest::qWait(200);
    EXPECT_TRUE(skipTaskbar(window.get()));
    EXPECT_TRUE(keepAbove(window.get()));
    EXPECT_TRUE(x11State(window.get()).viewable);
    act("AlwaysOnTop")->trigger();
    EXPECT_FALSE(keepAbove(window.get()));
    EXPECT_TRUE(skipTaskbar(window.get()));
    act("Taskbar1")->trigger();
    EXPECT_FALSE(skipTaskbar(window.get()));
    act("Taskbar1")->trigger();
    window->setTrayIconVisible(false);
    EXPECT_FALSE(skipTaskbar(window.get()));
}

TEST_F(WindowDisplayTest, WindowManagerOffersNoMaximiseButton)
{
    start();
    const MotifHints hints = motifHints(window.get());
    ASSERT_NE(hints.functions, -1) << "the window gives the window manager its functions";
    ASSERT_NE(hints.decorations, -1) << "and its buttons";
    EXPECT_FALSE(hints.functions & 1) << "MWM_FUNC_ALL (all but the ones listed)";
    EXPECT_FALSE(hints.functions & (1L << 4)) << "MWM_FUNC_MAXIMIZE";
    EXPECT_TRUE(hints.functions & (1L << 3)) << "MWM_FUNC_MINIMIZE";
    EXPECT_TRUE(hints.functions & (1L << 5)) << "MWM_FUNC_CLOSE";
    EXPECT_FALSE(hints.decorations & 1) << "MWM_DECOR_ALL (all but the ones listed)";
    EXPECT_FALSE(hints.decorations & (1L << 6)) << "MWM_DECOR_MAXIMIZE";
    EXPECT_TRUE(hints.decorations & (1L << 5)) << "MWM_DECOR_MINIMIZE";
}

TEST_F(WindowDisplayTest, KeypadShortcutsReadAsAUserWritesThem)
{
    start();
    EXPECT_EQ(readableShortcut(QKeySequence(Qt::KeypadModifier | Qt::Key_Plus)), QStringLiteral("Num +"));
    EXPECT_EQ(readableShortcut(QKeySequence(Qt::KeypadModifier | Qt::Key_Minus)), QStringLiteral("Num -"));
    EXPECT_EQ(readableShortcut(QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_5)), QStringLiteral("Ctrl+Num 5"));
    EXPECT_EQ(readableShortcut(QKeySequence(Qt::Key_F8)), QStringLiteral("F8"));
    EXPECT_TRUE(act("VolUp1")->text().endsWith(QStringLiteral("\tNum +"))) << act("VolUp1")->text().toStdString();
    EXPECT_TRUE(act("VolDown1")->text().endsWith(QStringLiteral("\tNum -")));
    EXPECT_EQ(act("VolUp1")->shortcut(), QKeySequence(Qt::KeypadModifier | Qt::Key_Plus));
}

TEST_F(WindowDisplayTest, SnapsToTheWorkAreaEdgesAndComesBackOntoTheScreen)
{
    start("[Main.Position]\r\nLeft=-5000\r\nTop=-5000\r\n");
    const QRect area = window->screen()->availableGeometry();
    EXPECT_TRUE(area.intersects(window->frameGeometry())) << "a position off every screen comes back";
    window->move(area.left() + 8, area.top() + 40);
    ASSERT_TRUE(test::waitFor([&] { return window->frameGeometry().left() == area.left(); }, 3000));
    EXPECT_EQ(window->frameGeometry().top(), area.top() + 40);
}

TEST(SnapToWorkArea, EdgesWithinTheirZoneMoveOntoTheEdge)
{
    const QRect area(0, 0, 1280, 1000);
    struct Case {
        const char* name;
        QPoint at;
        QPoint expected;
    };
    const Case cases[] = {
        { "8 pixels inside the left edge snaps", { 8, 300 }, { 0, 300 } },
        { "12 pixels inside does not", { 12, 300 }, { 12, 300 } },
        { "3 pixels beyond the left edge snaps back", { -3, 300 }, { 0, 300 } },
        { "5 pixels beyond does not", { -5, 300 }, { -5, 300 } },
        { "right edge 6 pixels inside", { 1280 - 231 - 6, 300 }, { 1280 - 231, 300 } },
        { "right edge 4 pixels beyond", { 1280 - 231 + 4, 300 }, { 1280 - 231, 300 } },
        { "top edge", { 300, 10 }, { 300, 0 } },
        { "bottom edge", { 300, 1000 - 288 - 9 }, { 300, 1000 - 288 } },
        { "a corner snaps both ways", { 5, 1000 - 288 + 2 }, { 0, 1000 - 288 } },
        { "the middle stays", { 500, 400 }, { 500, 400 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(snappedPosition(QRect(c.at, QSize(231, 288)), area), c.expected);
    }
}

} // namespace
} // namespace vorn
