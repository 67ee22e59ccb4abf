#include "tray.h"

#include "core/entry_text.h"
#include "core/lang_text.h"
#include "core/language_keys.h"
#include "core/menu_states.h"
#include "core/playlist_state.h"
#include "core/settings.h"
#include "platform/desktop_notifier.h"
#include "player/playback/stream_recording.h"
#include "player/playback/track_player.h"
#include "player/playlist/playlist_view.h"
#include "player/shell/main_window.h"
#include "player/shell/player_services.h"
#include "player/trackinfo/playing_cover.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QIcon>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

namespace vorn {

Q_LOGGING_CATEGORY(lcTray, "vorn.tray", QtWarningMsg)

namespace {
    const QString kPlayerCaption = QStringLiteral("Vorn Player");

    // The program's icon, or a drawn note when the window has none.
    QIcon programIcon(const QWidget* window)
    {
        QIcon icon = window->windowIcon();
        if (!icon.isNull() && !icon.availableSizes().isEmpty())
            return icon;
        icon = QIcon::fromTheme(QStringLiteral("vornplayer"));
        if (!icon.isNull())
            return icon;
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x2d, 0x6c, 0xdf));
        p.setPen(Qt::NoPen);
        p.drawEllipse(2, 2, 28, 28);
        p.setBrush(Qt::white);
        p.drawEllipse(9, 17, 9, 8);
        p.drawRect(16, 7, 2, 14);
        p.drawRect(16, 7, 8, 3);
        p.end();
        return QIcon(pixmap);
    }

    // The title as a menu caption shows it: "&" doubled (a single one would mark a mnemonic).
    QString menuCaption(const QString& title)
    {
        QString caption = title;
        return caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    }
} // namespace

Tray::Tray(MainWindow* window, TrackPlayer* player)
    : QObject(window)
    , window_(window)
    , player_(player)
{
    icon_ = new QSystemTrayIcon(programIcon(window), this);
    icon_->setToolTip(kPlayerCaption);
    QMenu* menu = window->trayMenu();
    icon_->setContextMenu(menu);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger)
            click();
    });

    // Our own first item: some StatusNotifierItem hosts open the menu on a left click and never
    // report one, so the menu itself must be able to bring the window back.
    showHide_ = new QAction(langText(lang::showPlayer), menu);
    showHide_->setObjectName(QStringLiteral("ShowHideWindow"));
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    menu->insertAction(first, showHide_);
    menu->insertSeparator(first);
    connect(showHide_, &QAction::triggered, this, &Tray::toggleWindow);
    connect(menu, &QMenu::aboutToShow, this, &Tray::updateMenu);

    if (player_) {
        connect(player_, &TrackPlayer::playingTitleChanged, this, &Tray::setPlayingTitle);
        // Stop: the hint names the program again.
        connect(player_, &TrackPlayer::playbackStopped, this,
            [this] { icon_->setToolTip(QStringLiteral("Vorn Player")); });
        connect(player_, &TrackPlayer::nowPlayingBalloon, this, &Tray::showBalloon);
    }
}

Tray::~Tray() = default;

bool Tray::option(const char* name) const
{
    QAction* a = window_->action(QString::fromLatin1(name));
    return a && a->isChecked();
}

DesktopNotifier* Tray::notifier()
{
    if (!notifier_) {
        notifier_ = new DesktopNotifier(QDBusConnection::sessionBus(), this);
        connect(notifier_, &DesktopNotifier::availabilityChecked, this, [this](bool available) {
            // No notification service on this desktop: the item is greyed out for this run
            // (its check mark stays as the setting has it) and no balloon is shown.
            if (!available) {
                if (QAction* item = window_->action(QStringLiteral("ShowBalloonHints1")))
                    item->setEnabled(false);
            }
        });
    }
    return notifier_;
}

void Tray::checkBalloonSupport()
{
    // Asked once the window is up: joining the session bus is not worth a later start.
    QTimer::singleShot(0, this, [this] { notifier()->checkAvailability(); });
}

bool Tray::available() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool Tray::iconVisible() const { return icon_ && icon_->isVisible() && available(); }

void Tray::setIconVisible(bool visible)
{
    if (visible && !available() && !noTrayLogged_) {
        noTrayLogged_ = true;
        qCInfo(lcTray, "no system tray on this desktop: the icon is not shown and the window is "
                       "never hidden into a tray");
    }
    if (!icon_ || icon_->isVisible() == visible)
        return;
    icon_->setVisible(visible);
    emit iconVisibilityChanged(iconVisible());
}

void Tray::applyOptions()
{
    if (!window_->isVisible() && !window_->isMinimized() && !hiddenInTray_) {
        // Start-up: finding the desktop's tray (a question on the session bus, then the X
        // tray's selection) waits until the window is on the screen.
        QTimer::singleShot(0, this, [this] { setIconVisible(option("ShowTrayIcon") || hiddenInTray_); });
        return;
    }
    setIconVisible(option("ShowTrayIcon") || hiddenInTray_);
}

