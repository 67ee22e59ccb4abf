#include "ini_file.h"

#include "atomic_file.h"
#include "settings.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <QList>
#include <QPair>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace vorn {

namespace {

    inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

    // Names lose the same blanks at their ends as the lines of the file do (not every Unicode
    // space: a name in the file that begins with one must still be found).
    QString trimBlanks(const QString& text)
    {
        qsizetype s = 0, e = text.size();
        auto blank = [](QChar c) { return c.unicode() < 0x80 && isBlank(char(c.unicode())); };
        while (s < e && blank(text[s]))
            ++s;
        while (e > s && blank(text[e - 1]))
            --e;
        return (s == 0 && e == text.size()) ? text : text.mid(s, e - s);
    }

    // UTF-8 text exactly as it stands: a byte-order mark inside the file is a character here,
    // not dropped as at the start of a string.
    QString utf8(const char* p, qsizetype n)
    {
        if (n < 3 || uchar(p[0]) != 0xEF || uchar(p[1]) != 0xBB || uchar(p[2]) != 0xBF)
            return QString::fromUtf8(p, n); // the common case; fromUtf8 only drops a leading mark
        QStringDecoder decoder(QStringDecoder::Utf8,
            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(QByteArrayView(p, n));
    }

    inline char16_t lowerAscii(char16_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

    // Names are hashed by the UTF-16 code units of their folded form, with Qt's per-process seed
    // so that a crafted file cannot pile its names onto one slot.
    inline quint32 hashUnits(const char16_t* units, qsizetype n)
    {
        const quint64 h = qHash(QStringView(units, n), QHashSeed::globalSeed());
        return quint32(h ^ (h >> 32));
    }
    // The hash of plain ASCII text (every unit below 0x80) folded, that is lowered.
    template <typename C> quint32 hashLowered(const C* text, qsizetype n)
    {
        char16_t buffer[256];
        std::u16string longer;
        char16_t* out = buffer;
        if (n > qsizetype(std::size(buffer))) {
            longer.resize(size_t(n));
            out = longer.data();
        }
        for (qsizetype i = 0; i < n; ++i)
            out[i] = lowerAscii(char16_t(text[i]));
        return hashUnits(out, n);
    }
    inline size_t slotOf(quint32 hash, size_t mask) { return hash & mask; }

    // A value is always one line in the file.
    QByteArray oneLine(const QString& text)
    {
        QByteArray bytes = text.toUtf8();
        for (char& c : bytes) {
            if (c == '\r' || c == '\n')
                c = ' ';
        }
        return bytes;
    }

    QByteArray readWholeFile(const QString& path, bool* ok)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *ok = false;
            return {};
        }
        *ok = true;
        return file.readAll();
    }

    // A file that we may not write, or that nobody may (no write bit: the user protected it on
    // purpose; the file replacement would otherwise go around the protection, also for root).
    bool isWriteProtected(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        struct stat st { };
        if (::stat(name.constData(), &st) != 0)
            return false;
        return (st.st_mode & 0222) == 0 || ::access(name.constData(), W_OK) != 0;
    }

} // namespace

// A folded name to look up or to add: plain ASCII names (nearly all, in the file and in the
// calls) are folded on the fly, without making a string; others are folded once into storage.
struct IniFile::NameView {
    const char* bytes = nullptr; // ASCII bytes in the file, lowered on the fly
    const char16_t* units = nullptr; // otherwise: UTF-16 units, lowered on the fly when lower
    qsizetype size = 0;
    bool lower = false;
    quint32 hash = 0;
    QString storage;

