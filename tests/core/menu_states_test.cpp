// Which playback items every menu offers, from the playlist and the playback phase: one table
// per place the items are shown, each row a situation and every item's expected state.
#include "core/menu_states.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

    // "play=1 stop=- ..." with "-" for an item left as it is, so a failing row shows every item.
    std::string describe(const MenuStates& s)
    {
        // Takes the optional itself, because "off" and "left as it is" are different results and
        // must print differently: 0 and -.
        const auto item = [](const char* name, const std::optional<bool>& on) {
            return std::string(name) + "=" + (on ? (*on ? "1" : "0") : "-") + " ";
        };
        // Indexed by the numeric value of PlayCaption, so the order here must follow the enum. A
        // caption added there needs its text here, or the index runs past the end.
        static const char* const captions[] = { "unchanged", "Play", "Pause", "Resume" };
        // The first popup row prints as "play=1 stop=0 next=1 previous=0 record=0 remove=1 queue=1
        // tags=1 song=- caption=Play".
        return item("play", s.play) + item("stop", s.stop) + item("next", s.next)
            + item("previous", s.previous) + item("record", s.record) + item("remove", s.remove)
            + item("queue", s.queue) + item("tags", s.tags) + item("song", s.playingSong)
            + "caption=" + captions[static_cast<int>(s.playCaption)];
    }

    // One situation on one surface. The name goes into the failure trace, so it should tell the
    // rows of a table apart.
    struct Case {
        const char* name;
        MenuSurface surface;
        MenuInputs in;
        MenuStates expected;
    };

    using P = PlaybackPhase;
    using C = PlayCaption;
    // Stands for "this surface does not touch the item", which is not the same as switching it
    // off.
    constexpr std::nullopt_t keep = std::nullopt;

    // Positions count from 0, and -1 means no current entry or no selected row. The defaults
    // describe a local file in Repeat All that is not being recorded, so a row spells out only
    // what departs from that.
    MenuInputs inputs(P phase, int current, int count, int selected, PlayMode mode = PlayMode::RepeatAll,
        bool network = false, bool recording = false)
    {
        // Filled by position: the order must match the fields of MenuInputs. current, count and
        // selected are all int, so a swap would compile unnoticed.
        return { phase, current, count, selected, mode, network, recording };
    }

    // Expected states in the order of MenuStates' fields.
    MenuStates states(std::optional<bool> play, std::optional<bool> stop, std::optional<bool> next,
        std::optional<bool> previous, std::optional<bool> record, std::optional<bool> remove,
        std::optional<bool> queue, std::optional<bool> tags, std::optional<bool> song, C caption)
    {
        // Nine values of the same type in a row: exchanging two of them still compiles and shows
        // only as a wrong expectation.
        return { play, stop, next, previous, record, remove, queue, tags, song, caption };
    }

    // Taking the array by reference lets the compiler deduce N, so a table can grow without a
    // count to maintain.
    template <std::size_t N> void check(const Case (&cases)[N])
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Both sides are compared as text, so a mismatch prints the complete state of both
            // instead of only the first differing field.
            EXPECT_EQ(describe(menuStates(c.surface, c.in)), describe(c.expected));
        }
    }

    TEST(MenuStates, PopupFollowsPhaseSelectionAndCurrentEntry)
    {
        // Next and Previous follow the current entry, the row items follow the selection. With 3
        // entries, current 2 has no Next unless the mode is Shuffle, while current -1 still has
        // one, entry 0. Pause and Resume need the selected row to be the current one: playing 1
        // with 2 selected gives Play. Record needs a playing stream that is not being recorded
        // yet. While stalled or reconnecting, Stop is kept; Play, Remove and Record are kept with
        // a selection and off without one.
        const Case cases[] = {
            { "stopped, a row selected, first entry current", MenuSurface::Popup, inputs(P::Stopped, 0, 3, 1),
                states(true, false, true, false, false, true, true, true, keep, C::Play) },
            { "a start still opening counts as stopped", MenuSurface::Popup, inputs(P::Opening, 1, 3, 1),
                states(true, false, true, true, false, true, true, true, keep, C::Play) },
            { "playing the selected stream: Pause, Stop and Record", MenuSurface::Popup,
                inputs(P::Playing, 1, 3, 1, PlayMode::RepeatAll, true),
                states(true, true, true, true, true, true, true, true, keep, C::Pause) },
            { "a stream already recorded cannot be recorded again", MenuSurface::Popup,
                inputs(P::Playing, 1, 3, 1, PlayMode::RepeatAll, true, true),
                states(true, true, true, true, false, true, true, true, keep, C::Pause) },
            { "playing a file: no Record; another row selected plays it", MenuSurface::Popup,
                inputs(P::Playing, 1, 3, 2),
                states(true, true, true, true, false, true, true, true, keep, C::Play) },
            { "paused on the selected row: Resume", MenuSurface::Popup, inputs(P::Paused, 1, 3, 1, PlayMode::RepeatAll, true),
                states(true, true, true, true, false, true, true, true, keep, C::Resume) },
            { "stalled with a selection: Play, Remove, Stop, Record as they were", MenuSurface::Popup,
                inputs(P::Stalled, 1, 3, 1),
                states(keep, keep, true, true, keep, keep, true, true, keep, C::Unchanged) },
            { "reconnecting without a selection: the row items and Record off", MenuSurface::Popup,
                inputs(P::Reconnecting, 1, 3, -1),
                states(false, keep, true, true, false, false, false, false, keep, C::Unchanged) },
            { "last entry: Next only with Shuffle", MenuSurface::Popup, inputs(P::Stopped, 2, 3, 0),
                states(true, false, false, true, false, true, true, true, keep, C::Play) },
            { "last entry with Shuffle", MenuSurface::Popup, inputs(P::Stopped, 2, 3, 0, PlayMode::Shuffle),
                states(true, false, true, true, false, true, true, true, keep, C::Play) },
            { "empty playlist with Shuffle: nothing to draw", MenuSurface::Popup,
                inputs(P::Stopped, -1, 0, -1, PlayMode::Shuffle),
                states(false, false, false, false, false, false, false, false, keep, C::Play) },
            { "no current entry in a filled list: Next starts it", MenuSurface::Popup, inputs(P::Stopped, -1, 3, -1),
                states(false, false, true, false, false, false, false, false, keep, C::Play) },
        };
        check(cases);
    }

    TEST(MenuStates, SelectionChangesTheRowItemsAndTheCurrentEntryItemsOnly)
    {
        // Stop, Record and the caption stay untouched whatever the phase, here Playing and Paused.
        // Next and Previous still come from the current entry: 0 of 3 gives only Next, 2 of 3
        // gives only Previous.
        const Case cases[] = {
            { "a row selected while playing", MenuSurface::Selection, inputs(P::Playing, 0, 3, 2),
                states(true, keep, true, false, keep, true, true, true, keep, C::Unchanged) },
            { "selection gone", MenuSurface::Selection, inputs(P::Paused, 2, 3, -1),
                states(false, keep, false, true, keep, false, false, false, keep, C::Unchanged) },
        };
        check(cases);
    }

    TEST(MenuStates, TrayNeedsACurrentEntryAndShowsWhatPlays)
    {
        // Play depends on the current entry here, not on a selected row. Without one, Next is off
        // as well, unlike in the popup, but Stop, the song item and the caption still follow the
        // phase. The song item is off when stopped, on when playing, and kept when paused or
        // stalled. Remove, queue and tags are kept in every row.
        const Case cases[] = {
            { "stopped with a current entry", MenuSurface::Tray, inputs(P::Stopped, 1, 3, -1),
                states(true, false, true, true, false, keep, keep, keep, false, C::Play) },
            { "no current entry: Play, Next, Previous, Record off", MenuSurface::Tray, inputs(P::Playing, -1, 3, -1),
                states(false, true, false, false, false, keep, keep, keep, true, C::Pause) },
            { "playing a stream", MenuSurface::Tray, inputs(P::Playing, 0, 3, -1, PlayMode::RepeatAll, true),
                states(true, true, true, false, true, keep, keep, keep, true, C::Pause) },
            { "playing a stream that is recorded", MenuSurface::Tray,
                inputs(P::Playing, 0, 3, -1, PlayMode::RepeatAll, true, true),
                states(true, true, true, false, false, keep, keep, keep, true, C::Pause) },
            { "paused: the song item stays as it was", MenuSurface::Tray, inputs(P::Paused, 2, 3, -1),
                states(true, true, false, true, false, keep, keep, keep, keep, C::Resume) },
            { "paused at the last entry with Shuffle", MenuSurface::Tray, inputs(P::Paused, 2, 3, -1, PlayMode::Shuffle),
                states(true, true, true, true, false, keep, keep, keep, keep, C::Resume) },
            { "stalled: only the entry items", MenuSurface::Tray, inputs(P::Stalled, 1, 3, -1),
                states(true, keep, true, true, keep, keep, keep, keep, keep, C::Unchanged) },
            // The tray ignores the selection: a selected row changes nothing.
            { "selection ignored", MenuSurface::Tray, inputs(P::Stopped, 1, 3, 0),
                states(true, false, true, true, false, keep, keep, keep, false, C::Play) },
        };
        check(cases);
    }

    TEST(MenuStates, MediaControlsMayStartTheFirstEntryAndPauseOnlyASoundingChannel)
    {
        // Play needs only a filled list, so 2 entries with none current give Play but neither Next
        // nor Previous. The pause state is carried in the stop field: on for Playing and Paused,
        // off for Stopped, Stalled and Opening. Shuffle again allows Next at the last entry.
        // Record, the row items, the song item and the caption are not touched by this surface.
        const Case cases[] = {
            { "empty playlist", MenuSurface::MediaControls, inputs(P::Stopped, -1, 0, -1),
                states(false, false, false, false, keep, keep, keep, keep, keep, C::Unchanged) },
            { "no current entry: Play starts the first", MenuSurface::MediaControls, inputs(P::Stopped, -1, 2, -1),
                states(true, false, false, false, keep, keep, keep, keep, keep, C::Unchanged) },
            { "playing the middle entry", MenuSurface::MediaControls, inputs(P::Playing, 1, 3, -1),
                states(true, true, true, true, keep, keep, keep, keep, keep, C::Unchanged) },
            { "paused at the last entry", MenuSurface::MediaControls, inputs(P::Paused, 2, 3, -1),
                states(true, true, false, true, keep, keep, keep, keep, keep, C::Unchanged) },
            { "stalled: no Pause", MenuSurface::MediaControls, inputs(P::Stalled, 2, 3, -1, PlayMode::Shuffle),
                states(true, false, true, true, keep, keep, keep, keep, keep, C::Unchanged) },
            { "opening: no Pause", MenuSurface::MediaControls, inputs(P::Opening, 0, 3, -1),
                states(true, false, true, false, keep, keep, keep, keep, keep, C::Unchanged) },
        };
        check(cases);
    }

} // namespace
} // namespace vorn
