#include "playlist_formats.h"

#include "atomic_file.h"
#include "entry_text.h"
#include "ini_file.h"
#include "supported_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <thread>

namespace vorn {

Q_LOGGING_CATEGORY(lcPlaylistFormats, "vorn.playlist.formats", QtWarningMsg)

namespace {

    const QString kPlsSection = QStringLiteral("playlist");

    QString cannotCreate(const QString& path, const QString& reason)
    {
        QString text
            = QStringLiteral("Cannot create file \"%1\".").arg(QFileInfo(path).absoluteFilePath());
        if (!reason.isEmpty())
            text += QLatin1Char(' ') + reason;
        return text;
    }

    // "File17" -> 17; 0 for anything else (the digits as an integer writes them, no leading zero).
    qint64 fileKeyNumber(const QString& key)
    {
        const QString k = key.trimmed();
        if (k.size() < 5 || k.size() > 4 + 10
            || !k.startsWith(QLatin1String("file"), Qt::CaseInsensitive))
            return 0;
        if (k.at(4) == QLatin1Char('0'))
            return 0;
        qint64 n = 0;
        for (qsizetype i = 4; i < k.size(); ++i) {
            const QChar c = k.at(i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return 0;
            n = n * 10 + (c.unicode() - u'0');
        }
        return n;
    }

    bool hasLineBreak(const QString& location)
    {
        return location.contains(QLatin1Char('\n')) || location.contains(QLatin1Char('\r'));
    }

    // Every format stores one location per line, so a location holding a line break (a legal
    // character in a Linux file name) would come back as two bogus entries: such an entry is
    // left out of the file, with a log line. Returns false when nothing had to be left out
    // (the common case, which copies nothing).
    bool dropUnstorable(const QStringList& locations, const std::vector<int>& lengths,
        QStringList& keptLocations, std::vector<int>& keptLengths)
    {
        if (std::none_of(locations.begin(), locations.end(), hasLineBreak))
            return false;
        for (qsizetype i = 0; i < locations.size(); ++i) {
            const QString& p = locations.at(i);
            if (hasLineBreak(p)) {
                qCWarning(lcPlaylistFormats,
                    "left out of the playlist file: a location with a line break cannot be stored "
                    "(%s)",
                    qUtf8Printable(QString(p).replace(QLatin1Char('\n'), QLatin1String("\\n"))
                                       .replace(QLatin1Char('\r'), QLatin1String("\\r"))));
                continue;
            }
            keptLocations.append(p);
            keptLengths.push_back(size_t(i) < lengths.size() ? lengths[size_t(i)] : 0);
        }
        return true;
    }

} // namespace

namespace {

    QString utf8Line(const char* p, qsizetype n) { return QString::fromUtf8(p, n); }

    // Calls take(bytes, size) for each line of a text, in order; with locationsOnly, empty lines
    // and lines that begin with "#" are left out.
    template <typename TakeLine>
    void forEachLine(QByteArrayView data, bool locationsOnly, TakeLine take)
    {
        const char* d = data.data();
        const qsizetype size = data.size();
        if (size == 0)
            return;
        // Next CR and LF at or after pos, each searched again only once pos has passed it, so the
        // scan stays linear whichever of the two a file uses.
        const auto find = [d, size](char c, qsizetype from) {
            const void* at = std::memchr(d + from, c, static_cast<size_t>(size - from));
            return at ? static_cast<const char*>(at) - d : size;
        };
        qsizetype lf = find('\n', 0);
        qsizetype cr = find('\r', 0);
        qsizetype pos = 0;
        while (pos < size) {
            if (lf < pos)
                lf = find('\n', pos);
            if (cr < pos)
                cr = find('\r', pos);
            const qsizetype end = std::min(lf, cr);
            if (!locationsOnly || (end > pos && d[pos] != '#'))
                take(d + pos, end - pos);
            if (end < size && d[end] == '\r' && end + 1 < size && d[end + 1] == '\n')
                pos = end + 2;
            else
                pos = end + 1;
        }
    }

