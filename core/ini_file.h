// INI files read and written by the rules of the Windows private-profile functions, shared by the
// settings store, language files, themes and PLS playlists:
// - section and key names match without regard to letter case, and with surrounding blanks
//   ignored; the first of duplicate sections or keys wins (later duplicates are never read);
// - lines before the first section, lines without "=" and lines starting with ";" are no keys;
// - values lose surrounding blanks, and one pair of matching quotes ('...' or "...") around the
//   whole value; read() gives at most 2047 characters;
// - UTF-8 with or without a byte-order mark; CR, LF, CR LF or mixed line ends; any bytes at all
//   (binary garbage, very long lines) are read without failing.
// An IniFile is parsed once when it is opened, into a hash index: each lookup costs O(1), so
// reading n keys costs O(n). It keeps the file's bytes so that setting one key changes that one
// line only. Not shared between threads; distinct instances may be used on any thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vorn {

class IniFile {
public:
    static constexpr int kMaxValueLength = 2047;

    IniFile() = default; // an empty file
    // Reads and parses the file at path. A missing or unreadable file is an empty one.
    explicit IniFile(const QString& path);
    // Parses bytes as the contents of an INI file.
    static IniFile fromBytes(const QByteArray& data);

    QString path() const { return path_; }
    // The file was there and could be read.
    bool exists() const { return exists_; }
    const QByteArray& bytes() const { return data_; }

    bool hasSection(const QString& section) const;
    bool contains(const QString& section, const QString& key) const;
    // The value of key in section, blanks and enclosing quotes removed, not cut; nullopt when the
    // section or the key is missing. A present key with an empty value gives an empty string.
    std::optional<QString> value(const QString& section, const QString& key) const;
    // The value cut to 2047 characters, or defaultValue when the section or key is missing.
    QString read(const QString& section, const QString& key, const QString& defaultValue) const;
    // Integer and boolean reads with the rules of parseSettingInt (settings.h).
    int readInt(const QString& section, const QString& key, int defaultValue) const;
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;

    // Section names (first occurrences) and the key names of a section, in file order.
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    // The file's bytes with key of section set to value: an existing key's line is rewritten in
    // place; a new key goes after the last key of its section; a new section goes at the end of
    // the file as "[section]" and "key=value". Every other byte stays as it was. Line breaks in
    // value are written as spaces (a value is always one line). New lines use the file's own
    // line end (CR LF for a file that has none yet).
    QByteArray withValue(const QString& section, const QString& key, const QString& value) const;
    // The file's bytes without key in section: every line of that key in the section's first
    // occurrence is removed (so no duplicate comes to light), every other byte stays.
    QByteArray withoutKey(const QString& section, const QString& key) const;
    // The bytes as if withValue had been applied for each pair in order (the keys distinct), in
    // one pass: O(size of the file + size of the values). PLS playlists write thousands of keys.
    QByteArray withValues(
        const QString& section, const QList<QPair<QString, QString>>& keyValues) const;

    // Sets one key in the file at path: under an exclusive lock on the file's folder (so that
    // processes writing different keys at once lose none), re-reads the file, changes that key
    // and replaces the file atomically (writeFileAtomically), keeping its permissions. Throws
    // SettingsWriteError ("Unable to write to <full path>") when the file cannot be written.
    static void writeValue(
        const QString& path, const QString& section, const QString& key, const QString& value);

private:
    struct Line {
        qsizetype start; // first byte of the line
        qsizetype end; // one past the last byte before the line end
        qsizetype next; // first byte of the next line (after the line end)
    };
    struct Key {
        int line;
        int folded; // index in foldedNames_, or -1: the name is plain ASCII, folded on the fly
        qsizetype nameStart, nameEnd; // trimmed name bytes
        qsizetype valueStart, valueEnd; // trimmed value bytes
    };
    // Open-addressing hash index from a folded name to an entry number; the entries themselves
    // (and so the names to compare) are kept by the caller.
    class NameIndex {
    public:
        struct Slot {
            quint32 hash;
            int entry; // -1: empty
        };
        template <typename Equal> int find(quint32 hash, Equal&& equal) const;
        // The entry of an equal name, or -1 after adding entry under hash.
        template <typename Equal> int insert(quint32 hash, int entry, Equal&& equal);
        qsizetype size() const { return used_; }

    private:
        std::vector<Slot> slots_;
        qsizetype used_ = 0;
    };
    struct Section {
        QString name;
        QString folded;
        int headerLine;
        int lastLine; // last key line (or the header) of the first occurrence
        std::vector<Key> keys;
        NameIndex keyIndex; // folded name -> index in keys
    };
    struct NameView;

    void parse();
    void endLastLine(QByteArray& out) const;
    NameView keyName(const Key& k) const;
    const Section* findSection(const QString& section) const;
    const Key* findKeyIn(const Section& sec, const QString& key) const;
    const Key* findKey(const QString& section, const QString& key) const;
    QString decodeValue(const Key& k) const;

    QString path_;
    bool exists_ = false;
    QByteArray data_;
    std::vector<Line> lines_;
    std::vector<Section> sections_;
    NameIndex sectionIndex_; // folded name -> index in sections_
    std::vector<QString> foldedNames_; // folded key names that are not plain ASCII
    QByteArray lineEnd_ = "\r\n";
};

} // namespace vorn
