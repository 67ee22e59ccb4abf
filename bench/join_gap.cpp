// vorn_join_gap: how cleanly a player joined two files cut from one signal.
//
//   vorn_join_gap OUTPUT PAIR UNCUT CUT
//
// All three are raw interleaved signed 16-bit little-endian stereo, as SDL's disk driver writes
// it. OUTPUT is what a player wrote while playing the first file and then the second (with any
// silence before and after); PAIR is what the two files decode to, one after the other, by a
// reference decoder (ffmpeg, which removes the encoder delay and padding of the LAME header);
// UNCUT is the signal before it was cut; CUT is the frame at which the second file begins.
// Prints one line:
//
//   GAP MAXDIFF RESIDUAL_A RESIDUAL_B
//
// GAP: frames inserted at the join (positive: a gap of silence or padding; negative: frames of
// the join lost). MAXDIFF: the largest difference of one sample from UNCUT within 1024 frames
// either side of the join, in 16-bit steps, with the first file's alignment (a click, or a
// second file that starts early or late, shows here; for lossy files the codec's own error at
// the join is in it too: PAIR given as OUTPUT prints that floor). RESIDUAL_A/B: RMS difference
// of the two alignment windows from PAIR in 16-bit steps (0 to a few steps when the player
// decodes as the reference does; a large value means the alignment failed). Exit status 1 when
// the output holds too little of either file.
//
// How: the first file is found near the output's first loud sample and refined by least
// squares over a window that ends 2048 frames before the join; the second file is searched
// from 4096 frames before that position to 3 s after it over a window that starts 2048 frames
// after the join. The windows stay clear of the join, where a lossy codec smears the cut.
// Alignment is against PAIR, not UNCUT: a sine looks the same shifted by whole periods, and
// only a lossy codec's own noise, which is in PAIR and in the output alike, tells such shifts
// apart. Candidates are abandoned as soon as their sum exceeds the best so far, which keeps
// the wide search fast.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Signal {
    std::vector<int16_t> samples; // interleaved stereo
    long frames() const { return static_cast<long>(samples.size() / 2); }
};

bool readRaw(const char* path, Signal& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out.samples.resize(bytes.size() / 4 * 2);
    for (std::size_t i = 0; i < out.samples.size(); ++i) {
        const auto lo = static_cast<uint8_t>(bytes[2 * i]);
        const auto hi = static_cast<uint8_t>(bytes[2 * i + 1]);
        out.samples[i] = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
    }
    return true;
}

long firstLoudFrame(const Signal& s, int threshold)
{
    for (std::size_t i = 0; i < s.samples.size(); ++i)
        if (std::abs(static_cast<int>(s.samples[i])) >= threshold)
            return static_cast<long>(i / 2);
    return -1;
}

// Sum of squared differences of REFERENCE[from, from + count) against OUTPUT[from + lag, ...),
// or `limit` as soon as the sum reaches it. Frames outside OUTPUT count as silence.
int64_t squaredDifference(
    const Signal& out, const Signal& ref, long lag, long from, long count, int64_t limit)
{
    int64_t sum = 0;
    const long outFrames = out.frames();
    for (long f = from; f < from + count; ++f) {
        const long o = f + lag;
        for (int c = 0; c < 2; ++c) {
            const int r = ref.samples[static_cast<std::size_t>(2 * f + c)];
            const int v = (o >= 0 && o < outFrames) ? out.samples[static_cast<std::size_t>(2 * o + c)] : 0;
            const int64_t d = v - r;
            sum += d * d;
        }
        if (sum >= limit)
            return limit;
    }
    return sum;
}

struct Fit {
    long lag = 0;
    double rms = 0;
};

Fit bestLag(const Signal& out, const Signal& ref, long lo, long hi, long from, long count)
{
    Fit best;
    int64_t bestSum = std::numeric_limits<int64_t>::max();
    for (long lag = lo; lag <= hi; ++lag) {
        const int64_t s = squaredDifference(out, ref, lag, from, count, bestSum);
        if (s < bestSum) {
            bestSum = s;
            best.lag = lag;
        }
    }
    best.rms = std::sqrt(static_cast<double>(bestSum) / (2.0 * static_cast<double>(count)));
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: vorn_join_gap OUTPUT PAIR UNCUT CUT\n");
        return 2;
    }
    Signal out;
    Signal ref; // the pair as decoded by the reference decoder
    Signal uncut;
    if (!readRaw(argv[1], out) || !readRaw(argv[2], ref) || !readRaw(argv[3], uncut)) {
        std::fprintf(stderr, "vorn_join_gap: cannot read %s, %s or %s\n", argv[1], argv[2], argv[3]);
        return 2;
    }
    const long cut = std::strtol(argv[4], nullptr, 10);
    constexpr long kMargin = 2048; // frames kept clear of the join
    constexpr long kWindow = 16384; // frames compared for each alignment
    constexpr long kAround = 1024; // frames either side of the join for MAXDIFF
    if (cut < kMargin + 1024 || cut + kMargin + 1024 > std::min(ref.frames(), uncut.frames())) {
        std::fprintf(stderr, "vorn_join_gap: the cut leaves too little of either part\n");
        return 2;
    }

    // First part: the output's first loud frame against the reference's, then least squares.
    constexpr int kLoud = 1000;
    const long refOnset = firstLoudFrame(ref, kLoud);
    const long outOnset = firstLoudFrame(out, kLoud);
    if (refOnset < 0 || outOnset < 0) {
        std::fprintf(stderr, "vorn_join_gap: the output is silent\n");
        return 1;
    }
    const long aFrom = std::max(0L, cut - kMargin - kWindow);
    const long aCount = cut - kMargin - aFrom;
    const long guess = outOnset - refOnset;
    const Fit a = bestLag(out, ref, guess - 2048, guess + 2048, aFrom, aCount);

    // Second part: anywhere from a little overlap to a long pause after the first.
    const long bFrom = cut + kMargin;
    const long bCount = std::min(kWindow, ref.frames() - bFrom);
    const Fit b = bestLag(out, ref, a.lag - 4096, a.lag + 3 * 44100, bFrom, bCount);

    // Both parts must really be in the output: a window that ran off its end is no fit.
    const bool aInside = aFrom + a.lag >= 0 && aFrom + aCount + a.lag <= out.frames();
    const bool bInside = bFrom + b.lag >= 0 && bFrom + bCount + b.lag <= out.frames();

    int maxDiff = 0;
    for (long f = cut - kAround; f < cut + kAround; ++f) {
        const long o = f + a.lag;
        for (int c = 0; c < 2; ++c) {
            const int r = uncut.samples[static_cast<std::size_t>(2 * f + c)];
            const int v = (o >= 0 && o < out.frames()) ? out.samples[static_cast<std::size_t>(2 * o + c)] : 0;
            maxDiff = std::max(maxDiff, std::abs(v - r));
        }
    }
    std::printf("%ld %d %.1f %.1f\n", b.lag - a.lag, maxDiff, a.rms, b.rms);
    if (!aInside || !bInside) {
        std::fprintf(stderr, "vorn_join_gap: the output holds too little of the %s part\n",
            aInside ? "second" : "first");
        return 1;
    }
    return 0;
}