    // The lines of a text, each made a string by makeLine(bytes, size); with locationsOnly,
    // empty lines and lines that begin with "#" are left out before any string is made of them.
    template <typename MakeLine = QString (*)(const char*, qsizetype)>
    QStringList splitLines(QByteArrayView data, bool locationsOnly, MakeLine makeLine = utf8Line)
    {
        QStringList lines;
        if (data.isEmpty())
            return lines;
        qsizetype breaks = 0;
        for (const char *at = data.data(), *end = at + data.size();
             (at = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)))); ++at)
            ++breaks;
        lines.reserve(breaks + 1);
        forEachLine(
            data, locationsOnly, [&](const char* p, qsizetype n) { lines.append(makeLine(p, n)); });
        if (locationsOnly)
            lines.squeeze(); // the comment lines were counted in the reservation
        return lines;
    }

} // namespace

QStringList splitPlaylistLines(QByteArrayView data) { return splitLines(data, false); }

Result<QByteArray> readPlaylistBytes(const QString& path, qint64 maxBytes)
{
    using R = Result<QByteArray>;
    const QString shown = QFileInfo(path).absoluteFilePath();
    auto fail = [&](const QString& reason) {
        return R::failure(QStringLiteral("Cannot open file \"%1\". %2").arg(shown, reason));
    };
    const QFileInfo info(path);
    if (info.isDir())
        return fail(QStringLiteral("It is a folder."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    if (file.size() > maxBytes)
        return fail(QStringLiteral("The file is too large."));
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    return R::success(std::move(data));
}

// ---- own format
// ------------------------------------------------------------------------------------

QStringList parseOwnPlaylist(QByteArrayView data) { return splitPlaylistLines(data); }

QByteArray formatOwnPlaylist(const QStringList& locations)
{
    QStringList kept;
    std::vector<int> unusedLengths;
    if (dropUnstorable(locations, {}, kept, unusedLengths))
        return formatOwnPlaylist(kept);
    QByteArray out;
    qsizetype size = 0;
    for (const QString& p : locations)
        size += p.size() + 2;
    out.reserve(size + size / 8);
    for (const QString& p : locations) {
        out += p.toUtf8();
        out += "\r\n";
    }
    return out;
}

Result<QStringList> readOwnPlaylist(const QString& path)
{
    auto bytes = readPlaylistBytes(path);
    if (!bytes)
        return Result<QStringList>::failure(bytes.error);
    return Result<QStringList>::success(parseOwnPlaylist(bytes.value));
}

Result<bool> writeOwnPlaylist(const QString& path, const QStringList& locations)
{
    if (!writeFileAtomically(path, formatOwnPlaylist(locations)))
        return Result<bool>::failure(cannotCreate(path, QString()));
    return Result<bool>::success(true);
}

// ---- playlists written by other programs
// ---------------------------------------------------------

namespace {

    constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

    bool startsWithUtf8Bom(const char* p, qsizetype n)
    {
        return n >= 3 && std::memcmp(p, kUtf8Bom, 3) == 0;
    }

    // Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
    bool isValidUtf8(const unsigned char* p, qsizetype n)
    {
        qsizetype i = 0;
        while (i < n) {
            // Eight ASCII bytes at a time: the usual playlist is nearly all ASCII.
            while (i + 8 <= n) {
                quint64 word;
                std::memcpy(&word, p + i, 8);
                if (word & 0x8080808080808080ULL)
                    break;
                i += 8;
            }
            if (i >= n)
                break;
            const unsigned char c = p[i];
            if (c < 0x80) {
                ++i;
                continue;
            }
            int extra;
            unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
            if (c >= 0xC2 && c <= 0xDF) {
                extra = 1;
            } else if (c >= 0xE0 && c <= 0xEF) {
                extra = 2;
                if (c == 0xE0)
                    lo = 0xA0;
                else if (c == 0xED)
                    hi = 0x9F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                extra = 3;
                if (c == 0xF0)
                    lo = 0x90;
                else if (c == 0xF4)
                    hi = 0x8F;
            } else {
                return false;
            }
            if (n - i <= extra)
                return false;
            if (p[i + 1] < lo || p[i + 1] > hi)
                return false;
            for (int k = 2; k <= extra; ++k)
                if ((p[i + k] & 0xC0) != 0x80)
                    return false;
            i += extra + 1;
        }
        return true;
    }

    // Windows-1252 to UTF-8. The five bytes the code page leaves undefined map to the C1
    // controls of the same value, as Windows' own conversion does.
    void appendWindows1252AsUtf8(QByteArray& out, const char* p, qsizetype n)
    {
        static constexpr char16_t high[32] = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026,
            0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090,
            0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A,
            0x0153, 0x009D, 0x017E, 0x0178 };
        for (qsizetype i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(p[i]);
            const char16_t u = c < 0x80 ? c : (c < 0xA0 ? high[c - 0x80] : c);
            if (u < 0x80) {
                out += char(u);
            } else if (u < 0x800) {
                out += char(0xC0 | (u >> 6));
                out += char(0x80 | (u & 0x3F));
            } else {
                out += char(0xE0 | (u >> 12));
                out += char(0x80 | ((u >> 6) & 0x3F));
                out += char(0x80 | (u & 0x3F));
            }
        }
    }

    bool isAsciiLetter(QChar c)
    {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    }

    // "scheme://": a letter, then letters, digits, "+", "-" or ".", at least two characters in
    // all (so that "C://x" is a drive, not a scheme). The length of the scheme, or 0.
    qsizetype schemeLength(QStringView s)
    {
        if (s.isEmpty() || !isAsciiLetter(s.at(0)))
            return 0;
        qsizetype i = 1;
        while (i < s.size()) {
            const QChar c = s.at(i);
            if (isAsciiLetter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.'))
                ++i;
            else
                break;
        }
        return i >= 2 && s.mid(i).startsWith(QLatin1String("://")) ? i : 0;
    }

    // "C:..." (a drive, absolute or drive-relative) or "\..." (UNC or the current drive's root).
    bool isWindowsAbsolute(QStringView s)
    {
        if (s.startsWith(QLatin1Char('\\')))
            return true;
        return s.size() >= 2 && isAsciiLetter(s.at(0)) && s.at(1) == QLatin1Char(':');
    }

    // An absolute path ("/..." ) without empty, "." and ".." segments; ".." at the root stays at
    // the root, as the kernel reads "/..". Cleaned in place: the result is never longer.
    QString cleanAbsolutePath(QString path)
    {
        const QChar* d = path.constData();
        const qsizetype n = path.size();
        bool clean = n > 0 && d[0] == QLatin1Char('/') && (n == 1 || d[n - 1] != QLatin1Char('/'));
        for (qsizetype i = 0; clean && i + 1 < n; ++i) {
            if (d[i] != QLatin1Char('/'))
                continue;
            const QChar next = d[i + 1];
            if (next == QLatin1Char('/'))
                clean = false;
            else if (next == QLatin1Char('.')) {
                // "/." or "/.." followed by "/" or the end
                qsizetype j = i + 2;
                if (j < n && d[j] == QLatin1Char('.'))
                    ++j;
                if (j == n || d[j] == QLatin1Char('/'))
                    clean = false;
            }
        }
        if (clean)
            return path;
        if (n == 0)
            return QStringLiteral("/");
        QChar* o = path.data(); // writing never overtakes reading
        d = o;
        qsizetype len = 0;
        qsizetype i = 0;
        while (i < n) {
            while (i < n && d[i] == QLatin1Char('/'))
                ++i;
            qsizetype end = i;
            while (end < n && d[end] != QLatin1Char('/'))
                ++end;
            const qsizetype segment = end - i;
            if (segment == 0) {
                break;
            } else if (segment == 1 && d[i] == QLatin1Char('.')) {
                // nothing
            } else if (segment == 2 && d[i] == QLatin1Char('.') && d[i + 1] == QLatin1Char('.')) {
                while (len > 0 && o[len - 1] != QLatin1Char('/'))
                    --len;
                if (len > 0)
                    --len; // the "/" before the dropped segment
            } else {
                o[len++] = QLatin1Char('/');
                std::memmove(static_cast<void*>(o + len), d + i, size_t(segment) * sizeof(QChar));
                len += segment;
            }
            i = end;
        }
        if (len == 0)
            o[len++] = QLatin1Char('/');
        path.truncate(len);
        return path;
    }

    int hexValue(QChar c)
    {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'a' && u <= u'f')
            return u - u'a' + 10;
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        return -1;
    }

    // "file:///x/a%20b.mp3" -> "/x/a b.mp3"; a null string when the URI names no local path.
    QString localPathOfFileUri(const QString& uri)
    {
        QStringView rest = QStringView(uri).mid(5); // after "file:"
        if (rest.startsWith(QLatin1String("//"))) {
            rest = rest.mid(2);
            const qsizetype slash = rest.indexOf(QLatin1Char('/'));
            if (slash < 0)
                return {};
            const QStringView host = rest.left(slash);
            if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive))
                return {}; // a file on another machine
            rest = rest.mid(slash);
        }
        if (!rest.startsWith(QLatin1Char('/')))
            return {};
        // Decode to bytes first: an escaped name is UTF-8 split into bytes ("%C3%A9").
        const QByteArray raw = rest.toUtf8();
        QByteArray bytes;
        bytes.reserve(raw.size());
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const char c = raw.at(i);
            if (c == '%' && i + 2 < raw.size()) {
                const int h = hexValue(QLatin1Char(raw.at(i + 1)));
                const int l = hexValue(QLatin1Char(raw.at(i + 2)));
                if (h >= 0 && l >= 0) {
                    bytes += char(h * 16 + l);
                    i += 2;
                    continue;
                }
            }
            bytes += c;
        }
        if (bytes.contains('\0')
            || !isValidUtf8(
                reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size()))
            return {};
        const QString path = QString::fromUtf8(bytes);
        // "/C:/Music/a.mp3" and "/C|/..." are a Windows drive.
        if (path.size() >= 3 && isAsciiLetter(path.at(1))
            && (path.at(2) == QLatin1Char(':') || path.at(2) == QLatin1Char('|')))
            return {};
        return cleanAbsolutePath(path);
    }

} // namespace