    NameView(const char* ascii, qsizetype n, quint32 h)
        : bytes(ascii)
        , size(n)
        , hash(h)
    {
    }
    explicit NameView(const QString& folded) // already folded
        : units(reinterpret_cast<const char16_t*>(folded.constData()))
        , size(folded.size())
        , hash(hashUnits(units, size))
    {
    }
    // A name given by a caller: surrounding blanks dropped, then folded.
    static NameView ofName(const QString& name)
    {
        qsizetype s = 0, e = name.size();
        const char16_t* u = reinterpret_cast<const char16_t*>(name.constData());
        auto blank = [](char16_t c) { return c < 0x80 && isBlank(char(c)); };
        while (s < e && blank(u[s]))
            ++s;
        while (e > s && blank(u[e - 1]))
            --e;
        for (qsizetype i = s; i < e; ++i) {
            if (u[i] >= 0x80)
                return NameView(name.mid(s, e - s).toCaseFolded(), true);
        }
        return NameView(u + s, e - s);
    }
    NameView(const NameView&) = delete;
    NameView& operator=(const NameView&) = delete;

    char16_t at(qsizetype i) const
    {
        if (bytes)
            return lowerAscii(char16_t(uchar(bytes[i])));
        return lower ? lowerAscii(units[i]) : units[i];
    }
    bool operator==(const NameView& other) const
    {
        if (size != other.size) // the hashes are compared by the index
            return false;
        for (qsizetype i = 0; i < size; ++i) {
            if (at(i) != other.at(i))
                return false;
        }
        return true;
    }

private:
    NameView(const char16_t* ascii, qsizetype n) // ASCII units, lowered on the fly
        : units(ascii)
        , size(n)
        , lower(true)
        , hash(hashLowered(ascii, n))
    {
    }
    NameView(QString folded, bool) // owns its folded text
        : storage(std::move(folded))
    {
        units = reinterpret_cast<const char16_t*>(storage.constData());
        size = storage.size();
        hash = hashUnits(units, size);
    }
};

template <typename Equal> int IniFile::NameIndex::find(quint32 hash, Equal&& equal) const
{
    if (slots_.empty())
        return -1;
    const size_t mask = slots_.size() - 1;
    for (size_t i = slotOf(hash, mask);; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.entry < 0)
            return -1;
        if (slot.hash == hash && equal(slot.entry))
            return slot.entry;
    }
}

template <typename Equal> int IniFile::NameIndex::insert(quint32 hash, int entry, Equal&& equal)
{
    if (size_t(used_ + 1) * 2 > slots_.size()) { // at most half full
        std::vector<Slot> old(std::max<size_t>(16, slots_.size() * 2), Slot { 0, -1 });
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.entry < 0)
                continue;
            size_t i = slotOf(slot.hash, mask);
            while (slots_[i].entry >= 0)
                i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }
    const size_t mask = slots_.size() - 1;
    size_t i = slotOf(hash, mask);
    for (; slots_[i].entry >= 0; i = (i + 1) & mask) {
        if (slots_[i].hash == hash && equal(slots_[i].entry))
            return slots_[i].entry;
    }
    slots_[i] = { hash, entry };
    ++used_;
    return -1;
}

IniFile::NameView IniFile::keyName(const Key& k) const
{
    if (k.folded >= 0)
        return NameView(foldedNames_[size_t(k.folded)]);
    // the hash is only compared against slots, never read from a stored key's view
    return NameView(data_.constData() + k.nameStart, k.nameEnd - k.nameStart, 0);
}

IniFile::IniFile(const QString& path)
    : path_(path)
{
    data_ = readWholeFile(path, &exists_);
    parse();
}

IniFile IniFile::fromBytes(const QByteArray& data)
{
    IniFile ini;
    ini.data_ = data;
    ini.exists_ = true;
    ini.parse();
    return ini;
}

