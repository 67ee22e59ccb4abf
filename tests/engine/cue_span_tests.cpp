// Tracks of an album image: spans of a file played as channels of their own, heard through SDL's
// disk output and compared sample for sample with the image decoded whole; the following track
// continued by the same decoder; sheets embedded in FLAC and WavPack files.
#include <gtest/gtest.h>

#include <FLAC/metadata.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "engine_test_util.h"
#include "vornaudio/engine.h"
#include "vornaudio/tags.h"

using namespace enginetest;
namespace va = vornaudio;
namespace fs = std::filesystem;

namespace {

// The image: 4.5 s of two chirps (no two stretches alike, so a slice is found in the output
// by its samples alone), 44.1 kHz 16-bit stereo. Its tracks begin at CD frames 0, 112 (1:37)
// and 226 (3:01); track 2 has a pregap from 1:00.
constexpr std::int64_t kTrackStarts[] = { 0, 112, 226 };
// 4.5 s at 44100 Hz, counted in sample frames. That is 337.5 CD frames, so the last track ends
// between two CD frames and its end has to come from this number, not from a CD frame count.
constexpr std::int64_t kImageFrames = 198450;
// Sheet times are minutes, seconds and CD frames of 1/75 s, so 00:01:37 is 75 + 37 = 112 and
// 00:03:01 is 3 * 75 + 1 = 226. They must agree with kTrackStarts, since the tests compare what
// the sheet yields with slices cut by that array.
constexpr const char* kSheetBody = "PERFORMER \"Band\"\n"
                                   "TITLE \"Album\"\n"
                                   "FILE \"image.wav\" WAVE\n"
                                   "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                                   "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 00 00:01:00\n"
                                   "    INDEX 01 00:01:37\n"
                                   "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 00:03:01\n";

// The same 4.5 s in three containers. The tests share these files, so one that needs tags or a
// sheet beside the audio works on a copy.
struct Image {
    fs::path dir;
    fs::path wav, flac, wv;
};

// Built on the first call and kept for the rest of the run, so ffmpeg runs once however many tests
// ask for it.
const Image& image()
{
    static const Image img = [] {
        Image i;
        i.dir = tempDir();
        i.wav = i.dir / "image.wav";
        i.flac = i.dir / "image.flac";
        i.wv = i.dir / "image.wv";
        // The expressions are phases, so the pitch heard is their derivative: the left channel
        // climbs from 300 to 750 Hz (300 + 100t at t = 4.5), the right one from 450 to 720 Hz. The
        // steady climb is what keeps two stretches from looking alike.
        shellSucceeds("ffmpeg -nostdin -loglevel error -y -f lavfi -i \"aevalsrc=exprs='0.4*sin(2*PI*(300+50*t)*t)"
            "|0.4*sin(2*PI*(450+30*t)*t+1)':s=44100:d=4.5\" -c:a pcm_s16le "
            + quoted(i.wav));
        // FLAC and WavPack are both encoded from the WAV, so the track boundaries fall on the same
        // sample frames in all three.
        shellSucceeds("ffmpeg -nostdin -loglevel error -y -i " + quoted(i.wav) + " " + quoted(i.flac));
        shellSucceeds("ffmpeg -nostdin -loglevel error -y -i " + quoted(i.wav) + " -c:a wavpack "
            + quoted(i.wv));
        return i;
    }();
    return img;
}

// Tracks count from 0 here and from 1 in sheets and on the command line. One CD frame is 44100 /
// 75 = 588 sample frames, so startOf(1) is 112 * 588 = 65856.
std::int64_t startOf(int track) { return kTrackStarts[track] * 588; }
// A track ends where the next one starts, which leaves the pregap of track 2 in track 1: endOf(0)
// is 65856, not the 44100 of INDEX 00. The last track has no successor and ends with the image.
std::int64_t endOf(int track) { return track + 1 < 3 ? startOf(track + 1) : kImageFrames; }

// Takes frames from (included) to to (excluded) and doubles them, because the samples of the two
// channels alternate. The range must lie within whole; it isn't checked.
std::vector<std::int16_t> slice(const std::vector<std::int16_t>& whole, std::int64_t from,
    std::int64_t to)
{
    return { whole.begin() + 2 * from, whole.begin() + 2 * to };
}

// The played frames from where `expected` begins in `played` to the end of the sound; empty
// when its first frames are nowhere.
std::vector<std::int16_t> heard(
    const std::vector<std::int16_t>& played, const std::vector<std::int16_t>& expected)
{
    constexpr std::size_t kProbe = 64; // frames
    // The comparison below reads 128 samples of expected, so anything shorter can't be searched
    // for and counts as not found.
    if (expected.size() < kProbe * 2)
        return {};
    // Steps by a whole frame, so that a match can't begin on a right-hand sample, and stops while
    // a full probe still fits in played.
    for (std::size_t at = 0; at + kProbe * 2 <= played.size(); at += 2) {
        if (std::memcmp(&played[at], expected.data(), kProbe * 2 * sizeof(std::int16_t)) != 0)
            continue;
        // Drops the silence the output wrote after the sound. A frame goes only when both channels
        // are zero, so one channel crossing zero doesn't cut the end. Samples of a following track
        // would stay, and firstDifference then reports them.
        std::size_t end = played.size();
        while (end > at && played[end - 1] == 0 && played[end - 2] == 0)
            end -= 2;
        return { played.begin() + static_cast<long>(at), played.begin() + static_cast<long>(end) };
    }
    return {};
}

// Where the two differ first (frame), or -1 when they are equal.
long firstDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b)
{
    // When one run is the beginning of the other, the loop finds nothing and the lengths decide:
    // 1000 samples against 1200 gives frame 500, the first one the shorter run lacks.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return static_cast<long>(i / 2);
    return a.size() == b.size() ? -1 : static_cast<long>(n / 2);
}

