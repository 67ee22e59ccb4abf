// The search window: a one-line search text above the list of playlist rows it finds. Typing
// narrows the list; Up and Down in the text move the chosen hit; Enter or a double click plays
// the hit's own playlist row and closes the window; Escape closes it. Modal, on top of other
// windows, at the place it was last closed ("Search.Position" of settings.ini).
//
// Only one search window exists at a time: open() is the one way to make it, and tells
// whether one is open already (the menu item and the global hotkey both go through it).
// Main thread.
#pragma once

#include "core/search_match.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <vector>

class QLineEdit;
class QListView;
class QTimer;

namespace vorn {

class PlaylistState;

// The hits: indices into a copy of the playlist's row texts. Refilling it costs one pass over
// the texts and no string per row; a string is made only for a hit the list shows. A pass that
// takes longer than a slice of time (a million rows) goes on in later slices from the event
// loop, so keys typed meanwhile are handled at once: the hits found so far show, later ones are
// added to the end of the list as they are found, and new text drops the rest of the old pass.
class SearchHitModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit SearchHitModel(QObject* parent = nullptr);
    // The rows to search. Changing them drops a pass that is still running; refill afterwards.
    PackedRows& rows();
    const PackedRows& rows() const { return rows_; }
    // The rows that search text finds (every row for an empty text).
    void refill(const QString& searchText);
    int hitCount() const { return shown_; }
    int playlistRow(int hit) const { return search_.hits().at(static_cast<std::size_t>(hit)); }
    // True while a pass has rows left to look at.
    bool searching() const { return !search_.finished(); }
    // A slice ends after budgetMs, checked every `rows` rows (a test makes both small).
    void setSlice(qsizetype rows, int budgetMs);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

signals:
    // Hits were added to the end of the list (the first new one at firstNew).
    void hitsAdded(int firstNew);

private:
    void searchSlice();
    void continueSearch();

    PackedRows rows_;
    bool rowsChanged_ = true;
    SlicedSearch search_;
    int shown_ = 0; // hits the views know of
    QTimer* nextSlice_;
    qsizetype sliceRows_ = 16384;
    int sliceBudgetMs_ = 10;
};

class SearchWindow : public QDialog {
    Q_OBJECT
public:
    // Plays playlist row `row` (sets the current entry, starts it, selects its row).
    using PlayRow = std::function<void(int row)>;
    // Reports a failed settings write (position) the way the main window reports errors.
    using ErrorReporter = std::function<void(const QString& text)>;

    // Shows a search window over the playlist, modally, and returns when it closes. When one is
    // open already nothing new is made and false comes back at once.
    static bool open(PlaylistState& playlist, PlayRow playRow, ErrorReporter reportError,
        QWidget* parent);
    // The search window that is open, nullptr when none.
    static SearchWindow* current();

    SearchWindow(PlaylistState& playlist, PlayRow playRow, QWidget* parent = nullptr);
    ~SearchWindow() override;

    QLineEdit* searchEdit() const { return edit_; }
    QListView* hitList() const { return list_; }
    // The hit that Up and Down in the search text point at (it may lie past the last hit).
    int keyboardSelection() const { return keyboardSelection_; }
    const SearchHitModel& hits() const { return hits_; }
    SearchHitModel& hits() { return hits_; }
    // Text of a settings write that failed when the window closed; empty when none did.
    QString writeError() const { return writeError_; }

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void searchTextChanged(const QString& text);
    void showKeyboardSelection();
    void chooseHit();
    void takeRows();

    PlaylistState& playlist_;
    PlayRow playRow_;
    QLineEdit* edit_ = nullptr;
    QListView* list_ = nullptr;
    SearchHitModel hits_;
    QStringList paths_; // locations of the copied rows, to find a hit's entry again
    int keyboardSelection_ = 0;
    bool rowsStale_ = false;
    QString writeError_;
};

// The main window's way to the search window (its menu item, the playlist's key and the global
// hotkey all come here).
class SearchWindowLauncher {
public:
    SearchWindowLauncher(PlaylistState& playlist, SearchWindow::PlayRow playRow,
        SearchWindow::ErrorReporter reportError, QWidget* parent)
        : playlist_(playlist)
        , playRow_(std::move(playRow))
        , reportError_(std::move(reportError))
        , parent_(parent)
    {
    }
    // Shows the window modally and returns when it closes; false at once, with nothing new
    // shown, when a search window is open already.
    bool show() { return SearchWindow::open(playlist_, playRow_, reportError_, parent_); }
    bool isOpen() const { return SearchWindow::current() != nullptr; }

private:
    PlaylistState& playlist_;
    SearchWindow::PlayRow playRow_;
    SearchWindow::ErrorReporter reportError_;
    QWidget* parent_;
};

} // namespace vorn