PlaylistReader playlistReaderFor(const QString& path, bool remembered)
{
    const QString ext = fileExtension(path);
    if (ext == QLatin1String(".vpl") || (remembered && ext == QLatin1String(".tmp")))
        return PlaylistReader::Own;
    if (ext == QLatin1String(".m3u") || ext == QLatin1String(".m3u8"))
        return PlaylistReader::M3U;
    if (ext == QLatin1String(".pls"))
        return PlaylistReader::Pls;
    return PlaylistReader::None;
}

PlaylistOrigin playlistFileOrigin(const QString& path)
{
    PlaylistOrigin origin;
    QString absolute = path;
    if (!absolute.startsWith(QLatin1Char('/')))
        absolute = QDir::currentPath() + QLatin1Char('/') + path;
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    origin.base = cleanAbsolutePath(absolute.left(std::max<qsizetype>(slash, 1)));
    origin.utf8Only = path.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive);
    return origin;
}

QByteArrayView playlistTextAsUtf8(QByteArrayView data, bool utf8Only, QByteArray& storage)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (data.size() >= 2
        && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        // UTF-16: into UTF-8 first (an odd last byte is dropped), then on as any other text.
        const bool little = bytes[0] == 0xFF;
        const qsizetype units = (data.size() - 2) / 2;
        QString text(units, Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        for (qsizetype i = 0; i < units; ++i) {
            const unsigned char a = bytes[2 + 2 * i], b = bytes[3 + 2 * i];
            out[i] = little ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
        }
        const QByteArray utf8 = text.toUtf8();
        QByteArray again;
        storage = playlistTextAsUtf8(utf8, true, again).toByteArray();
        return storage;
    }
    if (startsWithUtf8Bom(data.data(), data.size()))
        data = data.sliced(3);
    const char* d = data.data();
    const qsizetype n = data.size();
    // A UTF-8 byte-order mark anywhere else means joined files, if it begins a line.
    bool laterBom = false;
    for (const char* at = d; !laterBom && at < d + n;) {
        at = static_cast<const char*>(std::memchr(at, kUtf8Bom[0], size_t(d + n - at)));
        if (!at)
            break;
        laterBom
            = at > d && (at[-1] == '\n' || at[-1] == '\r') && startsWithUtf8Bom(at, d + n - at);
        ++at;
    }
    const bool legacyLines
        = !utf8Only && !isValidUtf8(reinterpret_cast<const unsigned char*>(d), n);
    if (!laterBom && !legacyLines)
        return data;
    // Line by line: each line loses a leading mark and, when it is not UTF-8, is converted.
    storage.clear();
    storage.reserve(n + n / 4);
    qsizetype pos = 0;
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && d[end] != '\n' && d[end] != '\r')
            ++end;
        qsizetype start = pos;
        if (startsWithUtf8Bom(d + start, end - start))
            start += 3;
        const auto* line = reinterpret_cast<const unsigned char*>(d + start);
        if (legacyLines && !isValidUtf8(line, end - start))
            appendWindows1252AsUtf8(storage, d + start, end - start);
        else
            storage.append(d + start, end - start);
        // the line end itself, as it was
        qsizetype next = end;
        if (end + 1 < n && d[end] == '\r' && d[end + 1] == '\n')
            next = end + 2;
        else if (end < n)
            next = end + 1;
        storage.append(d + end, next - end);
        pos = next;
    }
    return storage;
}

