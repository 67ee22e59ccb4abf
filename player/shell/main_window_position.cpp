// The position and level displays of the main window: the time in the caption, the seek bar
// (and its volume view while Shift is held in the playlist) and the level meter.
//
// Both display timers sleep when there is nothing to show: the time caption's timer stops once
// the channel has stopped, the meter's once the bars have fallen to 0 with the channel stopped
// or paused; playbackStarted wakes them again. An idle player thus takes no timer events at all.
// A stalled radio keeps the meter's timer running: it recovers by itself, without a new start.
#include "main_window.h"
#include "main_window_parts.h"

#include "core/position_display.h"
#include "core/settings.h"
#include "player/playback/engine_setup.h"
#include "player/playback/track_player.h"
#include "player/shell/player_services.h"

#include <QAction>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTimer>

namespace vorn {

using namespace window;

namespace {
// Whole seconds of a byte count of the channel (-1 when unknown), truncated.
qint64 wholeSeconds(vornaudio::Handle channel, std::int64_t bytes)
{
    if (bytes < 0)
        return -1;
    const double seconds = vornaudio::bytesToSeconds(channel, bytes);
    return seconds < 0 ? -1 : static_cast<qint64>(seconds);
}
} // namespace

void MainWindow::setUpSeekBar()
{
    seekBar_->setValue(0);
    seekBar_->setEnabled(false);
    const vornaudio::Handle channel = services_->trackPlayer()->currentChannel();
    const qint64 length = wholeSeconds(channel, vornaudio::length(channel));
    // A length below a second is no length to seek in (a range of 0..0 would also turn the
    // bar into a busy indicator); the bar stays disabled with its old range.
    if (length < 1)
        return;
    seekBar_->setRange(0, int(std::min<qint64>(length, std::numeric_limits<int>::max())));
    seekBar_->setEnabled(true);
}

void MainWindow::trackOpened(vornaudio::Handle channel)
{
    // The time caption runs from the start of a track and stops when its open failed.
    if (channel)
        timeTimer_->start();
    else
        timeTimer_->stop();
    setUpSeekBar();
}

void MainWindow::showStopped()
{
    timeTimer_->stop();
    setWindowTitle(kAppTitle);
    seekBar_->setValue(0);
    seekBar_->setEnabled(false);
}

void MainWindow::showHalted()
{
    // The output is being switched and the channel stopped: the bar goes back to 0 (whether it
    // can be used stays) and the caption to the program's name.
    seekBar_->setValue(0);
    timeTimer_->stop();
    setWindowTitle(kAppTitle);
}

void MainWindow::showSeekedTo(double seconds)
{
    // The bar shows the new second at once, not at the time caption's next tick.
    if (seekBar_->isEnabled() && !volumeView_)
        seekBar_->setValue(int(std::clamp<double>(seconds, seekBar_->minimum(), seekBar_->maximum())));
}

void MainWindow::showPosition()
{
    const vornaudio::Handle channel = services_->trackPlayer()->currentChannel();
    const vornaudio::State state = vornaudio::state(channel);
    if (state == vornaudio::State::Stopped) {
        timeTimer_->stop(); // wakes with the next start
        return;
    }
    if (state != vornaudio::State::Playing || volumeView_)
        return;
    const qint64 elapsed = std::max<qint64>(0, wholeSeconds(channel, vornaudio::position(channel)));
    const qint64 length = wholeSeconds(channel, vornaudio::length(channel));
    if (seekBar_->isEnabled())
        seekBar_->setValue(int(std::clamp<qint64>(elapsed, seekBar_->minimum(), seekBar_->maximum())));
    setWindowTitle(timeCaption(elapsed, length, checked(QStringLiteral("UP"))));
}

void MainWindow::updateMeter()
{
    const vornaudio::Handle channel = services_->trackPlayer()->currentChannel();
    const std::uint32_t level = vornaudio::level(channel);
    const bool reading = level != vornaudio::kNoLevel;
    peakLeft_ = nextMeterPeak(peakLeft_, reading ? int(level & 0xFFFF) : -1);
    peakRight_ = nextMeterPeak(peakRight_, reading ? int(level >> 16) : -1);
    leftLevelBar_->setValue(peakLeft_);
    rightLevelBar_->setValue(peakRight_);
    const vornaudio::State state = vornaudio::state(channel);
    if (peakLeft_ == 0 && peakRight_ == 0
        && (state == vornaudio::State::Stopped || state == vornaudio::State::Paused))
        meterTimer_->stop(); // wakes with the next start or resume
}

void MainWindow::wakeDisplays()
{
    if (!volumeView_)
        timeTimer_->start();
    if (checked(QStringLiteral("Vis")) && !meterTimer_->isActive())
        meterTimer_->start();
}

void MainWindow::enterVolumeView()
{
    volumeView_ = true;
    seekBar_->setEnabled(true);
    seekBar_->setRange(0, 10000);
    seekBar_->setValue(qBound(0, readSetting(setting::volume), 10000));
    timeTimer_->stop();
    seekBar_->setStyleSheet(QStringLiteral("QProgressBar { background-color: %1; border: 0px; }"
                                           "QProgressBar::chunk { background-color: %2; }")
                                .arg(theme_.seekBarBackgroundColor.name(), theme_.volumeBarColour().name()));
    setWindowTitle(QStringLiteral("Vorn Player  -  ") + volumeDisplayText(services_->engineSetup()->volume()));
}

void MainWindow::leaveVolumeView()
{
    if (!volumeView_)
        return;
    volumeView_ = false;
    setUpSeekBar();
    timeTimer_->start();
    setWindowTitle(kAppTitle);
    applyBarColours();
}

void MainWindow::seekBarPressed(const QMouseEvent& event)
{
    // A disabled bar (no known length, nothing playing) takes no clicks, however the event came.
    if (!(event.buttons() & Qt::LeftButton) || !seekBar_->isEnabled())
        return;
    const int value = barClickValue(seekBar_->maximum(), seekBar_->width(), int(event.position().x()));
    if (value < 0)
        return;
    seekBar_->setValue(value);
    if (volumeView_) {
        // Only the volume view sets the volume: a Shift+click on the seek range is a seek.
        EngineSetup* engine = services_->engineSetup();
        engine->setVolume(seekBar_->value());
        engine->applyVolume();
        setWindowTitle(QStringLiteral("Vorn Player  -  ") + volumeDisplayText(engine->volume()));
        writeSetting(setting::volume, engine->volume());
        return;
    }
    services_->trackPlayer()->seekTo(seekBar_->value());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == seekBar_ && event->type() == QEvent::MouseButtonPress)
        runGuarded([this, event] { seekBarPressed(*static_cast<QMouseEvent*>(event)); });
    return QWidget::eventFilter(watched, event);
}

} // namespace vorn
