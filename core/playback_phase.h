// Where playback stands, as the track player keeps it: the one state that the window, the tray,
// the desktop's media controls and the menus read. Any thread may hold a value; the track player
// changes it on the main thread.
#pragma once

namespace vorn {

enum class PlaybackPhase {
    Stopped, // no channel sounds: before the first start, after Stop, a failed open or the end
    Opening, // a start is under way: the entry's channel is being opened
    Playing,
    Paused,
    Stalled, // a network stream waits for data (the engine reports it when asked)
    Reconnecting, // a network stream lost its connection and the engine reconnects it
};

const char* playbackPhaseName(PlaybackPhase phase);

} // namespace vorn
