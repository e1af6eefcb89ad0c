#pragma once

#include "dsp/ParameterDescription.h"

#include <array>
#include <string_view>

// The output section: gain, bypass and the look-ahead.
namespace OutputParameters
{
using namespace ParameterDescriptions;
inline constexpr auto section = ParameterGroup::output;

// One look-ahead the user can pick: its length, its name as a choice of the
// parameter (what hosts list and states store) and as the editor's menu item.
struct LatencyMode
{
    double seconds;
    std::string_view choiceName;
    std::string_view menuItem;
};

inline constexpr std::array<LatencyMode, 3> latencyModes { {
    { 0.25, "Low (250 ms)", "Low - 250 ms" },
    { 0.6, "Medium (600 ms)", "Medium - 600 ms" },
    { 1.5, "High (1.5 s)", "High - 1.5 s" },
} };

inline constexpr std::array<std::string_view, latencyModes.size()> latencyChoiceNames {
    latencyModes[0].choiceName, latencyModes[1].choiceName, latencyModes[2].choiceName
};

inline constexpr auto outputGain = continuous ("outputGain", "Output Gain", section, -24.0f, 24.0f, 0.1f, 1.0f, 0.0f,
                                               "dB");
inline constexpr auto bypass = keptByPresets (toggle ("bypass", "Bypass", section, false));

// The look-ahead changes the plug-in's latency, which hosts cannot follow
// under automation, so it is the one parameter the host may not automate.
// The longest is the default: it gives swells the most room to rise.
inline constexpr auto latencyMode =
    notAutomatable (keptByPresets (choice ("latencyMode", "Latency", section, latencyChoiceNames, 2)));

// In the host's order.
inline constexpr std::array all { &outputGain, &bypass, &latencyMode };
} // namespace OutputParameters
