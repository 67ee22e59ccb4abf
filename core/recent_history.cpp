/*
 * Keeps the paths in one list with the newest last and builds the numbered menu items by walking
 * it from the end.
 */
#include "recent_history.h"

namespace vorn {

std::vector<HistoryItem> RecentHistory::load(const QStringList& stored)
{
    std::vector<HistoryItem> items;
    for (int n = 1; n <= kHistoryShown && n <= stored.size(); ++n) {
        const QString& v = stored.at(n - 1);
        if (v.isEmpty())
            continue;
        list_.prepend(v);
        items.push_back({ n, v });
    }
    return items;
}

std::vector<HistoryItem> RecentHistory::add(const QString& path)
{
    list_.removeOne(path);
    list_.append(path);
    std::vector<HistoryItem> items;
    int n = 1;
    for (qsizetype i = list_.size() - 1; i >= 0 && n <= kHistoryShown; --i, ++n)
        items.push_back({ n, list_.at(i) });
    return items;
}

QString RecentHistory::caption(const HistoryItem& item)
{
    QString path = item.path;
    // Qt menus take a single & as a shortcut mark, so a&b is written a&&b to show as it is.
    path.replace(QLatin1Char('&'), QLatin1String("&&"));
    return QString::number(item.number) + QLatin1String(". ") + path;
}

QString RecentHistory::pathFromCaption(const QString& caption)
{
    // Three characters fit because shown numbers stay within 1 to 5: one digit, a dot and a space.
    QString path = caption.mid(3);
    path.replace(QLatin1String("&&"), QLatin1String("&"));
    return path;
}

} // namespace vorn
