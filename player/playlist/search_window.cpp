#include "search_window.h"

#include "core/lang_text.h"
#include "core/language_keys.h"
#include "core/search_match.h"
#include "core/settings.h"
#include "core/playlist_state.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QTimer>

#include <algorithm>

namespace vorn {

namespace {
    const QString kPositionSection = setting::searchWindowPosition.text();

    // The window that is open; cleared when it is destroyed.
    QPointer<SearchWindow> openWindow;

    constexpr int kBorder = 1;
    constexpr int kWidth = 431;
    constexpr int kEditHeight = 21;
    constexpr int kListTop = 24;
    constexpr int kListHeight = 208;
} // namespace

// ---- hits ---------------------------------------------------------------------------------------

SearchHitModel::SearchHitModel(QObject* parent)
    : QAbstractListModel(parent)
    , nextSlice_(new QTimer(this))
{
    // A zero interval: the next slice runs once the events waiting (typed keys) have been seen.
    nextSlice_->setSingleShot(true);
    nextSlice_->setInterval(0);
    connect(nextSlice_, &QTimer::timeout, this, &SearchHitModel::continueSearch);
}

PackedRows& SearchHitModel::rows()
{
    nextSlice_->stop();
    rowsChanged_ = true;
    return rows_;
}

void SearchHitModel::setSlice(qsizetype rows, int budgetMs)
{
    sliceRows_ = std::max<qsizetype>(rows, 1);
    sliceBudgetMs_ = budgetMs;
}

void SearchHitModel::searchSlice()
{
    QElapsedTimer clock;
    clock.start();
    while (!search_.advance(sliceRows_)) {
        if (clock.elapsed() >= sliceBudgetMs_) {
            nextSlice_->start();
            return;
        }
    }
}

void SearchHitModel::refill(const QString& searchText)
{
    nextSlice_->stop();
    beginResetModel();
    search_.begin(rows_, searchText, rowsChanged_);
    rowsChanged_ = false;
    searchSlice();
    shown_ = static_cast<int>(search_.hits().size());
    endResetModel();
}

void SearchHitModel::continueSearch()
{
    searchSlice();
    const int found = static_cast<int>(search_.hits().size());
    if (found == shown_)
        return;
    const int firstNew = shown_;
    beginInsertRows({}, firstNew, found - 1);
    shown_ = found;
    endInsertRows();
    emit hitsAdded(firstNew);
}

int SearchHitModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : hitCount();
}

QVariant SearchHitModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= hitCount())
        return {};
    return rows_.row(playlistRow(index.row())).toString();
}

// ---- window -------------------------------------------------------------------------------------

bool SearchWindow::open(
    PlaylistState& playlist, PlayRow playRow, ErrorReporter reportError, QWidget* parent)
{
    if (openWindow)
        return false;
    SearchWindow window(playlist, std::move(playRow), parent);
    window.show();
    window.raise();
    window.activateWindow();
    window.edit_->setFocus();
    window.exec();
    if (!window.writeError().isEmpty() && reportError)
        reportError(window.writeError());
    return true;
}

SearchWindow* SearchWindow::current() { return openWindow.data(); }

