// File associations through the freedesktop.org standards: the player's desktop entry
// "vornplayer.desktop" in $XDG_DATA_HOME/applications and its choice as the default
// application of audio MIME types in $XDG_CONFIG_HOME/mimeapps.list ("Default Applications").
// Main thread.
//
// The default each type had before the player took it is kept in settings.ini, section
// "FileAssociationBackup" (key: the MIME type, value: the former entry, "-" for none, empty once
// given back). It is written once, when the player first takes the type; taking it again never
// overwrites it. Giving a type back restores that default only while the type's default is still
// the player (a later choice of another program is left alone). A type that two items share
// (MOD and MTM: audio/x-mod; OGG and SPX: the Speex type) stays the player's while any item that
// needs it is on.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace vorn {

// One item of the "File Association" submenu: its menu objectName, caption, and the file-type
// names it registers (the AAC item: M4A and AAC), each also the key of section
// "FileAssociation" it writes.
struct AssociationItem {
    const char* objectName;
    const char* caption;
    std::vector<const char*> typeNames;
};
// The 26 items in submenu order.
const std::vector<AssociationItem>& associationItems();

// The audio MIME types of a file-type name ("MP3" -> audio/mpeg), from the shared MIME database;
// types of other media (video/mpeg for .mp2, video/ogg, application/x-object for .mod) are never
// taken. Empty for names that have no audio type here (MP1, UMX, OFR, CDA).
QStringList audioMimeTypes(const QString& typeName);
// The audio MIME types of all the item's type names.
QStringList itemMimeTypes(const AssociationItem& item);

// mimeapps.list edited in place: groups, keys and comments other than the ones set stay as they
// are, byte for byte, with the file's own line ends. Of duplicate groups and keys the first one
// counts (as readers take it).
class MimeAppsList {
public:
    explicit MimeAppsList(const QByteArray& bytes = QByteArray());
    // The value of a MIME type in "Default Applications" ("a.desktop;b.desktop;"); empty if none.
    QString defaultValue(const QString& mimeType) const;
    // The first desktop id of that value.
    QString defaultApplication(const QString& mimeType) const;
    // Sets the type's value (adding the group when missing); an empty value removes the key.
    void setDefault(const QString& mimeType, const QString& value);
    const QByteArray& bytes() const { return bytes_; }

private:
    struct Line {
        qsizetype start, end, next; // content [start, end), next line at next
    };
    std::vector<Line> lines() const;
    // The line of key in the first Default Applications group, or -1; group: that group's
    // header line and last non-blank line, or -1.
    int findKey(const QString& mimeType, int* groupHeader, int* groupLast) const;
    QByteArray lineEnd() const;
    QByteArray bytes_;
};

class FileAssociations {
public:
    static constexpr const char* kDesktopId = "vornplayer.desktop";

    // programPath: the program the desktop entry starts; settingsPath: settings.ini.
    FileAssociations(QString programPath, QString settingsPath);

    // $XDG_DATA_HOME (default ~/.local/share) and $XDG_CONFIG_HOME (default ~/.config); a
    // relative value is ignored, as the standard says.
    static QString dataHome();
    static QString configHome();
    QString desktopFilePath() const;
    QString mimeAppsPath() const;
    // The desktop entry's text for the program.
    static QByteArray desktopEntry(const QString& programPath);

    struct Change {
        const AssociationItem* item;
        bool on;
    };
    // Takes or gives back the MIME types of the changed items. onAfter tells for every item
    // whether it is on once the change is done (for the types items share). Returns an empty
    // text on success, else what failed (nothing is then changed in mimeapps.list).
    QString apply(const std::vector<Change>& changes,
        const std::function<bool(const AssociationItem&)>& onAfter);

private:
    bool desktopFileExists(const QString& desktopId) const;
    QString programPath_;
    QString settingsPath_;
};

} // namespace vorn
