#include "main_window.h"
#include "main_window_parts.h"

#include "core/settings.h"
#include "platform/window_hints.h"
#include "player/playlist/playlist_model.h"
#include "player/playlist/playlist_view.h"
#include "player/shell/player_services.h"

#include <QAction>
#include <QEvent>
#include <QWindowStateChangeEvent>
#include <QProgressBar>
#include <QTimer>

namespace vorn {

using namespace window;

void MainWindow::applyOpacity()
{
    setWindowOpacity(opacityOn_ ? opacity_ / 255.0 : 1.0);
}

void MainWindow::applyTopmost()
{
    const bool on = checked(QStringLiteral("AlwaysOnTop"));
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

void MainWindow::applyTaskbarButton()
{
    // Without a visible tray icon the taskbar button is the only way back to a minimised
    // window: it stays whatever Show In Taskbar says.
    const TrayFeature* tray = services_ ? services_->tray() : nullptr;
    const bool iconShown = tray && tray->iconVisible();
    setSkipTaskbar(this, !checked(QStringLiteral("Taskbar1")) && iconShown);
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
    leftLevelBar_->setVisible(on);
    rightLevelBar_->setVisible(on);
}

void MainWindow::applySlimMode()
{
    if (!slim_ && height() != 0)
        normalHeight_ = height();
    if (checked(QStringLiteral("SlimMode"))) {
        applyClientHeight(0);
        writeSetting(QStringLiteral("Settings"), QStringLiteral("SlimMode"), QStringLiteral("true"), kSettingBoolean);
    } else {
        applyClientHeight(normalHeight_);
        writeSetting(QStringLiteral("Settings"), QStringLiteral("SlimMode"), QStringLiteral("false"), kSettingBoolean);
    }
}

void MainWindow::applyClientHeight(int h)
{
    if (h <= 0) {
        playlistView_->hide();
        seekBar_->hide();
        leftLevelBar_->hide();
        rightLevelBar_->hide();
        setMinimumHeight(0);
        resize(width(), 0);
    } else {
        playlistView_->show();
        seekBar_->setVisible(checked(QStringLiteral("Seekbar1")));
        leftLevelBar_->setVisible(checked(QStringLiteral("Vis")));
        rightLevelBar_->setVisible(checked(QStringLiteral("Vis")));
        resize(width(), h);
    }
    slim_ = h <= 0;
}

void MainWindow::applyBarColours()
{
    auto colour = [](QProgressBar* bar, const QColor& background, const QColor& chunk) {
        bar->setStyleSheet(QStringLiteral("QProgressBar { background-color: %1; border: 0px; }"
                                          "QProgressBar::chunk { background-color: %2; }")
                               .arg(background.name(), chunk.name()));
    };
    colour(seekBar_, theme_.seekBarBackgroundColor, QColor(theme_.seekBarProgressColor));
    colour(leftLevelBar_, theme_.meterLeftBackgroundColor, theme_.meterLeftColor);
    colour(rightLevelBar_, theme_.meterRightBackgroundColor, theme_.meterRightColor);
}

void MainWindow::writeGeometry()
{
    writeSectionInt(QStringLiteral("Size"), QStringLiteral("Width"), width());
    writeSectionInt(QStringLiteral("Size"), QStringLiteral("Height"), slim_ ? normalHeight_ : height());
    writeSectionInt(QStringLiteral("Main.Position"), QStringLiteral("Left"), x());
    writeSectionInt(QStringLiteral("Main.Position"), QStringLiteral("Top"), y());
}

void MainWindow::writeSectionInt(const QString& section, const QString& key, int value)
{
    writeSetting(section, key, QString::number(value), kSettingInteger);
}
void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyTaskbarButton();
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    TrayFeature* tray = services_ ? services_->tray() : nullptr;
    if (isMinimized()) {
        if (tray)
            tray->windowMinimized();
    } else if (isVisible()) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if (tray && (change->oldState() & Qt::WindowMinimized))
            tray->windowRestored();
        if (model_->currentIndex() >= 0)
            playlistView_->selectRow(model_->currentIndex());
        applyTaskbarButton();
    }
}

} // namespace vorn
