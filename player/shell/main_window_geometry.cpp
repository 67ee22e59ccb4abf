#include "main_window.h"
#include "main_window_parts.h"

#include "core/settings.h"
#include "platform/window_hints.h"
#include "core/playlist_state.h"
#include "player/playlist/playlist_view.h"
#include "player/shell/player_services.h"
#include "player/shell/tray.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <limits>

namespace vorn {

using namespace window;

QPoint snappedPosition(const QRect& frame, const QRect& area)
{
    // Edges as the work area's right and bottom are meant: the first pixel beyond it.
    const int l = area.left(), t = area.top(), r = area.right() + 1, b = area.bottom() + 1;
    int x = frame.x(), y = frame.y();
    const int cx = frame.width(), cy = frame.height();
    if (l - 5 < x && x <= l + 10)
        x = l;
    if (r - 10 <= x + cx && x + cx < r + 5)
        x = r - cx;
    if (t - 5 < y && y <= t + 10)
        y = t;
    if (b - 10 <= y + cy && y + cy < b + 5)
        y = b - cy;
    return { x, y };
}

void MainWindow::applyOpacity()
{
    setWindowOpacity(opacityOn_ ? opacity_ / 255.0 : 1.0);
}

void MainWindow::applyTopmost()
{
    const bool on = checked(QStringLiteral("AlwaysOnTop"));
    if (x11InUse()) {
        // Asked of the window manager for the window as it is. Changing Qt's window flags instead
        // would re-create the window, which loses the taskbar state and flickers. Qt is told the
        // flag too, so that the window keeps it when it is mapped again.
        Qt::WindowFlags flags = windowFlags();
        flags.setFlag(Qt::WindowStaysOnTopHint, on);
        overrideWindowFlags(flags);
        setKeepAbove(this, on);
        return;
    }
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == on)
        return;
    const bool wasVisible = isVisible();
    const QPoint at = pos();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (wasVisible) {
        move(at);
        show();
        applyTaskbarButton();
    }
}

bool MainWindow::skipsTaskbar() const
{
    return !checked(QStringLiteral("Taskbar1")) && trayIconVisible_;
}

void MainWindow::applyTaskbarButton()
{
    setSkipTaskbar(this, skipsTaskbar());
}

void MainWindow::setTrayIconVisible(bool visible)
{
    if (trayIconVisible_ == visible)
        return;
    trayIconVisible_ = visible;
    applyTaskbarButton();
}

void MainWindow::applyMeterVisibility()
{
    const bool on = checked(QStringLiteral("Vis"));
    if (on) {
        meterTimer_->start();
    } else {
        meterTimer_->stop();
        leftLevelBar_->setValue(0);
        rightLevelBar_->setValue(0);
    }
    // The slim window shows nothing under its title bar; the bars come back with the height.
    leftLevelBar_->setVisible(on && !slim_);
    rightLevelBar_->setVisible(on && !slim_);
}

void MainWindow::applySlimMode()
{
    if (!slim_ && height() > kSlimHeight)
        normalHeight_ = height();
    if (checked(QStringLiteral("SlimMode"))) {
        applyClientHeight(0);
        writeSetting(setting::slimMode, true);
    } else {
        applyClientHeight(normalHeight_);
        writeSetting(setting::slimMode, false);
    }
}

void MainWindow::applyClientHeight(int h)
{
    if (h <= 0) {
        // One pixel of client area under the title bar, which carries the time caption: an X11
        // window cannot be 0 pixels high, and asking for it unmaps the window.
        playlistView_->hide();
        seekBar_->hide();
        leftLevelBar_->hide();
        rightLevelBar_->hide();
        setMinimumHeight(0);
        resize(width(), kSlimHeight);
    } else {
        playlistView_->show();
        seekBar_->setVisible(checked(QStringLiteral("Seekbar1")));
        leftLevelBar_->setVisible(checked(QStringLiteral("Vis")));
        rightLevelBar_->setVisible(checked(QStringLiteral("Vis")));
        resize(width(), h);
    }
    slim_ = h <= 0;
}

void MainWindow::setTheme(const ThemeState& theme)
{
    theme_ = theme;
    playlistView_->applyTheme();
    themeEqualizerWindow();
    if (!volumeView_)
        applyBarColours();
}

void MainWindow::applyBarColours()
{
    auto colour = [](QProgressBar* bar, const QColor& background, const QColor& chunk) {
        bar->setStyleSheet(QStringLiteral("QProgressBar { background-color: %1; border: 0px; }"
                                          "QProgressBar::chunk { background-color: %2; }")
                               .arg(background.name(), chunk.name()));
    };
    colour(seekBar_, theme_.seekBarBackgroundColor, theme_.seekBarProgressBarColour());
    colour(leftLevelBar_, theme_.meterLeftBackgroundColor, theme_.meterLeftColor);
    colour(rightLevelBar_, theme_.meterRightBackgroundColor, theme_.meterRightColor);
}

void MainWindow::writeGeometry()
{
    writeSetting(setting::windowWidth, width());
    writeSetting(setting::windowHeight, slim_ ? normalHeight_ : height());
    writeWindowPosition(setting::mainWindowPosition.text(), pos());
}

// Each edge of the window's frame that lies from 10 pixels inside to 4 pixels beyond an edge of
// the work area (the screen without panels) moves onto that edge; the size never changes. The
// screen is the one the window is on.
void MainWindow::snapToWorkArea()
{
    if (!isVisible() || isMinimized())
        return;
    QScreen* s = screen();
    if (!s)
        return;
    const QPoint at = snappedPosition(frameGeometry(), s->availableGeometry());
    if (at != frameGeometry().topLeft())
        move(at);
}

// A saved position may lie off every screen (a monitor removed since): the window then comes
// back onto the work area of the screen nearest to it, so the user can reach it.
void MainWindow::bringOntoScreen()
{
    const QRect frame = frameGeometry();
    QScreen* nearest = nullptr;
    qint64 nearestDistance = std::numeric_limits<qint64>::max();
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect area = s->availableGeometry();
        if (area.intersects(frame))
            return;
        const QPoint d = area.center() - frame.center();
        const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = s;
        }
    }
    if (!nearest)
        return;
    const QRect area = nearest->availableGeometry();
    const int x = std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width()));
    const int y = std::clamp(frame.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height()));
    move(x, y);
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (isVisible() && snapTimer_)
        snapTimer_->start();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyTaskbarButton();
    // The placement at start-up (or on coming back from the tray) snaps as a move does.
    if (snapTimer_)
        snapTimer_->start();
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    // Qt reports state changes while the window is being built, before its parts exist.
    Tray* tray = services_ ? services_->tray() : nullptr;
    if (isMinimized()) {
        if (tray)
            tray->windowMinimized();
    } else if (isVisible()) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if (tray && (change->oldState() & Qt::WindowMinimized))
            tray->windowRestored();
        if (playlist_->currentIndex() >= 0)
            playlistView_->selectRow(playlist_->currentIndex());
        applyTaskbarButton();
    }
}

} // namespace vorn
