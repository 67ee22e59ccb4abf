// The player's window: the playlist with the level bars and the seek bar, the popup menu and
// the tray menu with every command and option, start-up and close. Main thread.
//
// The class is spread over files by purpose: main_window.cpp (widgets, commands, hand-off,
// drops), main_window_menus.cpp (the menu table, captions, languages, the popup's state),
// main_window_options.cpp (option items and the settings pass at start-up),
// main_window_geometry.cpp (size, position, opacity and window-manager hints) and
// main_window_lifecycle.cpp (start-up and close).
#pragma once

#include "core/menu_states.h"
#include "player/presentation/theme_state.h"

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <span>

class QAction;
class QKeySequence;
class QMouseEvent;
class QMoveEvent;
class QActionGroup;
class QMenu;
class QProgressBar;
class QTimer;

namespace vorn {

struct BoolSetting;
struct LanguageKey;
class PlaylistModel;
class PlaylistState;
class PlaylistView;
class PlayerServices;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start-up sequence. arguments: the command line without the program name. False when
    // the program must end (audio output could not be opened); the caller then ends with 0.
    bool start(const QStringList& arguments);
    // Brings the window to the front and adds and plays the files of a later start's text.
    void receiveHandoff(const QString& text);
    void addHandoffFiles(const QString& text, QChar separator);
    // Shows the window (from the tray or minimised) in front: a later start, desktop media
    // controls' Raise. activationToken: the desktop's token for the user action that asked for
    // it (a later start's launch), which lets the window through focus-stealing prevention.
    void bringToFront(const QString& activationToken = {});
    // Ends the program through the close sequence even when Close To Tray is on (the tray
    // menu's Close, the desktop media controls' Quit).
    void quitFromTray();
    // Session end: the close request is no longer diverted to the tray.
    void noteSessionEnding();
    bool sessionEnding() const { return sessionEnding_; }

    // ---- parts of the window --------------------------------------------------------------
    PlaylistState* playlist() const { return playlist_; }
    // The view's rows of the playlist.
    PlaylistModel* playlistRows() const { return rows_; }
    PlaylistView* playlistView() const { return playlistView_; }
    QMenu* playlistMenu() const { return playlistMenu_; }
    QMenu* trayMenu() const { return trayMenu_; }
    QAction* action(const QString& name) const { return actions_.value(name); }
    QAction* lastTriggered() const { return lastTriggered_; }
    PlayerServices* services() const { return services_; }
    QMenu* submenu(const QString& name) const { return submenus_.value(name); }
    const ThemeState& theme() const { return theme_; }
    // A theme was read: the list's colours, font and row height and the bars' colours change,
    // repainting what is visible.
    void setTheme(const ThemeState& theme);
    QProgressBar* seekBar() const { return seekBar_; }
    QTimer* timeTimer() const { return timeTimer_; }
    QTimer* meterTimer() const { return meterTimer_; }
    // The time display and the level meter stop their timers when nothing plays; a start or a
    // resume wakes them (the meter only while its option is on).
    void wakeDisplays();
    QTimer* scrobbleTimer() const { return scrobbleTimer_; }

    // ---- settings and menus ---------------------------------------------------------------
    // One on/off option of the Options menu. Its menu item, its check mark at start-up and what
    // a click does are all made from this row: adding an option is adding a row (and its
    // caption's language key).
    struct OptionDef {
        enum Flags {
            // apply writes the setting itself (it may ask first, and leave the item off).
            StoresItself = 1,
            // A click writes the setting before apply runs, not after.
            StoredBeforeApplied = 2,
            // At start-up apply is not run at the end of the settings pass: the pass has a step
            // of its own for the option, or the part that uses it reads the item when it needs.
            OwnStartupStep = 4,
        };
        const char* parent; // objectName of its submenu
        const char* name; // objectName of its item
        const char* caption; // the caption before the language file's is applied
        const LanguageKey* text;
        const char* shortcut; // nullptr: none
        const BoolSetting* setting; // nullptr: not stored as on/off (apply keeps its own value)
        // What switching it on or off does; nullptr: the option is only read where it is used.
        void (*apply)(MainWindow& window, bool on) = nullptr;
        int flags = 0;
    };
    // Every option, in menu order within each submenu.
    static std::span<const OptionDef> options();

    void applySettings();
    void applyCaptions(const QString& path);
    void fillLanguageMenu();
    void selectLanguage(QAction* item);
    void updatePopupMenu();
    // Stop and Record follow the playback state (the popup's rules): called when the popup
    // opens, when playback starts, pauses or stops and when a recording starts or ends, so
    // their keys work in step with what plays.
    void updateStopAndRecordItems();
    void applySlimMode();
    QString aboutText() const;
    QString currentLanguage() const { return currentLanguage_; }
    int normalHeight() const { return normalHeight_; }

    // ---- playlist commands ----------------------------------------------------------------
    void toggleQueueForSelection();
    void removeSelectedEntry();
    void clearPlaylist();
    void trashSelectedEntry();
    void playRow(int row);

    // Message boxes go through here so tests can answer them. The default shows a QMessageBox.
    using ErrorReporter = std::function<void(const QString& text)>;
    void setErrorReporter(ErrorReporter reporter) { errorReporter_ = std::move(reporter); }
    void showError(const QString& text);

    // Window geometry written by the close sequence.
    void writeGeometry();

