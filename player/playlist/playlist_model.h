// The playlist view's adapter: one row per entry of the playlist state, Qt::DisplayRole = the
// row's text, and the roles the row delegate draws the current and queued rows by. It holds no
// playlist data of its own; it follows the state's change signals. Main thread.
#pragma once

#include <QAbstractListModel>

namespace vorn {

class PlaylistState;

class PlaylistModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit PlaylistModel(PlaylistState& state, QObject* parent = nullptr);

    PlaylistState& state() const { return state_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Roles for the row delegate.
    enum Roles { IsCurrentRole = Qt::UserRole + 1, IsQueuedRole };

private:
    void repaintRow(int row, int role);

    PlaylistState& state_;
};

} // namespace vorn