void IniFile::parse()
{
    lines_.clear();
    sections_.clear();
    sectionIndex_ = {};
    foldedNames_.clear();
    const char* d = data_.constData();
    const qsizetype size = data_.size();
    qsizetype pos = 0;
    if (size >= 3 && uchar(d[0]) == 0xEF && uchar(d[1]) == 0xBB && uchar(d[2]) == 0xBF)
        pos = 3;
    bool lineEndSeen = false;
    int current = -1; // section receiving keys; -1 before any section or in a duplicate section
    qsizetype lf = -1; // the next "\n" at or after pos (size: none)
    lines_.reserve(size_t(std::count(d + pos, d + size, '\n')) + 1);

    while (pos < size) {
        if (lf < pos) {
            const void* found = std::memchr(d + pos, '\n', size_t(size - pos));
            lf = found ? static_cast<const char*>(found) - d : size;
        }
        const void* cr = std::memchr(d + pos, '\r', size_t(lf - pos));
        const qsizetype end = cr ? static_cast<const char*>(cr) - d : lf;
        qsizetype next = end;
        if (next < size) {
            if (d[next] == '\r' && next + 1 < size && d[next + 1] == '\n')
                next += 2;
            else
                next += 1;
            if (!lineEndSeen) {
                lineEndSeen = true;
                lineEnd_ = QByteArray(d + end, next - end);
            }
        }
        const int lineNo = int(lines_.size());
        lines_.push_back({ pos, end, next });

        qsizetype s = pos, e = end;
        while (s < e && isBlank(d[s]))
            ++s;
        while (e > s && isBlank(d[e - 1]))
            --e;
        if (s < e) {
            if (d[s] == '[') {
                qsizetype close = e - 1;
                while (close > s && d[close] != ']')
                    --close;
                if (close > s) {
                    const QString name = trimBlanks(utf8(d + s + 1, close - s - 1));
                    QString folded = name.toCaseFolded();
                    const NameView view(folded);
                    const int entry = int(sections_.size());
                    if (sectionIndex_.insert(view.hash, entry,
                            [&](int other) {
                                return NameView(sections_[size_t(other)].folded) == view;
                            })
                        >= 0) {
                        current = -1;
                    } else {
                        current = entry;
                        sections_.push_back({ name, std::move(folded), lineNo, lineNo, {}, {} });
                    }
                }
                // "[" without "]" is neither a section nor a key
            } else if (d[s] != ';' && current >= 0) {
                qsizetype eq = s;
                while (eq < e && d[eq] != '=')
                    ++eq;
                if (eq < e) {
                    qsizetype ne = eq;
                    while (ne > s && isBlank(d[ne - 1]))
                        --ne;
                    qsizetype vs = eq + 1;
                    while (vs < e && isBlank(d[vs]))
                        ++vs;
                    if (ne > s) {
                        Section& sec = sections_[size_t(current)];
                        // One pass hashes a plain ASCII name as its folded form.
                        qsizetype i = s;
                        while (i < ne && uchar(d[i]) < 0x80)
                            ++i;
                        const int entry = int(sec.keys.size());
                        auto sameAs = [&](const NameView& view) {
                            return
                                [&](int other) { return keyName(sec.keys[size_t(other)]) == view; };
                        };
                        if (i == ne) {
                            const NameView view(d + s, ne - s, hashLowered(d + s, ne - s));
                            if (sec.keyIndex.insert(view.hash, entry, sameAs(view)) < 0)
                                sec.keys.push_back({ lineNo, -1, s, ne, vs, e });
                        } else {
                            QString folded = utf8(d + s, ne - s).toCaseFolded();
                            const NameView view(folded);
                            if (sec.keyIndex.insert(view.hash, entry, sameAs(view)) < 0) {
                                sec.keys.push_back(
                                    { lineNo, int(foldedNames_.size()), s, ne, vs, e });
                                foldedNames_.push_back(std::move(folded));
                            }
                        }
                        sec.lastLine = lineNo;
                    }
                }
            }
        }
        pos = next;
    }
}

const IniFile::Section* IniFile::findSection(const QString& section) const
{
    const NameView view = NameView::ofName(section);
    const int index = sectionIndex_.find(
        view.hash, [&](int other) { return NameView(sections_[size_t(other)].folded) == view; });
    return index < 0 ? nullptr : &sections_[size_t(index)];
}

