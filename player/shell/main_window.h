// The main window TForm1: the playlist with the level bars and the seek bar, the popup menu
// PlayListMenu and the tray menu TrayMenu with every command and option, start-up (FormCreate)
// and close (FormCloseQuery, FormClose). Main thread.
#pragma once

#include "player/presentation/theme_state.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QAction;
class QActionGroup;
class QMenu;
class QProgressBar;
class QTimer;

namespace vorn {

class PlaylistModel;
class PlaylistView;
class PlayerServices;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start-up sequence. arguments: the command line without the program name. False when
    // the program must end (audio output could not be opened); the caller then ends with 0.
    bool FormCreate(const QStringList& arguments);
    // Brings the window to the front and adds and plays the files of a later start's text.
    void receiveHandoff(const QString& text);
    void AddHandoffFiles(const QString& text, QChar separator);
    // Session end: the close request is no longer diverted to the tray.
    void QueryEndSession();
    bool sessionEnding() const { return SessionEnding; }

    // ---- parts of the window --------------------------------------------------------------
    PlaylistModel* playlist() const { return model_; }
    PlaylistView* playlistView() const { return PlayList; }
    QMenu* playListMenu() const { return PlayListMenu; }
    QMenu* trayMenu() const { return TrayMenu; }
    QAction* action(const QString& name) const { return actions_.value(name); }
    QAction* lastTriggered() const { return lastTriggered_; }
    PlayerServices* services() const { return services_; }
    QMenu* submenu(const QString& name) const { return submenus_.value(name); }
    const ThemeState& theme() const { return theme_; }
    QProgressBar* seekBar() const { return seekbar; }
    QTimer* timeTimer() const { return Time; }
    QTimer* visTimer() const { return VisTime; }
    QTimer* fmTimer() const { return FMTime; }

    // ---- settings and menus ---------------------------------------------------------------
    void ApplySettings();
    void ApplyCaptions(const QString& path);
    void FillLanguageMenu();
    void LanguageItemClick(QAction* item);
    void PlayListMenuPopup();
    void ApplySlimMode();
    QString aboutText() const;
    QString currentLanguage() const { return CurrentLanguage; }
    int normalClientHeight() const { return NormalClientHeight; }

    // ---- playlist commands ----------------------------------------------------------------
    void Queue1Click();
    void RemoveClick();
    void ClearClick();
    void RecycleSelectedEntry();
    void playRow(int row);

    // Message boxes go through here so tests can answer them. The default shows a QMessageBox.
    using ErrorReporter = std::function<void(const QString& text)>;
    void setErrorReporter(ErrorReporter reporter) { errorReporter_ = std::move(reporter); }
    void showError(const QString& text);

    // Window geometry written by the close sequence.
    void writeGeometry();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    using Handler = void (MainWindow::*)();
    struct ItemDef;
    void buildMenus();
    QAction* addItem(const ItemDef& def);
    void runGuarded(const std::function<void()>& step);
    void applyShortcuts();
    void setRadio(const QString& name);
    bool checked(const QString& name) const;
    void setChecked(const QString& name, bool on);
    void setEnabledItem(const QString& name, bool on);
    void writeBool(const QString& key, bool value);
    void writeInt(const QString& key, int value);
    void applyOpacity();
    void applyTopmost();
    void applyTaskbarButton();
    void applyMeterVisibility();
    void loadFirstPlaylist(const QStringList& arguments);
    void DonationPrompt();
    void openDonationPage();
    bool FormCloseQuery();
    void FormClose();
    void enterVolumeView();
    void leaveVolumeView();
    void escapeKey();
    void setModeChecked(int mode);
    void onSelectionChanged();

    // handlers of the menu items
    void PlayClick();
    void Play1Click();
    void StopClick();
    void PreviousClick();
    void NextClick();
    void RecordClick();
    void Shuffle1Click();
    void Repeat1Click();
    void NoRepeat1Click();
    void RepeatAll1Click();
    void AddMediaClick();
    void AddUrlClick();
    void AddDirectoryClick();
    void LoadPlaylistClick();
    void SavePlaylistClick();
    void tags1Click();
    void Search1Click();
    void AlwaysOnTopClick();
    void ShowTrayIconClick();
    void MinimizeToTrayClick();
    void CloseToTray1Click();
    void Taskbar1Click();
    void VisClick();
    void Seekbar1Click();
    void SlimModeClick();
    void Globalehotkeys1Click();
    void MSNSong1Click();
    void History2Click();
    void Proxy1Click();
    void Ftp1Click();
    void RememberPlaylist1Click();
    void ShowBalloonHints1Click();
    void LastFM1Click();
    void MinimizeVornPlayer1Click();
    void ExitVornPlayer1Click();
    void NoFunction1Click();
    void OpenFolder1Click();
    void Refresh1Click();
    void UPClick();
    void DownClick();
    void Trans20Click();
    void Trans40Click();
    void Trans50Click();
    void Trans60Click();
    void Trans80Click();
    void Trans100Click();
    void VolUp1Click();
    void VolDown1Click();
    void AssociationItemClick();
    void SelectAll1Click();
    void PlayingSongClick();
    void About1Click();
    void Donate1Click();
    void Close1Click();
    void setTransparency(int percent, int opacity, const QString& item);
    void applyBarColours();
    void applyClientHeight(int height);
    void writeInt2(const QString& section, const QString& key, int value);

    PlaylistModel* model_ = nullptr;
    PlaylistView* PlayList = nullptr;
    QProgressBar* lvlLeft = nullptr;
    QProgressBar* lvlRight = nullptr;
    QProgressBar* seekbar = nullptr;
    QTimer* Time = nullptr;
    QTimer* VisTime = nullptr;
    QTimer* FMTime = nullptr;
    QMenu* PlayListMenu = nullptr;
    QMenu* TrayMenu = nullptr;
    QHash<QString, QAction*> actions_;
    QHash<QString, QMenu*> submenus_;
    QHash<QString, QActionGroup*> groups_;
    QActionGroup* languageGroup_ = nullptr;
    PlayerServices* services_ = nullptr;

    ThemeState theme_;
    QString CurrentLanguage = QStringLiteral("English");
    int NormalClientHeight = 288;
    int opacity_ = 255;
    bool opacityOn_ = false;
    bool SessionEnding = false;
    bool volumeView_ = false;
    bool closing_ = false;
    bool clientArgumentGiven_ = false;
    bool slim_ = false;
    QAction* lastTriggered_ = nullptr;
    ErrorReporter errorReporter_;
};

// Moves a file to the desktop's trash. False when no file exists at path (streams, folders) or
// the trash refuses it.
bool RecycleEntryFile(const QString& path);

// The display form of a volume 0..10000: "Volume: 52.5%" (the word from the language file).
QString volumeDisplayText(int volume);

} // namespace vorn