SearchWindow::SearchWindow(PlaylistState& playlist, PlayRow playRow, QWidget* parent)
    : QDialog(parent)
    , playlist_(playlist)
    , playRow_(std::move(playRow))
{
    openWindow = this;
    setObjectName(QStringLiteral("SearchWindow"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint
        | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowCloseButtonHint);
    setModal(true);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    setWindowTitle(langText(lang::search));

    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("searchText"));
    edit_->setGeometry(kBorder, kBorder, kWidth, kEditHeight);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("hitList"));
    list_->setGeometry(kBorder, kBorder + kListTop, kWidth, kListHeight);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setUniformItemSizes(true); // 100,000 hits lay out without measuring each
    list_->setModel(&hits_);
    setFixedSize(kWidth + 2 * kBorder, kListTop + kListHeight + 2 * kBorder);

    move(readWindowPosition(kPositionSection));

    takeRows();
    hits_.refill(QString());
    if (hits_.hitCount() > 0)
        list_->setCurrentIndex(hits_.index(0));

    // Rows the playlist gains or changes while the window is open are taken at the next change
    // of the search text; the hits shown meanwhile stay as they are.
    const auto stale = [this] { rowsStale_ = true; };
    connect(&playlist_, &PlaylistState::entriesChanged, this, stale);
    connect(&playlist_, &PlaylistState::rowTextsChanged, this, stale);

    connect(edit_, &QLineEdit::textChanged, this, &SearchWindow::searchTextChanged);
    // Hits found in a later slice of the search: the keyboard selection may lie among them.
    connect(&hits_, &SearchHitModel::hitsAdded, this, [this](int firstNew) {
        if (keyboardSelection_ >= firstNew && keyboardSelection_ < hits_.hitCount())
            showKeyboardSelection();
    });
    connect(list_, &QAbstractItemView::doubleClicked, this, [this] { chooseHit(); });
    edit_->installEventFilter(this);
    list_->installEventFilter(this);
}

SearchWindow::~SearchWindow() = default;

void SearchWindow::takeRows()
{
    const int n = playlist_.count();
    PackedRows& rows = hits_.rows();
    rows.clear();
    rows.reserve(n, qsizetype(n) * 48);
    for (int i = 0; i < n; ++i)
        rows.append(playlist_.rowText(i));
    paths_ = playlist_.entryPaths();
    rowsStale_ = false;
}

void SearchWindow::searchTextChanged(const QString& text)
{
    if (rowsStale_)
        takeRows();
    hits_.refill(text);
    showKeyboardSelection();
}

void SearchWindow::showKeyboardSelection()
{
    if (keyboardSelection_ >= 0 && keyboardSelection_ < hits_.hitCount())
        list_->setCurrentIndex(hits_.index(keyboardSelection_));
    else
        list_->selectionModel()->clear();
}

bool SearchWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (watched == list_) {
        if (key == Qt::Key_Escape) {
            close();
            return true;
        }
        if (enter) {
            chooseHit();
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }
    if (watched != edit_)
        return QDialog::eventFilter(watched, event);

    // Keys of the search text, with any modifiers. After each key the hit list shows the
    // keyboard selection again, whatever the list's own selection was.
    bool consumed = false;
    switch (key) {
    case Qt::Key_Escape:
        close();
        return true;
    case Qt::Key_Up:
        if (keyboardSelection_ > 0)
            --keyboardSelection_;
        consumed = true;
        break;
    case Qt::Key_Down:
        // Stops at the last hit, so the selection cannot run on unseen past an empty or short
        // list (the user would have to press Up as often to get it back).
        if (keyboardSelection_ + 1 < hits_.hitCount())
            ++keyboardSelection_;
        consumed = true;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        chooseHit();
        return true;
    default:
        break;
    }
    if (consumed) {
        showKeyboardSelection();
        return true;
    }
    // Any other key reaches the text first (typing refills the hits); the selection follows.
    edit_->event(event);
    showKeyboardSelection();
    return true;
}

void SearchWindow::chooseHit()
{
    const QModelIndex selected = list_->currentIndex();
    if (!selected.isValid() || !list_->selectionModel()->isSelected(selected))
        return;
    int row = hits_.playlistRow(selected.row());
    // The hit plays the entry it was copied from. Should the playlist have changed under the
    // open window, that entry is looked up by its location; gone, nothing plays.
    const QString location = paths_.value(row);
    if (row >= playlist_.count() || playlist_.path(row) != location)
        row = playlist_.findEntry(location);
    if (row >= 0 && playRow_)
        playRow_(row);
    close();
}

void SearchWindow::done(int result)
{
    try {
        writeWindowPosition(kPositionSection, pos());
    } catch (const SettingsWriteError& e) {
        writeError_ = e.message();
    }
    QDialog::done(result);
}

} // namespace vorn
