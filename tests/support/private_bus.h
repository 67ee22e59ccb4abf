// A session bus of the test process's own: a dbus-daemon started for it, so test processes that
// run side by side never meet on one bus (names such as org.mpris.MediaPlayer2.vornplayer and
// org.freedesktop.Notifications would otherwise collide). Call usePrivateSessionBus() before
// anything in the process touches the session bus; the daemon ends with the process.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn::test {

namespace detail {
    inline pid_t& privateBusPid()
    {
        static pid_t pid = 0;
        return pid;
    }
    inline QByteArray& privateBusConfig()
    {
        static QByteArray path;
        return path;
    }
    inline void endPrivateBus()
    {
        if (privateBusPid() > 0) {
            ::kill(privateBusPid(), SIGTERM);
            ::waitpid(privateBusPid(), nullptr, 0);
        }
        if (!privateBusConfig().isEmpty())
            ::unlink(privateBusConfig().constData());
    }
} // namespace detail

// True when the process now talks to its own bus (started here, or earlier in this process).
inline bool usePrivateSessionBus()
{
    if (detail::privateBusPid() > 0)
        return true;
    // No service folders: nothing on this bus is started on demand, so what a test finds there
    // is what it put there, whatever the machine has installed.
    const QString config = QDir::temp().filePath(
        QStringLiteral("vorn-test-bus-%1.conf").arg(QCoreApplication::applicationPid()));
    {
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                "</busconfig>\n");
    }
    detail::privateBusConfig() = QFile::encodeName(config);
    // The daemon is a child that dies with this process, even when a test crashes.
    int out[2];
    if (::pipe(out) != 0)
        return false;
    const QByteArray configArg = "--config-file=" + detail::privateBusConfig();
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execlp("dbus-daemon", "dbus-daemon", configArg.constData(), "--nofork",
            "--print-address=1", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    detail::privateBusPid() = pid;
    std::atexit(detail::endPrivateBus);
    QByteArray address;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        address += c;
    ::close(out[0]);
    if (address.isEmpty())
        return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    return true;
}
} // namespace vorn::test
