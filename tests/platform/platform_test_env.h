// Set-up shared by the platform tests: a private session bus and one QCoreApplication for the
// process, both made on first use.
#pragma once

#include "tests/support/private_bus.h"
#include "tests/support/qt_wait.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>
#include <gtest/gtest.h>
#include "tests/support/qt_print.h"

namespace vorn::test {

// False when no bus could be started (the caller fails the test).
inline bool ensureBusAndApplication()
{
    static const bool bus = usePrivateSessionBus();
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "platform_tests";
        static char* argv[] = { name, nullptr };
        static QCoreApplication* app = new QCoreApplication(argc, argv);
        (void)app;
    }
    return bus && QDBusConnection::sessionBus().isConnected();
}

// Runs a command to its end while this process's event loop keeps answering bus calls.
struct CommandResult {
    int exitCode = -1;
    QString out;
    QString err;
};
inline CommandResult runCommand(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    CommandResult r;
    if (!p.waitForStarted(5000))
        return r;
    waitWithEvents([&] { return p.state() == QProcess::NotRunning; }, 20000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace vorn::test
