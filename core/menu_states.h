// Which playback items of the menus can be used, and what the Play item says, from the playlist
// and the playback phase. One pure function serves every place that shows them: the popup menu
// when it opens, the popup's keyboard shortcuts when the selection changes, the tray menu and
// the desktop's media controls. Any thread.
#pragma once

#include "core/play_order.h"
#include "core/playback_phase.h"

#include <optional>

namespace vorn {

// Where the states are shown; the places differ in what they need and in a few rules.
enum class MenuSurface {
    Popup, // the playlist's popup menu as it opens (and its Stop/Record keys on phase changes)
    Selection, // the popup's items that follow the selected row and the current entry
    Tray, // the tray icon's menu
    MediaControls, // what the desktop's media controls may ask for
};

struct MenuInputs {
    PlaybackPhase phase = PlaybackPhase::Stopped;
    int currentIndex = -1; // the playing (or last played) entry, -1 for none
    int count = 0; // entries in the playlist
    int selectedRow = -1; // the row selected in the view, -1 for none
    PlayMode mode = PlayMode::None;
    bool currentIsNetwork = false; // the current entry is a network stream
    bool recording = false; // a stream is being recorded
};

enum class PlayCaption { Unchanged, Play, Pause, Resume };

// An item left empty keeps the state it has: a stalled stream leaves most items as they were.
struct MenuStates {
    std::optional<bool> play;
    std::optional<bool> stop; // MediaControls: whether Pause can be asked for
    std::optional<bool> next;
    std::optional<bool> previous;
    std::optional<bool> record;
    std::optional<bool> remove;
    std::optional<bool> queue;
    std::optional<bool> tags;
    std::optional<bool> playingSong; // the tray's "now playing" item
    PlayCaption playCaption = PlayCaption::Unchanged;
    bool operator==(const MenuStates&) const = default;
};

MenuStates menuStates(MenuSurface surface, const MenuInputs& in);

} // namespace vorn
