/*
 * Turns two band edges into one-pole smoothing coefficients and clears the filter's state. The
 * coefficients depend on the rate that prepare stores, so a new rate takes effect only with the
 * next setBand.
 */
#include "shape/BandFilter.h"

#include <algorithm>
#include <cmath>

void BandFilter::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void BandFilter::reset() noexcept
{
    stateHigh = 0.0f;
    stateLow = 0.0f;
}

void BandFilter::setBand (double loHz, double hiHz) noexcept
{
    const double hi = std::max (loHz, hiHz);
    const double lo = std::min (loHz, hiHz);
    active = ! (lo <= fullRangeLowHz && hi >= fullRangeHighHz);

    constexpr double pi = 3.14159265358979323846;
    auto coefficientAt = [this] (double hz) {
        // At 48000 Hz the cutoff stays between 5 Hz and 23520 Hz.
        const double cutoff = std::min (std::max (hz, 5.0), 0.49 * sampleRate);
        return static_cast<float> (1.0 - std::exp (-2.0 * pi * cutoff / sampleRate));
    };
    coeffHigh = coefficientAt (hi);
    coeffLow = coefficientAt (lo);
}

void BandFilter::recoverFromNonFiniteState() noexcept
{
    if (! std::isfinite (stateHigh) || ! std::isfinite (stateLow))
        reset();
}
