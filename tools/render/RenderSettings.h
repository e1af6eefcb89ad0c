#pragma once

#include "RenderOptions.h"

#include "processor/OrvaAudioProcessor.h"

#include <optional>
#include <vector>

// The processor settings of a render, checked against the parameter objects
// once, before any file is opened, and then applied to each render's own
// processor in the same order: the saved state, the preset, each --set.
struct RenderSettings
{
    struct Value
    {
        juce::String id;
        float plainValue;
        juce::String text; // as the plug-in would show it: a choice by name, a number in its units
    };

    std::optional<juce::MemoryBlock> state;
    int presetIndex = -1;
    std::vector<Value> values;
    std::optional<juce::int64> seed; // for the engines' generators, after prepareToPlay

    // Before prepareToPlay: the look-ahead then follows the "latencyMode"
    // these settings leave.
    void applyTo (OrvaAudioProcessor& processor) const;
};

// Throws RenderError: usage for an unknown parameter, choice, preset, a value
// that is no number or one outside its parameter's range (which a host would
// clamp, but a typed value out of range is a typo more often than a wish);
// input for a state file that cannot be read or is not a saved state.
RenderSettings resolveRenderSettings (const RenderOptions& options);

// The --list text: every parameter with its range and default, every preset.
juce::String describeParametersAndPresets();
