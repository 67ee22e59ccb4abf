/*
 * Maps each playback phase to a fixed lower-case word; the results are string literals, so callers
 * must not free them.
 */
#include "playback_phase.h"

namespace vorn {

const char* playbackPhaseName(PlaybackPhase phase)
{
    switch (phase) {
    case PlaybackPhase::Stopped:
        return "stopped";
    case PlaybackPhase::Opening:
        return "opening";
    case PlaybackPhase::Playing:
        return "playing";
    case PlaybackPhase::Paused:
        return "paused";
    case PlaybackPhase::Stalled:
        return "stalled";
    case PlaybackPhase::Reconnecting:
        return "reconnecting";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

} // namespace vorn
