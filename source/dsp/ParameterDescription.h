#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

// Everything the plug-in states about one host parameter, in one place: the
// layout the host sees, the per-block read and its clamps, the engines'
// clamps, the editor's lists and the presets' neutral values all come from
// it. Plain constants, so that the DSP can read a range without the
// parameter tree.
enum class ParameterKind
{
    continuous, // a float in plain units
    choice,     // an index into `choices`
    toggle      // off or on
};

// The sections a host shows the parameters in, in the host's order.
enum class ParameterGroup
{
    trigger,
    reverseSwell,
    volumeShape,
    output
};

struct ParameterDescription
{
    std::string_view id; // stored in every saved project: never change one
    std::string_view name;
    ParameterKind kind = ParameterKind::continuous;
    ParameterGroup group = ParameterGroup::trigger;
    float start = 0.0f;
    float end = 1.0f;
    float step = 0.0f;
    float skew = 1.0f;
    float defaultValue = 0.0f;
    std::string_view unit {};
    std::span<const std::string_view> choices {};
    bool automatable = true;
    // Left as the user set it when a factory preset is applied.
    bool keptByPresets = false;
    // The release that added it, as hosts that order parameters by it (AU)
    // need to know: 1 for the first release's parameters.
    int versionHint = 1;

    constexpr float clamp (float value) const noexcept { return std::clamp (value, start, end); }
    constexpr int lastIndex() const noexcept { return static_cast<int> (end); }
};

namespace ParameterDescriptions
{
constexpr ParameterDescription continuous (std::string_view id, std::string_view name, ParameterGroup group,
                                           float start, float end, float step, float skew, float defaultValue,
                                           std::string_view unit = {}) noexcept
{
    return { .id = id, .name = name, .kind = ParameterKind::continuous, .group = group, .start = start, .end = end,
             .step = step, .skew = skew, .defaultValue = defaultValue, .unit = unit };
}

// A 0..1 amount in steps of a thousandth.
constexpr ParameterDescription amount (std::string_view id, std::string_view name, ParameterGroup group,
                                       float defaultValue) noexcept
{
    return continuous (id, name, group, 0.0f, 1.0f, 0.001f, 1.0f, defaultValue);
}

// A frequency from 20 Hz to 20 kHz, its travel weighted towards the low end.
constexpr ParameterDescription frequency (std::string_view id, std::string_view name, ParameterGroup group,
                                          float defaultValue) noexcept
{
    return continuous (id, name, group, 20.0f, 20000.0f, 1.0f, 0.25f, defaultValue, "Hz");
}

constexpr ParameterDescription choice (std::string_view id, std::string_view name, ParameterGroup group,
                                       std::span<const std::string_view> choices, int defaultIndex) noexcept
{
    return { .id = id, .name = name, .kind = ParameterKind::choice, .group = group, .start = 0.0f,
             .end = static_cast<float> (choices.size()) - 1.0f, .step = 1.0f, .skew = 1.0f,
             .defaultValue = static_cast<float> (defaultIndex), .choices = choices };
}

constexpr ParameterDescription toggle (std::string_view id, std::string_view name, ParameterGroup group,
                                       bool defaultOn) noexcept
{
    return { .id = id, .name = name, .kind = ParameterKind::toggle, .group = group, .start = 0.0f, .end = 1.0f,
             .step = 1.0f, .skew = 1.0f, .defaultValue = defaultOn ? 1.0f : 0.0f };
}

constexpr ParameterDescription keptByPresets (ParameterDescription description) noexcept
{
    description.keptByPresets = true;
    return description;
}

constexpr ParameterDescription notAutomatable (ParameterDescription description) noexcept
{
    description.automatable = false;
    return description;
}

constexpr ParameterDescription addedInVersion (int versionHint, ParameterDescription description) noexcept
{
    description.versionHint = versionHint;
    return description;
}
} // namespace ParameterDescriptions
