#include "playlist_model.h"

#include "core/playlist_state.h"

namespace vorn {

PlaylistModel::PlaylistModel(PlaylistState& state, QObject* parent)
    : QAbstractListModel(parent)
    , state_(state)
{
    connect(&state_, &PlaylistState::entriesAboutToBeInserted, this,
        [this](int first, int last) { beginInsertRows({}, first, last); });
    connect(&state_, &PlaylistState::entriesInserted, this, [this] { endInsertRows(); });
    connect(&state_, &PlaylistState::entriesAboutToBeRemoved, this,
        [this](int first, int last) { beginRemoveRows({}, first, last); });
    connect(&state_, &PlaylistState::entriesRemoved, this, [this] { endRemoveRows(); });
    connect(&state_, &PlaylistState::entryAboutToMove, this,
        [this](int from, int to) { beginMoveRows({}, from, from, {}, to > from ? to + 1 : to); });
    connect(&state_, &PlaylistState::entryMoved, this, [this] { endMoveRows(); });
    connect(&state_, &PlaylistState::entriesAboutToBeReset, this, [this] { beginResetModel(); });
    connect(&state_, &PlaylistState::entriesReset, this, [this] { endResetModel(); });
    connect(&state_, &PlaylistState::rowTextsChanged, this, [this](int first, int last) {
        emit dataChanged(index(first), index(last), { Qt::DisplayRole });
    });
    connect(&state_, &PlaylistState::currentEntryChanged, this, [this](int previous, int current) {
        repaintRow(previous, IsCurrentRole);
        repaintRow(current, IsCurrentRole);
    });
    connect(&state_, &PlaylistState::queueChanged, this, [this] {
        if (state_.count() > 0)
            emit dataChanged(index(0), index(state_.count() - 1), { IsQueuedRole });
    });
}

void PlaylistModel::repaintRow(int row, int role)
{
    if (row >= 0 && row < state_.count())
        emit dataChanged(index(row), index(row), { role });
}

int PlaylistModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : state_.count();
}

QVariant PlaylistModel::data(const QModelIndex& index, int role) const
{
    const int i = index.row();
    if (!index.isValid() || i < 0 || i >= state_.count())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return state_.rowText(i);
    case IsCurrentRole:
        return i == state_.currentIndex();
    case IsQueuedRole:
        return state_.isQueued(i);
    default:
        return {};
    }
}

} // namespace vorn