void Tray::showIcon()
{
    // The close request hid the window into the tray.
    hiddenInTray_ = true;
    mainWindowHidden_ = true;
    setIconVisible(true);
}

void Tray::remove()
{
    if (icon_) {
        icon_->hide();
        icon_->setContextMenu(nullptr);
    }
}

void Tray::hideWindow()
{
    hiddenInTray_ = true;
    window_->hide();
    setIconVisible(true);
}

void Tray::showWindow()
{
    hiddenInTray_ = false;
    if (window_->isMinimized())
        window_->showNormal();
    else
        window_->show();
    window_->raise();
    window_->activateWindow();
}

void Tray::windowMinimized()
{
    mainWindowHidden_ = true;
    // Minimize To Tray: the window leaves the taskbar and waits in the tray, whatever Show
    // Tray Icon says. Without a tray it stays an ordinary minimised window.
    // (After the minimise has run its course: showing a minimised window ends with making it
    // visible, which would undo an earlier hide.)
    if (option("MinimizeToTray") && available()) {
        QTimer::singleShot(0, this, [this] {
            if (window_->isMinimized())
                hideWindow();
        });
    }
}

void Tray::windowRestored()
{
    mainWindowHidden_ = false;
    hiddenInTray_ = false;
    applyOptions();
}

void Tray::click()
{
    const bool minimizeToTray = option("MinimizeToTray");
    if (!mainWindowHidden_ && window_->isVisible() && !window_->isMinimized()) {
        if (!minimizeToTray || !available())
            window_->showMinimized();
        else
            hideWindow();
        mainWindowHidden_ = true;
    } else {
        showWindow();
        mainWindowHidden_ = false;
    }
    PlaylistState* model = window_->playlist();
    if (model && model->currentIndex() >= 0 && window_->playlistView())
        window_->playlistView()->selectRow(model->currentIndex());
    applyOptions();
}

void Tray::setPlayingTitle(const QString& title)
{
    if (QAction* song = window_->action(QStringLiteral("PlayingSong")))
        song->setText(menuCaption(title));
    icon_->setToolTip(title);
}

void Tray::showBalloon(const QString& text)
{
    const int seconds = readSetting(setting::balloonHintTimeout) & 0xFF;
    const QString title = langText(lang::nowPlaying);
    if (!cover_) {
        notifier()->show(title, text, seconds);
        return;
    }
    cover_->whenKnown(this, [this, title, text, seconds](const QString& file) {
        notifier()->show(title, text, seconds, file);
    });
}

void Tray::activateNowPlayingItem()
{
    QAction* song = window_->action(QStringLiteral("PlayingSong"));
    if (!song)
        return;
    QString text = song->text();
    text.replace(QStringLiteral("&&"), QStringLiteral("&"));
    if (QClipboard* clipboard = QApplication::clipboard())
        clipboard->setText(text);
}

void Tray::updateMenu()
{
    const bool shown = window_->isVisible() && !window_->isMinimized();
    showHide_->setText(shown
            ? langText(lang::hidePlayer)
            : langText(lang::showPlayer));

    const auto item = [this](const char* name) { return window_->action(QString::fromLatin1(name)); };
    const auto enable = [&](const char* name, const std::optional<bool>& on) {
        if (QAction* a = item(name); a && on)
            a->setEnabled(*on);
    };
    PlaylistState* playlist = window_->playlist();
    MenuInputs in;
    in.phase = player_ ? player_->phase() : PlaybackPhase::Stopped;
    if (playlist) {
        in.currentIndex = playlist->currentIndex();
        in.count = playlist->count();
        in.mode = playlist->playMode();
        in.currentIsNetwork = isNetworkLocation(playlist->path(in.currentIndex));
    }
    const StreamRecording* recorder = window_->services()->recorder();
    in.recording = recorder && recorder->recording();
    const MenuStates states = menuStates(MenuSurface::Tray, in);

    enable("Stop1", states.stop);
    enable("PlayingSong", states.playingSong);
    if (states.playingSong == false)
        if (QAction* song = item("PlayingSong"))
            song->setText(langText(lang::nothingPlaying));
    if (QAction* play = item("Play1")) {
        switch (states.playCaption) {
        case PlayCaption::Play:
            play->setText(langText(lang::play));
            break;
        case PlayCaption::Pause:
            play->setText(langText(lang::pause));
            break;
        case PlayCaption::Resume:
            play->setText(langText(lang::resume));
            break;
        case PlayCaption::Unchanged:
            break;
        }
    }
    enable("Record2", states.record);
    enable("Play1", states.play);
    enable("Next1", states.next);
    enable("Previous1", states.previous);
}

} // namespace vorn
