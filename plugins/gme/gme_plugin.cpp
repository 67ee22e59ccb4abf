// vorn_gme: a decoder plug-in of libvornaudio for game-console music, on libgme.
// Plays the first track of a file for its stated length (or libgme's default of 2.5 minutes
// for endless tracks, fading out over the last 8 seconds), at 44100 Hz stereo.
#include <gme/gme.h>
#include <new>
#include <string>

#include "vornaudio/plugin_abi.h"

namespace {

constexpr int kRate = 44100;
constexpr int kFadeMs = 8000;

// One open file. A pointer to it is the opaque handle the other functions get; openTrack() makes
// it and closeTrack() frees it together with its emulator.
struct Track {
    Music_Emu* emu = nullptr;
    std::int64_t lengthFrames = 0;
    std::int64_t position = 0; // frames
    int fadeStartMs = -1; // -1: the file gives the length, no fade
    std::string title, artist, album, genre, year, comment;
    std::string text; // storage for the last tag() answer
};

// Starts the first track from frame 0, both for opening and for seeking back. libgme forgets the
// fade when a track starts, so it is set after each start.
bool startTrack(Track* t)
{
    if (gme_start_track(t->emu, 0) != nullptr)
        return false;
    if (t->fadeStartMs >= 0)
        gme_set_fade(t->emu, t->fadeStartMs);
    t->position = 0;
    return true;
}

void* openTrack(const char* path)
{
    Music_Emu* emu = nullptr;
    if (!path || gme_open_file(path, &emu, kRate) != nullptr || !emu)
        return nullptr;
    auto* t = new (std::nothrow) Track;
    if (!t) {
        gme_delete(emu);
        return nullptr;
    }
    t->emu = emu;
    int lengthMs = 150000;
    gme_info_t* info = nullptr;
    if (gme_track_info(emu, &info, 0) == nullptr && info) {
        lengthMs = info->play_length > 0 ? info->play_length : lengthMs;
        // Without a stated length the fade begins 8 seconds before the end, so 150000 ms gives
        // 142000. At 16000 ms or less there is no fade.
        if (info->length <= 0)
            t->fadeStartMs = lengthMs > 2 * kFadeMs ? lengthMs - kFadeMs : -1;
        t->title = info->song;
        t->artist = info->author;
        t->album = info->game;
        t->genre = info->system;
        t->year = info->copyright;
        t->comment = info->comment;
        // The strings belong to info, so they are copied above before it is freed.
        gme_free_info(info);
    }
    // Widened before multiplying: 150000 * 44100 is 6615000000, more than 32 bits hold. The result
    // is 6615000 frames.
    t->lengthFrames = static_cast<std::int64_t>(lengthMs) * kRate / 1000;
    // Comes after fadeStartMs is settled, since startTrack() applies it.
    if (gme_track_count(emu) < 1 || !startTrack(t)) {
        gme_delete(emu);
        delete t;
        return nullptr;
    }
    return t;
}

int trackInfo(void* opaque, VornStreamInfo* info)
{
    auto* t = static_cast<Track*>(opaque);
    info->rate = kRate;
    info->channels = 2;
    info->length_frames = t->lengthFrames;
    return 0;
}

// Returns the frames written, 0 at the end and -1 on an error. The count is cut to what is left of
// lengthFrames; a frame is two samples, so 1000 frames ask libgme for 2000.
long readTrack(void* opaque, int16_t* buffer, long frames)
{
    auto* t = static_cast<Track*>(opaque);
    const std::int64_t left = t->lengthFrames - t->position;
    const long n = static_cast<long>(std::min<std::int64_t>(frames, left));
    if (n <= 0 || gme_track_ended(t->emu))
        return 0;
    if (gme_play(t->emu, static_cast<int>(n * 2), buffer) != nullptr)
        return -1;
    t->position += n;
    return n;
}

// lengthFrames itself is a valid target: the next read then returns 0. Going from frame 5000 to
// 2000 restarts at 0 and then skips 4000 samples.
int seekTrack(void* opaque, int64_t frame)
{
    auto* t = static_cast<Track*>(opaque);
    if (frame < 0 || frame > t->lengthFrames)
        return -1;
    // Backwards means playing from the start again; libgme skips forward by emulating.
    if (frame < t->position && !startTrack(t))
        return -1;
    if (frame > t->position
        && gme_seek_samples(t->emu, static_cast<int>(frame * 2)) != nullptr)
        return -1;
    t->position = frame;
    return 0;
}

void closeTrack(void* opaque)
{
    auto* t = static_cast<Track*>(opaque);
    gme_delete(t->emu);
    delete t;
}

// The pointer stays valid until the next tag call for this track or until it is closed; an unknown
// or null field gives an empty text.
const char* trackTag(void* opaque, const char* field)
{
    auto* t = static_cast<Track*>(opaque);
    const std::string f = field ? field : "";
    if (f == "%TITL")
        t->text = t->title;
    else if (f == "%ARTI")
        t->text = t->artist;
    else if (f == "%ALBM")
        t->text = t->album;
    else if (f == "%GNRE")
        t->text = t->genre;
    else if (f == "%YEAR")
        t->text = t->year;
    else if (f == "%CMNT")
        t->text = t->comment;
    else
        t->text.clear();
    return t->text.c_str();
}

const char* const kExtensions[]
    = { "nsf", "nsfe", "spc", "gbs", "vgm", "vgz", "gym", "hes", "kss", "ay", "sap", nullptr };

const VornPlugin kPlugin = {
    VORN_PLUGIN_ABI_VERSION,
    "Game Music Emu",
    kExtensions,
    openTrack,
    trackInfo,
    readTrack,
    seekTrack,
    closeTrack,
    trackTag,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const VornPlugin* vorn_plugin_query(void)
{
    return &kPlugin;
}
