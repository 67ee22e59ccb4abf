// Paths handed from one process to another. Any thread.
#pragma once

#include <QString>

namespace vorn {

// The absolute, canonical form of an existing file or folder (a relative name is resolved
// against the current working folder); for a path that does not exist, the path as given
// followed by " [directory not found]".
QString resolveLongPath(const QString& path);

// The hand-off text of a later start: resolveLongPath of every argument, each followed by "|".
QString handoffText(const QStringList& arguments);

} // namespace vorn
