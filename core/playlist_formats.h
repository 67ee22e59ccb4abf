// The playlist file formats: the own format (".vpl" and the remembered playlist "temp.tmp"),
// extended M3U and PLS. Readers return the locations (and, for PLS, the titles) or an error;
// writers take the locations (and lengths) and replace the file atomically. Pure functions on
// files; any thread.
//
// Text is UTF-8. Bytes that are not valid UTF-8 become U+FFFD; NUL bytes are kept as characters.
// Lines end at CR LF, at a lone CR or at a lone LF; a last line without a line end counts.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

namespace vorn {

class IniFile;

// A value or the reason there is none. The error text is meant for a message box.
template <typename T> struct Result {
    T value {};
    QString error;
    bool ok = true;

    static Result failure(QString why)
    {
        Result r;
        r.error = std::move(why);
        r.ok = false;
        return r;
    }
    static Result success(T v)
    {
        Result r;
        r.value = std::move(v);
        return r;
    }
    explicit operator bool() const { return ok; }
};

// The lines of a text, each verbatim (also empty ones).
QStringList splitPlaylistLines(QByteArrayView data);

// The whole file, or the error of opening or reading it ("Cannot open file "<path>". <reason>").
// A folder is an error, as is a file larger than maxBytes.
Result<QByteArray> readPlaylistBytes(const QString& path, qint64 maxBytes = qint64(1) << 31);

// ---- own format: one location per line, every line ended by CR LF -------------------------------
QStringList parseOwnPlaylist(QByteArrayView data);
QByteArray formatOwnPlaylist(const QStringList& locations);
Result<QStringList> readOwnPlaylist(const QString& path);
// Replaces path atomically. Error text "Cannot create file "<path>". <reason>".
Result<bool> writeOwnPlaylist(const QString& path, const QStringList& locations);

// ---- extended M3U -------------------------------------------------------------------------------
// Every line that does not begin with "#" is one location; lines beginning with "#" (comments,
// "#EXTM3U", "#EXTINF:...") and blank lines are skipped.
QStringList parseM3U(QByteArrayView data);
// "#EXTM3U", then per entry "#EXTINF:" + length + "," + bareFileName(location) and the location;
// every line ended by CR LF. lengths[i] is the length of entry i in whole seconds (0 if missing).
QByteArray formatM3U(const QStringList& locations, const std::vector<int>& lengths);
Result<QStringList> readM3U(const QString& path);
Result<bool> writeM3U(
    const QString& path, const QStringList& locations, const std::vector<int>& lengths);

// ---- PLS
// ------------------------------------------------------------------------------------------
struct PlsPlaylist {
    QStringList files; // "File"k, empty when missing
    QStringList titles; // "Title"k, "File Not Found" when missing
};
// Section "playlist", key "NumberOfEntries" (names in any case). The count is bounded by the
// highest "File"k key present, so a count of 2147483647 with three entries reads three, and a
// negative or missing count reads nothing.
PlsPlaylist parsePls(const IniFile& ini);
// A missing file reads as an empty playlist (never an error).
PlsPlaylist readPls(const QString& path);
// The keys File1, Title1, Length1, File2, ..., NumberOfEntries, Version=2 of section
// "playlist" set in the file's existing bytes (keys of a longer old playlist and everything
// else stay as they were); one atomic replacement.
QByteArray formatPls(
    const IniFile& existing, const QStringList& locations, const std::vector<int>& lengths);
Result<bool> writePls(
    const QString& path, const QStringList& locations, const std::vector<int>& lengths);

// ---- lengths for M3U and PLS
// --------------------------------------------------------------------- Length of one location in
// whole seconds, 0 when it cannot be had. Called on worker threads.
using LengthProbe = std::function<int(const QString& location)>;
struct LengthProgress {
    std::atomic<bool> cancel { false };
    std::atomic<int> done { 0 };
};
// probe(locations[i]) for every i on `threads` worker threads (at least 1), the results in
// playlist order. Locations with a scheme ("http://...") and empty ones are not probed (0).
// When cancelled, the entries not yet measured stay 0.
std::vector<int> measureLengths(const QStringList& locations, const LengthProbe& probe, int threads,
    LengthProgress* progress = nullptr);

} // namespace vorn
