/*
 * Declares the swell's controls as compile-time constants, each pairing an identifier and a label
 * with its range or list of names and a starting value. `all` holds pointers to twelve of them
 * rather than copies, so code walking it reads the very constants declared here. `sync` comes
 * after that list and is not in it, so a walk over `all` passes it by.
 */
#pragma once

#include "dsp/NoteValues.h"
#include "dsp/ParameterDescription.h"
#include "shape/EnvelopeCurve.h"

#include <array>
#include <string_view>

// The Reverse Swell's parameters.
namespace SwellParameters
{
using namespace ParameterDescriptions;
inline constexpr auto section = ParameterGroup::reverseSwell;

// A choice's default is a position in its list, so the order of names matters: putting a new one
// first would change what a default of 0 selects.
inline constexpr std::array<std::string_view, 6> templateNames { "Bloom", "Sigh", "Ghost", "Spear", "Wave", "Pulse" };
inline constexpr std::array<std::string_view, 2> modeNames { "Reverb", "Spectral" };
inline constexpr std::array<std::string_view, 3> directionNames { "Before", "After", "Both" };
inline constexpr std::array<std::string_view, 9> harmonyNames { "Unison", "Octave", "Octave Down", "Fifth", "Power",
                                                                "Major", "Minor", "Octave Stack", "Played (MIDI)" };
// Compares only the counts: a curve template added without a name stops the build, but names in
// another order than the curves would still compile.
static_assert (templateNames.size() == CurveTemplates::reverseSwellCount);

inline constexpr auto enable = toggle ("rsEnable", "RS Enable", section, true);
inline constexpr auto curveTemplate = choice ("rsPreset", "RS Shape", section, templateNames, 0);
inline constexpr auto mode = choice ("rsMode", "RS Mode", section, modeNames, 0);
inline constexpr auto length = continuous ("rsLength", "RS Length", section, 100.0f, 1400.0f, 1.0f, 0.4f, 500.0f,
                                           "ms");
inline constexpr auto reverb = amount ("rsReverb", "RS Reverb", section, 0.4f);
inline constexpr auto mix = amount ("rsMix", "RS Mix", section, 0.5f);
inline constexpr auto colour = amount ("rsColor", "RS Color", section, 0.0f);
inline constexpr auto direction = choice ("rsDirection", "RS Direction", section, directionNames, 0);
inline constexpr auto pitch = continuous ("rsPitch", "RS Pitch", section, -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "st");
inline constexpr auto harmony = choice ("rsHarmony", "RS Harmony", section, harmonyNames, 0);
inline constexpr auto targetLoHz = frequency ("rsLoHz", "RS Target Low", section, 20.0f);
inline constexpr auto targetHiHz = frequency ("rsHiHz", "RS Target High", section, 20000.0f);

// In the host's order.
inline constexpr std::array all { &enable, &curveTemplate, &mode, &length, &reverb, &mix, &colour,
                                  &direction, &pitch, &harmony, &targetLoHz, &targetHiHz };

// The length as a note value at the host's tempo instead of the knob's
// milliseconds. A preset's length is part of its sound, so a preset sets it
// back to "Off".
inline constexpr auto sync = addedInVersion (2, choice ("rsSync", "RS Sync", section, NoteValues::syncNames,
                                                        NoteValues::off));
} // namespace SwellParameters
