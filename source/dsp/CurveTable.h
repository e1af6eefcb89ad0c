#pragma once

#include <algorithm>
#include <array>

// An envelope as the engines read it on the audio thread: 1024 values, entry
// i holding the curve at x = i / curveTableLastIndex, so that x = 1 lands on
// the last entry exactly.
inline constexpr int curveTableSize = 1024;
using CurveTable = std::array<float, curveTableSize>;

inline constexpr float curveTableLastIndex = static_cast<float> (curveTableSize - 1);

// Linear interpolation into a table; position is in table units,
// 0..curveTableLastIndex. Inline: the engines call it once per sample and
// event.
inline float readCurve (const CurveTable& table, float position) noexcept
{
    // Bounded first, so that no position can make the conversion undefined.
    constexpr float beyondEnd = static_cast<float> (curveTableSize);
    const float bounded = position > -1.0f ? (position < beyondEnd ? position : beyondEnd) : -1.0f;
    const int i = std::clamp (static_cast<int> (bounded), 0, curveTableSize - 1);
    const float f = position - static_cast<float> (i);
    const int next = std::min (i + 1, curveTableSize - 1);
    return (1.0f - f) * table[static_cast<size_t> (i)] + f * table[static_cast<size_t> (next)];
}
