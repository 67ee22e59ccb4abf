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
        if (length_ == 0) {
            gain_ = to_;
        } else if (equalPower_) {
            // The curve runs through angles: gain = sin(angle), so a fade that begins at a
            // partial gain goes on along the same curve. The angle advances by the same step
            // each frame, so sine and cosine advance by a rotation: no sine per frame.
            const double fromAngle = std::asin(std::clamp(from_, 0.0, 1.0));
            const double toAngle = std::asin(std::clamp(to_, 0.0, 1.0));
            const double step = (toAngle - fromAngle) / static_cast<double>(length_);
            sin_ = std::sin(fromAngle);
            cos_ = std::cos(fromAngle);
            stepSin_ = std::sin(step);
            stepCos_ = std::cos(step);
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
        if (done_ == length_) {
            gain_ = to_;
        } else if (equalPower_) {
            const double s = sin_ * stepCos_ + cos_ * stepSin_;
            cos_ = cos_ * stepCos_ - sin_ * stepSin_;
            sin_ = s;
            gain_ = std::clamp(s, 0.0, 1.0);
        } else {
            gain_ = from_
                + (to_ - from_) * (static_cast<double>(done_) / static_cast<double>(length_));
        }
        return gain_;
    }

private:
    double gain_ = 1.0;
    double from_ = 1.0;
    double to_ = 1.0;
    double sin_ = 0.0; // of the angle now (equal power)
    double cos_ = 1.0;
    double stepSin_ = 0.0; // of the angle's step per frame
    double stepCos_ = 1.0;
    std::int64_t length_ = 0;
    std::int64_t done_ = 0;
    bool equalPower_ = false;
};

} // namespace vornaudio::detail
