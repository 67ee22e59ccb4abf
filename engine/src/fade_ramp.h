// Internal: the gain of one channel in the mixer and its change over a number of frames: the
// short fades that keep pause, resume, stop and seek from clicking (straight lines), and the
// crossfades and skip fades between two channels (equal-power curves: the gain follows a
// quarter sine, so two uncorrelated signals crossing keep their summed power).
//
// Threads: the audio thread only, under the output's mix lock.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vornaudio::detail {

class FadeRamp {
public:
    double gain() const { return gain_; }
    double target() const { return to_; }
    bool running() const { return done_ < length_; }
    std::int64_t remaining() const { return length_ - done_; }

    // Moves from the gain now to target over frames (at once when frames <= 0).
    void start(double target, std::int64_t frames, bool equalPower)
    {
        from_ = gain_;
        to_ = target;
        length_ = std::max<std::int64_t>(frames, 0);
        done_ = 0;
        equalPower_ = equalPower;
        if (length_ == 0)
            gain_ = to_;
        else if (equalPower_) {
            // The curve runs through angles: gain = sin(angle), so a fade that begins at a
            // partial gain goes on along the same curve.
            fromAngle_ = std::asin(std::clamp(from_, 0.0, 1.0));
            toAngle_ = std::asin(std::clamp(to_, 0.0, 1.0));
        }
    }
    // Jumps to gain with nothing under way.
    void set(double gain)
    {
        gain_ = from_ = to_ = gain;
        length_ = done_ = 0;
    }
    // The gain of the next frame, advancing the fade.
    double next()
    {
        if (done_ >= length_)
            return gain_;
        ++done_;
        const double t = static_cast<double>(done_) / static_cast<double>(length_);
        if (done_ == length_)
            gain_ = to_;
        else if (equalPower_)
            gain_ = std::sin(fromAngle_ + (toAngle_ - fromAngle_) * t);
        else
            gain_ = from_ + (to_ - from_) * t;
        return gain_;
    }

private:
    double gain_ = 1.0;
    double from_ = 1.0;
    double to_ = 1.0;
    double fromAngle_ = 0.0;
    double toAngle_ = 0.0;
    std::int64_t length_ = 0;
    std::int64_t done_ = 0;
    bool equalPower_ = false;
};

} // namespace vornaudio::detail