QString resolvePlaylistLocation(const QString& location, const QString& base)
{
    if (location.isEmpty() || base.isEmpty() || location.startsWith(QLatin1Char('/')))
        return location;
    if (location.startsWith(QLatin1String("file:/"), Qt::CaseInsensitive)) {
        const QString local = localPathOfFileUri(location);
        return local.isNull() ? location : local;
    }
    if (schemeLength(location) > 0 || isWindowsAbsolute(location))
        return location;
    if (schemeLength(base) > 0) {
        QString relative = location;
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QUrl resolved = QUrl(base).resolved(QUrl(relative, QUrl::TolerantMode));
        return resolved.isValid() ? resolved.toString(QUrl::FullyEncoded) : location;
    }
    // base + "/" + location with "/" for "\\", in one string, then cleaned in place.
    QString joined(base.size() + 1 + location.size(), Qt::Uninitialized);
    QChar* o = joined.data();
    std::memcpy(static_cast<void*>(o), base.constData(), size_t(base.size()) * sizeof(QChar));
    o += base.size();
    *o++ = QLatin1Char('/');
    for (const QChar ch : location)
        *o++ = ch == QLatin1Char('\\') ? QLatin1Char('/') : ch;
    return cleanAbsolutePath(std::move(joined));
}

// ---- M3U
// -----------------------------------------------------------------------------------------

