// vorn_wait_window: start-up time of a GUI program to its first mapped window, and the
// resident memory of the idle program a moment later.
//
//   vorn_wait_window [--timeout S] [--min-size PX] [--idle S] -- PROGRAM [ARGS...]
//
// Listens for MapNotify on the root window of $DISPLAY (no polling: the X server tells us
// the moment a top-level window is mapped), starts PROGRAM in its own process group, and
// prints "<seconds to map> <resident KiB after --idle seconds>" on stdout. Windows smaller
// than --min-size (default 50) and override-redirect windows (menus, tooltips) do not count.
// The program is then ended (SIGTERM to its group, SIGKILL after 3 s). Exit status 1 when the
// program exits or the timeout (default 30 s) passes before a window appears.
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

long residentKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Ends the program's whole process group; true when the leader has been reaped.
void endGroup(pid_t pid)
{
    kill(-pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            kill(-pid, SIGKILL); // helpers it left behind
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int usage()
{
    std::fprintf(stderr,
        "usage: vorn_wait_window [--timeout S] [--min-size PX] [--idle S] -- PROGRAM [ARGS...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    double timeout = 30, idle = 1;
    int minSize = 50;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc)
            return usage();
        if (a == "--timeout")
            timeout = std::atof(argv[++i]);
        else if (a == "--min-size")
            minSize = std::atoi(argv[++i]);
        else if (a == "--idle")
            idle = std::atof(argv[++i]);
        else
            return usage();
    }
    if (i >= argc)
        return usage();

    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "vorn_wait_window: cannot open display %s\n", std::getenv("DISPLAY") ?: "(unset)");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int s = 0; s < screenNumber; ++s)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask));

    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 1;
    }
    if (pid == 0) {
        setpgid(0, 0);
        execvp(argv[i], argv + i);
        std::fprintf(stderr, "vorn_wait_window: cannot run %s: %s\n", argv[i], std::strerror(errno));
        _exit(127);
    }
    setpgid(pid, pid);

    double mapped = -1;
    const int fd = xcb_get_file_descriptor(c);
    while (mapped < 0) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (elapsed > timeout)
            break;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "vorn_wait_window: %s exited before mapping a window\n", argv[i]);
            kill(-pid, SIGKILL);
            return 1;
        }
        pollfd p { fd, POLLIN, 0 };
        poll(&p, 1, 20);
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owner(e, &std::free);
            if ((e->response_type & 0x7F) != XCB_MAP_NOTIFY || mapped >= 0)
                continue;
            const auto when = Clock::now();
            auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
            if (m->override_redirect)
                continue;
            std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
                xcb_get_geometry_reply(c, xcb_get_geometry(c, m->window), nullptr), &std::free);
            if (g && g->width >= minSize && g->height >= minSize)
                mapped = std::chrono::duration<double>(when - start).count();
        }
        if (xcb_connection_has_error(c))
            break;
    }
    if (mapped < 0) {
        std::fprintf(stderr, "vorn_wait_window: no window within %.0f s\n", timeout);
        endGroup(pid);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(idle));
    const long rss = residentKiB(pid);
    std::printf("%.4f %ld\n", mapped, rss);
    std::fflush(stdout);
    endGroup(pid);
    xcb_disconnect(c);
    return 0;
}