// The span in CD frames, as the engine takes it: { 112, 226 } for track 1 here. The last track
// gets -1, which stands for the file's end and so reaches the half CD frame that a whole number
// would miss.
va::CdFrameSpan spanOf(int track)
{
    return { kTrackStarts[track], track + 1 < 3 ? kTrackStarts[track + 1] : -1 };
}

// What playOut heard, with the End and Continued counts as they stood when it saw the first End.
struct Played {
    std::vector<std::int16_t> samples;
    int ends = 0;
    int continued = 0;
};

// Plays an open span channel to its end through a disk output (opened by the caller), calling
// onContinued on the Continued sync's thread.
Played playOut(DiskOutput& out, va::Handle h,
    const std::function<void(va::Handle)>& onContinued = {})
{
    Played p;
    // Atomic because the syncs count on another thread while this one polls. The callbacks hold
    // references to these locals, so the channel is freed before the function returns, and the
    // caller must not use h afterwards.
    std::atomic<int> ends { 0 };
    std::atomic<int> continued { 0 };
    // Both syncs are set before play, so that an event early in the playback is counted too.
    va::setSync(h, va::SyncType::End, [&](va::Handle) { ++ends; });
    va::setSync(h, va::SyncType::Continued, [&](va::Handle c) {
        ++continued;
        if (onContinued)
            onContinued(c);
    });
    EXPECT_TRUE(va::play(h));
    EXPECT_TRUE(waitFor([&] { return ends.load() > 0; }));
    p.ends = ends.load();
    p.continued = continued.load();
    va::freeChannel(h);
    // The output is closed before its file is read, so that samples() sees the whole playback.
    va::closeOutput();
    p.samples = out.samples();
    return p;
}

} // namespace

TEST(CueSpans, EachTrackPlaysExactlyItsSliceOfTheImage)
{
    const Image& img = image();
    for (const fs::path& file : { img.flac, img.wav, img.wv }) {
        SCOPED_TRACE(file.filename().string());
        const auto whole = decodeWhole(file);
        // The slices are cut at fixed positions, so a decoding of any other length would make each
        // later comparison meaningless.
        ASSERT_EQ(static_cast<std::int64_t>(whole.size()), kImageFrames * 2);
        for (int track = 0; track < 3; ++track) {
            SCOPED_TRACE("track " + std::to_string(track + 1));
            // A fresh output for each track, so that the search in heard can't match sound left
            // from the track before.
            DiskOutput out;
            ASSERT_TRUE(out.open());
            const va::Handle h = va::openFileSpan(file.string(), spanOf(track));
            ASSERT_NE(h, 0u);
            const std::int64_t frames = endOf(track) - startOf(track);
            // Lengths and positions are in bytes, 4 to a 16-bit stereo frame: the first track has
            // 65856 frames and so 263424 bytes.
            EXPECT_EQ(va::length(h), frames * 4) << "the length is the track's";
            EXPECT_EQ(va::position(h), 0) << "position 0 is the track's first sample";
            const Played p = playOut(out, h);
            EXPECT_EQ(p.ends, 1);
            const auto expected = slice(whole, startOf(track), endOf(track));
            const auto got = heard(p.samples, expected);
            ASSERT_FALSE(got.empty()) << "the track's first samples were never heard";
            EXPECT_EQ(firstDifference(got, expected), -1)
                << "heard " << got.size() / 2 << " frames, the slice has " << frames;
        }
    }
}

