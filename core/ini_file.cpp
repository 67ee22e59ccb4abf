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

    QString foldName(const QString& name) { return trimBlanks(name).toCaseFolded(); }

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

    // The folded form of a name in the file's bytes, equal to foldName of its text; plain ASCII
    // names (nearly all) take one allocation.
    QString foldBytes(const char* p, qsizetype n)
    {
        for (qsizetype i = 0; i < n; ++i) {
            if (uchar(p[i]) >= 0x80)
                return utf8(p, n).toCaseFolded();
        }
        QString out(n, Qt::Uninitialized);
        char16_t* o = reinterpret_cast<char16_t*>(out.data());
        for (qsizetype i = 0; i < n; ++i) {
            const char c = p[i];
            o[i] = char16_t(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        }
        return out;
    }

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
    sectionIndex_.clear();
    const char* d = data_.constData();
    const qsizetype size = data_.size();
    qsizetype pos = 0;
    if (size >= 3 && uchar(d[0]) == 0xEF && uchar(d[1]) == 0xBB && uchar(d[2]) == 0xBF)
        pos = 3;
    bool lineEndSeen = false;
    int current = -1; // section receiving keys; -1 before any section or in a duplicate section

    while (pos < size) {
        qsizetype end = pos;
        while (end < size && d[end] != '\n' && d[end] != '\r')
            ++end;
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
                    const QString folded = name.toCaseFolded();
                    if (sectionIndex_.contains(folded)) {
                        current = -1;
                    } else {
                        current = int(sections_.size());
                        sectionIndex_.insert(folded, current);
                        sections_.push_back({ name, lineNo, lineNo, {}, {} });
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
                        const QString folded = foldBytes(d + s, ne - s);
                        const qsizetype known = sec.keyIndex.size();
                        int& index = sec.keyIndex[folded]; // one hash lookup
                        if (sec.keyIndex.size() != known) { // the first of its name
                            index = int(sec.keys.size());
                            sec.keys.push_back({ lineNo, s, ne, vs, e });
                        }
                        sec.lastLine = lineNo;
                    }
                }
            }
        }
        pos = next;
    }
}

const IniFile::Key* IniFile::findKey(const QString& section, const QString& key) const
{
    const auto sit = sectionIndex_.constFind(foldName(section));
    if (sit == sectionIndex_.constEnd())
        return nullptr;
    const Section& sec = sections_[size_t(*sit)];
    const auto kit = sec.keyIndex.constFind(foldName(key));
    if (kit == sec.keyIndex.constEnd())
        return nullptr;
    return &sec.keys[size_t(*kit)];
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

bool IniFile::hasSection(const QString& section) const
{
    return sectionIndex_.contains(foldName(section));
}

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
    return ParseSettingInt(read(section, key, QString()), defaultValue);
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
    const auto sit = sectionIndex_.constFind(foldName(section));
    if (sit == sectionIndex_.constEnd())
        return out;
    for (const Key& k : sections_[size_t(*sit)].keys)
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
    const auto sit = sectionIndex_.constFind(foldName(section));
    if (sit != sectionIndex_.constEnd()) {
        const Section& sec = sections_[size_t(*sit)];
        const auto kit = sec.keyIndex.constFind(foldName(key));
        if (kit != sec.keyIndex.constEnd()) {
            // Rewrite the key's line from its name on; the rest of the file stays.
            const Key& k = sec.keys[size_t(*kit)];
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

QByteArray IniFile::withValues(
    const QString& section, const QList<QPair<QString, QString>>& keyValues) const
{
    const auto sit = sectionIndex_.constFind(foldName(section));
    if (sit == sectionIndex_.constEnd()) {
        QByteArray out = data_;
        endLastLine(out);
        out += '[' + oneLine(trimBlanks(section)) + ']' + lineEnd_;
        for (const auto& kv : keyValues)
            out += oneLine(trimBlanks(kv.first)) + '=' + oneLine(kv.second) + lineEnd_;
        return out;
    }
    const Section& sec = sections_[size_t(*sit)];
    struct Edit {
        qsizetype from, to; // bytes [from, to) replaced by text
        QByteArray text;
    };
    std::vector<Edit> edits;
    QByteArray added;
    for (const auto& kv : keyValues) {
        const auto kit = sec.keyIndex.constFind(foldName(kv.first));
        if (kit != sec.keyIndex.constEnd()) {
            const Key& k = sec.keys[size_t(*kit)];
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
    if (!writeFileAtomically(fullPath, ini.withValue(section, key, value)))
        throw SettingsWriteError(fullPath);
    removeStaleTemporaryFiles(fullPath);
}

} // namespace vorn