const IniFile::Key* IniFile::findKeyIn(const Section& sec, const QString& key) const
{
    const NameView view = NameView::ofName(key);
    const int index = sec.keyIndex.find(
        view.hash, [&](int other) { return keyName(sec.keys[size_t(other)]) == view; });
    return index < 0 ? nullptr : &sec.keys[size_t(index)];
}

const IniFile::Key* IniFile::findKey(const QString& section, const QString& key) const
{
    const Section* sec = findSection(section);
    return sec ? findKeyIn(*sec, key) : nullptr;
}

QString IniFile::decodeValue(const Key& k) const
{
    qsizetype s = k.valueStart, e = k.valueEnd;
    const char* d = data_.constData();
    if (e - s >= 2 && (d[s] == '"' || d[s] == '\'') && d[e - 1] == d[s]) {
        ++s;
        --e;
    }
    return utf8(d + s, e - s);
}

bool IniFile::hasSection(const QString& section) const { return findSection(section) != nullptr; }

bool IniFile::contains(const QString& section, const QString& key) const
{
    return findKey(section, key) != nullptr;
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const
{
    const Key* k = findKey(section, key);
    if (!k)
        return std::nullopt;
    return decodeValue(*k);
}

QString IniFile::read(const QString& section, const QString& key, const QString& defaultValue) const
{
    const Key* k = findKey(section, key);
    if (!k)
        return defaultValue;
    QString v = decodeValue(*k);
    if (v.size() > kMaxValueLength) {
        qsizetype cut = kMaxValueLength;
        if (v.at(cut - 1).isHighSurrogate())
            --cut; // never leave half a character
        v.truncate(cut);
    }
    return v;
}

int IniFile::readInt(const QString& section, const QString& key, int defaultValue) const
{
    const Key* k = findKey(section, key);
    if (!k)
        return defaultValue;
    return parseSettingInt(read(section, key, QString()), defaultValue);
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    return readInt(section, key, defaultValue ? 1 : 0) != 0;
}

QStringList IniFile::sections() const
{
    QStringList out;
    out.reserve(qsizetype(sections_.size()));
    for (const Section& s : sections_)
        out << s.name;
    return out;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList out;
    const Section* sec = findSection(section);
    if (!sec)
        return out;
    out.reserve(qsizetype(sec->keys.size()));
    for (const Key& k : sec->keys)
        out << utf8(data_.constData() + k.nameStart, k.nameEnd - k.nameStart);
    return out;
}

// Before a new section at the end: a line end after a last line that has none (a file that is
// only a byte-order mark needs none).
void IniFile::endLastLine(QByteArray& out) const
{
    if (out.isEmpty() || out.endsWith('\n') || out.endsWith('\r') || out == "\xEF\xBB\xBF")
        return;
    out += lineEnd_;
}

QByteArray IniFile::withValue(
    const QString& section, const QString& key, const QString& value) const
{
    const QByteArray v = oneLine(value);
    if (const Section* found = findSection(section)) {
        const Section& sec = *found;
        if (const Key* kp = findKeyIn(sec, key)) {
            // Rewrite the key's line from its name on; the rest of the file stays.
            const Key& k = *kp;
            const Line& line = lines_[size_t(k.line)];
            QByteArray out;
            out.reserve(data_.size() + v.size());
            out.append(data_.constData(), k.nameEnd);
            out.append('=');
            out.append(v);
            out.append(data_.constData() + line.end, data_.size() - line.end);
            return out;
        }
        const Line& after = lines_[size_t(sec.lastLine)];
        QByteArray insert;
        if (after.next == after.end) // the last line of the file, without a line end
            insert += lineEnd_;
        insert += oneLine(trimBlanks(key)) + '=' + v + lineEnd_;
        QByteArray out = data_;
        out.insert(after.next, insert);
        return out;
    }
    QByteArray out = data_;
    endLastLine(out);
    out += '[' + oneLine(trimBlanks(section)) + ']' + lineEnd_;
    out += oneLine(trimBlanks(key)) + '=' + v + lineEnd_;
    return out;
}

QByteArray IniFile::withoutKey(const QString& section, const QString& key) const
{
    // Only the first of duplicate keys is indexed: remove it, and look again in what is left.
    QByteArray out = data_;
    IniFile current = *this;
    while (const Key* k = current.findKey(section, key)) {
        const Line& line = current.lines_[size_t(k->line)];
        out.remove(line.start, line.next - line.start);
        current = fromBytes(out);
    }
    return out;
}

QByteArray IniFile::withValues(
    const QString& section, const QList<QPair<QString, QString>>& keyValues) const
{
    const Section* found = findSection(section);
    if (!found) {
        QByteArray out = data_;
        endLastLine(out);
        out += '[' + oneLine(trimBlanks(section)) + ']' + lineEnd_;
        for (const auto& kv : keyValues)
            out += oneLine(trimBlanks(kv.first)) + '=' + oneLine(kv.second) + lineEnd_;
        return out;
    }
    const Section& sec = *found;
    struct Edit {
        qsizetype from, to; // bytes [from, to) replaced by text
        QByteArray text;
    };
    std::vector<Edit> edits;
    QByteArray added;
    for (const auto& kv : keyValues) {
        if (const Key* kp = findKeyIn(sec, kv.first)) {
            const Key& k = *kp;
            edits.push_back({ k.nameEnd, lines_[size_t(k.line)].end, '=' + oneLine(kv.second) });
        } else {
            added += oneLine(trimBlanks(kv.first)) + '=' + oneLine(kv.second) + lineEnd_;
        }
    }
    if (!added.isEmpty()) {
        const Line& after = lines_[size_t(sec.lastLine)];
        if (after.next == after.end)
            added.prepend(lineEnd_);
        edits.push_back({ after.next, after.next, added });
    }
    std::stable_sort(
        edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.from < b.from; });
    QByteArray out;
    out.reserve(data_.size() + added.size() + 64);
    qsizetype pos = 0;
    for (const Edit& e : edits) {
        if (e.from < pos)
            continue; // the same key twice in keyValues: its first value stays
        out.append(data_.constData() + pos, e.from - pos);
        out.append(e.text);
        pos = e.to;
    }
    out.append(data_.constData() + pos, data_.size() - pos);
    return out;
}

