// Options > Remote Control...: one window at a time.
#include "main_window.h"

#include "player/remote/remote_options_window.h"
#include "player/shell/player_services.h"

namespace vorn {

void MainWindow::showRemoteControl()
{
    // Found through its parent link to this window, so no pointer is kept here.
    auto* window = findChild<RemoteOptionsWindow*>();
    if (!window) {
        window = new RemoteOptionsWindow(*services_->remoteControl(),
            [this](const QString& text) { showError(text); }, this);
        // Closing deletes it, so the next call builds a fresh window instead of showing the old
        // one.
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace vorn
