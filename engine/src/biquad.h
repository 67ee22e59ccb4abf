// Internal: second-order filter sections of the equalizer, designed after the Audio EQ
// Cookbook (R. Bristow-Johnson), normalised so that a0 = 1.
#pragma once

#include "vornaudio/equalizer.h"

namespace vornaudio::detail {

struct BiquadCoefficients {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0; // identity by default
};

// The section of one filter at a sample rate. The frequency is held below half the rate and
// the Q above 0, so any input gives a stable filter.
BiquadCoefficients designBiquad(const EqFilter& filter, double sampleRate);

} // namespace vornaudio::detail