namespace {

    // A relative line of plain ASCII that needs no cleaning ("Artist/Album/a.mp3"): it resolves
    // to base + "/" + the line. False for anything else (non-ASCII, backslashes, colons, "." or
    // ".." segments, doubled or trailing slashes), which takes the general way. Most entries of
    // a relative playlist take this way, so it costs what reading an absolute one does.
    bool isPlainRelative(const char* p, qsizetype n)
    {
        if (n == 0 || p[0] == '/' || p[n - 1] == '/')
            return false;
        char previous = '/';
        for (qsizetype i = 0; i < n; ++i) {
            const char c = p[i];
            if ((c & 0x80) || c == '\\' || c == ':')
                return false;
            if (previous == '/') {
                if (c == '/')
                    return false;
                if (c == '.') {
                    const qsizetype rest = n - i;
                    if (rest == 1 || p[i + 1] == '/'
                        || (p[i + 1] == '.' && (rest == 2 || p[i + 2] == '/')))
                        return false;
                }
            }
            previous = c;
        }
        return true;
    }

    // base + "/" + a plain relative line, made in one string; a null string when the line is
    // not plain (see isPlainRelative) or the base is the root.
    QString plainRelativeLocation(const QString& base, const char* p, qsizetype n)
    {
        if (base.size() < 2 || !isPlainRelative(p, n))
            return {};
        QString out(base.size() + 1 + n, Qt::Uninitialized);
        char16_t* o = reinterpret_cast<char16_t*>(out.data());
        std::memcpy(o, base.constData(), size_t(base.size()) * sizeof(char16_t));
        o += base.size();
        *o++ = u'/';
        for (qsizetype i = 0; i < n; ++i)
            o[i] = char16_t(static_cast<unsigned char>(p[i]));
        return out;
    }

} // namespace

