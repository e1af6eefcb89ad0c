#pragma once

#include "dsp/ParameterDescription.h"
#include "shape/EnvelopeCurve.h"

#include <array>
#include <vector>

// One parameter as a preset sets it, in the parameter's plain units.
struct PresetSetting
{
    const ParameterDescription* parameter;
    float value;
};

// The eight presets the editor offers. They are not host programs and are not
// saved with the state. A preset sets every parameter but those the user
// keeps across presets: the ones it names to their values, the others to
// their defaults, so that every preset starts from the same neutral swell and
// full-range bands.
struct FactoryPreset
{
    const char* name;
    std::vector<PresetSetting> settings;
    CurvePoints rsPoints;
    CurvePoints vsPoints;

    // The value this preset gives a parameter it sets.
    float valueOf (const ParameterDescription& parameter) const noexcept;
};

inline constexpr int numFactoryPresets = 8;

// Built on first use (thread-safe), kept until the plug-in is unloaded.
const std::array<FactoryPreset, numFactoryPresets>& factoryPresets();