TEST(CueSpans, SeekingCountsFromTheTracksStart)
{
    const Image& img = image();
    const auto whole = decodeWhole(img.flac);
    // Decoded by hand, so no output is opened and the result doesn't depend on timing.
    const va::Handle h = va::openFileSpan(img.flac.string(), spanOf(1), va::kDecodeOnly);
    ASSERT_NE(h, 0u);
    // Frame 1000 of the track is frame 65856 + 1000 = 66856 of the image, which is where the slice
    // compared below starts.
    ASSERT_TRUE(va::setPosition(h, 1000 * 4));
    std::vector<std::int16_t> got(2 * 500);
    ASSERT_EQ(va::decode(h, got.data(), got.size() * 2), 500 * 4);
    EXPECT_EQ(firstDifference(got, slice(whole, startOf(1) + 1000, startOf(1) + 1500)), -1);
    // The track has 67032 frames. Frame 67033 exists in the image but not in the span, so the seek
    // must be refused rather than land in track 3.
    EXPECT_FALSE(va::setPosition(h, (endOf(1) - startOf(1) + 1) * 4)) << "past the track's end";
    // Decoding stops at the track's end.
    ASSERT_TRUE(va::setPosition(h, (endOf(1) - startOf(1) - 10) * 4));
    // Room for 100 frames with 10 left in the track: the first call returns 40 bytes and the next
    // one 0, although the file itself goes on.
    std::vector<std::int16_t> tail(2 * 100);
    EXPECT_EQ(va::decode(h, tail.data(), tail.size() * 2), 10 * 4);
    EXPECT_EQ(va::decode(h, tail.data(), tail.size() * 2), 0);
    va::freeChannel(h);
}

TEST(CueSpans, ConsecutiveTracksContinuedEqualTheUncutImage)
{
    // Track 1 is told at once that track 2 follows; track 3 is asked for only when track 2 is
    // heard, as a player decides it then.
    const Image& img = image();
    const auto whole = decodeWhole(img.flac);
    DiskOutput out;
    ASSERT_TRUE(out.open());
    const va::Handle h = va::openFileSpan(img.flac.string(), spanOf(0));
    ASSERT_NE(h, 0u);
    // The argument is where the following track ends, in CD frames. Its start isn't given, as it
    // begins where the current span ends.
    ASSERT_TRUE(va::continueSpan(h, kTrackStarts[2]));
    // Starts at a value that is no length, so a callback that never ran can't pass for one that
    // read the length.
    std::atomic<std::int64_t> lengthAtSecond { -2 };
    std::atomic<bool> askedThird { false };
    const Played p = playOut(out, h, [&](va::Handle c) {
        // Continued fires twice, on entering track 2 and on entering track 3. Only the first may
        // ask for more: exchange returns false then and true the second time.
        if (askedThird.exchange(true))
            return;
        // Read inside the callback, since by then the channel must already describe track 2: 67032
        // frames, 268128 bytes.
        lengthAtSecond = va::length(c);
        va::continueSpan(c, -1);
    });
    // Two joins but a single End: the channel passes from track to track under one handle and ends
    // after the last.
    EXPECT_EQ(p.continued, 2);
    EXPECT_EQ(p.ends, 1);
    EXPECT_EQ(lengthAtSecond.load(), (endOf(1) - startOf(1)) * 4);
    const auto got = heard(p.samples, whole);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(firstDifference(got, whole), -1) << "a gap or a repeat where the tracks meet";
}

