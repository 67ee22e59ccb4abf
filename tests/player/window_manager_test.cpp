// The main window under a real window manager (openbox) on an X server of the test's own: the
// window manager moves and decorates the window, keeps its states and computes the work area
// from a panel's strut, as on a user's desktop. A window manager on the shared test server would
// move and decorate the windows of the tests running beside this one.
#include "window_fixture.h"
#include "x11_probe.h"

#include "platform/window_hints.h"
#include "tests/support/private_display.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <thread>

#include <xcb/xcb.h>

namespace vorn {
namespace {

    using test::WindowTest;
    using test::x11;
    using test::x11Atom;
    using test::x11Property;
    using test::x11State;

    // How long a step of the window manager may take: openbox answers within milliseconds on an
    // idle machine, but the whole suite runs beside it (a browser starting, sound playing), and
    // every wait here ends as soon as what it waits for is there.
    constexpr int kWindowManagerWaitMs = 15000;

    // Whether a window manager has announced itself on the display DISPLAY names.
    bool windowManagerAnnounced()
    {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return false;
        }
        const char* name = "_NET_SUPPORTING_WM_CHECK";
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        bool announced = false;
        if (atom) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            announced = reply && xcb_get_property_value_length(reply) >= 4;
            free(reply);
        }
        free(atom);
        xcb_disconnect(c);
        return announced;
    }

    bool hasAtom(const std::vector<uint32_t>& atoms, const char* name)
    {
        return std::find(atoms.begin(), atoms.end(), x11Atom(name)) != atoms.end();
    }

    class WindowManagerTest : public WindowTest {
    protected:
        void SetUp() override
        {
            if (QGuiApplication::instance())
                GTEST_SKIP() << "needs an X server of its own: run each test in a process of its own (ctest does)";
            ASSERT_TRUE(test::usePrivateDisplay()) << "Xvfb did not start";
            // The window manager runs before the program connects, as on a desktop.
            wm_ = std::make_unique<QProcess>();
            wm_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            wm_->start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
            ASSERT_TRUE(wm_->waitForStarted(5000)) << "openbox is not installed";
            for (int i = 0; i < 200 && !windowManagerAnnounced(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_TRUE(windowManagerAnnounced()) << "openbox did not start";
            WindowTest::SetUp();
        }
        void TearDown() override
        {
            WindowTest::TearDown();
            if (panel_ != XCB_NONE) {
                xcb_destroy_window(x11(), panel_);
                xcb_flush(x11());
            }
            if (wm_) {
                wm_->terminate();
                wm_->waitForFinished(5000);
            }
        }
        // A panel along the top of the screen that reserves `height` pixels (a strut), so the
        // work area begins below it.
        void addTopPanel(int height)
        {
            xcb_connection_t* c = x11();
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            panel_ = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, panel_, screen->root, 0, 0, screen->width_in_pixels,
                uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
            const xcb_atom_t dock = x11Atom("_NET_WM_WINDOW_TYPE_DOCK");
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel_, x11Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
            const uint32_t strut[12] = { 0, 0, uint32_t(height), 0, 0, 0, 0, 0, 0, uint32_t(screen->width_in_pixels - 1), 0, 0 };
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel_, x11Atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12, strut);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel_, x11Atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4, strut);
            xcb_map_window(c, panel_);
            xcb_flush(c);
            ASSERT_TRUE(test::waitFor([height] { return QGuiApplication::primaryScreen()->availableGeometry().top() == height; }, kWindowManagerWaitMs))
                << "the work area did not leave the panel out";
        }
        xcb_window_t clientWindow() const { return static_cast<xcb_window_t>(window->winId()); }

        std::unique_ptr<QProcess> wm_;
        xcb_window_t panel_ = XCB_NONE;
    };

    TEST_F(WindowManagerTest, SnapsToTheWorkAreaAtStartAndAfterAMove)
    {
        addTopPanel(30);
        // Placed at start-up 6 pixels right of the left edge and 4 below the panel: both snap.
        start("[Main.Position]\r\nLeft=6\r\nTop=34\r\n");
        const QRect area = window->screen()->availableGeometry();
        ASSERT_EQ(area.top(), 30);
        ASSERT_TRUE(test::waitFor([&] { return window->frameGeometry().topLeft() == area.topLeft(); }, kWindowManagerWaitMs))
            << window->frameGeometry().x() << "," << window->frameGeometry().y();

        struct Case {
            const char* name;
            QPoint to; // where the window is moved (its frame's top-left corner)
            QPoint expected;
        };
        const int w = window->frameGeometry().width(), h = window->frameGeometry().height();
        const int right = area.right() + 1, bottom = area.bottom() + 1;
        const Case cases[] = {
            { "the middle stays", { 400, 300 }, { 400, 300 } },
            { "right edge 6 pixels inside", { right - w - 6, 300 }, { right - w, 300 } },
            { "12 pixels inside the left edge stays", { area.left() + 12, 300 }, { area.left() + 12, 300 } },
            { "bottom edge 3 pixels beyond", { 400, bottom - h + 3 }, { 400, bottom - h } },
            { "the top edge is the panel's lower edge", { 400, area.top() + 9 }, { 400, area.top() } },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            window->move(c.to);
            EXPECT_TRUE(test::waitFor([&] { return window->frameGeometry().topLeft() == c.expected; }, kWindowManagerWaitMs))
                << window->frameGeometry().x() << "," << window->frameGeometry().y();
            QTest::qWait(300); // no later snap moves it on
            EXPECT_EQ(window->frameGeometry().topLeft(), c.expected);
        }
    }

    // The window asks for minimise and close only (the hint itself is checked in
    // window_display_test); KWin, Mutter and xfwm4 then offer no maximise. Openbox ignores the
    // hint's maximise part and offers maximising for every window it may move and resize, so
    // here only the actions the window does ask for are checked.
    TEST_F(WindowManagerTest, OffersMinimiseAndClose)
    {
        start();
        std::vector<uint32_t> allowed;
        ASSERT_TRUE(test::waitFor([&] { return !(allowed = x11Property(clientWindow(), "_NET_WM_ALLOWED_ACTIONS")).empty(); }, kWindowManagerWaitMs));
        EXPECT_TRUE(hasAtom(allowed, "_NET_WM_ACTION_MINIMIZE"));
        EXPECT_TRUE(hasAtom(allowed, "_NET_WM_ACTION_CLOSE"));
        EXPECT_TRUE(hasAtom(allowed, "_NET_WM_ACTION_MOVE"));
    }

    TEST_F(WindowManagerTest, TaskbarButtonAndAlwaysOnTopAsTheWindowManagerKeepsThem)
    {
        start();
        auto settles = [](const std::function<bool()>& pred) {
            return test::waitFor(pred, kWindowManagerWaitMs) && (QTest::qWait(200), pred());
        };
        // No tray icon: the button stays although Show In Taskbar is off.
        EXPECT_TRUE(settles([&] { return !skipTaskbar(window.get()); }));
        window->setTrayIconVisible(true);
        EXPECT_TRUE(settles([&] { return skipTaskbar(window.get()); }));
        // Always On Top leaves the taskbar state alone and the window on the screen.
        act("AlwaysOnTop")->trigger();
        EXPECT_TRUE(settles([&] { return keepAbove(window.get()) && skipTaskbar(window.get()); }));
        EXPECT_TRUE(x11State(window.get()).viewable);
        act("AlwaysOnTop")->trigger();
        EXPECT_TRUE(settles([&] { return !keepAbove(window.get()) && skipTaskbar(window.get()); }));
        act("Taskbar1")->trigger();
        EXPECT_TRUE(settles([&] { return !skipTaskbar(window.get()); }));
        act("Taskbar1")->trigger();
        EXPECT_TRUE(settles([&] { return skipTaskbar(window.get()); }));
        // The tray icon goes: the minimised window keeps a way back through its taskbar button.
        window->setTrayIconVisible(false);
        window->showMinimized();
        EXPECT_TRUE(settles([&] { return !skipTaskbar(window.get()); }));
    }

    TEST_F(WindowManagerTest, SlimWindowStaysMappedInItsFrame)
    {
        start("[Size]\r\nHeight=200\r\n");
        act("SlimMode")->trigger();
        EXPECT_TRUE(test::waitFor([&] { return x11State(window.get()).height == 1; }, kWindowManagerWaitMs));
        QTest::qWait(300);
        EXPECT_TRUE(x11State(window.get()).viewable) << "the slim window must stay on screen";
        act("SlimMode")->trigger();
        EXPECT_TRUE(test::waitFor([&] { return x11State(window.get()).height == 200; }, kWindowManagerWaitMs));
        EXPECT_TRUE(x11State(window.get()).viewable);
    }

} // namespace
} // namespace vorn
