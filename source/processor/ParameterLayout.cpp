/*
 * Turns the constexpr parameter table into the JUCE parameter objects of a value tree's layout.
 * One object is made per table entry, in table order, so an index means the same parameter in the
 * table and in the vector of objects. The layout then takes ownership of them, first through the
 * section groups, then directly for those added later.
 */
#include "processor/ParameterLayout.h"

#include "processor/ParameterTable.h"

namespace
{
// JUCE's Audio Unit wrapper sorts parameters by version hint, so a later addition with a higher
// hint stays behind the older ones.
juce::ParameterID versionedIdOf (const ParameterDescription& description)
{
    return { parameterIdOf (description), description.versionHint };
}

} // namespace

std::unique_ptr<juce::RangedAudioParameter> createParameter (const ParameterDescription& description)
{
    const auto id = versionedIdOf (description);
    const auto name = toJuceString (description.name);

    switch (description.kind)
    {
        case ParameterKind::choice:
        {
            juce::StringArray choices;
            for (auto choice : description.choices)
                choices.add (toJuceString (choice));
            // The default is an index into the choices just added: 2 for latencyMode selects "High
            // (1.5 s)".
            return std::make_unique<juce::AudioParameterChoice> (
                id, name, choices, static_cast<int> (description.defaultValue),
                juce::AudioParameterChoiceAttributes().withAutomatable (description.automatable));
        }
        case ParameterKind::toggle:
            return std::make_unique<juce::AudioParameterBool> (
                id, name, description.defaultValue > 0.5f,
                juce::AudioParameterBoolAttributes().withAutomatable (description.automatable));
        // Leaves the switch for the float parameter below, so every path returns an object.
        case ParameterKind::continuous:
            break;
    }

    return std::make_unique<juce::AudioParameterFloat> (
        id, name, juce::NormalisableRange<float> { description.start, description.end, description.step, description.skew }, description.defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (toJuceString (description.unit)).withAutomatable (description.automatable));
}

namespace
{
std::vector<std::unique_ptr<juce::RangedAudioParameter>> createParameters()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    for (const auto* description : ParameterTable::all)
        parameters.push_back (createParameter (*description));
    return parameters;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    auto parameters = createParameters();

    for (const auto& section : ParameterTable::sections)
    {
        auto group = std::make_unique<juce::AudioProcessorParameterGroup> (toJuceString (section.id),
                                                                          toJuceString (section.name), "|");
        // The table starts with the first release, so i fits both arrays. Each pointer is moved
        // out once, as no two sections share a group.
        for (std::size_t i = 0; i < ParameterTable::firstRelease.size(); ++i)
            if (ParameterTable::all[i]->group == section.group)
                group->addChild (std::move (parameters[i]));
        layout.add (std::move (group));
    }
    // Starts at index 31, after the grouped parameters.
    for (std::size_t i = ParameterTable::firstRelease.size(); i < parameters.size(); ++i)
        layout.add (std::move (parameters[i]));
    return layout;
}

juce::String toJuceString (std::string_view text)
{
    // The length is passed because a string_view need not end in a null.
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

juce::String parameterIdOf (const ParameterDescription& description)
{
    return toJuceString (description.id);
}

juce::String unitSuffixOf (const ParameterDescription& description)
{
    return description.unit.empty() ? juce::String() : " " + toJuceString (description.unit);
}

void setPlainValue (juce::RangedAudioParameter& parameter, float plainValue)
{
    // JUCE expects 0 to 1 here: an output gain of 0 dB in -24 to 24 becomes 0.5.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
}
