// Prints, in Turtle, what JUCE's LV2 wrapper leaves out of a bundle's data
// file about each parameter, for the build to append to it: the unit of each
// parameter that has one; a logarithmic travel where the parameter's range is
// skewed (frequencies, lengths, the minimum interval), as VST3 hosts move it;
// "not automatic" for those hosts must not automate (the latency); and the
// section of those added after the first release (JUCE lists the first
// release's parameters in their sections already; the later ones sit outside
// them in the host's order, but a host that groups LV2 parameters can still
// show them with their module).
//   usage: orva_lv2_description PLUGIN_URI

#include "processor/ParameterTable.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string_view>

namespace
{
// The LV2 units extension's name for each unit the parameters use.
std::optional<std::string_view> lv2UnitOf (std::string_view unit)
{
    if (unit == "dB")
        return "db";
    if (unit == "ms")
        return "ms";
    if (unit == "Hz")
        return "hz";
    if (unit == "st")
        return "semitone12TET";
    return std::nullopt;
}

std::string_view sectionIdOf (ParameterGroup group)
{
    for (const auto& section : ParameterTable::sections)
        if (section.group == group)
            return section.id;
    return {};
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: orva_lv2_description PLUGIN_URI\n";
        return 2;
    }
    const std::string_view pluginUri = argv[1];

    std::cout << "\n@prefix orvaparam: <" << pluginUri << ":> .\n"
              << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
              << "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
              << "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
              << "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

    for (const auto* description : ParameterTable::all)
    {
        if (! description->unit.empty())
        {
            const auto unit = lv2UnitOf (description->unit);
            if (! unit)
            {
                std::cerr << "no LV2 unit for '" << description->unit << "' of " << description->id << "\n";
                return 1;
            }
            std::cout << "orvaparam:" << description->id << " units:unit units:" << *unit << " .\n";
        }

        // A skewed range of positive values travels as a logarithmic one does.
        if (description->skew != 1.0f && description->start > 0.0f)
            std::cout << "orvaparam:" << description->id << " lv2:portProperty pprop:logarithmic .\n";
        if (! description->automatable)
            std::cout << "orvaparam:" << description->id << " lv2:portProperty pprop:notAutomatic .\n";

        const bool added = std::find (ParameterTable::added.begin(), ParameterTable::added.end(), description)
                           != ParameterTable::added.end();
        if (added)
            std::cout << "orvaparam:" << description->id << " pg:group orvaparam:paramgroup_"
                      << sectionIdOf (description->group) << " .\n";
    }
    return 0;
}
