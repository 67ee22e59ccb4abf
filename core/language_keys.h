// Every text the player looks up in a language file: its section, its key and the built-in
// English text used when the file, the section or the key is missing. This table is the one
// place that names them; code looks texts up through these constants (langText(lang::stop)), the
// shipped English.lng is checked against it, and every shipped translation must hold exactly
// these keys.
//
// To add a text: add one line to VORN_LANGUAGE_KEYS (in the file order you want: section by
// section, keys ascending), then add the key to every file of data/language/.
#pragma once

#include <QString>

#include <span>

namespace vorn {

// A forward declaration is enough, since langTextIn below only takes a reference to the type. Code
// that includes this header for the lang constants thus does not pull in the INI parser's class
// with it. A caller of langTextIn includes ini_file.h itself to open the file it passes, and
// language_keys.cpp does so to call read(). An inline function in this header that used the file
// would need the full class here. The declaration has to stay inside namespace vorn: at global
// scope it would name another class, and langTextIn would be declared for that one.
class IniFile;

// An aggregate of three pointers, which lets the constants below be constexpr: a QString member or
// a constructor that is not constexpr would stop that. The brace list in
// VORN_LANGUAGE_KEY_CONSTANT fills the members by position, so their order must stay section, key,
// english. All three have the same type, so a swap would still compile: with section and key
// exchanged, lang::stop would look for key "menu" in section "04", find nothing and give English
// text. The struct owns nothing. The table's string literals live as long as the program, so
// copies of a key stay valid.
struct LanguageKey {
    // One half of the lookup: key numbers start again at "01" from section to section, so a key
    // name means nothing without its section. "01" is "Play" in "menu", "Add Media" in "add" and
    // "Now Playing:" in "tray". A pair of section and key must stand in the table once. The
    // compiler does not notice a repeated pair, because it only rejects a repeated constant name;
    // both constants would then read the same line of the language file, yet each would fall back
    // to its own English text when that line is missing.
    const char* section;
    // A name, not a number, although it often looks like one. IniFile compares names as text,
    // ignoring only case and surrounding blanks, so a file line "4=Stop" does not serve
    // lang::stop, whose key is "04". Gaps mean nothing to the lookup: "Options" goes from "42" to
    // "60" and "strings" from "21" to "40". Words work just as well, as in "Vorn.Info", where the
    // blank inside "Modified by" is part of the name. After a key is renamed here, a language file
    // that still has the old name gives the English text for it.
    const char* key;
    const char* english; // UTF-8
    // Makes a new QString on each call, so a loop over many keys pays for it each time. Latin-1
    // maps each byte to one character, which is exact for the ASCII names in the table. A name
    // with other letters would not survive: "é" as UTF-8 is the two bytes C3 A9 and would come out
    // as "Ã©", two characters that match no section spelled "é" in the file. Such a name would
    // need fromUtf8, as in englishText(). Case is left alone here, since IniFile folds it during
    // the lookup: "Options" also finds "[options]".
    QString sectionName() const { return QString::fromLatin1(section); }
    // The same conversion as sectionName(), with the same limit to ASCII names. No digits are
    // parsed and no zero is dropped, so "04" stays "04". langText and langTextIn both build their
    // arguments through these three functions, in the order section, key, default. The functions
    // they call take three QStrings, so the compiler would accept another order too. Swapping the
    // first two would show only as English text whatever the language, because a lookup that finds
    // nothing does not report it and simply returns the third argument.
    QString keyName() const { return QString::fromLatin1(key); }
    // Passed as the default value, so it is built on every lookup, even when the file has the key
    // and the default is not used. A key that is present but empty wins over it: with "04=" under
    // "[menu]", lang::stop gives an empty string, and only without that line does it give "Stop".
    // Decoding as UTF-8 matters for text beyond ASCII: the bytes C2 B4 become the single character
    // U+00B4 in "Can´t", where fromLatin1 would give the two characters "Â´".
    QString englishText() const { return QString::fromUtf8(english); }
};

// X(name, section, key, English text). Sections are spelled as in the shipped files; lookups
// match section and key names without regard to case.
#define VORN_LANGUAGE_KEYS(X)                                                                     \
    /* popup and tray menu captions */                                                            \
    X(play, "menu", "01", "Play")                                                                 \
    X(pause, "menu", "02", "Pause")                                                               \
    X(resume, "menu", "03", "Resume")                                                             \
    X(stop, "menu", "04", "Stop")                                                                 \
    X(previous, "menu", "05", "Previous")                                                         \
    X(next, "menu", "06", "Next")                                                                 \
    X(record, "menu", "07", "Record")                                                             \
    X(shuffle, "menu", "08", "Shuffle")                                                           \
    X(addMenu, "menu", "09", "Add")                                                               \
    X(playlistMenu, "menu", "10", "Playlist")                                                     \
    X(remove, "menu", "11", "Remove")                                                             \
    X(optionsMenu, "menu", "12", "Options")                                                       \
    X(history, "menu", "13", "History")                                                           \
    X(repeat, "menu", "14", "Repeat")                                                             \
    X(repeatAll, "menu", "15", "Repeat All")                                                      \
    X(mode, "menu", "16", "Mode")                                                                 \
    X(noRepeat, "menu", "17", "No Repeat")                                                        \
    X(tagInfo, "menu", "18", "Tags")                                                              \
    X(search, "menu", "19", "Search")                                                             \
    X(queue, "menu", "20", "Queue")                                                               \
    /* Add submenu */                                                                             \
    X(addMedia, "add", "01", "Add Media")                                                         \
    X(addUrl, "add", "02", "Add URL")                                                             \
    X(addDirectory, "add", "03", "Add Directory")                                                 \
    /* Playlist submenu */                                                                        \
    X(newPlaylist, "playlist", "01", "New Playlist")                                              \
    X(loadPlaylist, "playlist", "02", "Load Playlist")                                            \
    X(savePlaylist, "playlist", "03", "Save Playlist")                                            \
    /* Options submenu */                                                                         \
    X(alwaysOnTop, "Options", "01", "Always On Top")                                              \
    X(showTrayIcon, "Options", "02", "Show Tray Icon")                                            \
    X(minimizeToTray, "Options", "03", "Minimize To tray")                                        \
    X(showInTaskbar, "Options", "04", "Show In Taskbar")                                          \
    X(vuMeter, "Options", "05", "VU-Meter")                                                       \
    X(slimMode, "Options", "06", "Slim Mode")                                                     \
    X(timeDisplay, "Options", "07", "Time Display")                                               \
    X(transparency, "Options", "08", "Transparency")                                              \
    X(audioDevice, "Options", "09", "Audio Device")                                               \
    X(language, "Options", "10", "Language")                                                      \
    X(timeElapsed, "Options", "11", "Time Elapsed")                                               \
    X(timeRemaining, "Options", "12", "Time Remaining")                                           \
    X(transparencyOff, "Options", "13", "Disable")                                                \
    X(globalHotkeys, "Options", "14", "Global Hotkeys")                                           \
    X(seekBar, "Options", "15", "Seekbar")                                                        \
    X(msnNowPlaying, "Options", "16", "MSN Now Playing")                                          \
    X(general, "Options", "17", "General")                                                        \
    X(closeToTray, "Options", "18", "Close To Tray")                                              \
    X(volume, "Options", "19", "Volume")                                                          \
    X(volumeUp, "Options", "20", "Up (5%)")                                                       \
    X(volumeDown, "Options", "21", "Down (5%)")                                                   \
    X(plugins, "Options", "22", "Plug-ins")                                                       \
    X(noPlugins, "Options", "23", "No Plug-ins")                                                  \
    X(historyMenu, "Options", "24", "History Menu")                                               \
    X(musicFolder, "Options", "25", "Music Folder")                                               \
    X(openFolder, "Options", "26", "Open Folder")                                                 \
    X(refresh, "Options", "27", "Refresh")                                                        \
    X(fileAssociation, "Options", "28", "File Association")                                       \
    X(selectAll, "Options", "29", "Select All")                                                   \
    X(miscellaneous, "Options", "30", "Miscellaneous")                                            \
    X(sortPlaylist, "Options", "31", "Sort Playlist")                                             \
    X(theme, "Options", "32", "Theme")                                                            \
    X(clearHistory, "Options", "33", "Clear History")                                             \
    X(escMinimizes, "Options", "34", "Minimize Vorn Player")                                      \
    X(escExits, "Options", "35", "Exit Vorn Player")                                              \
    X(escDoesNothing, "Options", "36", "No Function")                                             \
    X(escKeyFunction, "Options", "37", "ESC Key Function")                                        \
    X(proxy, "Options", "38", "Proxy")                                                            \
    X(passiveFtp, "Options", "39", "Passive Mode FTP")                                            \
    X(rememberPlaylist, "Options", "40", "Remember Playlist")                                      \
    X(showBalloonHints, "Options", "41", "Show Balloon Hints")                                    \
    X(lastFm, "Options", "42", "Last.FM")                                                         \
    X(splitRecordingAtTitles, "Options", "60", "Split Recording At Titles")                       \
    X(replayGain, "Options", "61", "ReplayGain")                                                  \
    X(replayGainOff, "Options", "62", "Off")                                                      \
    X(replayGainTrack, "Options", "63", "Track")                                                  \
    X(replayGainAlbum, "Options", "64", "Album")                                                  \
    X(gaplessPlayback, "Options", "65", "Gapless Playback")                                       \
    X(crossfadeMenu, "Options", "66", "Crossfade")                                                \
    X(crossfadeOff, "Options", "67", "Off")                                                       \
    /* tray menu */                                                                               \
    X(nowPlaying, "tray", "01", "Now Playing:")                                                   \
    X(playback, "tray", "02", "Playback")                                                         \
    X(about, "tray", "03", "About")                                                               \
    X(close, "tray", "04", "Close")                                                               \
    X(donate, "tray", "05", "Donate")                                                             \
    X(showPlayer, "tray", "06", "Show Vorn Player")                                               \
    X(hidePlayer, "tray", "07", "Hide Vorn Player")                                               \
    /* messages, dialog titles and prompts */                                                     \
    X(audioLibraryMissing, "strings", "01", "BASS version 2.4 not loaded!")                       \
    X(audioDeviceFailed, "strings", "02", "Can\u00b4t initialize audio device")                   \
    X(errorMarker, "strings", "03", "Error")                                                      \
    X(recordingSaved, "strings", "04", "Successfully Saved!")                                     \
    X(allSupportedTypes, "strings", "05", "All Supported Types")                                  \
    X(allFiles, "strings", "06", "All Files (*.*)")                                               \
    X(selectDirectory, "strings", "07", "Select a Directory")                                     \
    X(openUrlTitle, "strings", "08", "Open URL")                                                  \
    X(openUrlPrompt, "strings", "09", "Enter a URL to open here:")                                \
    X(unableToAddStream, "strings", "10", "Unable to add stream!")                                \
    X(nothingPlaying, "strings", "11", "(none)")                                                  \
    X(translationBy, "strings", "12", "Translation by")                                           \
    X(historyEmpty, "strings", "13", "Empty")                                                     \
    X(selectMusicFolder, "strings", "14", "Select Your Music Folder")                             \
    X(unableToDeleteFile, "strings", "15", "Unable to delete file!")                              \
    X(proxySettings, "strings", "16", "Proxy Settings")                                           \
    X(proxyPrompt, "strings", "17", "Example: user:pass@server:port or server:port")              \
    X(lastFmSettings, "strings", "18", "Last.fm Settings")                                        \
    X(lastFmUsername, "strings", "19", "Username:")                                               \
    X(lastFmPassword, "strings", "20", "Password:")                                               \
    X(modifiedBy, "strings", "21", "Modified by")                                                 \
    X(recordingIncomplete, "strings", "40", "The recording is incomplete:")                       \
    X(recordingGotNoData, "strings", "41",                                                        \
      "Nothing was recorded: the stream delivered no data after Record.")                         \
    X(reconnecting, "strings", "42", "Reconnecting")                                              \
    X(recordingOverPlaylist, "strings", "43",                                                     \
      "A recording cannot be saved over a playlist or a file of the playlist:")                   \
    X(recordingBytesLost, "strings", "44",                                                        \
      "%1 bytes were lost because the disk could not keep up.")                                   \
    /* tag information window */                                                                  \
    X(tagsFileGroup, "Tags", "01", "File")                                                        \
    X(tagsWindow, "Tags", "02", "Tags")                                                           \
    X(tagsTrack, "Tags", "03", "Track #")                                                         \
    X(tagsTitle, "Tags", "04", "Title")                                                           \
    X(tagsArtist, "Tags", "05", "Artist")                                                         \
    X(tagsAlbum, "Tags", "06", "Album")                                                           \
    X(tagsYear, "Tags", "07", "Year")                                                             \
    X(tagsGenre, "Tags", "08", "Genre")                                                           \
    X(tagsComment, "Tags", "09", "Comment")                                                       \
    X(tagsCueEncoding, "Tags", "10", "Character set of the sheet")                                \
    X(tagsCueEncodingGuessed, "Tags", "11", "%1 (guessed)")                                       \
    /* desktop integration: hotkeys and file associations */                                      \
    X(hotkeysUnavailable, "desktop", "01",                                                        \
      "Global hotkeys need an X11 session or the desktop's GlobalShortcuts portal.")              \
    X(noAudioTypeForItem, "desktop", "02",                                                        \
      "No audio file type is known for this kind of file here, so nothing is registered.")        \
    X(associationFailed, "desktop", "03",                                                         \
      "The file association could not be changed.")                                               \
    /* scrobbling beyond Last.fm */                                                               \
    X(listenBrainz, "Scrobbler", "01", "ListenBrainz")                                            \
    X(listenBrainzSettings, "Scrobbler", "02", "ListenBrainz Settings")                           \
    X(listenBrainzToken, "Scrobbler", "03", "User token:")                                        \
    X(scrobbleAnswerNotUnderstood, "Scrobbler", "04", "The server's answer was not understood.")  \
    X(listenBrainzTokenRefused, "Scrobbler", "05",                                                \
      "The ListenBrainz server did not accept the user token.")                                   \
    /* ReplayGain scan: the popup item, its progress window and its summary */                    \
    X(scanReplayGain, "ReplayGainScan", "01", "Scan ReplayGain")                                  \
    X(scanFilesDone, "ReplayGainScan", "02", "Files done: %1 of %2")                              \
    X(scanCurrentFile, "ReplayGainScan", "03", "Current file:")                                   \
    X(scanTimeLeft, "ReplayGainScan", "04", "Time left: %1")                                      \
    X(scanCancel, "ReplayGainScan", "05", "Cancel")                                               \
    X(scanClose, "ReplayGainScan", "06", "Close")                                                 \
    X(scanSummary, "ReplayGainScan", "07", "Scanned: %1, skipped: %2, failed: %3")                \
    X(scanCancelled, "ReplayGainScan", "08", "cancelled")                                         \
    X(scanModuleExcluded, "ReplayGainScan", "09",                                                 \
      "tracker modules and game music are not scanned")                                           \
    X(scanChanged, "ReplayGainScan", "10", "changed after it was measured")                       \
    X(scanMissing, "ReplayGainScan", "11", "the file does not exist")                             \
    X(scanCannotDecode, "ReplayGainScan", "12", "the file cannot be decoded")                     \
    X(scanReadOnly, "ReplayGainScan", "13", "the file is read-only")                              \
    X(scanNoTagFormat, "ReplayGainScan", "14", "no tags can be written to this type of file")     \
    X(scanWriteFailed, "ReplayGainScan", "15", "the tags could not be written")                   \
    /* the equalizer window and its messages */                                                  \
    X(equalizerMenu, "Equalizer", "01", "Equalizer...")                                           \
    X(equalizerTitle, "Equalizer", "02", "Equalizer")                                             \
    X(equalizerOn, "Equalizer", "03", "On")                                                       \
    X(equalizerPreamp, "Equalizer", "04", "Preamp")                                               \
    X(equalizerPreset, "Equalizer", "05", "Preset:")                                              \
    X(equalizerSavePreset, "Equalizer", "06", "Save Preset...")                                   \
    X(equalizerDeletePreset, "Equalizer", "07", "Delete Preset")                                  \
    X(equalizerImport, "Equalizer", "08", "Import...")                                            \
    X(equalizerExport, "Equalizer", "09", "Export...")                                            \
    X(equalizerGraphic, "Equalizer", "10", "Graphic")                                             \
    X(equalizerParametric, "Equalizer", "11", "Parametric")                                       \
    X(equalizerPresetName, "Equalizer", "12", "Preset name:")                                     \
    X(equalizerNotACurve, "Equalizer", "13", "The file %1 is not an equalizer curve: %2.")       \
    X(equalizerBadLine, "Equalizer", "14", "line %1 is not understood")                           \
    X(equalizerUnsupportedType, "Equalizer", "15",                                                \
      "line %1 has a filter type other than PK, LSC or HSC")\
    X(equalizerOutOfRange, "Equalizer", "16", "line %1 has a value outside the equalizer's range")\
    X(equalizerTooManyFilters, "Equalizer", "17", "it has more than 16 filters")                  \
    X(equalizerNoFilters, "Equalizer", "18", "it holds no filter")                                \
    X(equalizerCannotRead, "Equalizer", "19", "The file could not be read.")                      \
    X(equalizerCannotWrite, "Equalizer", "20", "The file could not be written.")                  \
    X(equalizerFlat, "Equalizer", "21", "Flat")                                                   \
    X(equalizerRock, "Equalizer", "22", "Rock")                                                   \
    X(equalizerPop, "Equalizer", "23", "Pop")                                                     \
    X(equalizerClassical, "Equalizer", "24", "Classical")                                         \
    X(equalizerBass, "Equalizer", "25", "Bass")                                                   \
    X(equalizerTreble, "Equalizer", "26", "Treble")                                               \
    X(equalizerVocal, "Equalizer", "27", "Vocal")                                                 \
    X(equalizerFileFilter, "Equalizer", "28", "ParametricEQ files (*.txt);;All files (*)")        \
    X(equalizerFilters, "Equalizer", "29", "Filters:")                                            \
    X(equalizerBuiltInName, "Equalizer", "30", "This name belongs to a built-in preset.")         \
    /* the remote control's window and messages */                                             \
    X(remoteMenu, "RemoteControl", "01", "Remote Control...") \
    X(remoteTitle, "RemoteControl", "02", "Remote Control") \
    X(remoteOn, "RemoteControl", "03", "Control the player from a web browser") \
    X(remotePort, "RemoteControl", "04", "Port:") \
    X(remoteAllowNetwork, "RemoteControl", "05", "Allow other devices on this network") \
    X(remoteCode, "RemoteControl", "06", "Access code:") \
    X(remoteRenew, "RemoteControl", "07", "Renew") \
    X(remoteAddress, "RemoteControl", "08", "Address of the page:") \
    X(remotePortInUse, "RemoteControl", "09", "Port %1 is taken by another program. Choose another port.") \
    X(remoteStartFailed, "RemoteControl", "10", "The remote control could not be started.") \
    X(remoteIsOff, "RemoteControl", "11", "The remote control is off. Switch it on in Options > Remote Control...") \
    X(remoteClose, "RemoteControl", "12", "Close") \
    /* the translator's credits, shown in the About box; empty unless a file fills them */        \
    X(creditTranslator, "Vorn.Info", "Translator", "")                                            \
    X(creditAuthor, "Vorn.Info", "Author", "")                                                    \
    X(creditModifiedBy, "Vorn.Info", "Modified by", "")

namespace lang {
// Turns one table row into one object: X(stop, "menu", "04", "Stop") becomes a constant stop
// initialised with { "menu", "04", "Stop" }. The semicolon belongs to the macro because the rows
// have no separator between them. With inline, all source files that include this header share one
// object for each name; plain constexpr would give each of them its own copy. The name has to be a
// valid identifier that no other row uses, or the build fails. Namespace lang keeps short names
// such as remove and close apart from the C library and system functions called the same.
#define VORN_LANGUAGE_KEY_CONSTANT(name, section, key, english)                                    \
    inline constexpr LanguageKey name { section, key, english };
// Defines all the constants at once; language_keys.cpp expands the same table again into the array
// behind languageKeys(), so a new row reaches both without further edits. For that reason the
// table macro must stay defined after this header, while the helper macro is dropped at once. Each
// table line but the last ends in a backslash. Notes between rows must be block comments: lines
// are joined before comments are removed, so a line comment would swallow every row after it.
// Commas inside a text, as in "Scanned: %1, skipped: %2, failed: %3", do not split the row,
// because a string literal is one token.
VORN_LANGUAGE_KEYS(VORN_LANGUAGE_KEY_CONSTANT)
#undef VORN_LANGUAGE_KEY_CONSTANT
} // namespace lang

// Every key above, in table order (the order of the shipped files).
std::span<const LanguageKey> languageKeys();

// langText(section, key, English text) of the key: the current language file's text.
QString langText(const LanguageKey& key);
// The key's text in an opened language file (the caption pass reads many keys of one file).
QString langTextIn(const IniFile& file, const LanguageKey& key);

} // namespace vorn
