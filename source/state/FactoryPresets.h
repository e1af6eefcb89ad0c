#pragma once

#include "shape/EnvelopeCurve.h"

#include <array>

// The eight presets the editor offers. They are not host programs and are not
// saved with the state.
struct FactoryPreset
{
    const char* name;
    float threshold, sensitivity, minInterval, loHz, hiHz;
    bool rsEnable;
    int rsPreset;
    float rsLength, rsReverb, rsMix;
    CurvePoints rsPoints;
    bool vsEnable;
    int vsPreset;
    float vsLength, vsIntensity, vsMix;
    CurvePoints vsPoints;
    float outputGain, dynamics;
};

inline constexpr int numFactoryPresets = 8;

// Built on first use (thread-safe), kept until the plug-in is unloaded.
const std::array<FactoryPreset, numFactoryPresets>& factoryPresets();
