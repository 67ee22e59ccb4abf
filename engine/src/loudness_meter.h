// Internal: the loudness of one file, decoded by the engine's decoders and measured by
// libebur128. The measurement keeps its gating blocks so that an album's loudness can be
// measured over the blocks of all its tracks.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vornaudio/replaygain_scan.h"

namespace vornaudio::detail {

// A libebur128 state (whose header names it by an unnamed struct, so it cannot be declared here).
struct LoudnessBlocks;
struct LoudnessBlocksFree {
    void operator()(LoudnessBlocks* b) const;
};
using Ebur128State = std::unique_ptr<LoudnessBlocks, LoudnessBlocksFree>;

struct TrackMeasurement {
    ScanIssue issue = ScanIssue::None; // None: measured
    std::string detail;
    Loudness loudness;
    FileStamp stamp; // the file as it was when it was opened for measuring
    Ebur128State blocks; // the gating blocks, until the album is measured
};

// Decodes and measures path. cancel (may be null) is looked at between blocks; a cancelled
// measurement reports ScanIssue::Cancelled. progress (may be empty) gets the share decoded so
// far, 0..1, now and then.
TrackMeasurement measureFile(const std::string& path, PeakMode peak, bool includeModules,
    const std::atomic<bool>* cancel = nullptr,
    const std::function<void(double)>& progress = {});

// The loudness of tracks as one programme: integrated loudness over all their gating blocks,
// the largest of their peaks. Tracks without blocks are left out.
Loudness albumLoudness(const std::vector<const TrackMeasurement*>& tracks);

} // namespace vornaudio::detail
