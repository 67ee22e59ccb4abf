// The playlist file formats: the own format (".vpl" and the remembered playlist "temp.tmp"),
// extended M3U and PLS. Readers return the locations (and, for PLS, the titles) or an error;
// writers take the locations (and lengths) and replace the file atomically. Pure functions on
// files; any thread.
//
// Every format holds one location per line: a writer leaves out a location that contains a line
// break (CR or LF), with a log line, instead of storing it as two bogus entries.
//
// The own format is UTF-8: bytes that are not valid UTF-8 become U+FFFD; NUL bytes are kept as
// characters. M3U and PLS files come from many programs: see playlistTextAsUtf8 for how their
// text is read and resolvePlaylistLocation for what their locations mean.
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

// ---- choosing a reader
// ---------------------------------------------------------------------------
enum class PlaylistReader { None, Own, M3U, Pls };
// The reader the extension of path chooses, compared exactly (letter case counts): ".vpl" the
// own format, ".m3u" and ".m3u8" M3U, ".pls" PLS; with remembered (the start-up restore) also
// ".tmp", the own format. Anything else: None.
PlaylistReader playlistReaderFor(const QString& path, bool remembered = false);

// ---- playlists written by other programs (M3U, M3U8, PLS) -------------------------------------
// Where a playlist came from decides how its text is decoded and what its relative locations
// mean.
struct PlaylistOrigin {
    // The absolute folder of the playlist file ("/home/u/Music"), or the URL it was fetched
    // from ("http://host/radio/list.pls"); empty: locations are taken verbatim.
    QString base;
    // An ".m3u8": the text is UTF-8 whatever its bytes are.
    bool utf8Only = false;
};
// The origin of a playlist file: its folder, made absolute against the working folder and
// cleaned (string work, no file-system call); utf8Only for the extension ".m3u8" in any case.
PlaylistOrigin playlistFileOrigin(const QString& path);

// The text of a playlist as UTF-8 bytes, the form the readers split into lines:
// - a UTF-16 byte-order mark (either byte order) reads the file as UTF-16;
// - a UTF-8 byte-order mark is dropped at the start of the text and at the start of any later
//   line (playlists joined end to end);
// - unless utf8Only, a line that is not valid UTF-8 is read as Windows-1252, the code page most
//   Windows programs wrote their M3U and PLS files in; valid lines are kept as they are.
// Gives a view of data itself when nothing needs changing, else of storage.
QByteArrayView playlistTextAsUtf8(QByteArrayView data, bool utf8Only, QByteArray& storage);

// The entry a playlist's location stands for, given the playlist's base (PlaylistOrigin::base):
// - empty locations, absolute local paths ("/..."), locations with a scheme ("http://...",
//   "mms://...") and absolute Windows paths ("C:\...", "C:/...", "\\server\...", "\...")
//   stay as they are (a Windows path then shows in the error form);
// - "file://" URIs (also "file://localhost/..." and "file:/...") become local paths, their
//   percent-escapes decoded and "." and ".." removed; a URI naming another host, a Windows drive
//   or an escape that decodes to a NUL or to bytes that are not UTF-8 stays as it is;
// - any other location is relative: backslashes are folder separators, and it is resolved
//   against the base folder (".." stops at the root) or, for a URL base, as a relative URL.
// String work only: whether the file exists is not looked at.
QString resolvePlaylistLocation(const QString& location, const QString& base);

// ---- extended M3U -------------------------------------------------------------------------------
// Every line that does not begin with "#" is one location; lines beginning with "#" (comments,
// "#EXTM3U", "#EXTINF:...") and blank lines are skipped. The text is decoded as
// playlistTextAsUtf8 says and each location resolved against origin.base.
QStringList parseM3U(QByteArrayView data, const PlaylistOrigin& origin = {});
// "#EXTM3U", then per entry "#EXTINF:" + length + "," + bareFileName(location) and the location;
// every line ended by CR LF. lengths[i] is the length of entry i in whole seconds (0 if missing).
QByteArray formatM3U(const QStringList& locations, const std::vector<int>& lengths);
// Reads ".m3u" and ".m3u8" files; relative locations resolve against the file's folder.
Result<QStringList> readM3U(const QString& path);
Result<bool> writeM3U(
    const QString& path, const QStringList& locations, const std::vector<int>& lengths);

// ---- locations as UTF-8, one at a time ---------------------------------------------------------
// The readers above make a string of every entry. To load a large playlist into storage of its
// own, these give sink each location in turn as UTF-8 instead: the UTF-8 of what the readers above
// return (bytes that are not UTF-8 replaced the same way). A location that needs neither
// conversion nor resolution, which is nearly every one, is a view into the file's own bytes, so
// such an entry costs no allocation. The view is valid during the call only. They return the
// number of locations given.
using LocationSink = std::function<void(QByteArrayView location)>;
qsizetype parseOwnPlaylist(QByteArrayView data, const LocationSink& sink);
qsizetype parseM3U(QByteArrayView data, const PlaylistOrigin& origin, const LocationSink& sink);
// The file read and its locations resolved as readOwnPlaylist / readM3U above do.
Result<qsizetype> readOwnPlaylist(const QString& path, const LocationSink& sink);
Result<qsizetype> readM3U(const QString& path, const LocationSink& sink);

// ---- PLS
// ------------------------------------------------------------------------------------------
struct PlsPlaylist {
    QStringList files; // "File"k, empty when missing
    QStringList titles; // "Title"k, "File Not Found" when missing
};
// Section "playlist", key "NumberOfEntries" (names in any case). The count is bounded by the
// highest "File"k key present, so a count of 2147483647 with three entries reads three, and a
// negative or missing count reads nothing.
// Each "File"k is resolved against base (resolvePlaylistLocation).
PlsPlaylist parsePls(const IniFile& ini, const QString& base = QString());
// A missing file reads as an empty playlist (never an error). The text is decoded as
// playlistTextAsUtf8 says; relative locations resolve against base, by default the file's
// folder (Add URL passes the URL the file was fetched from).
PlsPlaylist readPls(const QString& path);
PlsPlaylist readPls(const QString& path, const QString& base);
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
