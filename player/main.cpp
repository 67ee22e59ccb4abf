#include "platform/resolve_long_path.h"
#include "platform/single_instance.h"
#include "platform/termination.h"
#include "platform/window_hints.h"
#include "player/shell/main_window.h"

#include <QApplication>
#include <QSessionManager>

int main(int argc, char** argv)
{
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
    // A termination request is a close request, so the close sequence runs and the exit code
    // stays 0; a request that comes while the window is diverted to the tray ends the program.
    vorn::handleTerminationSignals([&window] {
        window.noteSessionEnding();
        window.close();
        QCoreApplication::quit();
    });
    if (!window.start(arguments))
        return 0;
    instance.setReady(true);
    window.show();
    app.exec();
    return 0;
}
