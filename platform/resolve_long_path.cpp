/*
 * Turns file arguments into canonical paths, packs them with an activation token into one hand-off
 * text, and splits such a text again at its last separator.
 */
#include "resolve_long_path.h"

#include <QFileInfo>
#include <QStringList>

namespace vorn {

QString resolveLongPath(const QString& path)
{
    if (!path.isEmpty()) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical;
    }
    return path + QStringLiteral(" [directory not found]");
}

QString handoffText(const QStringList& arguments, const QString& activationToken)
{
    QString text;
    for (const QString& a : arguments)
        text += resolveLongPath(a) + kHandoffSeparator;
    return text + activationToken;
}

HandoffParts splitHandoffText(const QString& text)
{
    // Without a separator lastIndexOf() gives -1, so end is 0 and the whole text becomes the
    // token.
    const qsizetype end = text.lastIndexOf(kHandoffSeparator) + 1;
    return { text.left(end), text.mid(end) };
}

} // namespace vorn