TEST(CueSpans, ATakenBackContinuationEndsTheTrackWhereItEnds)
{
    // The decoder runs seconds ahead: by the time the continuation is taken back, it has decoded
    // into track 2 already, and what it decoded of it must not be heard.
    const Image& img = image();
    const auto whole = decodeWhole(img.flac);
    DiskOutput out;
    ASSERT_TRUE(out.open());
    const va::Handle h = va::openFileSpan(img.flac.string(), spanOf(0));
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(va::continueSpan(h, kTrackStarts[2]));
    std::atomic<int> ends { 0 };
    std::atomic<int> continued { 0 };
    va::setSync(h, va::SyncType::End, [&](va::Handle) { ++ends; });
    va::setSync(h, va::SyncType::Continued, [&](va::Handle) { ++continued; });
    ASSERT_TRUE(va::play(h));
    // Waits until something has been heard, so that the continuation is taken back from a channel
    // in the middle of playing.
    ASSERT_TRUE(waitFor([&] { return va::position(h) > 0; }));
    EXPECT_TRUE(va::cancelContinuation(h));
    EXPECT_FALSE(va::cancelContinuation(h)) << "nothing left to take back";
    ASSERT_TRUE(waitFor([&] { return ends.load() > 0; }));
    EXPECT_EQ(continued.load(), 0);
    va::freeChannel(h);
    va::closeOutput();
    const auto expected = slice(whole, 0, endOf(0));
    const auto got = heard(out.samples(), expected);
    ASSERT_FALSE(got.empty());
    // The samples heard when it was taken back may be heard twice (at most a block); the
    // track's end must be exactly its end.
    ASSERT_GE(got.size(), expected.size());
    // A block heard twice near the start shifts everything after it, so the runs are aligned at
    // their ends. The last 20000 frames cover the track from frame 45856 on, about a second in,
    // well after the continuation was taken back. The size check above keeps this start within
    // got.
    const std::vector<std::int16_t> tail(got.end() - 2 * 20000, got.end());
    EXPECT_EQ(firstDifference(tail, slice(whole, endOf(0) - 20000, endOf(0))), -1);
}

TEST(CueSpans, ASeekBackBeforeTheNextTrackIsHeardKeepsTheContinuation)
{
    const Image& img = image();
    const auto whole = decodeWhole(img.flac);
    DiskOutput out;
    ASSERT_TRUE(out.open());
    const va::Handle h = va::openFileSpan(img.flac.string(), spanOf(1));
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(va::continueSpan(h, -1));
    std::atomic<int> ends { 0 };
    std::atomic<int> continued { 0 };
    va::setSync(h, va::SyncType::End, [&](va::Handle) { ++ends; });
    va::setSync(h, va::SyncType::Continued, [&](va::Handle) { ++continued; });
    ASSERT_TRUE(va::play(h));
    ASSERT_TRUE(waitFor([&] { return va::position(h) > 0; }));
    // Track 3 is decoded by now; back to the start of track 2.
    ASSERT_TRUE(va::setPosition(h, 0));
    // Less than one second into the track in bytes, so the seek was counted from the start of
    // track 2 and not from track 3, which the decoder had reached.
    EXPECT_LT(va::position(h), 44100 * 4);
    EXPECT_EQ(va::length(h), (endOf(1) - startOf(1)) * 4);
    ASSERT_TRUE(waitFor([&] { return ends.load() > 0; }));
    // The join is announced when it is heard, not when it is decoded. It was decoded before the
    // seek as well, yet counts once.
    EXPECT_EQ(continued.load(), 1);
    va::freeChannel(h);
    va::closeOutput();
    // Everything from the seek on is track 2 and 3 uncut.
    const auto expected = slice(whole, startOf(1), kImageFrames);
    const auto played = out.samples();
    std::vector<std::int16_t> got;
    // The first frames of track 2 are heard twice: the last occurrence starts the uncut run.
    for (std::size_t at = played.size(); at >= 128; at -= 2) {
        // The probe is the same 64 frames that heard uses. Going backwards from the end finds the
        // start after the seek first; a forward search would stop at the start before it, and the
        // run would then break off at the seek.
        const std::size_t from = at - 128;
        if (std::memcmp(&played[from], expected.data(), 128 * sizeof(std::int16_t)) == 0) {
            // The copy begins at the match, so heard finds it at once and has only the trailing
            // silence left to remove.
            got = heard(std::vector<std::int16_t>(played.begin() + static_cast<long>(from), played.end()), expected);
            break;
        }
    }
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(firstDifference(got, expected), -1);
}