QStringList parseM3U(QByteArrayView data, const PlaylistOrigin& origin)
{
    QByteArray storage;
    const QByteArrayView text = playlistTextAsUtf8(data, origin.utf8Only, storage);
    if (origin.base.isEmpty())
        return splitLines(text, true);
    const QString& base = origin.base;
    return splitLines(text, true, [&base](const char* p, qsizetype n) {
        if (p[0] != '/') {
            QString plain = plainRelativeLocation(base, p, n);
            if (!plain.isNull())
                return plain;
        }
        return resolvePlaylistLocation(QString::fromUtf8(p, n), base);
    });
}

QByteArray formatM3U(const QStringList& locations, const std::vector<int>& lengths)
{
    QStringList kept;
    std::vector<int> keptLengths;
    if (dropUnstorable(locations, lengths, kept, keptLengths))
        return formatM3U(kept, keptLengths);
    QByteArray out = "#EXTM3U\r\n";
    qsizetype size = 0;
    for (const QString& p : locations)
        size += 2 * p.size() + 24;
    out.reserve(size + size / 8);
    for (qsizetype i = 0; i < locations.size(); ++i) {
        const QString& p = locations.at(i);
        const int length = size_t(i) < lengths.size() ? lengths[size_t(i)] : 0;
        out += "#EXTINF:";
        out += QByteArray::number(length);
        out += ',';
        out += bareFileName(p).toUtf8();
        out += "\r\n";
        out += p.toUtf8();
        out += "\r\n";
    }
    return out;
}

Result<QStringList> readM3U(const QString& path)
{
    auto bytes = readPlaylistBytes(path);
    if (!bytes)
        return Result<QStringList>::failure(bytes.error);
    return Result<QStringList>::success(parseM3U(bytes.value, playlistFileOrigin(path)));
}

// ---- locations as UTF-8, one at a time
// ---------------------------------------------------------------

namespace {

