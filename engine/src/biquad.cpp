/*
 * Turns one equalizer filter and a sample rate into the coefficients of a second-order section.
 * The limited frequency and Q give the shared terms a, cosw and alpha; the filter type picks the
 * formulas, and dividing by a0 leaves five values.
 */
#include "biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vornaudio::detail {

BiquadCoefficients designBiquad(const EqFilter& filter, double sampleRate)
{
    const double f = std::clamp(filter.frequency, 1.0, 0.49 * sampleRate);
    const double q = std::max(filter.q, 1e-3);
    // Half the gain in dB, since numerator and denominator each carry one factor: a 12 dB peak has
    // a = 1.995 and a * a = 3.98 at its centre. At 0 dB both sides are equal and the signal passes
    // unchanged.
    const double a = std::pow(10.0, filter.gain / 40.0);
    const double w0 = 2.0 * std::numbers::pi * f / sampleRate;
    const double cosw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    double b0, b1, b2, a0, a1, a2;
    switch (filter.type) {
    case FilterType::LowShelf: {
        const double k = 2.0 * std::sqrt(a) * alpha;
        b0 = a * ((a + 1) - (a - 1) * cosw + k);
        b1 = 2 * a * ((a - 1) - (a + 1) * cosw);
        b2 = a * ((a + 1) - (a - 1) * cosw - k);
        a0 = (a + 1) + (a - 1) * cosw + k;
        a1 = -2 * ((a - 1) + (a + 1) * cosw);
        a2 = (a + 1) + (a - 1) * cosw - k;
        break;
    }
    case FilterType::HighShelf: {
        const double k = 2.0 * std::sqrt(a) * alpha;
        b0 = a * ((a + 1) + (a - 1) * cosw + k);
        b1 = -2 * a * ((a - 1) + (a + 1) * cosw);
        b2 = a * ((a + 1) + (a - 1) * cosw - k);
        a0 = (a + 1) - (a - 1) * cosw + k;
        a1 = 2 * ((a - 1) - (a + 1) * cosw);
        a2 = (a + 1) - (a - 1) * cosw - k;
        break;
    }
    case FilterType::Peaking:
    default:
        b0 = 1 + alpha * a;
        b1 = -2 * cosw;
        b2 = 1 - alpha * a;
        a0 = 1 + alpha / a;
        a1 = -2 * cosw;
        a2 = 1 - alpha / a;
        break;
    }
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

} // namespace vornaudio::detail