TEST(CueSpans, SpansAndContinuationsThatCannotBe)
{
    const Image& img = image();
    const std::string flac = img.flac.string();
    // Each span has no samples to play or begins outside the file. CD frame 338 would be sample
    // frame 198744, past the 198450 there are.
    struct Case {
        const char* name;
        va::CdFrameSpan span;
    } refused[] = {
        { "empty", { 100, 100 } },
        { "backwards", { 200, 100 } },
        { "negative", { -1, 100 } },
        { "starts at the file's end", { 337 + 1, -1 } }, // 4.5 s = 337.5 CD frames
        { "starts far past the end", { 75 * 3600, -1 } },
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(va::openFileSpan(flac, c.span, va::kDecodeOnly), 0u);
    }
    EXPECT_EQ(va::openFileSpan((img.dir / "missing.flac").string(), { 0, -1 }, va::kDecodeOnly), 0u);
    EXPECT_EQ(va::openFileSpan((img.dir / "image.cue").string(), { 0, -1 }, va::kDecodeOnly), 0u);

    // An end past the file's end is the file's end.
    const va::Handle past = va::openFileSpan(flac, { 226, 75 * 3600 }, va::kDecodeOnly);
    ASSERT_NE(past, 0u);
    // 198450 - 132888 = 65562 frames: the length is that of the audio there is, not the hour the
    // span asked for.
    EXPECT_EQ(va::length(past), (kImageFrames - startOf(2)) * 4);
    va::freeChannel(past);

    DiskOutput out;
    ASSERT_TRUE(out.open());
    // Four channels on one file, differing in what could follow them: a whole file, the last
    // track, the first track, and the first track again for decoding only.
    const va::Handle plain = va::openFile(flac);
    const va::Handle last = va::openFileSpan(flac, spanOf(2));
    const va::Handle first = va::openFileSpan(flac, spanOf(0));
    const va::Handle decodeOnly = va::openFileSpan(flac, spanOf(0), va::kDecodeOnly);
    ASSERT_TRUE(plain && last && first && decodeOnly);
    EXPECT_FALSE(va::continueSpan(plain, -1)) << "no span channel";
    EXPECT_FALSE(va::continueSpan(last, -1)) << "runs to the file's end";
    EXPECT_FALSE(va::continueSpan(decodeOnly, -1));
    // The following track would run from 112 to 112 and hold nothing, so its end must lie past the
    // current one. Below zero, -1 is the one value with a meaning, hence the refusal of -5.
    EXPECT_FALSE(va::continueSpan(first, kTrackStarts[1])) << "not after its own end";
    EXPECT_FALSE(va::continueSpan(first, -5));
    EXPECT_FALSE(va::cancelContinuation(first)) << "never asked";
    // The refusals above must leave nothing behind: the cancel before this fails, and a valid
    // request is still accepted after them.
    EXPECT_TRUE(va::continueSpan(first, kTrackStarts[2]));
    EXPECT_TRUE(va::continueSpan(first, -1)) << "a later call replaces the end";
    EXPECT_TRUE(va::cancelContinuation(first));
    for (va::Handle h : { plain, last, first, decodeOnly })
        va::freeChannel(h);
}

TEST(CueSpans, CdFramesBecomeSamplesRoundedDown)
{
    // A CD frame is rate / 75 samples. At 32000 Hz that is 426.67, so one frame gives 426 but two
    // give 853, not 852: the product is rounded, not each frame, or the error would grow along the
    // image.
    struct Case {
        std::int64_t frames;
        int rate;
        std::int64_t samples;
    } cases[] = { { 1, 44100, 588 }, { 75, 44100, 44100 }, { 1, 48000, 640 },
        { 1, 32000, 426 }, { 2, 32000, 853 }, { 1, 22050, 294 }, { 7, 11025, 1029 },
        { 1, 96000, 1280 }, { 3, 8000, 320 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " at " + std::to_string(c.rate));
        EXPECT_EQ(va::cdFramesToSamples(c.frames, c.rate), c.samples);
    }
}

