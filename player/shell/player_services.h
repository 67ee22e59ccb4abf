// The main window's link to the track player, the engine set-up, the playlist commands and the
// desktop services: each verb the window's menus, keys and start-up need, in one place.
// Main thread.
#pragma once

#include <QObject>
#include <QString>

namespace vorn {

class EngineSetup;
class MainWindow;
class PlaylistCommands;
class TrackPlayer;

class PlayerServices : public QObject {
    Q_OBJECT
public:
    explicit PlayerServices(MainWindow* window);
    ~PlayerServices() override;

    enum class State { Stopped, Playing, Stalled, Paused };

    // start-up and close
    bool OpenAudioOutput();
    void checkBalloonTipPolicy();
    void loadScrobblerQueue();
    void openCommandLineFile(const QString& argument);
    void RestoreRememberedPlaylist();
    void ApplyTheme();
    void applyProxySetting();
    void LoadHistory();
    void FillPluginMenu();
    void FillThemeMenu();
    void FillDeviceMenu();
    void startLastFmHandshake();
    void applyPassiveFtp();
    void applyVolumeSetting();
    void applyHotkeys();
    void checkThemeItem();
    void applyTrayOptions();
    void messengerNowPlayingIfPlaying();
    void SetUpSeekBar();
    void unregisterHotkeys();
    void clearMessenger();
    void removeTrayIcon();
    void shutdownEngine();
    bool trayAvailable() const;
    void showTrayIcon();

    // state
    State channelState() const;
    bool recording() const;
    int volume() const;
    void setTagWindowPath(const QString& path);
    bool isSupportedFile(const QString& path) const;

    // verbs
    void PlayCurrentEntry();
    void PlayClick(int selectedRow);
    void Play1Click();
    void togglePause();
    void StopPlayback();
    void PlayNext();
    void PlayPrevious();
    void seekStep(int direction);
    void RecordClick();
    void VolumeUp();
    void VolumeDown();
    void Proxy1Click();
    void Ftp1Click();
    void Globalehotkeys1Click(bool on);
    void MSNSong1Click(bool on);
    void LastFM1Click(bool on);
    void AddMediaClick();
    void AddUrlClick();
    void AddDirectoryClick();
    void LoadPlaylistClick();
    void SavePlaylistClick();
    // The tag information window for tagWindowPath(), modal.
    void tags1Click();
    // The search window, modal; false (and nothing shown) when a search window is open already.
    // The one way to open it, for the menu item, the playlist's key and the global hotkey.
    bool Search1Click();
    void OpenFolder1Click();
    void Refresh1Click();
    void PlayingSongClick();

    TrackPlayer* trackPlayer() const { return player_; }
    EngineSetup* engineSetup() const { return engine_; }
    PlaylistCommands* playlistCommands() const { return commands_; }
    QString tagWindowPath() const { return tagWindowPath_; }

private:
    MainWindow* window_;
    TrackPlayer* player_ = nullptr;
    EngineSetup* engine_ = nullptr;
    PlaylistCommands* commands_ = nullptr;
    QString tagWindowPath_;
};

} // namespace vorn