    // The tray reports whether its icon is visible. While none is, the window keeps its taskbar
    // button whatever Show In Taskbar says: a minimised window must have a way back.
    void setTrayIconVisible(bool visible);
    bool trayIconVisible() const { return trayIconVisible_; }
    // Whether the window shows no taskbar button now (Show In Taskbar off and a tray icon visible).
    bool skipsTaskbar() const;
    bool slim() const { return slim_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Handler = void (MainWindow::*)();
    using ValueHandler = void (MainWindow::*)(int value);
    struct ItemDef;
    // menu table (main_window_menus.cpp)
    void buildMenus();
    QAction* addItem(const ItemDef& def);
    void applyShortcuts();
    void showShortcutReadably(QAction* action);
    bool checked(const QString& name) const;
    void setChecked(const QString& name, bool on);
    void setEnabledItem(const QString& name, bool on);
    void onSelectionChanged();
    MenuInputs menuInputs() const;
    void applyMenuStates(const MenuStates& states);
    // options and the settings pass (main_window_options.cpp)
    void addOptionItems(const char* parent);
    void optionClicked(const OptionDef& row, bool on);
    // Runs what the option does for its item's present check mark (a step of the settings pass).
    void applyOption(const char* name);
    void checkPlayModeItems(int mode); // the mode items mirror the playlist's play mode
    void setPlayMode(int mode);
    void setEscapeAction(int action);
    void setTimeDisplay(int elapsed);
    void setTransparency(int percent);
    void setReplayGainMode(int mode);
    void applyReplayGain(int mode);
    void setCrossfade(int tenths);
    void applyCrossfade(int tenths);
    void onFileAssociationToggled();
    void onAllAssociationsToggled();
    // window geometry and window-manager hints (main_window_geometry.cpp)
    void applyOpacity();
    void applyTopmost();
    void applyTaskbarButton();
    void applyMeterVisibility();
    void applyClientHeight(int height);
    void applyBarColours();
    void snapToWorkArea();
    void bringOntoScreen();
    // position and level displays (main_window_position.cpp)
    void setUpSeekBar();
    void trackOpened(std::uint32_t channel);
    void showStopped();
    void showHalted();
    void showSeekedTo(double seconds);
    void showPosition();
    void updateMeter();
    void enterVolumeView();
    void leaveVolumeView();
    void seekBarPressed(const QMouseEvent& event);
    // start-up and close (main_window_lifecycle.cpp)
    void loadFirstPlaylist(const QStringList& arguments);
    void openCommandLineArgument(const QString& argument);
    void askForDonation();
    void openDonationPage();
    bool handleCloseRequest();
    void shutDown();
    // commands (main_window.cpp)
    void runGuarded(const std::function<void()>& step);
    void escapeKey();
    void playSelected();
    void playOrPause();
    void stopPlayback();
    void playPrevious();
    void playNext();
    void startRecording();
    void addMedia();
    void addUrl();
    void addDirectory();
    void loadPlaylist();
    void savePlaylist();
    void showTagWindow();
    void showSearchWindow();
    void scanReplayGain(); // main_window_scan.cpp
    void showEqualizer(); // main_window_equalizer.cpp
    void themeEqualizerWindow(); // main_window_equalizer.cpp
    void showRemoteControl(); // main_window_remote.cpp
    void openMusicFolder();
    void refreshMusicFolder();
    void volumeUp();
    void volumeDown();
    void activateNowPlayingItem();
    void showAbout();

    PlaylistState* playlist_ = nullptr;
    PlaylistModel* rows_ = nullptr;
    PlaylistView* playlistView_ = nullptr;
    QProgressBar* leftLevelBar_ = nullptr;
    QProgressBar* rightLevelBar_ = nullptr;
    QProgressBar* seekBar_ = nullptr;
    QTimer* timeTimer_ = nullptr;
    QTimer* meterTimer_ = nullptr;
    QTimer* scrobbleTimer_ = nullptr;
    QMenu* playlistMenu_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    QHash<QString, QAction*> actions_;
    QHash<QString, QMenu*> submenus_;
    QHash<QString, QActionGroup*> groups_;
    QActionGroup* languageGroup_ = nullptr;
    PlayerServices* services_ = nullptr;

    ThemeState theme_;
    QString currentLanguage_ = QStringLiteral("English");
    int normalHeight_ = 288;
    int opacity_ = 255;
    bool opacityOn_ = false;
    bool sessionEnding_ = false;
    bool volumeView_ = false;
    bool closing_ = false;
    bool clientArgumentGiven_ = false;
    bool slim_ = false;
    bool trayIconVisible_ = false;
    int peakLeft_ = 0;
    int peakRight_ = 0;
    QTimer* snapTimer_ = nullptr;
    QAction* lastTriggered_ = nullptr;
    ErrorReporter errorReporter_;
};

// Where a window whose frame is `frame` snaps to on a work area: each edge lying from 10 pixels
// inside to 4 pixels beyond an edge of the area moves onto it, left before right, top before
// bottom; the size never changes.
QPoint snappedPosition(const QRect& frame, const QRect& workArea);

// A shortcut as a user reads it: "Num +" for the keypad's plus key, where Qt writes "Num++".
QString readableShortcut(const QKeySequence& shortcut);

// Moves a file to the desktop's trash. False when no file exists at path (streams, folders) or
// the trash refuses it.
bool moveEntryFileToTrash(const QString& path);

// The display form of a volume 0..10000: "Volume: 52.5%" (the word from the language file).
QString volumeDisplayText(int volume);

} // namespace vorn
