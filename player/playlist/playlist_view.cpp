/*
 * Turns mouse and key input on the list into signals for the owner and edits of the playlist
 * state, and paints rows straight from the theme. Enter, Space, seeking and removal are only
 * announced by signals; a left drag changes the order itself through the model's state. The drag
 * runs from press through moves to a single end routine, with pressed_ and dragging_ carrying its
 * stage between events. The state's saves are held from the drag's start until that routine runs,
 * so each way out of a drag has to go through it. View and delegate keep references to one theme
 * object, which must outlive both.
 */
#include "playlist_view.h"

#include "playlist_model.h"

#include "core/playlist_state.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace vorn {

PlaylistDelegate::PlaylistDelegate(const ThemeState& theme, QObject* parent)
    : QStyledItemDelegate(parent)
    , theme_(theme)
{
}

void PlaylistDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const bool current = index.data(PlaylistModel::IsCurrentRole).toBool();
    const bool queued = index.data(PlaylistModel::IsQueuedRole).toBool();
    QColor text = current ? theme_.playingItemColor : theme_.itemColor;
    // Queued wins over current: a row that is both gets the queued colour, yet stays bold if the
    // theme asks for it.
    if (queued)
        text = theme_.queuedItemColor;
    QFont font = option.font;
    font.setBold(current && theme_.playingItemBold);
    // The view hands the same painter to row after row, so font and pen are put back afterwards.
    painter->save();
    painter->fillRect(option.rect, selected ? theme_.selectedItemColor : theme_.backgroundColor);
    painter->setFont(font);
    painter->setPen(text);
    painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
        index.data(Qt::DisplayRole).toString());
    painter->restore();
}

QSize PlaylistDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // A vertical list stretches its rows to the viewport, so only the height counts here and the
    // width is nominal.
    return { 1, theme_.rowHeight };
}

PlaylistView::PlaylistView(PlaylistModel* model, const ThemeState& theme, QWidget* parent)
    : QListView(parent)
    , model_(model)
    , theme_(theme)
{
    setObjectName(QStringLiteral("playlistView"));
    setModel(model);
    // setItemDelegate takes no ownership; the view as parent deletes the delegate.
    setItemDelegate(new PlaylistDelegate(theme, this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setDragEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    applyTheme();
}

void PlaylistView::applyTheme()
{
    QFont font(theme_.fontName);
    // QFont rejects point sizes of zero or less, so a theme without a usable size gets 8.
    font.setPointSize(theme_.fontSize > 0 ? theme_.fontSize : 8);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, theme_.backgroundColor);
    pal.setColor(QPalette::Window, theme_.backgroundColor);
    pal.setColor(QPalette::Text, theme_.itemColor);
    setPalette(pal);
    // Uniform row sizes are cached by the view: drop the cache.
    setUniformItemSizes(false);
    setUniformItemSizes(true);
    doItemsLayout();
    viewport()->update();
}

int PlaylistView::selectedRow() const
{
    if (!selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void PlaylistView::selectRow(int row)
{
    // Any row out of range clears the selection, not just -1. On an empty list Home asks for 0 and
    // End for -1, and both end here.
    if (row < 0 || row >= model_->rowCount()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex at = model_->index(row);
    selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
    scrollTo(at);
}

void PlaylistView::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked out, so Enter on the number pad still counts as a key without
    // modifiers.
    const Qt::KeyboardModifiers mods
        = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods == Qt::ShiftModifier) {
        emit volumeViewEntered();
        // With nothing selected the signal carries -1, so the receiver has to check the row.
        if (event->key() == Qt::Key_Delete)
            emit recycleRequested(selectedRow());
    } else if (mods == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit playRequested(selectedRow());
            break;
        case Qt::Key_Space:
            emit togglePauseRequested();
            break;
        case Qt::Key_Left:
            emit seekStepRequested(-1);
            selectionModel()->clearSelection();
            break;
        case Qt::Key_Right:
            emit seekStepRequested(1);
            selectionModel()->clearSelection();
            break;
        case Qt::Key_Home:
            selectRow(0);
            break;
        case Qt::Key_End:
            selectRow(model_->rowCount() - 1);
            break;
        case Qt::Key_Escape:
            emit escapePressed();
            break;
        default:
            break;
        }
    }
    // Space and Enter would otherwise start keyboard search or editing; everything else goes
    // on to the list's own handling.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
        || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        // The test ignores modifiers: Ctrl+Space, for example, emits nothing above but is still
        // kept from the list. Accepting also stops the key from travelling on to the parent
        // widget.
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void PlaylistView::keyReleaseEvent(QKeyEvent* event)
{
    emit keyReleased();
    QListView::keyReleaseEvent(event);
}

void PlaylistView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        // A press below the last row gives an invalid index and clears the selection. The base
        // class is not called, so this alone decides what is selected when the menu request comes.
        const QModelIndex at = indexAt(event->position().toPoint());
        selectRow(at.isValid() ? at.row() : -1);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        pressPos_ = event->position().toPoint();
        pressed_ = true;
    }
    QListView::mousePressEvent(event);
}

void PlaylistView::mouseMoveEvent(QMouseEvent* event)
{
    // Also catches a release that never arrived: the first move without the left button ends the
    // drag. Moves are never passed to the base class, which would otherwise change the selection
    // while dragging.
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) {
        if (dragging_)
            endDrag();
        pressed_ = false;
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (!dragging_) {
        // Horizontal and vertical distance are added: with a start distance of 10, a move of 4
        // across and 6 down begins the drag.
        if ((pos - pressPos_).manhattanLength() < QApplication::startDragDistance())
            return;
        if (selectedRow() < 0)
            return;
        dragging_ = true;
        model_->state().setSavesHeld(true);
    }
    // Read afresh on each move, because selectRow below lets the selection follow the entry.
    // Dragging row 3 onto row 4 calls moveEntry(3, 4) and selects 4; further moves inside row 4
    // find t equal to s and do nothing. A fast pointer that jumps to row 6 moves the entry there
    // in one call.
    const int s = selectedRow();
    const QModelIndex under = indexAt(pos);
    const int t = under.isValid() ? under.row() : -1;
    if (s >= 0 && t >= 0 && t != s) {
        model_->state().moveEntry(s, t);
        selectRow(t);
    }
    model_->state().saveRememberedPlaylistSoon();
}

void PlaylistView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressed_ = false;
        if (dragging_) {
            // The release that ends a drag is kept from the list, so it is not handled as a click.
            endDrag();
            event->accept();
            return;
        }
    }
    QListView::mouseReleaseEvent(event);
}

void PlaylistView::endDrag()
{
    // Shared by release, a move without the button and loss of focus; lifts the hold set when the
    // drag began.
    dragging_ = false;
    model_->state().setSavesHeld(false);
}

void PlaylistView::focusOutEvent(QFocusEvent* event)
{
    if (dragging_) {
        // Cleared as well, so that later moves with the button still down cannot start a new drag.
        pressed_ = false;
        endDrag();
    }
    QListView::focusOutEvent(event);
}

void PlaylistView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt delivers the second press of a double click here instead of to mousePressEvent, so
    // pressed_ stays false and no drag can follow from it.
    if (event->button() == Qt::LeftButton) {
        emit playRequested(selectedRow());
        event->accept();
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

void PlaylistView::contextMenuEvent(QContextMenuEvent* event)
{
    emit contextMenuRequested(event->globalPos());
    event->accept();
}

} // namespace vorn
