// The settings store: "settings.ini" beside the program. Every call opens the file, does one
// read or one write, and closes it again; nothing is cached, so edits made by hand while the
// player runs are seen at the next read. Section and key names match without regard to case.
// Four values are secrets and are written in the protected form (protected_value.h):
// settings/Proxy, Last.fm/pass, ListenBrainz/token and RemoteControl/Code; reads give their clear text, and a value
// written in the clear (by hand or by an older version) reads as it stands and is protected at
// its next write.
// Main thread (see lang_text.h for the one lookup other threads make).
#pragma once

#include "ini_file.h"
#include "setting_keys.h"

#include <QPoint>
#include <QString>
#include <stdexcept>
#include <string>

namespace vorn {

// The program's data folder, ending in "/": $VORNPLAYER_HOME when set; else the folder of the
// program file when it is writable; else $XDG_DATA_HOME/vornplayer/ (created at first use).
// Settings, playlists and queues live here, and the user's own language files, themes and
// plug-ins; the shipped ones stay in programDir() (data_folders.h finds both). Worked out
// afresh on each call.
QString appDir();
// The folder of the program file, ending in "/": where the shipped language/, Theme/ and
// Plug-ins/ are laid out.
QString programDir();
// The per-user data folder used when the program folder is not writable:
// $XDG_DATA_HOME/vornplayer/ (default ~/.local/share), ending in "/". Made at first use; nothing
// is copied into it.
QString userDataDir();
// appDir() + "settings.ini".
QString settingsFilePath();

// Raised when the file cannot be written. what() is "Unable to write to <full path>".
class SettingsWriteError : public std::runtime_error {
public:
    explicit SettingsWriteError(const QString& path);
    QString path() const { return path_; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    QString path_;
};

// kind of writeSetting
enum SettingKind { kSettingString = 1, kSettingInteger = 2, kSettingBoolean = 3 };

QString readSetting(const QString& section, const QString& key, const QString& defaultValue);
int readSettingInt(const QString& section, const QString& key, int defaultValue);
bool readSettingBool(const QString& section, const QString& key, bool defaultValue);
// kind 1: value as it is; 2: value as an integer in decimal; 3: "1"/"0" from "true"/"false"
// (any case) or a number (0 is false); any other kind writes nothing.
// Throws SettingsWriteError.
void writeSetting(const QString& section, const QString& key, const QString& value, int kind);

// The same by a key of setting_keys.h, with its kind and default. Writes throw SettingsWriteError.
QString readSetting(const StringSetting& setting);
int readSetting(const IntSetting& setting);
bool readSetting(const BoolSetting& setting);
QString readSetting(const StringFamily& family, const QString& key);
bool readSetting(const BoolFamily& family, const QString& key);
int readSetting(const IntFamily& family, const QString& key, int defaultValue);
void writeSetting(const StringSetting& setting, const QString& value);
void writeSetting(const IntSetting& setting, int value);
void writeSetting(const BoolSetting& setting, bool value);
void writeSetting(const StringFamily& family, const QString& key, const QString& value);
void writeSetting(const BoolFamily& family, const QString& key, bool value);

// A window's place, kept as "Left" and "Top" in a section of its own ("Search.Position", ...):
// 0 for a coordinate that is missing or no number. Writing throws SettingsWriteError.
QPoint readWindowPosition(const QString& section);
void writeWindowPosition(const QString& section, const QPoint& topLeft);

// Integer and boolean rules of the store, shared with the other INI readers.
// A whole decimal number (optional sign, surrounding blanks allowed), or "0x"/"0X" followed by
// hexadecimal digits (up to 32 bits; "0xFFFFFFFF" is -1); anything else, or a number outside
// the int range, gives defaultValue.
int parseSettingInt(const QString& text, int defaultValue);

// The read-many form: one opened, parsed instance of an INI file (settings.ini by default, or a
// language file) for a group of reads, with the same rules as the calls above (the secret values,
// settings/Proxy, Last.fm/pass and ListenBrainz/token, are turned back into clear text). It reads the file once, when made;
// later changes to the file are not seen. Any thread (one instance per thread).
class SettingsReader {
public:
    SettingsReader(); // settingsFilePath()
    explicit SettingsReader(const QString& path);

    QString read(const QString& section, const QString& key, const QString& defaultValue) const;
    int readInt(const QString& section, const QString& key, int defaultValue) const;
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;
    // Same as read().
    QString readString(
        const QString& section, const QString& key, const QString& defaultValue) const
    {
        return read(section, key, defaultValue);
    }

    // By a key of setting_keys.h.
    QString read(const StringSetting& setting) const;
    int read(const IntSetting& setting) const;
    bool read(const BoolSetting& setting) const;
    bool read(const BoolFamily& family, const QString& key) const;
    int read(const IntFamily& family, const QString& key, int defaultValue) const;

    const IniFile& ini() const { return ini_; }
    QString path() const { return ini_.path(); }

private:
    IniFile ini_;
};

} // namespace vorn
