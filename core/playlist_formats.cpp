#include "playlist_formats.h"

#include "atomic_file.h"
#include "entry_text.h"
#include "ini_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <thread>

namespace vorn {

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

} // namespace

namespace {

    // The lines of a text; with locationsOnly, empty lines and lines that begin with "#" are
    // left out before any string is made of them.
    QStringList splitLines(QByteArrayView data, bool locationsOnly)
    {
        QStringList lines;
        const char* d = data.data();
        const qsizetype size = data.size();
        if (size == 0)
            return lines;
        // Next CR and LF at or after pos, each searched again only once pos has passed it, so the
        // scan stays linear whichever of the two a file uses.
        const auto find = [d, size](char c, qsizetype from) {
            const void* at = std::memchr(d + from, c, static_cast<size_t>(size - from));
            return at ? static_cast<const char*>(at) - d : size;
        };
        qsizetype lf = find('\n', 0);
        qsizetype cr = find('\r', 0);
        qsizetype breaks = 0;
        for (qsizetype at = lf; at < size; at = find('\n', at + 1))
            ++breaks;
        lines.reserve(breaks + 1);
        qsizetype pos = 0;
        while (pos < size) {
            if (lf < pos)
                lf = find('\n', pos);
            if (cr < pos)
                cr = find('\r', pos);
            const qsizetype end = std::min(lf, cr);
            if (!locationsOnly || (end > pos && d[pos] != '#'))
                lines.append(QString::fromUtf8(d + pos, end - pos));
            if (end < size && d[end] == '\r' && end + 1 < size && d[end + 1] == '\n')
                pos = end + 2;
            else
                pos = end + 1;
        }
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

// ---- M3U
// -----------------------------------------------------------------------------------------

QStringList parseM3U(QByteArrayView data) { return splitLines(data, true); }

QByteArray formatM3U(const QStringList& locations, const std::vector<int>& lengths)
{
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
    return Result<QStringList>::success(parseM3U(bytes.value));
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

PlsPlaylist parsePls(const IniFile& ini)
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
        pls.files.append(ini.read(kPlsSection, QLatin1String("File") + num, QString()));
        pls.titles.append(ini.read(kPlsSection, QLatin1String("Title") + num, notFound));
    }
    return pls;
}

PlsPlaylist readPls(const QString& path)
{
    if (QFileInfo(path).isDir())
        return {};
    return parsePls(IniFile(path));
}

QByteArray formatPls(
    const IniFile& existing, const QStringList& locations, const std::vector<int>& lengths)
{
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
