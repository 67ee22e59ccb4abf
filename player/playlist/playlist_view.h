// The playlist view: one row per entry drawn by PlaylistDelegate, single selection, the right
// button selects the row under the pointer, a left-button drag moves the selected entry one
// place per row the pointer passes, and the list keys of the player. Main thread.
#pragma once

#include "player/presentation/theme_state.h"

#include <QListView>
#include <QStyledItemDelegate>

namespace vorn {

class PlaylistModel;

// Draws a row: selected rows on selectedItemColor, others on the list background; text in
// itemColor, the current row in playingItemColor (bold when playingItemBold), queued rows in
// queuedItemColor; one line at the row's left and top edge, no focus rectangle.
class PlaylistDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    PlaylistDelegate(const ThemeState& theme, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
        const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const ThemeState& theme_;
};

class PlaylistView : public QListView {
    Q_OBJECT
public:
    PlaylistView(PlaylistModel* model, const ThemeState& theme, QWidget* parent);

    PlaylistModel* playlist() const { return model_; }
    // The selected row, -1 when none.
    int selectedRow() const;
    void selectRow(int row); // -1 clears the selection
    // Re-reads font, colours and row height from the theme.
    void applyTheme();
    bool dragging() const { return dragging_; }

signals:
    void playRequested(int row); // Enter, double click: row may be -1
    void togglePauseRequested(); // Space
    void seekStepRequested(int direction); // Left -1, Right +1
    void escapePressed();
    void recycleRequested(int row); // Shift+Delete
    void volumeViewEntered(); // any key down with Shift alone
    void keyReleased(); // any key up
    void contextMenuRequested(const QPoint& globalPos);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void endDrag();

    PlaylistModel* model_;
    const ThemeState& theme_;
    QPoint pressPos_;
    bool pressed_ = false;
    bool dragging_ = false;
};

} // namespace vorn
