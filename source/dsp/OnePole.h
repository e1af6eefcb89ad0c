#pragma once

#include <cmath>

// The one-pole low-pass coefficient the band filter and the swell's colour
// sweep share: y += (x - y) * coefficient.
namespace OnePole
{
// Above this fraction of the sample rate the one-pole's response bends away
// from the analogue one it stands for, so no cutoff goes higher.
inline constexpr double highestCutoffFraction = 0.49;

inline double highestCutoffHz (double sampleRate) noexcept { return highestCutoffFraction * sampleRate; }

inline float coefficient (double cutoffHz, double sampleRate) noexcept
{
    constexpr double twoPi = 6.283185307179586;
    return static_cast<float> (1.0 - std::exp (-twoPi * cutoffHz / sampleRate));
}
} // namespace OnePole