void IniFile::writeValue(
    const QString& path, const QString& section, const QString& key, const QString& value)
{
    const QFileInfo info(path);
    const QString fullPath = info.absoluteFilePath();
    FolderLock lock(info.absolutePath());
    bool readable = false;
    const QByteArray current = readWholeFile(fullPath, &readable);
    if (!readable && QFileInfo::exists(fullPath))
        throw SettingsWriteError(fullPath); // never replace a file we could not read
    if (readable && isWriteProtected(fullPath))
        throw SettingsWriteError(fullPath);
    const IniFile ini = fromBytes(current);
    const QByteArray updated = ini.withValue(section, key, value);
    // A write that would leave the file's bytes as they are is not carried out (no replacement,
    // no disk flush) when the file could be replaced: a value written again at every start or
    // close then costs nothing. Where it could not, the write fails as any other would.
    if (readable && updated == current) {
        const QString folder
            = QFileInfo(info.isSymLink() ? info.symLinkTarget() : fullPath).absolutePath();
        if (::access(QFile::encodeName(folder).constData(), W_OK) == 0)
            return;
    }
    if (!writeFileAtomically(fullPath, updated))
        throw SettingsWriteError(fullPath);
    removeStaleTemporaryFiles(fullPath);
}

} // namespace vorn
