#pragma once

#include "dsp/ParameterDescription.h"

#include <array>

// The trigger section: which hits count, and how much each event may vary.
// The variation amounts are read by both engines.
namespace TriggerParameters
{
using namespace ParameterDescriptions;
inline constexpr auto section = ParameterGroup::trigger;

inline constexpr auto threshold = continuous ("threshold", "Threshold", section, -60.0f, 0.0f, 0.1f, 1.0f, -24.0f,
                                              "dB");
inline constexpr auto sensitivity = amount ("sensitivity", "Sensitivity", section, 0.5f);
inline constexpr auto minInterval = continuous ("minInterval", "Min Interval", section, 1.0f, 500.0f, 0.1f, 0.4f,
                                                100.0f, "ms");
inline constexpr auto knee = amount ("knee", "Knee", section, 0.0f);
inline constexpr auto loHz = frequency ("loHz", "Low Freq", section, 20.0f);
inline constexpr auto hiHz = frequency ("hiHz", "High Freq", section, 20000.0f);

// A preset sets the sound, not how much chance and variation the user wants.
inline constexpr auto probability = keptByPresets (amount ("probability", "Probability", section, 1.0f));
inline constexpr auto mutation = keptByPresets (amount ("mutation", "Mutation", section, 0.0f));
inline constexpr auto dynamics = amount ("dynamics", "Dynamics", section, 0.0f);

// In the host's order.
inline constexpr std::array all { &threshold, &sensitivity, &minInterval, &knee, &loHz, &hiHz,
                                  &probability, &mutation, &dynamics };

// What the onsets come from: the track Orva sits on, the sidechain input, or
// the MIDI notes it receives. Where the track is keyed from is part of the
// session, not of a sound, so a preset leaves it.
inline constexpr std::array<std::string_view, 3> sourceNames { "Input", "Sidechain", "MIDI" };
enum Source
{
    fromInput,
    fromSidechain,
    fromMidi
};
inline constexpr auto source = addedInVersion (2, keptByPresets (choice ("triggerSource", "Trigger Source", section,
                                                                         sourceNames, fromInput)));
} // namespace TriggerParameters
