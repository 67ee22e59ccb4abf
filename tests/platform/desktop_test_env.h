// Shared set-up of the desktop tests: one QApplication for the process on an X server of its own
// (the keys these tests type and grab must not reach other tests' windows, nor theirs ours), and
// a wait that keeps the event loop running.
#pragma once

#include "tests/support/qt_print.h"
#include "tests/support/qt_wait.h"

#include <QApplication>
#include <QProcess>

#include <csignal>
#include <cstdlib>

namespace vorn::test {

// Starts Xvfb on a free display and points DISPLAY (for Qt and for the tools the tests run) at it.
inline void usePrivateXServer()
{
    static QProcess* server = nullptr;
    if (server)
        return;
    server = new QProcess;
    server->start(QStringLiteral("Xvfb"), { QStringLiteral("-displayfd"), QStringLiteral("1"),
        QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("800x600x24"),
        QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset") });
    if (!server->waitForStarted(10000))
        return;
    QByteArray display;
    while (!display.endsWith('\n') && server->waitForReadyRead(10000))
        display += server->readAllStandardOutput();
    if (display.trimmed().isEmpty())
        return;
    qputenv("DISPLAY", ":" + display.trimmed());
    static const qint64 pid = server->processId();
    std::atexit([] { ::kill(pid_t(pid), SIGTERM); });
}

inline void ensureApplication()
{
    if (!QCoreApplication::instance())
        usePrivateXServer();
    static int argc = 1;
    static char name[] = "desktop_tests";
    static char* argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
}

inline bool waitFor(const std::function<bool()>& pred, int timeoutMs = 10000)
{
    return waitWithEvents(pred, timeoutMs);
}

} // namespace vorn::test