    // Gives sink the line as the UTF-8 of QString::fromUtf8(line): the line's own bytes when
    // they are valid UTF-8 (nearly always), else with the invalid bytes replaced the same way
    // (and a leading byte-order mark dropped, as fromUtf8 drops it).
    class Utf8Locations {
    public:
        explicit Utf8Locations(const LocationSink& sink)
            : sink_(sink)
        {
        }
        void line(const char* p, qsizetype n)
        {
            ++count_;
            if (isValidUtf8(reinterpret_cast<const unsigned char*>(p), n)
                && !startsWithUtf8Bom(p, n)) {
                sink_(QByteArrayView(p, n));
                return;
            }
            buffer_ = QString::fromUtf8(p, n).toUtf8();
            sink_(buffer_);
        }
        void location(const QString& text)
        {
            ++count_;
            buffer_ = text.toUtf8();
            sink_(buffer_);
        }
        // base (UTF-8) + "/" + a plain relative line
        void joined(const QByteArray& base, const char* p, qsizetype n)
        {
            ++count_;
            buffer_.resize(base.size() + 1 + n);
            char* o = buffer_.data();
            std::memcpy(o, base.constData(), size_t(base.size()));
            o[base.size()] = '/';
            std::memcpy(o + base.size() + 1, p, size_t(n));
            sink_(buffer_);
        }
        qsizetype count() const { return count_; }

    private:
        const LocationSink& sink_;
        QByteArray buffer_;
        qsizetype count_ = 0;
    };

} // namespace

qsizetype parseOwnPlaylist(QByteArrayView data, const LocationSink& sink)
{
    Utf8Locations out(sink);
    forEachLine(data, false, [&out](const char* p, qsizetype n) { out.line(p, n); });
    return out.count();
}

qsizetype parseM3U(QByteArrayView data, const PlaylistOrigin& origin, const LocationSink& sink)
{
    QByteArray storage;
    const QByteArrayView text = playlistTextAsUtf8(data, origin.utf8Only, storage);
    Utf8Locations out(sink);
    const QString& base = origin.base;
    if (base.isEmpty()) {
        forEachLine(text, true, [&out](const char* p, qsizetype n) { out.line(p, n); });
        return out.count();
    }
    const QByteArray baseUtf8 = base.size() >= 2 ? base.toUtf8() : QByteArray();
    forEachLine(text, true, [&](const char* p, qsizetype n) {
        if (p[0] == '/')
            out.line(p, n); // absolute: taken as it is
        else if (!baseUtf8.isEmpty() && isPlainRelative(p, n))
            out.joined(baseUtf8, p, n);
        else
            out.location(resolvePlaylistLocation(QString::fromUtf8(p, n), base));
    });
    return out.count();
}

Result<qsizetype> readOwnPlaylist(const QString& path, const LocationSink& sink)
{
    const auto bytes = readPlaylistBytes(path);
    if (!bytes)
        return Result<qsizetype>::failure(bytes.error);
    return Result<qsizetype>::success(parseOwnPlaylist(bytes.value, sink));
}

Result<qsizetype> readM3U(const QString& path, const LocationSink& sink)
{
    const auto bytes = readPlaylistBytes(path);
    if (!bytes)
        return Result<qsizetype>::failure(bytes.error);
    return Result<qsizetype>::success(parseM3U(bytes.value, playlistFileOrigin(path), sink));
}

Result<bool> writeM3U(
    const QString& path, const QStringList& locations, const std::vector<int>& lengths)
{
    if (!writeFileAtomically(path, formatM3U(locations, lengths)))
        return Result<bool>::failure(cannotCreate(path, QString()));
    return Result<bool>::success(true);
}

// ---- PLS
// -----------------------------------------------------------------------------------------

PlsPlaylist parsePls(const IniFile& ini, const QString& base)
{
    PlsPlaylist pls;
    const int count = ini.readInt(kPlsSection, QStringLiteral("NumberOfEntries"), 0);
    if (count <= 0)
        return pls;
    // Only keys that are there can give an entry other than an empty one, so the highest
    // "File"k present bounds the count (a corrupt count of two billion reads what is there).
    qint64 highest = 0;
    for (const QString& key : ini.keys(kPlsSection))
        highest = std::max(highest, fileKeyNumber(key));
    const qint64 n = std::min<qint64>(count, highest);
    pls.files.reserve(n);
    pls.titles.reserve(n);
    const QString notFound = QStringLiteral("File Not Found");
    for (qint64 k = 1; k <= n; ++k) {
        const QString num = QString::number(k);
        pls.files.append(resolvePlaylistLocation(
            ini.read(kPlsSection, QLatin1String("File") + num, QString()), base));
        pls.titles.append(ini.read(kPlsSection, QLatin1String("Title") + num, notFound));
    }
    return pls;
}

