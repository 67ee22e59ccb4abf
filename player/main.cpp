#include "platform/resolve_long_path.h"
#include "platform/single_instance.h"
#include "platform/termination.h"
#include "platform/window_hints.h"
#include "player/remote/remote_url_command.h"
#include "player/shell/main_window.h"

#include <QApplication>
#include <QDialog>
#include <QSessionManager>
#include <QThread>
#include <QTimer>

#include <cstring>

namespace {

// Closes the open popup menus and modal dialogs (message boxes, input boxes, file dialogs) as if
// cancelled, so that the code that opened each one goes on and returns. Whether one was open.
bool closeOpenDialogs()
{
    bool closedAny = false;
    // A dialog that refuses to go is left after a few tries rather than looped on.
    for (int tries = 0; tries < 32; ++tries) {
        QWidget* open = QApplication::activePopupWidget();
        if (!open)
            open = QApplication::activeModalWidget();
        if (!open)
            break;
        closedAny = true;
        if (auto* dialog = qobject_cast<QDialog*>(open))
            dialog->reject();
        else
            open->close();
    }
    return closedAny;
}

struct Termination {
    bool requested = false;
    bool mainLoopRunning = false; // false while the start-up sequence runs
};

// A termination request (SIGTERM, SIGINT, SIGHUP: a session logout, `kill`) is a close request,
// so the close sequence runs and the exit code stays 0; a request that comes while the window is
// diverted to the tray ends the program. A message box or other dialog open at that moment is
// closed first, and the window closes once the code that opened it has returned to the main
// event loop. During start-up, main ends the program when the start-up sequence returns.
void endOnTermination(vorn::MainWindow& window, Termination& termination)
{
    termination.requested = true;
    window.noteSessionEnding();
    const bool closedDialogs = closeOpenDialogs();
    if (!termination.mainLoopRunning)
        return;
    if (closedDialogs || QThread::currentThread()->loopLevel() > 1) {
        QTimer::singleShot(closedDialogs ? 0 : 50, &window,
            [&window, &termination] { endOnTermination(window, termination); });
        return;
    }
    window.close();
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv)
{
    // Answered without a screen and without asking a running player.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--remote-url") == 0) {
            QCoreApplication core(argc, argv);
            return vorn::printRemoteUrl();
        }
    }
    // Read before Qt starts: the running player raises its window with it.
    const QString activationToken = vorn::launchActivationToken();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorn Player"));
    QApplication::setDesktopFileName(QStringLiteral("vornplayer"));
    const QStringList arguments = QApplication::arguments().mid(1);

    vorn::SingleInstance instance;
    const auto outcome = instance.start(vorn::handoffText(arguments, activationToken));
    if (outcome == vorn::SingleInstance::Outcome::HandedOff
        || outcome == vorn::SingleInstance::Outcome::NoAnswer)
        return 0;

    vorn::MainWindow window;
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
        [&window](QSessionManager&) { window.noteSessionEnding(); });
    QObject::connect(&instance, &vorn::SingleInstance::handoffReceived, &window,
        &vorn::MainWindow::receiveHandoff);
    Termination termination;
    vorn::handleTerminationSignals(
        [&window, &termination] { endOnTermination(window, termination); });
    if (!window.start(arguments))
        return 0;
    if (termination.requested) {
        // Asked to end while the start-up sequence ran (its prompt closed): the window is never
        // shown, the close sequence runs.
        window.close();
        return 0;
    }
    instance.setReady(true);
    window.show();
    termination.mainLoopRunning = true;
    app.exec();
    return 0;
}
