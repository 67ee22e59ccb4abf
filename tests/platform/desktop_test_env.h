// Shared set-up of the desktop tests: one QApplication for the process (on the X server of the
// test run), and a wait that keeps the event loop running.
#pragma once

#include "tests/support/qt_wait.h"

#include <QApplication>

namespace vorn::test {

inline void ensureApplication()
{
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

#include <ostream>
#include <QString>
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE
