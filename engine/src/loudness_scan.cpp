// ReplayGain scans (vornaudio/replaygain_scan.h): album grouping and the job that measures files
// on worker threads and writes their tags album by album.
#include "vornaudio/replaygain_scan.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "loudness_meter.h"
#include "vornaudio/tags.h"

namespace vornaudio {

// ---- Albums -------------------------------------------------------------------------------

namespace {

    // Returns the part before the last slash, so "/music/a.flac" gives "/music". A bare file name
    // and a file directly under the root both give the empty string. Paths are compared as text,
    // so two spellings of one folder count as two.
    std::string folderOf(const std::string& path)
    {
        const auto slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash);
    }

    // Indexes of paths, grouped.
    std::vector<std::vector<std::size_t>> groupIndexes(
        const std::vector<std::string>& paths, AlbumGrouping grouping)
    {
        std::vector<std::vector<std::size_t>> groups;
        // Maps folder and album tag to a position in groups. When grouping goes by folder alone,
        // the album half stays empty and the folder decides.
        std::map<std::pair<std::string, std::string>, std::size_t> byKey;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (grouping == AlbumGrouping::None) {
                groups.push_back({ i });
                continue;
            }
            std::string album;
            if (grouping == AlbumGrouping::ByTagAndFolder) {
                album = readFileTags(paths[i]).album;
                // A file without an album tag gets a group of its own; otherwise all untagged
                // files of a folder would be measured as one album.
                if (album.empty()) {
                    groups.push_back({ i });
                    continue;
                }
            }
            // groups.size() is taken before the new group is appended, so with two groups present
            // a new key stores 2 and emplace_back creates groups[2]. Groups therefore come in the
            // order of their first file.
            const auto [it, added] = byKey.try_emplace({ folderOf(paths[i]), album }, groups.size());
            if (added)
                groups.emplace_back();
            groups[it->second].push_back(i);
        }
        return groups;
    }

} // namespace

std::vector<std::vector<std::string>> groupIntoAlbums(
    const std::vector<std::string>& paths, AlbumGrouping grouping)
{
    std::vector<std::vector<std::string>> out;
    for (const auto& group : groupIndexes(paths, grouping)) {
        out.emplace_back();
        for (std::size_t i : group)
            out.back().push_back(paths[i]);
    }
    return out;
}

// ---- The scan -----------------------------------------------------------------------------

struct ReplayGainScan::State {
    State(std::vector<std::string> p, ScanOptions o, std::function<void()> w)
        : paths(std::move(p))
        , options(std::move(o))
        , wake(std::move(w))
    {
        // Sized from the member: the parameter p has already been moved from.
        reports.resize(paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i)
            reports[i].path = paths[i];
    }

    // These three never change after construction, so the workers read them without the mutex.
    const std::vector<std::string> paths;
    const ScanOptions options;
    const std::function<void()> wake;
    std::atomic<bool> cancelled { false };
    std::once_flag grouped;
    std::vector<std::thread> workers;

    // Set once by the grouping (under grouped), read-only afterwards.
    std::vector<std::size_t> order; // file indexes, album by album
    std::vector<std::size_t> albumOf; // per file index
    std::vector<std::vector<std::size_t>> albums;
    std::vector<std::int64_t> sizes; // per file index, for the time estimate
    std::int64_t totalBytes = 0;
    std::atomic<std::size_t> next { 0 }; // position in order

    // Guarded by mutex.
    struct Slot {
        std::string path;
        std::int64_t bytes = 0;
        double share = 0;
    };
    mutable std::mutex mutex;
    std::vector<ScanFileReport> reports;
    // Sized once, in group(), and never resized afterwards, so finishAlbum can hold pointers to
    // elements while other workers fill theirs.
    std::vector<detail::TrackMeasurement> measured; // per file index
    // Counts down under the mutex; the worker that brings an album to 0 is the one that finishes
    // it.
    std::vector<std::size_t> albumLeft; // files of each album still to be measured
    std::vector<bool> albumFinished; // measured as an album and its tags written
    std::vector<Slot> slots; // per worker
    std::size_t filesDone = 0;
    std::int64_t bytesDone = 0;
    std::chrono::steady_clock::time_point startedAt;
    int running = 0;
    bool finished = false;

    // Called without the mutex held, so wake may call progress() or reports(). It runs on a worker
    // thread, or on the caller of start() when there are no paths.
    void notify() const
    {
        if (wake)
            wake();
    }

    void group()
    {
        // Done before taking the lock: grouping may read the tags of every file, and progress()
        // would have to wait for all of it.
        const auto groups = groupIndexes(paths, options.grouping);
        std::lock_guard lock(mutex);
        albumOf.assign(paths.size(), 0);
        sizes.assign(paths.size(), 0);
        measured.resize(paths.size());
        for (std::size_t a = 0; a < groups.size(); ++a) {
            albums.push_back(groups[a]);
            albumLeft.push_back(groups[a].size());
            albumFinished.push_back(false);
            for (std::size_t i : groups[a]) {
                order.push_back(i);
                albumOf[i] = a;
                reports[i].album = a;
                struct stat st { };
                // A file that cannot be examined counts as 0 bytes in the estimate but is still
                // queued, and measuring it decides what is reported.
                sizes[i] = ::stat(paths[i].c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
                totalBytes += sizes[i];
            }
        }
    }

    // Measures the album's loudness and writes the tags of its files. Runs on the worker that
    // measured its last file.
    void finishAlbum(std::size_t a)
    {
        std::vector<const detail::TrackMeasurement*> tracks;
        {
            std::lock_guard lock(mutex);
            for (std::size_t i : albums[a])
                if (measured[i].issue == ScanIssue::None)
                    tracks.push_back(&measured[i]);
        }
        // No file could be measured, so there is nothing to write; each report keeps the issue it
        // already has.
        if (tracks.empty()) {
            std::lock_guard lock(mutex);
            albumFinished[a] = true;
            return;
        }
        const bool album = options.grouping != AlbumGrouping::None;
        // Stays empty without grouping, so the tags and the report then get no album value.
        std::optional<Loudness> albumValue;
        if (album)
            albumValue = detail::albumLoudness(tracks);
        for (std::size_t i : albums[a]) {
            detail::TrackMeasurement& m = measured[i];
            if (m.issue != ScanIssue::None)
                continue;
            // The album value above was computed from these blocks, so they can be released only
            // from here on.
            m.blocks.reset();
            TagWriteResult written;
            if (options.writeTags) {
                TagWriteOptions w;
                // Asked per file right before its write, since playback may have moved on during
                // the scan.
                w.neverInPlace = options.isPlaying && options.isPlaying(paths[i]);
                w.unchangedSince = m.stamp;
                written = writeGainTags(paths[i], { m.loudness, albumValue }, w);
            }
            // Taken only after the write, so slow file access does not hold up progress(). A
            // failed write sets an issue here while the report's measured flag stays true.
            std::lock_guard lock(mutex);
            ScanFileReport& r = reports[i];
            r.albumLoudness = albumValue;
            r.written = options.writeTags && written.issue == ScanIssue::None;
            r.inPlace = written.inPlace;
            r.issue = written.issue;
            r.detail = written.detail;
        }
        std::lock_guard lock(mutex);
        albumFinished[a] = true;
    }

    // Body of one worker. The first to arrive does the grouping while the others wait in
    // call_once; then each claims files until none are left or the scan is cancelled.
    void work(std::size_t slot)
    {
        std::call_once(grouped, [this] { group(); });
        while (!cancelled.load()) {
            // Each claim is unique without a lock. With 10 files the claims 0 to 9 are work, and a
            // worker that draws 10 or more leaves. Because order runs album by album, an album's
            // files are claimed one after another and its blocks are not kept for long.
            const std::size_t at = next.fetch_add(1);
            if (at >= order.size())
                break;
            const std::size_t i = order[at];
            {
                std::lock_guard lock(mutex);
                slots[slot] = Slot { paths[i], sizes[i], 0 };
            }
            notify();
            // Runs without the mutex, which the progress callback takes itself; holding it here
            // would deadlock.
            detail::TrackMeasurement m = detail::measureFile(paths[i], options.peak,
                options.includeModules, &cancelled, [this, slot](double share) {
                    std::lock_guard lock(mutex);
                    slots[slot].share = share;
                });
            // Leaves without counting the file in albumLeft, so its album can no longer reach 0
            // and the last worker marks it as cancelled.
            if (m.issue == ScanIssue::Cancelled)
                break;
            bool albumDone = false;
            const std::size_t a = albumOf[i];
            {
                std::lock_guard lock(mutex);
                ScanFileReport& r = reports[i];
                r.measured = m.issue == ScanIssue::None;
                r.track = m.loudness;
                r.issue = m.issue;
                measured[i] = std::move(m);
                // Cleared under the same lock that adds the file to bytesDone, so progress() never
                // counts its bytes twice or misses them.
                slots[slot] = Slot {};
                ++filesDone;
                bytesDone += sizes[i];
                albumDone = --albumLeft[a] == 0;
            }
            // A cancel that comes before the album's writes begin leaves the album untouched;
            // once they began, they finish, so no album is left half tagged.
            if (albumDone && !cancelled.load())
                finishAlbum(a);
            notify();
        }
        bool last = false;
        {
            std::lock_guard lock(mutex);
            slots[slot] = Slot {};
            // start() sets running to the full number of workers before creating threads, so it
            // reaches 0 only when the last one leaves.
            last = --running == 0;
            if (last) {
                // Files of albums that were not finished: skipped, nothing written.
                for (std::size_t a = 0; a < albums.size(); ++a) {
                    if (albumFinished[a])
                        continue;
                    for (std::size_t i : albums[a]) {
                        measured[i].blocks.reset();
                        // A file with an issue of its own keeps it. One that was measured, but
                        // whose album was not finished, becomes Cancelled.
                        if (reports[i].issue == ScanIssue::None)
                            reports[i].issue = ScanIssue::Cancelled;
                    }
                }
                // Set under the same lock as the marking above, so whoever sees finished also sees
                // the final reports.
                finished = true;
            }
        }
        if (last)
            notify();
    }
};

namespace {
    // Below everything else of the process in CPU and I/O: the output and decoder threads of
    // playback always come first.
    void lowerThisThread()
    {
        // Linux keeps the nice value per thread, so passing the thread id leaves the rest of the
        // process as it was.
        const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
        // -1 is a valid nice value as well as the error return, so only errno tells them apart.
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        // Adds 10 up to the limit of 19: 0 becomes 10, and 12 becomes 19.
        if (errno == 0)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), std::min(19, nice + 10));
        // The class sits above the 13 priority bits, so idle is 3 << 13 = 24576. If the call
        // fails, the thread just keeps its I/O priority.
        constexpr int kWhoProcess = 1, kClassIdle = 3, kClassShift = 13;
        ::syscall(SYS_ioprio_set, kWhoProcess, tid, kClassIdle << kClassShift);
    }
} // namespace