PlsPlaylist readPls(const QString& path) { return readPls(path, playlistFileOrigin(path).base); }

PlsPlaylist readPls(const QString& path, const QString& base)
{
    const auto bytes = readPlaylistBytes(path);
    if (!bytes)
        return {};
    QByteArray storage;
    const QByteArrayView text = playlistTextAsUtf8(bytes.value, false, storage);
    const bool converted
        = text.data() != bytes.value.constData() || text.size() != bytes.value.size();
    return parsePls(IniFile::fromBytes(converted ? text.toByteArray() : bytes.value), base);
}

QByteArray formatPls(
    const IniFile& existing, const QStringList& locations, const std::vector<int>& lengths)
{
    QStringList kept;
    std::vector<int> keptLengths;
    if (dropUnstorable(locations, lengths, kept, keptLengths))
        return formatPls(existing, kept, keptLengths);
    QList<QPair<QString, QString>> keys;
    keys.reserve(locations.size() * 3 + 2);
    for (qsizetype i = 0; i < locations.size(); ++i) {
        const QString num = QString::number(i + 1);
        const QString& p = locations.at(i);
        const int length = size_t(i) < lengths.size() ? lengths[size_t(i)] : 0;
        keys.append({ QLatin1String("File") + num, p });
        keys.append({ QLatin1String("Title") + num, bareFileName(p) });
        keys.append({ QLatin1String("Length") + num, QString::number(length) });
    }
    keys.append({ QStringLiteral("NumberOfEntries"), QString::number(locations.size()) });
    keys.append({ QStringLiteral("Version"), QStringLiteral("2") });
    return existing.withValues(kPlsSection, keys);
}

Result<bool> writePls(
    const QString& path, const QStringList& locations, const std::vector<int>& lengths)
{
    const QFileInfo info(path);
    if (info.isDir())
        return Result<bool>::failure(cannotCreate(path, QStringLiteral("It is a folder.")));
    const IniFile existing(path);
    // Never replace a file whose present keys could not be read (they must stay).
    if (!existing.exists() && info.exists())
        return Result<bool>::failure(cannotCreate(path, QStringLiteral("It cannot be read.")));
    if (!writeFileAtomically(path, formatPls(existing, locations, lengths)))
        return Result<bool>::failure(cannotCreate(path, QString()));
    return Result<bool>::success(true);
}

// ---- lengths
// ---------------------------------------------------------------------------------------

std::vector<int> measureLengths(
    const QStringList& locations, const LengthProbe& probe, int threads, LengthProgress* progress)
{
    std::vector<int> lengths(size_t(locations.size()), 0);
    std::atomic<qsizetype> next { 0 };
    auto work = [&] {
        for (;;) {
            if (progress && progress->cancel.load(std::memory_order_relaxed))
                return;
            const qsizetype i = next.fetch_add(1);
            if (i >= locations.size())
                return;
            const QString& p = locations.at(i);
            if (!p.isEmpty() && !p.contains(QLatin1String("://")))
                lengths[size_t(i)] = std::max(0, probe(p));
            if (progress)
                progress->done.fetch_add(1, std::memory_order_relaxed);
        }
    };
    const int n = std::clamp(threads, 1, 64);
    std::vector<std::thread> pool;
    for (int t = 1; t < n && t < locations.size(); ++t)
        pool.emplace_back(work);
    work();
    for (auto& t : pool)
        t.join();
    return lengths;
}

} // namespace vorn
