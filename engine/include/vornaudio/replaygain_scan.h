// ReplayGain scanning: the loudness of local files measured after EBU R128 (libebur128), and
// the track and album gains written into their tags (TagLib), so that playback with ReplayGain
// on plays every file at one loudness. Plain C++, no Qt.
//
// Gains follow ReplayGain 2.0: a reference of -18 LUFS, gain = -18 - integrated loudness.
// The album's loudness is measured over the gating blocks of all its tracks together, as if
// they were one programme (not an average of the track values). Peaks are true peaks (4x
// oversampled by libebur128's interpolator, computed block-wise: engine/src/true_peak.h) or
// sample peaks, as linear amplitude (1.0 = full scale).
//
// Files are decoded by the engine's own decoders (every stream format the player plays);
// tracker modules and the formats only a plug-in plays (game music) are left out unless asked.
//
// Tags go where each format keeps them: ID3v2 TXXX frames "REPLAYGAIN_*" for MP3, TTA, WAV and
// AIFF (the tag's ID3v2 version kept, an existing APE tag of an MP3 updated too, no ID3v1 tag
// made); Vorbis comments for FLAC, Ogg Vorbis, Ogg FLAC and Speex; APE items for Monkey's Audio,
// WavPack and Musepack; "----:com.apple.iTunes:REPLAYGAIN_*" atoms for MP4; ASF attributes for
// WMA. Values read "-6.52 dB" and "0.988547". Opus files get "R128_TRACK_GAIN" and
// "R128_ALBUM_GAIN" instead (RFC 7845: Q7.8 fixed point dB towards -23 LUFS, on top of the
// header's output gain, which the decoder has applied to what was measured), and lose any
// "REPLAYGAIN_*" comment, which would otherwise disagree.
//
// The audio data is never rewritten. A tag is saved in place only when it fits the room the old
// one had (its padding); otherwise the whole file is written as a copy beside it, flushed and
// renamed over it with the same permissions, so no crash leaves a torn file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vornaudio {

constexpr double kReplayGainReferenceLufs = -18.0;
constexpr double kOpusReferenceLufs = -23.0;

enum class PeakMode { True, Sample };

// One measurement: integrated loudness in LUFS (-infinity when nothing passed the -70 LUFS
// gate: silence) and the largest peak of any channel.
struct Loudness {
    double lufs = 0;
    double peak = 0;
};

// The ReplayGain 2.0 gain in dB of a loudness, kept within the -64..+64 dB that readers accept;
// 0 for silence (nothing to bring to the reference).
double replayGainDb(double lufs);
// RFC 7845's R128 gain of an Opus file: (-23 LUFS - loudness) in 1/256 dB, within int16; 0 for
// silence.
int opusR128Gain(double lufs);
// The texts written into tags: "-6.52 dB" / "+2.00 dB" and "0.988547", whatever the locale.
std::string formatGainDb(double db);
std::string formatPeak(double peak);

// ---- Tag writing --------------------------------------------------------------------------

// What a scan found out about one file that did not get its tags, in the order a summary
// names them.
enum class ScanIssue {
    None,
    // skipped:
    Cancelled, // the scan was cancelled before the file's album was finished
    ModuleExcluded, // tracker module or game music, not scanned unless asked
    ChangedSinceMeasured, // the file was modified or replaced after it was measured
    // failed:
    Missing, // no such file (any more)
    CannotDecode, // no decoder plays it, or it holds no audio
    ReadOnly, // the file is write-protected (no write permission bit, or not writable for us)
    NoTagFormat, // the format has no tag of its own that TagLib writes (AAC, AC3 ...)
    WriteFailed, // the tag could not be saved (the detail text says why)
};
bool isFailure(ScanIssue issue);
// An English description, for the command line and logs.
const char* describe(ScanIssue issue);

// Identity of a file's content at one moment: a file with another identity later was
// modified or replaced meanwhile.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeSeconds = 0;
    long mtimeNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> fileStamp(const std::string& path);

struct GainTagValues {
    std::optional<Loudness> track; // nullopt: the track values are left as they are
    std::optional<Loudness> album; // nullopt: the album values are left as they are
};

struct TagWriteOptions {
    // Never write over the file itself, only as a renamed copy (the file is being played).
    bool neverInPlace = false;
    // When set, the file is skipped (ChangedSinceMeasured) unless it still has this stamp.
    std::optional<FileStamp> unchangedSince;
};

struct TagWriteResult {
    ScanIssue issue = ScanIssue::None; // None: written (or already as wanted)
    std::string detail; // for WriteFailed: what went wrong
    bool inPlace = false; // written over the file itself (else as a renamed copy)
};

// Writes the gain tags of one file. Any thread; TagLib errors never escape.
TagWriteResult writeGainTags(const std::string& path, const GainTagValues& values,
    const TagWriteOptions& options = {});

// ---- Albums ------------------------------------------------------------------------------

enum class AlbumGrouping {
    None, // every file alone: track values only
    ByTagAndFolder, // files of one folder with the same album tag; an untagged file alone
    ByFolder, // files of one folder
};

// Groups paths into albums, in the order of their first file, each keeping the order given
// (reads the album tags). With AlbumGrouping::None every file is a group of its own.
std::vector<std::vector<std::string>> groupIntoAlbums(
    const std::vector<std::string>& paths, AlbumGrouping grouping);

// ---- Scanning ----------------------------------------------------------------------------

struct ScanOptions {
    PeakMode peak = PeakMode::True;
    // Which files make an album; None measures and writes track values only.
    AlbumGrouping grouping = AlbumGrouping::ByTagAndFolder;
    bool writeTags = true;
    bool includeModules = false; // tracker modules and plug-in formats
    int workers = 0; // 0: one per core
    // Workers run at a lower CPU and I/O priority than anything else of the process, so
    // playback beside a scan never starves.
    bool background = true;
    // Asked on a worker before a file is written: a file being played is written only as a
    // renamed copy, never in place.
    std::function<bool(const std::string& path)> isPlaying;
};

struct ScanFileReport {
    std::string path;
    std::size_t album = 0; // index of its group, in the order of the groups' first files
    bool measured = false;
    Loudness track;
    std::optional<Loudness> albumLoudness;
    bool written = false;
    bool inPlace = false;
    ScanIssue issue = ScanIssue::None;
    std::string detail;
};

struct ScanProgress {
    std::size_t filesDone = 0;
    std::size_t filesTotal = 0;
    std::vector<std::string> current; // the files being measured now, one per busy worker
    double secondsLeft = -1; // estimate; -1 while there is none yet
    bool finished = false;
};

// A scan of files on worker threads. The files are grouped into albums first (on a worker);
// each worker then takes the next file, album by album; an album's tags are written when its
// last file has been measured, all of them together, so a cancelled scan leaves every album
// either fully tagged or untouched.
//
// Lifecycle: made with the files and the options, started once; progress() and cancel() from
// any thread; the wake callback runs on a worker thread after each change (a file started or
// finished, the end) and must only post. wait() or the destructor (which cancels) joins the
// workers; reports() holds every file in the order given once finished.
class ReplayGainScan {
public:
    ReplayGainScan(std::vector<std::string> paths, ScanOptions options,
        std::function<void()> wake = {});
    ~ReplayGainScan();
    ReplayGainScan(const ReplayGainScan&) = delete;
    ReplayGainScan& operator=(const ReplayGainScan&) = delete;

    void start();
    void cancel();
    void wait();
    ScanProgress progress() const;
    std::vector<ScanFileReport> reports() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace vornaudio
