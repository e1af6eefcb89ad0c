#pragma once

#include "detection/TriggerParameters.h"
#include "dsp/ParameterDescription.h"
#include "processor/OutputParameters.h"
#include "shape/ShapeParameters.h"
#include "swell/SwellParameters.h"

#include <array>
#include <string_view>

// Every host parameter, in the order the host sees them: the trigger section,
// the Reverse Swell, the Volume Shape, then the output.
namespace ParameterTable
{
namespace detail
{
template <std::size_t... sizes>
constexpr auto join (const std::array<const ParameterDescription*, sizes>&... sections) noexcept
{
    std::array<const ParameterDescription*, (sizes + ...)> joined {};
    std::size_t next = 0;
    ((std::copy (sections.begin(), sections.end(), joined.begin() + static_cast<std::ptrdiff_t> (next)),
      next += sections.size()),
     ...);
    return joined;
}
} // namespace detail

// The first release's parameters, section by section. Hosts and saved
// projects know them by their place as well as their ID: their order never
// changes.
inline constexpr auto firstRelease = detail::join (TriggerParameters::all, SwellParameters::all, ShapeParameters::all,
                                                   OutputParameters::all);

// Those added since, in the order they were added, after all of the first.
// Hosts list them outside the sections: inside one, a parameter would be
// listed with it, ahead of the later sections' parameters.
inline constexpr std::array added { &TriggerParameters::source, &SwellParameters::sync, &ShapeParameters::sync };

inline constexpr auto all = detail::join (firstRelease, added);
inline constexpr int count = static_cast<int> (all.size());

// Each section is one run of the host's order, so grouping keeps the order.
static_assert ([] {
    for (std::size_t i = 1; i < firstRelease.size(); ++i)
        if (firstRelease[i]->group < firstRelease[i - 1]->group)
            return false;
    return true;
}());

static_assert (firstRelease.size() == 31, "the first release's parameters are fixed");
static_assert ([] {
    for (const auto* description : firstRelease)
        if (description->versionHint != 1)
            return false;
    for (const auto* description : added)
        if (description->versionHint < 2)
            return false;
    return true;
}(), "a parameter added after the first release carries the release that added it");

// Hosts, saved states and the editor's attachments know a parameter by its
// ID alone: two parameters under one ID would share a value in every one of
// them.
static_assert ([] {
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j)
            if (all[i]->id == all[j]->id)
                return false;
    return true;
}(), "two parameters share an ID");

// A parameter's place in the host's order. Evaluated while compiling (see
// RawParameters), where a description that is not in the table does not compile.
constexpr int indexOf (const ParameterDescription& description)
{
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == &description)
            return static_cast<int> (i);
    throw "not a host parameter";
}

// The parameter with this ID, or nullptr.
constexpr const ParameterDescription* find (std::string_view id) noexcept
{
    for (const auto* description : all)
        if (description->id == id)
            return description;
    return nullptr;
}

struct Section
{
    ParameterGroup group;
    std::string_view id; // the group's ID in VST3 units and LV2 port groups
    std::string_view name;
};

inline constexpr std::array<Section, 4> sections { {
    { ParameterGroup::trigger, "trigger", "Trigger" },
    { ParameterGroup::reverseSwell, "reverseSwell", "Reverse Swell" },
    { ParameterGroup::volumeShape, "volumeShape", "Volume Shape" },
    { ParameterGroup::output, "output", "Output" },
} };

static_assert ([] {
    for (std::size_t i = 0; i < sections.size(); ++i)
        for (std::size_t j = i + 1; j < sections.size(); ++j)
            if (sections[i].id == sections[j].id)
                return false;
    return true;
}(), "two sections share an ID");
} // namespace ParameterTable