ReplayGainScan::ReplayGainScan(std::vector<std::string> paths, ScanOptions options,
    std::function<void()> wake)
    : state_(std::make_shared<State>(std::move(paths), std::move(options), std::move(wake)))
{
}

// Cancels first, or wait() would last until every file is measured. The join is needed because
// destroying a joinable std::thread ends the program. An album whose writes have begun is
// completed before this returns.
ReplayGainScan::~ReplayGainScan()
{
    cancel();
    wait();
}

void ReplayGainScan::start()
{
    State& s = *state_;
    if (!s.workers.empty())
        return;
    // hardware_concurrency() may return 0, which the clamp raises to 1. There are never more
    // workers than files: 8 cores and 3 files give 3.
    int n = s.options.workers > 0 ? s.options.workers : static_cast<int>(std::thread::hardware_concurrency());
    n = std::clamp<int>(n, 1, std::max<int>(1, static_cast<int>(s.paths.size())));
    {
        // Slots and the running count must be in place before the first thread starts, as each
        // worker uses both.
        std::lock_guard lock(s.mutex);
        s.slots.resize(static_cast<std::size_t>(n));
        s.running = n;
        s.startedAt = std::chrono::steady_clock::now();
        if (s.paths.empty()) {
            s.finished = true;
            s.running = 0;
        }
    }
    if (s.paths.empty()) {
        s.notify();
        return;
    }
    for (int k = 0; k < n; ++k) {
        s.workers.emplace_back([state = state_, k] {
            if (state->options.background)
                lowerThisThread();
            state->work(static_cast<std::size_t>(k));
        });
    }
}

// Only sets a flag, which nothing resets. Cancelled before start(), the workers still group the
// files, then report them all as cancelled.
void ReplayGainScan::cancel() { state_->cancelled.store(true); }

// Returns at once if nothing was started, and may be called again. Not for use inside wake, where
// a worker would join itself.
void ReplayGainScan::wait()
{
    for (std::thread& t : state_->workers)
        if (t.joinable())
            t.join();
}

ScanProgress ReplayGainScan::progress() const
{
    const State& s = *state_;
    std::lock_guard lock(s.mutex);
    ScanProgress p;
    p.filesDone = s.filesDone;
    p.filesTotal = s.paths.size();
    p.finished = s.finished;
    double bytes = static_cast<double>(s.bytesDone);
    for (const State::Slot& slot : s.slots) {
        if (slot.path.empty())
            continue;
        p.current.push_back(slot.path);
        bytes += slot.share * static_cast<double>(slot.bytes);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - s.startedAt).count();
    // Scales the elapsed time by the bytes left over the bytes done: 200 of 1000 MB after 10 s
    // gives 10 * 800 / 200 = 40 s. No estimate is made in the first half second, when the rate
    // means little.
    if (!s.finished && bytes > 0 && elapsed > 0.5 && s.totalBytes > 0)
        p.secondsLeft = std::max(0.0, elapsed * (static_cast<double>(s.totalBytes) - bytes) / bytes);
    else if (s.finished)
        p.secondsLeft = 0;
    return p;
}

std::vector<ScanFileReport> ReplayGainScan::reports() const
{
    std::lock_guard lock(state_->mutex);
    return state_->reports;
}

} // namespace vornaudio
