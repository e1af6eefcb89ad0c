#pragma once

#include "dsp/NoteValues.h"
#include "dsp/ParameterDescription.h"
#include "shape/EnvelopeCurve.h"

#include <array>
#include <string_view>

// The Volume Shape's parameters.
namespace ShapeParameters
{
using namespace ParameterDescriptions;
inline constexpr auto section = ParameterGroup::volumeShape;

inline constexpr std::array<std::string_view, 7> templateNames { "Duck", "Pump", "Fade In", "Fade Out", "Sine",
                                                                 "Sawtooth", "Reverse Saw" };
static_assert (templateNames.size() == CurveTemplates::volumeShapeCount);

inline constexpr auto enable = toggle ("vsEnable", "VS Enable", section, true);
inline constexpr auto curveTemplate = choice ("vsPreset", "VS Shape", section, templateNames, 0);
inline constexpr auto length = continuous ("vsLength", "VS Length", section, 50.0f, 2000.0f, 1.0f, 0.4f, 200.0f,
                                           "ms");
inline constexpr auto intensity = amount ("vsIntensity", "VS Intensity", section, 1.0f);
inline constexpr auto mix = amount ("vsMix", "VS Mix", section, 1.0f);
inline constexpr auto targetLoHz = frequency ("vsLoHz", "VS Target Low", section, 20.0f);
inline constexpr auto targetHiHz = frequency ("vsHiHz", "VS Target High", section, 20000.0f);

// In the host's order.
inline constexpr std::array all { &enable, &curveTemplate, &length, &intensity, &mix, &targetLoHz, &targetHiHz };

// The length as a note value at the host's tempo instead of the knob's
// milliseconds. A preset's length is part of its sound, so a preset sets it
// back to "Off".
inline constexpr auto sync = addedInVersion (2, choice ("vsSync", "VS Sync", section, NoteValues::syncNames,
                                                        NoteValues::off));
} // namespace ShapeParameters
