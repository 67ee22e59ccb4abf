#include "main_window.h"
#include "main_window_parts.h"

#include "core/lang_text.h"
#include "core/settings.h"
#include "player/playback/engine_setup.h"
#include "player/playback/equalizer_settings.h"
#include "player/playback/track_player.h"
#include "player/playlist/playlist_commands.h"
#include "player/shell/player_services.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QProgressBar>

namespace vorn {

using namespace window;

namespace {
// The Transparent submenu: percentage (the stored value), window opacity 0..255, item.
struct TransparencyStep {
    int percent;
    int opacity;
    const char* item;
};
constexpr TransparencyStep kTransparencySteps[] = { { 20, 204, "Trans20" }, { 40, 153, "Trans40" },
    { 50, 128, "Trans50" }, { 60, 102, "Trans60" }, { 80, 51, "Trans80" }, { 100, 255, "Trans100" } };

const TransparencyStep* transparencyStep(int percent)
{
    for (const TransparencyStep& step : kTransparencySteps) {
        if (step.percent == percent)
            return &step;
    }
    return nullptr;
}
} // namespace

void MainWindow::writeBool(const QString& key, bool value)
{
    writeSetting(kSettings, key, value ? QStringLiteral("true") : QStringLiteral("false"), kSettingBoolean);
}

void MainWindow::writeInt(const QString& key, int value)
{
    writeSetting(kSettings, key, QString::number(value), kSettingInteger);
}

void MainWindow::checkPlayModeItems(int mode)
{
    static const char* const pairs[][2] = {
        { "Shuffle1", "Shuffle2" }, { "Repeat1", "Repeat2" }, { "NoRepeat1", "NoRepeat2" },
        { "RepeatAll1", "RepeatAll2" },
    };
    for (int m = 1; m <= 4; ++m) {
        setChecked(QString::fromLatin1(pairs[m - 1][0]), m == mode);
        setChecked(QString::fromLatin1(pairs[m - 1][1]), m == mode);
    }
}

void MainWindow::applySettings()
{
    if (ThemeFeature* themes = services_->themes())
        themes->applyStoredTheme();
    currentLanguage_ = readSetting(kSettings, QStringLiteral("Language"), QStringLiteral("English"));
    checkPlayModeItems(readSettingInt(kSettings, QStringLiteral("Mode"), 4));
    setChecked(QStringLiteral("AlwaysOnTop"), readSettingBool(kSettings, QStringLiteral("OnTop"), false));
    setChecked(QStringLiteral("ShowTrayIcon"), readSettingBool(kSettings, QStringLiteral("ShowTray"), false));
    setChecked(QStringLiteral("MinimizeToTray"), readSettingBool(kSettings, QStringLiteral("MinimizeToTray"), false));
    // A height of the slim window stored by an earlier version would bring the window back
    // as a bare title bar that slim mode cannot undo: the default height is taken instead.
    int storedHeight = readSettingInt(QStringLiteral("Size"), QStringLiteral("Height"), 288);
    if (storedHeight <= kSlimHeight)
        storedHeight = 288;
    resize(readSettingInt(QStringLiteral("Size"), QStringLiteral("Width"), 231), storedHeight);
    move(readWindowPosition(QStringLiteral("Main.Position")));
    opacity_ = readSettingInt(kSettings, QStringLiteral("TransparentValue"), 125) & 0xFF;

    const struct {
        const char* item;
        const char* key;
        bool def;
    } checks[] = {
        { "Taskbar1", "ShowTaskbar", false }, { "SlimMode", "SlimMode", false },
        { "Vis", "VUmeter", false }, { "Globalehotkeys1", "EnableHotKey", false },
        { "Seekbar1", "Seekbar", true }, { "MSNSong1", "MSN", false },
        { "CloseToTray1", "CloseToTray", false }, { "History2", "History", false },
        { "Ftp1", "FTPPassive", true }, { "LastFM1", "LastFM", false },
        { "ListenBrainz1", "ListenBrainz", false },
        { "ShowBalloonHints1", "ShowBalloonHints", false },
        { "RememberPlaylist1", "RememberPlaylist", true },
        { "SplitRecording1", "SplitRecording", false },
        { "GaplessPlayback1", "GaplessPlayback", true },
    };
    for (const auto& c : checks)
        setChecked(QString::fromLatin1(c.item), readSettingBool(kSettings, QString::fromLatin1(c.key), c.def));

    bool all = true;
    for (const AssociationItem& a : associationItems()) {
        const QString key = qstrcmp(a.caption, "AAC") == 0 ? QStringLiteral("M4A") : QString::fromLatin1(a.caption);
        const bool on = readSettingBool(QStringLiteral("FileAssociation"), key, false);
        setChecked(QString::fromLatin1(a.name), on);
        all = all && on;
    }
    setChecked(QStringLiteral("SelectAll1"), all);

    applyShortcuts();

    switch (readSettingInt(kSettings, QStringLiteral("ESCKey"), 3)) {
    case 1: setChecked(QStringLiteral("MinimizeVornPlayer1"), true); break;
    case 2: setChecked(QStringLiteral("ExitVornPlayer1"), true); break;
    case 3: setChecked(QStringLiteral("NoFunction1"), true); break;
    default:
        for (QAction* a : groups_.value(QStringLiteral("ESCKeyFunction1"))->actions())
            a->setChecked(false);
        break;
    }

    EngineSetup* engine = services_->engineSetup();
    engine->applyProxySetting(action(QStringLiteral("Proxy1")));
    services_->playlistCommands()->loadHistory();
    engine->fillPluginMenu(submenu(QStringLiteral("Plugins1")));
    engine->loadEnabledPlugins(submenu(QStringLiteral("Plugins1")));
    if (ThemeFeature* themes = services_->themes())
        themes->fillMenu();
    engine->fillDeviceMenu(submenu(QStringLiteral("AudioDevice1")));
    fillLanguageMenu();
    applyCaptions(languageFilePath(currentLanguage_));

    if (readSettingInt(kSettings, QStringLiteral("SlimMode"), 0) != 0) {
        normalHeight_ = height();
        applyClientHeight(0);
    }
    if (ScrobblerFeature* scrobbler = services_->scrobbler())
        scrobbler->startHandshake();
    engine->applyPassiveFtpSetting(action(QStringLiteral("Ftp1")));
    seekBar_->setValue(0);
    seekBar_->setEnabled(false);
    engine->applyStoredVolume();
    applyStoredEqualizer();
    if (HotkeyFeature* hotkeys = services_->hotkeys())
        hotkeys->setEnabled(checked(QStringLiteral("Globalehotkeys1")));
    seekBar_->setVisible(checked(QStringLiteral("Seekbar1")) && !slim_);
    actions_.value(QStringLiteral("History1"))->setVisible(checked(QStringLiteral("History2")));

    for (QAction* a : submenus_.value(QStringLiteral("Language1"))->actions()) {
        if (a->text() == currentLanguage_)
            a->setChecked(true);
    }

    const int percent = readSettingInt(kSettings, QStringLiteral("Transparent"), 100);
    if (percent == 100) {
        opacityOn_ = false;
        setChecked(QStringLiteral("Trans100"), true);
    } else {
        opacityOn_ = true;
        if (const TransparencyStep* step = transparencyStep(percent)) {
            opacity_ = step->opacity;
            setChecked(QString::fromLatin1(step->item), true);
        }
    }
    applyOpacity();

    const bool elapsed = readSettingBool(kSettings, QStringLiteral("TimeDisplay"), true);
    setChecked(elapsed ? QStringLiteral("UP") : QStringLiteral("Down"), true);
    applyReplayGain(readSettingInt(kSettings, QStringLiteral("ReplayGain"), 0));
    services_->trackPlayer()->setGapless(checked(QStringLiteral("GaplessPlayback1")));
    applyMeterVisibility();
    applyTopmost();
    if (TrayFeature* tray = services_->tray())
        tray->applyOptions();
}

// ---- option items: each applies its option and stores it at once ------------------------------

void MainWindow::setPlayMode(int mode)
{
    checkPlayModeItems(mode);
    writeInt(QStringLiteral("Mode"), mode);
}

void MainWindow::setEscapeAction(int action)
{
    static const char* const items[] = { "MinimizeVornPlayer1", "ExitVornPlayer1", "NoFunction1" };
    if (action < 1 || action > 3)
        return;
    setChecked(QString::fromLatin1(items[action - 1]), true);
    writeInt(QStringLiteral("ESCKey"), action);
}

void MainWindow::setTimeDisplay(int elapsed)
{
    setChecked(elapsed ? QStringLiteral("UP") : QStringLiteral("Down"), true);
    writeBool(QStringLiteral("TimeDisplay"), elapsed != 0);
}

// 0 off, 1 track, 2 album; any other stored value counts as off. The preamp (dB, a setting
// without an item, default 0) is added to the tagged gain.
void MainWindow::applyReplayGain(int mode)
{
    static const char* const items[] = { "ReplayGainOff1", "ReplayGainTrack1", "ReplayGainAlbum1" };
    if (mode < 0 || mode > 2)
        mode = 0;
    setChecked(QString::fromLatin1(items[mode]), true);
    bool numeric = false;
    const double preamp
        = readSetting(kSettings, QStringLiteral("ReplayGainPreamp"), QStringLiteral("0")).toDouble(&numeric);
    const vornaudio::ReplayGainMode modes[]
        = { vornaudio::ReplayGainMode::Off, vornaudio::ReplayGainMode::Track, vornaudio::ReplayGainMode::Album };
    services_->trackPlayer()->setReplayGain(modes[mode], numeric ? preamp : 0.0);
}

void MainWindow::setReplayGainMode(int mode)
{
    applyReplayGain(mode);
    writeInt(QStringLiteral("ReplayGain"), mode);
}

void MainWindow::setTransparency(int percent)
{
    const TransparencyStep* step = transparencyStep(percent);
    if (!step)
        return;
    opacity_ = step->opacity;
    opacityOn_ = percent != 100;
    applyOpacity();
    setChecked(QString::fromLatin1(step->item), true);
    writeInt(QStringLiteral("Transparent"), percent);
}

void MainWindow::onAlwaysOnTopToggled()
{
    applyTopmost();
    writeBool(QStringLiteral("OnTop"), checked(QStringLiteral("AlwaysOnTop")));
}

void MainWindow::onShowTrayIconToggled()
{
    if (TrayFeature* tray = services_->tray())
        tray->applyOptions();
    writeBool(QStringLiteral("ShowTray"), checked(QStringLiteral("ShowTrayIcon")));
}

void MainWindow::onMinimizeToTrayToggled()
{
    if (TrayFeature* tray = services_->tray())
        tray->applyOptions();
    writeBool(QStringLiteral("MinimizeToTray"), checked(QStringLiteral("MinimizeToTray")));
}

void MainWindow::onCloseToTrayToggled()
{
    writeBool(QStringLiteral("CloseToTray"), checked(QStringLiteral("CloseToTray1")));
}

void MainWindow::onShowInTaskbarToggled()
{
    writeBool(QStringLiteral("ShowTaskbar"), checked(QStringLiteral("Taskbar1")));
    applyTaskbarButton();
}

void MainWindow::onMeterToggled()
{
    applyMeterVisibility();
    writeBool(QStringLiteral("VUmeter"), checked(QStringLiteral("Vis")));
}

void MainWindow::onSeekBarToggled()
{
    seekBar_->setVisible(checked(QStringLiteral("Seekbar1")) && !slim_);
    writeBool(QStringLiteral("Seekbar"), checked(QStringLiteral("Seekbar1")));
}

void MainWindow::onSlimModeToggled() { applySlimMode(); }

void MainWindow::onGlobalHotkeysToggled()
{
    if (HotkeyFeature* hotkeys = services_->hotkeys())
        hotkeys->setEnabled(checked(QStringLiteral("Globalehotkeys1")));
    writeBool(QStringLiteral("EnableHotKey"), checked(QStringLiteral("Globalehotkeys1")));
}

void MainWindow::onNowPlayingToggled()
{
    const bool on = checked(QStringLiteral("MSNSong1"));
    if (NowPlayingFeature* nowPlaying = services_->nowPlaying())
        nowPlaying->setEnabled(on);
    writeBool(QStringLiteral("MSN"), on);
}

void MainWindow::onHistoryMenuToggled()
{
    const bool on = checked(QStringLiteral("History2"));
    services_->playlistCommands()->applyHistoryOption(on);
    writeBool(QStringLiteral("History"), on);
}

void MainWindow::onProxyToggled()
{
    services_->engineSetup()->onProxyToggled(action(QStringLiteral("Proxy1")));
}

void MainWindow::onPassiveFtpToggled()
{
    services_->engineSetup()->onPassiveFtpToggled(action(QStringLiteral("Ftp1")));
}

void MainWindow::onSplitRecordingToggled()
{
    // Read when a recording starts.
    writeBool(QStringLiteral("SplitRecording"), checked(QStringLiteral("SplitRecording1")));
}

void MainWindow::onGaplessToggled()
{
    const bool on = checked(QStringLiteral("GaplessPlayback1"));
    services_->trackPlayer()->setGapless(on);
    writeBool(QStringLiteral("GaplessPlayback"), on);
}

void MainWindow::onRememberPlaylistToggled()
{
    writeBool(QStringLiteral("RememberPlaylist"), checked(QStringLiteral("RememberPlaylist1")));
}

void MainWindow::onBalloonHintsToggled()
{
    writeBool(QStringLiteral("ShowBalloonHints"), checked(QStringLiteral("ShowBalloonHints1")));
}

void MainWindow::onLastFmToggled()
{
    if (ScrobblerFeature* scrobbler = services_->scrobbler())
        scrobbler->setEnabled(checked(QStringLiteral("LastFM1")));
}

void MainWindow::onListenBrainzToggled()
{
    if (ScrobblerFeature* scrobbler = services_->scrobbler())
        scrobbler->setListenBrainzEnabled(checked(QStringLiteral("ListenBrainz1")));
}

void MainWindow::onFileAssociationToggled()
{
    if (FileAssociationFeature* associations = services_->fileAssociations()) {
        if (QAction* item = lastTriggered_)
            associations->apply(item->objectName(), item->isChecked(), false);
    }
}

void MainWindow::onAllAssociationsToggled()
{
    if (FileAssociationFeature* associations = services_->fileAssociations())
        associations->apply(QStringLiteral("SelectAll1"), checked(QStringLiteral("SelectAll1")), true);
}

} // namespace vorn
