// The row texts of a playlist state, first to last: what its view shows.
#pragma once

#include "core/playlist_state.h"

#include <QStringList>

namespace vorn::test {

inline QStringList rowTexts(const PlaylistState& state)
{
    QStringList rows;
    for (int i = 0; i < state.count(); ++i)
        rows.append(state.rowText(i));
    return rows;
}

} // namespace vorn::test
