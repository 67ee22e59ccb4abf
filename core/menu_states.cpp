#include "menu_states.h"

namespace vorn {

namespace {

    // The phases in which a channel sounds or could sound again without a new start. A stream
    // that stalls or reconnects is neither stopped nor under the user's control.
    enum class Sound { Stopped, Playing, Paused, Waiting };

    Sound soundOf(PlaybackPhase phase)
    {
        switch (phase) {
        case PlaybackPhase::Stopped:
        case PlaybackPhase::Opening: // the old channel is gone, the new one not there yet
            return Sound::Stopped;
        case PlaybackPhase::Playing:
            return Sound::Playing;
        case PlaybackPhase::Paused:
            return Sound::Paused;
        case PlaybackPhase::Stalled:
        case PlaybackPhase::Reconnecting:
            return Sound::Waiting;
        }
        return Sound::Stopped;
    }

    // Next goes on in list order; at the last entry only a shuffle draw has somewhere to go.
    bool nextPossibleFromCurrent(const MenuInputs& in)
    {
        return in.currentIndex != in.count - 1 || in.mode == PlayMode::Shuffle;
    }

    void popupItems(const MenuInputs& in, MenuStates& s)
    {
        const Sound sound = soundOf(in.phase);
        const bool selected = in.selectedRow >= 0;
        const bool selectedIsCurrent = selected && in.selectedRow == in.currentIndex;
        s.tags = selected;
        s.queue = selected;
        switch (sound) {
        case Sound::Stopped:
            s.playCaption = PlayCaption::Play;
            s.stop = false;
            s.record = false;
            break;
        case Sound::Playing:
            s.playCaption = selectedIsCurrent ? PlayCaption::Pause : PlayCaption::Play;
            s.stop = true;
            s.record = !in.recording && in.currentIndex >= 0 && in.currentIndex < in.count
                && in.currentIsNetwork;
            break;
        case Sound::Paused:
            s.playCaption = selectedIsCurrent ? PlayCaption::Resume : PlayCaption::Play;
            s.stop = true;
            s.record = false;
            break;
        case Sound::Waiting:
            // Both keep what they had; without a selected row Record is off.
            if (!selected)
                s.record = false;
            break;
        }
        if (sound != Sound::Waiting || !selected) {
            s.play = selected;
            s.remove = selected;
        }
    }

    void selectionItems(const MenuInputs& in, MenuStates& s)
    {
        const bool selected = in.selectedRow >= 0;
        s.play = selected;
        s.remove = selected;
        s.tags = selected;
        s.queue = selected;
    }

    void trayItems(const MenuInputs& in, MenuStates& s)
    {
        switch (soundOf(in.phase)) {
        case Sound::Stopped:
            s.stop = false;
            s.playingSong = false;
            s.playCaption = PlayCaption::Play;
            s.record = false;
            break;
        case Sound::Playing:
            s.stop = true;
            s.playingSong = true;
            s.playCaption = PlayCaption::Pause;
            if (in.currentIndex != -1)
                s.record = in.currentIsNetwork;
            if (in.recording)
                s.record = false;
            break;
        case Sound::Paused:
            s.stop = true;
            s.playCaption = PlayCaption::Resume;
            s.record = false;
            break;
        case Sound::Waiting:
            break;
        }
        if (in.currentIndex == -1) {
            s.play = false;
            s.next = false;
            s.previous = false;
            s.record = false;
        } else {
            s.play = true;
            s.previous = in.currentIndex != 0;
            s.next = nextPossibleFromCurrent(in);
        }
    }

    void mediaControlItems(const MenuInputs& in, MenuStates& s)
    {
        const Sound sound = soundOf(in.phase);
        // Play from a stop starts the current entry, or the first one when there is none.
        s.play = in.currentIndex != -1 || in.count > 0;
        s.stop = sound == Sound::Playing || sound == Sound::Paused;
        s.previous = in.currentIndex > 0;
        s.next = in.currentIndex != -1 && nextPossibleFromCurrent(in);
    }

} // namespace

MenuStates menuStates(MenuSurface surface, const MenuInputs& in)
{
    MenuStates s;
    switch (surface) {
    case MenuSurface::Popup:
        popupItems(in, s);
        break;
    case MenuSurface::Selection:
        selectionItems(in, s);
        break;
    case MenuSurface::Tray:
        trayItems(in, s);
        return s;
    case MenuSurface::MediaControls:
        mediaControlItems(in, s);
        return s;
    }
    // The popup's Previous and Next follow the current entry, whatever is selected.
    s.previous = in.currentIndex != 0 && in.currentIndex != -1;
    s.next = in.currentIndex == in.count - 1 ? in.mode == PlayMode::Shuffle && in.count > 0 : true;
    return s;
}

} // namespace vorn
