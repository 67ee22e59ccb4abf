// The table of supported file extensions and the name test used by the folder walks, drops,
// the command line and the hand-off from a second instance. Pure functions; any thread.
#pragma once

#include <QString>
#include <QStringList>

#include <string_view>

namespace vorn {

// The 31 lower-case extensions (the audio types, then CUE sheets), with their dots, in the order they are tested.
const QStringList& supportedExtensions();

// The extension of a name: from its last "." to the end, provided that "." comes after the last
// path separator ("/" for a local path; "\" or ":" for a location with a scheme such as
// "http://host/x.pls"); empty otherwise.
QString fileExtension(const QString& name);

// True when the extension of name, with the letters A to Z lower-cased (nothing else changed),
// equals one of supportedExtensions() exactly. Looks at the name only.
bool isSupportedFile(const QString& name);
// The same test on the bytes of a local file name (UTF-8, no scheme): the folder walks.
bool isSupportedFileName(std::string_view name);

} // namespace vorn
