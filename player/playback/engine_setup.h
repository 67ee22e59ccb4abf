// Engine set-up: opening and closing the audio output, the network options (time-out, user
// agent, proxy, passive FTP), the Audio Device and Plug-ins submenus, and the global volume.
// Main thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class QAction;
class QLocale;
class QMenu;
class QWidget;

namespace vorn {

struct LanguageKey;

class TrackPlayer;

// "Vorn Player v1.30": the user agent of network streams and the About box's title.
extern const char* const kPlayerVersionTitle;

class EngineSetup : public QObject {
    Q_OBJECT
public:
    // window: parent of the message boxes and the proxy input box. player may be null until
    // the track player exists (setTrackPlayer).
    explicit EngineSetup(QWidget* window, TrackPlayer* player = nullptr, QObject* parent = nullptr);
    ~EngineSetup() override;
    void setTrackPlayer(TrackPlayer* player) { player_ = player; }

    // ---- output -----------------------------------------------------------------------------
    // Version check and opening the output on the stored device (storedDevice()), then
    // time-out 10000 ms and the user agent. A stored device that is gone or cannot be opened
    // gives way to device 1 for this run, with one log line; the stored values are kept. When
    // no device opens, shows the fatal message (strings/01 or strings/02) and returns false: the
    // caller ends the program (exit code 0).
    bool openAudioOutput();
    // The device the user chose, by its current number: settings/DeviceName looked up among the
    // devices, or, with no name stored, settings/device (default 1). nullopt when that device is
    // not present.
    static std::optional<int> storedDevice();
    // The device the output was opened on by openAudioOutput or selectDevice; nullopt while closed.
    std::optional<int> openedDevice() const { return openedDevice_; }
    // The last steps of the close: stop currentChannel, close the output, free every plug-in.
    void shutDown();

    // ---- stored options (steps of applySettings, in this order) -------------------------------
    // settings/Proxy: applied to the engine; proxyItem checked when non-empty.
    void applyProxySetting(QAction* proxyItem);
    // settings/FTPPassive (default true): checks passiveFtpItem and applies passive/active FTP.
    void applyPassiveFtpSetting(QAction* passiveFtpItem);
    // Both of the above (proxy first).
    void applyNetworkSettings(QAction* proxyItem, QAction* passiveFtpItem);
    // volume() := settings/volume (default 5000), then applyVolume.
    void applyStoredVolume();

    // ---- plug-ins ---------------------------------------------------------------------------
    // The user's plug-in folder, appDir()+"Plug-ins" (created when missing), ending without "/".
    static QString pluginFolder();
    // The plug-in of that file name: the user's, or the shipped one in the program folder's
    // "Plug-ins" (the shipped one when it is newer; data_folders.h).
    static QString pluginPath(const QString& name);
    // Files of the user's and the program's plug-in folders whose extension is exactly ".so",
    // each name once, in case-insensitive name order (the order of the menu items).
    static QStringList pluginFileNames();
    // Rebuilds the submenu: one checkable item per plug-in, or one disabled "No Plug-ins".
    void fillPluginMenu(QMenu* pluginMenu);
    // Loads every plug-in switched on in section "plugins" and checks its item.
    void loadEnabledPlugins(QMenu* pluginMenu);
    // A plug-in item was toggled: writes plugins/<name> and loads or frees it.
    void onPluginToggled(QAction* item);
    // Loads (load = true) or frees the plug-in at path; the lists of loaded plug-ins follow.
    void setPluginLoaded(const QString& path, bool load);
    // The loaded plug-ins: file names and engine handles, index i of one belonging to index i of the
    // other.
    const QStringList& loadedPluginNames() const { return loadedNames_; }
    const std::vector<std::uint32_t>& loadedPluginHandles() const { return loadedHandles_; }

    // ---- devices ----------------------------------------------------------------------------
    // Rebuilds the submenu: one radio item per output device (1, 2, ...); the item of the
    // device in use checked (openedDevice(), else the stored device, else device 1).
    void fillDeviceMenu(QMenu* deviceMenu);
    // A device item was chosen: checks it; for the device whose name equals the caption with
    // every "&" removed: settings/device and settings/DeviceName, stop, reopen the output there.
    // A failed reopen shows the fatal message and ends the program.
    void selectDevice(QAction* item);

    // ---- volume -----------------------------------------------------------------------------
    int volume() const { return volume_; }
    // Sets volume() (0..10000, clamped) without applying or writing it (the seek-bar volume view).
    void setVolume(int volume);
    // Hands volume() to the engine (music, then stream volume).
    void applyVolume();
    // One 5% step (500) up or down when it stays within 0..10000, else nothing; then
    // applyVolume and settings/volume. No caption changes.
    void volumeUp();
    void volumeDown();
    // "Volume: 52.5%": langText options/19 + ": " + percent in the shortest form with the
    // user's decimal separator + "%".
    QString currentVolumeText() const;
    static QString volumeText(int volume, const QString& word, const QLocale& locale);
    static int volumeStepUp(int volume); // 9800 -> 9800, 9500 -> 10000
    static int volumeStepDown(int volume); // 300 -> 300, 500 -> 0

    // ---- network items ----------------------------------------------------------------------
    // Proxy item (already toggled). Checked: input box pre-filled with settings/Proxy whose
    // password is masked; the answer (an unchanged masked password stands for the stored one;
    // cancel keeps the old text) is written and applied. Unchecked: no proxy, setting "".
    void onProxyToggled(QAction* proxyItem);
    // Passive Mode FTP item (already toggled): engine option and settings/FTPPassive.
    void onPassiveFtpToggled(QAction* passiveFtpItem);
    // The proxy text as the input box shows it: the password (between the first ":" and the
    // "@") replaced by a fixed mask; texts without a password are unchanged.
    static QString maskedProxyText(const QString& proxy);
    // The text to store for an answer of the input box: where the answer still carries the
    // mask as its password, the stored password is put back.
    static QString proxyFromAnswer(const QString& answer, const QString& stored);
    static const QString& proxyPasswordMask();

signals:
    // The output could not be reopened after a device switch; the program ends.
    void fatalAudioFailure();
    // volume() was handed to the engine.
    void volumeApplied();

private:
    bool showFatal(const LanguageKey& message);
    QWidget* window_;
    TrackPlayer* player_;
    int volume_ = 5000;
    std::optional<int> openedDevice_;
    QStringList loadedNames_;
    std::vector<std::uint32_t> loadedHandles_;
};

} // namespace vorn
