// Paths handed from one process to another. Any thread.
#pragma once

#include <QChar>
#include <QString>

namespace vorn {

// The absolute, canonical form of an existing file or folder (a relative name is resolved
// against the current working folder); for a path that does not exist, the path as given
// followed by " [directory not found]".
QString resolveLongPath(const QString& path);

// The separator of the paths in a hand-off text: NUL, the one character no Linux file name can
// hold ("|" and line breaks can), so every path arrives whole.
inline constexpr QChar kHandoffSeparator = QChar(0);

// The hand-off text of a later start: resolveLongPath of every argument, each followed by
// kHandoffSeparator.
QString handoffText(const QStringList& arguments);

} // namespace vorn
