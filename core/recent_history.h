// The recent-playlist history: historyList (oldest first, newest last, no duplicates by exact
// comparison, never trimmed while the program runs) and the five newest paths shown in the
// History submenu and stored as keys "1" (newest) to "5" of section "History". Pure logic;
// the caller reads and writes the settings and builds the menu. Main thread.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace vorn {

inline constexpr int kHistoryShown = 5;

// One file item of the submenu: number (1 = newest) and path.
struct HistoryItem {
    int number;
    QString path;
    bool operator==(const HistoryItem&) const = default;
};

class RecentHistory {
public:
    // Start-up: stored[n-1] is key n of section "History" (empty = no entry). Each non-empty
    // value is put at the front of the list in key order, so key "1" ends up newest. Returns
    // the submenu's items in key order, numbered by their keys (a gap in the keys leaves a gap).
    std::vector<HistoryItem> load(const QStringList& stored);
    // Moves path to the newest place (deleting its first equal element). Returns the items to
    // show and to store as keys 1..k (k = at most five): the newest first. Keys above k keep
    // whatever they held.
    std::vector<HistoryItem> add(const QString& path);
    // Empties the list (the caller writes the five keys as empty strings).
    void clear() { list_.clear(); }
    const QStringList& list() const { return list_; }

    // The caption of a file item: number + ". " + path with every "&" doubled.
    static QString caption(const HistoryItem& item);
    // The path of a caption: without its first three characters, "&&" turned back into "&".
    static QString pathFromCaption(const QString& caption);

private:
    QStringList list_;
};

} // namespace vorn
