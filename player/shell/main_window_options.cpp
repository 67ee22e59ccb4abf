#include "main_window.h"
#include "main_window_parts.h"

#include "core/lang_text.h"
#include "core/crossfade_rule.h"
#include "core/language_keys.h"
#include "core/playlist_state.h"
#include "core/settings.h"
#include "platform/file_associations.h"
#include "player/online/now_playing_publisher.h"
#include "player/online/scrobbling.h"
#include "player/playback/engine_setup.h"
#include "player/playback/equalizer_settings.h"
#include "player/playback/track_player.h"
#include "player/playlist/playlist_commands.h"
#include "player/presentation/theme_controller.h"
#include "player/shell/desktop_features.h"
#include "player/shell/player_services.h"
#include "player/shell/tray.h"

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

// ---- the on/off options ------------------------------------------------------------------------

std::span<const MainWindow::OptionDef> MainWindow::options()
{
    using O = OptionDef;
    // Each row: its submenu, item, default caption, language key, shortcut, setting, what
    // turning it on or off does, flags. Rows of one submenu appear in the menu in this order.
    static const OptionDef rows[] = {
        { "General1", "AlwaysOnTop", "Always On Top", &lang::alwaysOnTop, "F1", &setting::alwaysOnTop,
            [](MainWindow& w, bool) { w.applyTopmost(); }, O::OwnStartupStep },
        { "General1", "ShowTrayIcon", "Show Tray Icon", &lang::showTrayIcon, "F2", &setting::showTrayIcon,
            [](MainWindow& w, bool) { w.services_->tray()->applyOptions(); }, O::OwnStartupStep },
        { "General1", "MinimizeToTray", "Minimize To Tray", &lang::minimizeToTray, "F3", &setting::minimizeToTray,
            [](MainWindow& w, bool) { w.services_->tray()->applyOptions(); }, O::OwnStartupStep },
        // Read when the window is closed.
        { "General1", "CloseToTray1", "Close To Tray", &lang::closeToTray, "F4", &setting::closeToTray },
        // Start-up shows the taskbar button once the window is complete.
        { "General1", "Taskbar1", "Show In Taskbar", &lang::showInTaskbar, "F5", &setting::showInTaskbar,
            [](MainWindow& w, bool) { w.applyTaskbarButton(); }, O::StoredBeforeApplied | O::OwnStartupStep },
        { "General1", "Vis", "VU-Meter", &lang::vuMeter, "F6", &setting::levelMeter,
            [](MainWindow& w, bool) { w.applyMeterVisibility(); }, O::OwnStartupStep },
        { "General1", "Seekbar1", "Seekbar", &lang::seekBar, "F7", &setting::seekBar,
            [](MainWindow& w, bool on) { w.seekBar_->setVisible(on && !w.slim_); }, O::OwnStartupStep },
        // Start-up takes the stored height as it is; a click keeps the height to come back to.
        { "General1", "SlimMode", "Slim Mode", &lang::slimMode, "F8", &setting::slimMode,
            [](MainWindow& w, bool) { w.applySlimMode(); }, O::StoresItself | O::OwnStartupStep },
        { "General1", "Globalehotkeys1", "Global Hotkeys", &lang::globalHotkeys, "F9", &setting::globalHotkeys,
            [](MainWindow& w, bool on) { w.services_->hotkeys()->setEnabled(on); }, O::OwnStartupStep },
        // The publisher reads the item when a track starts.
        { "General1", "MSNSong1", "MSN Now Playing", &lang::msnNowPlaying, "F10", &setting::nowPlaying,
            [](MainWindow& w, bool on) { w.services_->nowPlaying()->setEnabled(on); }, O::OwnStartupStep },
        { "General1", "History2", "History Menu", &lang::historyMenu, "F11", &setting::historyMenu,
            [](MainWindow& w, bool on) { w.services_->playlistCommands()->applyHistoryOption(on); },
            O::OwnStartupStep },
        // The item is checked while a proxy is stored; switching it on asks for one.
        { "misc1", "Proxy1", "Proxy", &lang::proxy, nullptr, nullptr,
            [](MainWindow& w, bool) { w.services_->engineSetup()->onProxyToggled(w.action(QStringLiteral("Proxy1"))); },
            O::StoresItself | O::OwnStartupStep },
        { "misc1", "Ftp1", "Passive Mode FTP", &lang::passiveFtp, nullptr, &setting::passiveFtp,
            [](MainWindow& w, bool) { w.services_->engineSetup()->onPassiveFtpToggled(w.action(QStringLiteral("Ftp1"))); },
            O::StoresItself | O::OwnStartupStep },
        // Read when the window is closed.
        { "misc1", "RememberPlaylist1", "Remember Playlist", &lang::rememberPlaylist, nullptr, &setting::rememberPlaylist },
        // Read when a balloon is due.
        { "misc1", "ShowBalloonHints1", "Show Balloon Hints", &lang::showBalloonHints, nullptr, &setting::showBalloonHints },
        // Switching a service on asks for the account; a refusal leaves the item off.
        { "misc1", "LastFM1", "Last.fm", &lang::lastFm, nullptr, &setting::lastFm,
            [](MainWindow& w, bool on) { w.services_->scrobbler()->setEnabled(on); },
            O::StoresItself | O::OwnStartupStep },
        { "misc1", "ListenBrainz1", "ListenBrainz", &lang::listenBrainz, nullptr, &setting::listenBrainz,
            [](MainWindow& w, bool on) { w.services_->scrobbler()->setListenBrainzEnabled(on); },
            O::StoresItself | O::OwnStartupStep },
        // Read when a recording starts.
        { "misc1", "SplitRecording1", "Split Recording At Titles", &lang::splitRecordingAtTitles, nullptr,
            &setting::splitRecording },
        { "misc1", "GaplessPlayback1", "Gapless Playback", &lang::gaplessPlayback, nullptr, &setting::gaplessPlayback,
            [](MainWindow& w, bool on) { w.services_->trackPlayer()->setGapless(on); }, O::OwnStartupStep },
    };
    return rows;
}

