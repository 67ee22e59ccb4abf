/*
 * Picks the text for the current entry and keeps a file equal to it, writing only when the bytes
 * differ. The tag callback runs only for a local location with the option on.
 */
#include "now_playing_file.h"

#include "atomic_file.h"
#include "entry_text.h"
#include "settings.h"

#include <QFile>

namespace vorn {

QString nowPlayingText(const QString& location, const QString& givenText, bool enabled,
    const std::function<QString()>& titleFromTags)
{
    if (!enabled)
        return {};
    if (isNetworkLocation(location))
        return givenText;
    return titleFromTags ? titleFromTags() : givenText;
}

NowPlayingFile::NowPlayingFile(QString path)
    : path_(path.isEmpty() ? appDir() + QLatin1String(kFileName) : std::move(path))
{
}

bool NowPlayingFile::publish(const QString& text)
{
    const QByteArray data = text.toUtf8();
    QFile current(path_);
    // A file of another size is not read at all; one that cannot be opened counts as different and
    // is rewritten.
    if (!current.exists()) {
        if (data.isEmpty())
            return true;
    } else if (current.size() == data.size() && current.open(QIODevice::ReadOnly)
        && current.readAll() == data) {
        return true;
    }
    current.close();
    return writeFileAtomically(path_, data);
}

} // namespace vorn
