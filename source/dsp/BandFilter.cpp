/*
 * Turns two band edges into one-pole coefficients and resets the states the block loop runs on;
 * setBand must follow prepare, since the coefficients depend on the sample rate.
 */
#include "dsp/BandFilter.h"

#include "dsp/OnePole.h"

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
    // Both edges must reach their limits: 20 Hz to 18 kHz still counts as a band.
    active = ! (lo <= fullRangeLowHz && hi >= fullRangeHighHz);

    auto coefficientAt = [this] (double hz) {
        const double cutoff = std::min (std::max (hz, lowestCutoffHz), OnePole::highestCutoffHz (sampleRate));
        return OnePole::coefficient (cutoff, sampleRate);
    };
    coeffHigh = coefficientAt (hi);
    coeffLow = coefficientAt (lo);
}

void BandFilter::recoverFromNonFiniteState() noexcept
{
    if (! std::isfinite (stateHigh) || ! std::isfinite (stateLow))
        reset();
}