void MainWindow::optionClicked(const OptionDef& row, bool on)
{
    const bool store = row.setting && !(row.flags & OptionDef::StoresItself);
    const QString name = QString::fromLatin1(row.name);
    if (store && (row.flags & OptionDef::StoredBeforeApplied))
        writeSetting(*row.setting, checked(name));
    if (row.apply)
        row.apply(*this, on);
    if (store && !(row.flags & OptionDef::StoredBeforeApplied))
        writeSetting(*row.setting, checked(name));
}

void MainWindow::applyOption(const char* name)
{
    for (const OptionDef& row : options()) {
        if (qstrcmp(row.name, name) == 0 && row.apply)
            row.apply(*this, checked(QString::fromLatin1(name)));
    }
}

void MainWindow::applySettings()
{
    services_->themes()->applyStoredTheme();
    currentLanguage_ = readSetting(setting::language);
    playlist_->setPlayMode(playModeFromInt(readSetting(setting::playMode)));
    checkPlayModeItems(static_cast<int>(playlist_->playMode()));
    // A height of the slim window stored by an earlier version would bring the window back
    // as a bare title bar that slim mode cannot undo: the default height is taken instead.
    int storedHeight = readSetting(setting::windowHeight);
    if (storedHeight <= kSlimHeight)
        storedHeight = setting::windowHeight.defaultValue;
    resize(readSetting(setting::windowWidth), storedHeight);
    move(readWindowPosition(setting::mainWindowPosition.text()));
    opacity_ = readSetting(setting::transparencyValue) & 0xFF;

    // Every option's check mark from its setting; what an option does follows below, at its
    // own step of this pass or at its end.
    for (const OptionDef& row : options()) {
        if (row.setting)
            setChecked(QString::fromLatin1(row.name), readSetting(*row.setting));
    }

    bool all = true;
    for (const AssociationItem& a : associationItems()) {
        // An item is stored under its first type name (the AAC item under M4A).
        const bool on = readSetting(setting::fileAssociation, QLatin1String(a.typeNames.front()));
        setChecked(QString::fromLatin1(a.objectName), on);
        all = all && on;
    }
    setChecked(QStringLiteral("SelectAll1"), all);

    applyShortcuts();

    switch (readSetting(setting::escapeKey)) {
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
    services_->themes()->fillMenu();
    engine->fillDeviceMenu(submenu(QStringLiteral("AudioDevice1")));
    fillLanguageMenu();
    applyCaptions(languageFilePath(currentLanguage_));

    // Slim at start-up is any stored number but 0 ("true" typed by hand is not one).
    if (readSettingInt(setting::slimMode.section.text(), setting::slimMode.keyName(), 0) != 0) {
        normalHeight_ = height();
        applyClientHeight(0);
    }
    services_->scrobbler()->startHandshake();
    engine->applyPassiveFtpSetting(action(QStringLiteral("Ftp1")));
    seekBar_->setValue(0);
    seekBar_->setEnabled(false);
    engine->applyStoredVolume();
    applyStoredEqualizer();
    applyOption("Globalehotkeys1");
    applyOption("Seekbar1");
    actions_.value(QStringLiteral("History1"))->setVisible(checked(QStringLiteral("History2")));

    for (QAction* a : submenus_.value(QStringLiteral("Language1"))->actions()) {
        if (a->text() == currentLanguage_)
            a->setChecked(true);
    }

    const int percent = readSetting(setting::transparency);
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

    const bool elapsed = readSetting(setting::timeElapsed);
    setChecked(elapsed ? QStringLiteral("UP") : QStringLiteral("Down"), true);
    applyReplayGain(readSetting(setting::replayGain));
    applyCrossfade(crossfadeTenths(readSetting(setting::crossfade)));
    applyOption("GaplessPlayback1");
    applyOption("Vis");
    applyOption("AlwaysOnTop");
    // Show Tray Icon and Minimize To Tray together.
    applyOption("ShowTrayIcon");
    // Options without a step of their own above take effect last, in table order.
    for (const OptionDef& row : options()) {
        if (row.apply && !(row.flags & OptionDef::OwnStartupStep))
            row.apply(*this, checked(QString::fromLatin1(row.name)));
    }
}

// ---- choice items: each applies its choice and stores it at once -------------------------------

void MainWindow::setPlayMode(int mode)
{
    // The playlist's mode is the truth; the items show it even when the click left them alone.
    playlist_->setPlayMode(playModeFromInt(mode));
    checkPlayModeItems(static_cast<int>(playlist_->playMode()));
    writeSetting(setting::playMode, mode);
}

void MainWindow::setEscapeAction(int action)
{
    static const char* const items[] = { "MinimizeVornPlayer1", "ExitVornPlayer1", "NoFunction1" };
    if (action < 1 || action > 3)
        return;
    setChecked(QString::fromLatin1(items[action - 1]), true);
    writeSetting(setting::escapeKey, action);
}

void MainWindow::setTimeDisplay(int elapsed)
{
    setChecked(elapsed ? QStringLiteral("UP") : QStringLiteral("Down"), true);
    writeSetting(setting::timeElapsed, elapsed != 0);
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
        = readSetting(setting::replayGainPreamp).toDouble(&numeric);
    const vornaudio::ReplayGainMode modes[]
        = { vornaudio::ReplayGainMode::Off, vornaudio::ReplayGainMode::Track, vornaudio::ReplayGainMode::Album };
    services_->trackPlayer()->setReplayGain(modes[mode], numeric ? preamp : 0.0);
}

void MainWindow::setReplayGainMode(int mode)
{
    applyReplayGain(mode);
    writeSetting(setting::replayGain, mode);
}

// The Crossfade submenu's item of the length checked (none for a length typed by hand that
// the menu does not offer), and the track player told.
void MainWindow::applyCrossfade(int tenths)
{
    static const struct {
        int tenths;
        const char* item;
    } items[] = { { 0, "CrossfadeOff" }, { 10, "Crossfade1s" }, { 20, "Crossfade2s" },
        { 30, "Crossfade3s" }, { 50, "Crossfade5s" }, { 80, "Crossfade8s" }, { 100, "Crossfade10s" } };
    bool offered = false;
    for (const auto& item : items) {
        if (item.tenths == tenths) {
            setChecked(QString::fromLatin1(item.item), true);
            offered = true;
        }
    }
    if (!offered) {
        for (QAction* a : groups_.value(QStringLiteral("Crossfade1"))->actions())
            a->setChecked(false);
    }
    services_->trackPlayer()->setCrossfade(tenths, readSetting(setting::skipFade));
}

void MainWindow::setCrossfade(int tenths)
{
    applyCrossfade(tenths);
    writeSetting(setting::crossfade, crossfadeText(tenths));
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
    writeSetting(setting::transparency, percent);
}

void MainWindow::onFileAssociationToggled()
{
    if (QAction* item = lastTriggered_)
        services_->fileAssociations()->apply(item->objectName(), item->isChecked(), false);
}

void MainWindow::onAllAssociationsToggled()
{
    services_->fileAssociations()->apply(QStringLiteral("SelectAll1"), checked(QStringLiteral("SelectAll1")), true);
}

} // namespace vorn
