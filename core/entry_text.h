// Display texts of playlist entries: pure functions on locations (no file system access
// except where a caller passes the answer in). Any thread.
#pragma once

#include <QString>

namespace vorn {

// The file name of a location without its extension (from the last "." of the name on). A
// local path splits at its last "/"; a location with a scheme ("http://...") splits at its last
// "\" or ":", so a stream keeps everything after the scheme's colon.
// "/music/a.b.mp3" -> "a.b", "README" -> "README", "http://h/x.mp3" -> "//h/x".
QString bareFileName(const QString& location);

// A location that starts with a URL scheme and "://" ("http://host/x", "file:///x"): a
// letter, then letters, digits, "+", "-" or ".".
bool hasScheme(const QString& location);

// "http..." or "ftp..." (case-sensitive): a network location.
bool isNetworkLocation(const QString& location);

// A location that refreshEntryTexts marks as a stream: begins with "http://" or "ftp://".
bool isStreamRowLocation(const QString& location);

// The rebuilt display text of one entry: bareFileName when a file exists there, "[S] " + location
// for a stream, "[" + errorWord + "] " + location otherwise.
QString entryDisplayText(const QString& location, bool fileExists, const QString& errorWord);

// The row text of a queued entry: place (1-based) + " > " + text.
QString queuedRowText(int place, const QString& text);

} // namespace vorn
