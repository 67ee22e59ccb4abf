// An X server of the test process's own (Xvfb), for tests that put something on the display
// that other tests running beside them must not see or take away (a system tray). Call
// usePrivateDisplay() before the QApplication is made; the server ends with the process.
#pragma once

#include <QByteArray>

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn::test {

namespace detail {
    inline pid_t& privateDisplayPid()
    {
        static pid_t pid = 0;
        return pid;
    }
    inline void endPrivateDisplay()
    {
        if (privateDisplayPid() > 0) {
            ::kill(privateDisplayPid(), SIGTERM);
            ::waitpid(privateDisplayPid(), nullptr, 0);
        }
    }
} // namespace detail

// True when DISPLAY now names a server started here for this process.
inline bool usePrivateDisplay()
{
    if (detail::privateDisplayPid() > 0)
        return true;
    int out[2];
    if (::pipe(out) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(out[0]);
        const QByteArray fd = QByteArray::number(out[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1280x1024x24",
            "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    QByteArray number;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(out[0]);
    if (number.isEmpty()) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return false;
    }
    detail::privateDisplayPid() = pid;
    std::atexit(detail::endPrivateDisplay);
    ::setenv("DISPLAY", (":" + number).constData(), 1);
    return true;
}

} // namespace vorn::test