namespace {

// A FLAC copy of the image with a CUESHEET metadata block (as `flac --cuesheet` writes it).
bool writeCuesheetBlock(const fs::path& dest)
{
    // Works on a copy, as the image is shared by the other tests and must stay without a sheet.
    fs::copy_file(image().flac, dest, fs::copy_options::overwrite_existing);
    FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
    if (!chain || !FLAC__metadata_chain_read(chain, dest.c_str()))
        return false;
    FLAC__StreamMetadata* cue = FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET);
    // Marked as a CD sheet, which brings the CD rules with it: a lead-in of at least two seconds
    // (88200 samples) and a lead-out track at the end.
    cue->data.cue_sheet.is_cd = true;
    cue->data.cue_sheet.lead_in = 88200;
    std::strcpy(cue->data.cue_sheet.media_catalog_number, "1234567890123");
    for (int t = 0; t < 3; ++t) {
        // Zeroed first, so the track starts as audio without index points. Its offset is in
        // samples from the start of the stream, not in CD frames.
        FLAC__StreamMetadata_CueSheet_Track track {};
        track.number = static_cast<FLAC__byte>(t + 1);
        track.offset = static_cast<FLAC__uint64>(startOf(t));
        std::strcpy(track.isrc, t == 1 ? "GBAYE7300101" : "");
        // The last argument asks for a copy, so the local may go out of scope. The index is added
        // afterwards and to the sheet, because that copy is the one written.
        FLAC__metadata_object_cuesheet_insert_track(cue, static_cast<unsigned>(t), &track, true);
        // Offset 0 and number 1: an index offset counts from its track's own offset, so INDEX 01
        // falls exactly on the track's start.
        FLAC__StreamMetadata_CueSheet_Index index { 0, 1 };
        FLAC__metadata_object_cuesheet_track_insert_index(cue, static_cast<unsigned>(t), 0, index);
    }
    // 170 is the number the format reserves for the lead-out of a CD sheet. It marks where the
    // audio ends and has no index points.
    FLAC__StreamMetadata_CueSheet_Track leadOut {};
    leadOut.number = 170;
    leadOut.offset = static_cast<FLAC__uint64>(kImageFrames);
    FLAC__metadata_object_cuesheet_insert_track(cue, 3, &leadOut, true);
    FLAC__Metadata_Iterator* it = FLAC__metadata_iterator_new();
    FLAC__metadata_iterator_init(it, chain);
    // The iterator starts at STREAMINFO, which must remain the first block, so the sheet goes
    // right after it. Once inserted, the block belongs to the chain and is freed with it. The file
    // is written only if the insertion worked.
    const bool ok = FLAC__metadata_iterator_insert_block_after(it, cue)
        && FLAC__metadata_chain_write(chain, true, false);
    FLAC__metadata_iterator_delete(it);
    FLAC__metadata_chain_delete(chain);
    return ok;
}

using CliRun = CommandRun;

// The variables make SDL write the audio to raw instead of a device. Error messages are merged
// into the run's text so that a failing test can show them, and the empty input keeps the player
// from waiting for keys.
CliRun vornaudioOnDisk(const std::string& args, const fs::path& raw)
{
    const std::string cmd = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + quoted(raw) + " "
        + VORN_OUT_DIR + "/vornaudio " + args + " 2>&1 </dev/null";
    return runCommand(cmd);
}

std::vector<std::int16_t> rawSamples(const fs::path& raw)
{
    // A run that wrote no file gives an empty vector, which heard turns into an empty result, so
    // the caller's check fails with the program's own output.
    std::vector<std::int16_t> s(fs::exists(raw) ? fs::file_size(raw) / 2 : 0);
    FILE* f = std::fopen(raw.c_str(), "rb");
    if (f) {
        EXPECT_EQ(std::fread(s.data(), 2, s.size(), f), s.size());
        std::fclose(f);
    }
    return s;
}

} // namespace

