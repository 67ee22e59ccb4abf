// Every section and key of settings.ini with its kind and its default: the one place that spells
// them. Readers and writers name a key by its constant here (readSetting(setting::volume),
// writeSetting(setting::volume, 4500)), so a key is never spelled twice and its default cannot
// differ between the code that reads it and the code that shows it.
//
// Sections whose keys are named at run time (a file type, a plug-in's file name, a history slot)
// are families: the section and the default are here, the key comes from the caller's own table.
//
// To add a setting: one line in namespace setting below (its section, key and default).
#pragma once

#include <QString>

namespace vorn {

// A section of settings.ini. Sections match without regard to case; this spelling is the one
// written when the section is new.
struct SettingSection {
    const char* name;
    QString text() const { return QString::fromLatin1(name); }
};

// One key of one kind with its default.
struct StringSetting {
    SettingSection section;
    const char* key;
    const char* defaultValue; // UTF-8
    QString keyName() const { return QString::fromLatin1(key); }
    QString defaultText() const { return QString::fromUtf8(defaultValue); }
};
struct IntSetting {
    SettingSection section;
    const char* key;
    int defaultValue;
    QString keyName() const { return QString::fromLatin1(key); }
};
struct BoolSetting {
    SettingSection section;
    const char* key;
    bool defaultValue;
    QString keyName() const { return QString::fromLatin1(key); }
};

// A section whose keys are named at run time, all of one kind and default.
struct StringFamily {
    SettingSection section;
    const char* defaultValue;
};
struct BoolFamily {
    SettingSection section;
    bool defaultValue;
};
struct IntFamily {
    SettingSection section;
};

namespace setting {

// ---- sections ----------------------------------------------------------------------------------
inline constexpr SettingSection main { "settings" };
inline constexpr SettingSection size { "Size" };
inline constexpr SettingSection shortcuts { "ShortCuts" };
inline constexpr SettingSection hotkeys { "Hot_keys" };
inline constexpr SettingSection lastFmAccount { "Last.fm" };
inline constexpr SettingSection listenBrainzAccount { "ListenBrainz" };
inline constexpr SettingSection remoteControl { "RemoteControl" };
// Window places: each holds Left and Top (readWindowPosition).
inline constexpr SettingSection mainWindowPosition { "Main.Position" };
inline constexpr SettingSection tagWindowPosition { "Tags.Position" };
inline constexpr SettingSection searchWindowPosition { "Search.Position" };

// ---- section "settings": the options and the state kept between runs ---------------------------
inline constexpr StringSetting language { main, "Language", "English" };
inline constexpr StringSetting theme { main, "Theme", "Default" };
// 1 Shuffle, 2 Repeat, 3 No Repeat, 4 Repeat All.
inline constexpr IntSetting playMode { main, "Mode", 4 };
inline constexpr BoolSetting alwaysOnTop { main, "OnTop", false };
inline constexpr BoolSetting showTrayIcon { main, "ShowTray", false };
inline constexpr BoolSetting minimizeToTray { main, "MinimizeToTray", false };
inline constexpr BoolSetting closeToTray { main, "CloseToTray", false };
inline constexpr BoolSetting showInTaskbar { main, "ShowTaskbar", false };
inline constexpr BoolSetting showBalloonHints { main, "ShowBalloonHints", false };
inline constexpr IntSetting balloonHintTimeout { main, "BalloonHintTimeOut", 10 };
// The album art cache's size limit in MB (0: no covers).
inline constexpr IntSetting coverCacheMB { main, "CoverCacheMB", 64 };
// Percent: 20, 40, 50, 60 or 80; 100 is opaque.
inline constexpr IntSetting transparency { main, "Transparent", 100 };
// The opacity 0..255 used with a Transparent value outside the menu's steps. Read only.
inline constexpr IntSetting transparencyValue { main, "TransparentValue", 125 };
// Read as a boolean for the item's check mark and as a number for the height at start-up.
inline constexpr BoolSetting slimMode { main, "SlimMode", false };
inline constexpr BoolSetting levelMeter { main, "VUmeter", false };
inline constexpr BoolSetting seekBar { main, "Seekbar", true };
// true: time elapsed; false: time remaining.
inline constexpr BoolSetting timeElapsed { main, "TimeDisplay", true };
// 1 minimise, 2 exit, 3 nothing.
inline constexpr IntSetting escapeKey { main, "ESCKey", 3 };
inline constexpr BoolSetting globalHotkeys { main, "EnableHotKey", false };
// The modifier of every global hotkey: 0 none, 1 Ctrl, 2 Alt, 3 Shift, 4 the logo key. Read only.
inline constexpr IntSetting hotkeyModifier { main, "hotkey_key", 1 };
inline constexpr BoolSetting historyMenu { main, "History", false };
inline constexpr BoolSetting rememberPlaylist { main, "RememberPlaylist", true };
inline constexpr StringSetting lastPlayed { main, "LastPlayed", "" };
inline constexpr StringSetting musicFolder { main, "MusicFolder", "" };
inline constexpr IntSetting donationPrompt { main, "DonationMsg", 1 };
inline constexpr StringSetting donationPage { main, "DonationPage",
    "https://www.vornplayer.net/donation.php" };
inline constexpr IntSetting outputDevice { main, "device", 1 };
// The chosen device's name, which finds it again when the numbers have shifted.
inline constexpr StringSetting outputDeviceName { main, "DeviceName", "" };
// 0..10000.
inline constexpr IntSetting volume { main, "volume", 5000 };
inline constexpr BoolSetting passiveFtp { main, "FTPPassive", true };
// "user:pass@server:port" or "server:port"; stored protected.
inline constexpr StringSetting proxy { main, "Proxy", "" };
inline constexpr BoolSetting nowPlaying { main, "MSN", false };
inline constexpr BoolSetting lastFm { main, "LastFM", false };
inline constexpr BoolSetting listenBrainz { main, "ListenBrainz", false };
inline constexpr StringSetting titlePattern { main, "TagSyntax", "%TITLE% - %ARTIST% (%ALBUM%)" };
// Seconds the Left and Right keys seek. Read only.
inline constexpr IntSetting seekBackward { main, "Backward", 5 };
inline constexpr IntSetting seekForward { main, "Forward", 5 };
inline constexpr BoolSetting splitRecording { main, "SplitRecording", false };
inline constexpr BoolSetting gaplessPlayback { main, "GaplessPlayback", true };
// Seconds by which a track overlaps the next, fading out as it fades in: 0 (off) to 10, in
// tenths; a decimal number (crossfadeTenths). Tracks of one album join gapless all the same.
inline constexpr StringSetting crossfade { main, "Crossfade", "0" };
// Milliseconds of the fade from one track to another that Next, Previous or a double click
// starts while crossfading.
inline constexpr IntSetting skipFade { main, "SkipFade", 300 };
// Milliseconds over which pause, resume, stop and seeking fade out and in; 0: at once.
inline constexpr IntSetting pauseFade { main, "PauseFade", 20 };
// 0 off, 1 track, 2 album.
inline constexpr IntSetting replayGain { main, "ReplayGain", 0 };
// dB added to the tagged gain; a decimal number. Read only.
inline constexpr StringSetting replayGainPreamp { main, "ReplayGainPreamp", "0" };
// The ReplayGain scan takes each folder as one album. Read only.
inline constexpr BoolSetting scanAlbumsByFolder { main, "ScanAlbumsByFolder", false };
// A FLAC, WavPack or Monkey's Audio file added by itself opens as the tracks of the CUE sheet it
// holds. Read only.
inline constexpr BoolSetting embeddedCue { main, "EmbeddedCue", true };

// ---- the main window's client size, written at close -------------------------------------------
inline constexpr IntSetting windowWidth { size, "Width", 231 };
inline constexpr IntSetting windowHeight { size, "Height", 288 };

// ---- scrobbling accounts ------------------------------------------------------------------------
inline constexpr StringSetting lastFmUser { lastFmAccount, "user", "" };
// The password's digest, stored protected.
inline constexpr StringSetting lastFmPassword { lastFmAccount, "pass", "" };
inline constexpr StringSetting lastFmServer { lastFmAccount, "server",
    "http://post.audioscrobbler.com/" };
inline constexpr StringSetting listenBrainzToken { listenBrainzAccount, "token", "" };
inline constexpr StringSetting listenBrainzServer { listenBrainzAccount, "server",
    "https://api.listenbrainz.org/" };

// ---- the remote control: a web page and an HTTP API served by the player ------------------------
inline constexpr BoolSetting remoteEnabled { remoteControl, "Enabled", false };
inline constexpr IntSetting remotePort { remoteControl, "Port", 8080 };
// Off: the server answers on 127.0.0.1 and ::1 only.
inline constexpr BoolSetting remoteAllowNetwork { remoteControl, "AllowNetwork", false };
// The access code of the page and the API; stored protected. Made on first use.
inline constexpr StringSetting remoteCode { remoteControl, "Code", "" };

// ---- families: the key is named by the caller ---------------------------------------------------
// One key per file type of the File Association menu ("MP3", "M4A" ...).
inline constexpr BoolFamily fileAssociation { { "FileAssociation" }, false };
// One key per plug-in file name: load it at start-up.
inline constexpr BoolFamily plugins { { "plugins" }, false };
// Keys "1" to "5": recently used playlist files, "1" the newest.
inline constexpr StringFamily history { { "History" }, "" };
// The character set chosen for one CUE sheet ("WINDOWS-1251", "SHIFT_JIS" ...), keyed by
// cueEncodingKey(sheet path); absent: detected from the sheet's bytes.
inline constexpr StringFamily cueEncoding { { "CueEncoding" }, "" };
// A menu item's shortcut key as a virtual-key code; each item has its own default. Read only.
inline constexpr IntFamily shortcutKey { shortcuts };

} // namespace setting

} // namespace vorn
