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
// kHandoffSeparator, then the start's activation token (launchActivationToken; may be empty).
// The token stands after the last separator, where a player that knows no token never looks.
QString handoffText(const QStringList& arguments, const QString& activationToken = {});

// A received hand-off text in its two parts: the paths, each followed by its separator, and the
// later start's activation token (empty when it sent none).
struct HandoffParts {
    QString paths;
    QString activationToken;
};
HandoffParts splitHandoffText(const QString& text);

} // namespace vorn
