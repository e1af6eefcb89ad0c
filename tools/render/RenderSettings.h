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
        juce::String text; // as the plug-in would show it: a choice by name, a number as clamped
    };

    std::optional<juce::MemoryBlock> state;
    int presetIndex = -1;
    std::vector<Value> values;
    std::optional<juce::int64> seed; // for the engines' generators, after prepareToPlay

    // Before prepareToPlay: the look-ahead then follows the "latencyMode"
    // these settings leave.
    void applyTo (OrvaAudioProcessor& processor) const;
};

// Throws RenderError: usage for an unknown parameter, choice, preset or a
// value that is no number; input for a state file that cannot be read or is
// not a saved state. An out-of-range value is clamped, as a host would, and a
// warning line is added.
RenderSettings resolveRenderSettings (const RenderOptions& options, juce::StringArray& warnings);

// The --list text: every parameter with its range and default, every preset.
juce::String describeParametersAndPresets();
