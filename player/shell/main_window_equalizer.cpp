// Options > Equalizer...: one equalizer window at a time, in the theme's colours.
#include "main_window.h"

#include "player/playback/equalizer_window.h"

namespace vorn {

void MainWindow::showEqualizer()
{
    auto* eq = findChild<EqualizerWindow*>();
    if (!eq) {
        eq = new EqualizerWindow(this);
        eq->setAttribute(Qt::WA_DeleteOnClose);
        eq->applyTheme(theme_);
    }
    eq->show();
    eq->raise();
    eq->activateWindow();
}

void MainWindow::themeEqualizerWindow()
{
    if (auto* eq = findChild<EqualizerWindow*>())
        eq->applyTheme(theme_);
}

} // namespace vorn