TEST(CueSpans, EmbeddedSheetsOfFlacAndWavPackAreFound)
{
    const Image& img = image();
    const fs::path dir = tempDir();
    const fs::path comment = dir / "comment.flac";
    const fs::path block = dir / "block.flac";
    const fs::path wavpack = dir / "ape.wv";
    fs::copy_file(img.flac, comment);
    {
        // The audio properties aren't needed for writing a tag, so reading them is turned off. The
        // block closes the file before anything else opens it.
        TagLib::FLAC::File f(comment.c_str(), false);
        f.xiphComment(true)->addField("CUESHEET", TagLib::String(kSheetBody, TagLib::String::UTF8));
        ASSERT_TRUE(f.save());
    }
    ASSERT_TRUE(writeCuesheetBlock(block));
    fs::copy_file(img.wv, wavpack);
    {
        TagLib::WavPack::File f(wavpack.c_str(), false);
        f.APETag(true)->addValue("Cuesheet", TagLib::String(kSheetBody, TagLib::String::UTF8));
        ASSERT_TRUE(f.save());
    }
    // A sheet stored as text comes back unchanged, byte for byte.
    EXPECT_EQ(va::readEmbeddedCueSheet(comment.string()), kSheetBody);
    EXPECT_EQ(va::readEmbeddedCueSheet(wavpack.string()), kSheetBody);
    // A CUESHEET block holds numbers rather than text, so the sheet is composed from it: the FILE
    // line takes the file's own name, and offset 65856 becomes 65856 / 588 = 112 CD frames,
    // written 00:01:37. Single lines are checked, as the rest of the layout isn't fixed here.
    const std::string fromBlock = va::readEmbeddedCueSheet(block.string());
    for (const char* line : { "CATALOG 1234567890123", "FILE \"block.flac\" WAVE", "TRACK 01 AUDIO",
             "INDEX 01 00:01:37", "ISRC GBAYE7300101", "INDEX 01 00:03:01" })
        EXPECT_NE(fromBlock.find(line), std::string::npos) << line << " in\n" << fromBlock;
    EXPECT_EQ(fromBlock.find("TRACK 170"), std::string::npos) << "the lead-out is no track";
    EXPECT_EQ(va::readEmbeddedCueSheet(img.flac.string()), "") << "no sheet";
    EXPECT_EQ(va::readEmbeddedCueSheet(img.wav.string()), "");
    EXPECT_EQ(va::readEmbeddedCueSheet((dir / "missing.flac").string()), "");

    // vornaudio plays track 2 of each, exactly its slice.
    const auto whole = decodeWhole(img.flac);
    // Track 2 begins at INDEX 01. The two text sheets also give an INDEX 00 at 00:01:00, and
    // starting there would play 37 CD frames of the pregap first.
    const auto expected = slice(whole, startOf(1), endOf(1));
    for (const fs::path& file : { comment, block, wavpack }) {
        SCOPED_TRACE(file.filename().string());
        const fs::path raw = dir / (file.filename().string() + ".raw");
        const CliRun r = vornaudioOnDisk("play --track 2 " + quoted(file), raw);
        EXPECT_EQ(r.status, 0) << r.out;
        const auto got = heard(rawSamples(raw), expected);
        ASSERT_FALSE(got.empty()) << r.out;
        EXPECT_EQ(firstDifference(got, expected), -1);
    }
}

TEST(CueSpans, VornaudioListsAndPlaysTheTracksOfASheet)
{
    const Image& img = image();
    const fs::path dir = tempDir();
    // The sheet names image.wav without a folder, so the audio has to lie beside it.
    fs::copy_file(img.wav, dir / "image.wav");
    const fs::path sheet = dir / "image.cue";
    {
        FILE* f = std::fopen(sheet.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs(kSheetBody, f);
        std::fclose(f);
    }
    const CliRun info = vornaudioOnDisk("info " + quoted(sheet), dir / "info.raw");
    EXPECT_EQ(info.status, 0);
    // Starts and lengths are in sample frames: 67032 is 132888 - 65856, and 65562 is what remains
    // of 198450. The tracks have no PERFORMER of their own, so the one at the top of the sheet
    // stands before each title.
    const std::string expected = "tracks: 3\n\ntrack: 1\ntitle: Band - One\nfile: " + (dir / "image.wav").string()
        + "\nstart: 0\nlength: 65856\n\ntrack: 2\ntitle: Band - Two\nfile: " + (dir / "image.wav").string()
        + "\nstart: 65856\nlength: 67032\n\ntrack: 3\ntitle: Band - Three\nfile: "
        + (dir / "image.wav").string() + "\nstart: 132888\nlength: 65562\n";
    // Compared whole, error messages included, so a warning or an extra line fails the test too.
    EXPECT_EQ(info.out, expected);

    const auto whole = decodeWhole(img.wav);
    const fs::path raw = dir / "play.raw";
    const CliRun play = vornaudioOnDisk("play --track 3 " + quoted(sheet), raw);
    EXPECT_EQ(play.status, 0) << play.out;
    const auto want = slice(whole, startOf(2), endOf(2));
    const auto got = heard(rawSamples(raw), want);
    ASSERT_FALSE(got.empty()) << play.out;
    EXPECT_EQ(firstDifference(got, want), -1);

    // A track number past the last and a sheet that doesn't exist must both show in the exit
    // status, which is what a script calling the program can test.
    EXPECT_EQ(vornaudioOnDisk("play --track 4 " + quoted(sheet), dir / "x.raw").status, 1);
    EXPECT_EQ(vornaudioOnDisk("info " + quoted(dir / "missing.cue"), dir / "x.raw").status, 1);
}
