// The tray icon: its menu and the menu's states, the title as tooltip, hiding the window into
// the tray and bringing it back, the now-playing balloon (a desktop notification) and copying
// the playing title. Main thread.
//
// The icon is a QSystemTrayIcon: a StatusNotifierItem where the desktop has a watcher, an XEmbed
// icon where it has a tray, nothing where it has neither. Without a tray the window is never
// hidden into one: minimising stays a plain minimise and Close To Tray closes.
#pragma once

#include <QObject>
#include <QString>

class QAction;
class QSystemTrayIcon;

namespace vorn {

class DesktopNotifier;
class MainWindow;
class PlayingCover;
class TrackPlayer;

class Tray : public QObject {
    Q_OBJECT
public:
    Tray(MainWindow* window, TrackPlayer* player);
    ~Tray() override;

    // Start-up, before anything else: whether balloons may be shown on this desktop.
    void checkBalloonSupport();
    // Show Tray Icon or Minimize To Tray was loaded or changed.
    void applyOptions();
    // The desktop offers a tray; without one the window is never hidden into it.
    bool available() const;
    // Close To Tray turned a close request into hiding the window: the icon must be shown.
    void showIcon();
    // The tray menu's entry naming the playing title was clicked.
    void activateNowPlayingItem();
    // The close sequence: the icon goes away.
    void remove();
    // The window was minimised / restored from minimised.
    void windowMinimized();
    void windowRestored();
    // The icon is shown in a tray (reported to the window by iconVisibilityChanged).
    bool iconVisible() const;

    // A click on the icon: hides the shown window (or minimises it when Minimize To Tray is
    // off), brings the hidden one back.
    void click();
    // The item on top of the tray menu: the same as a click, for hosts that open the menu on
    // every click and never report one.
    void toggleWindow() { click(); }
    // Sets the items of the tray menu for the current playback state (the menu is opening).
    void updateMenu();
    // True while the window is minimised or hidden in the tray.
    bool mainWindowHidden() const { return mainWindowHidden_; }
    QSystemTrayIcon* icon() const { return icon_; }
    QAction* showHideItem() const { return showHide_; }
    // The now-playing balloon shows the new track's cover (it waits for its lookup).
    void setCoverSource(PlayingCover* cover) { cover_ = cover; }

signals:
    // The icon was shown or hidden: the window's taskbar rule depends on it.
    void iconVisibilityChanged(bool visible);

private:
    DesktopNotifier* notifier();
    void setIconVisible(bool visible);
    void hideWindow();
    void showWindow();
    void setPlayingTitle(const QString& title);
    void showBalloon(const QString& text);
    bool option(const char* name) const;

    MainWindow* window_;
    TrackPlayer* player_;
    QSystemTrayIcon* icon_ = nullptr;
    QAction* showHide_ = nullptr;
    DesktopNotifier* notifier_ = nullptr;
    PlayingCover* cover_ = nullptr;
    bool mainWindowHidden_ = false;
    bool hiddenInTray_ = false; // the window was hidden into the tray (not only minimised)
    bool noTrayLogged_ = false;
};

} // namespace vorn
