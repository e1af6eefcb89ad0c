#include "processor/ParameterLayout.h"

#include "processor/ParameterTable.h"

namespace
{
constexpr int parameterVersionHint = 1;

juce::ParameterID versionedIdOf (const ParameterSpec& spec)
{
    return { parameterIdOf (spec), parameterVersionHint };
}

} // namespace

std::unique_ptr<juce::RangedAudioParameter> createParameter (const ParameterSpec& spec)
{
    const auto id = versionedIdOf (spec);
    const auto name = toJuceString (spec.name);

    switch (spec.kind)
    {
        case ParameterKind::choice:
        {
            juce::StringArray choices;
            for (auto choice : spec.choices)
                choices.add (toJuceString (choice));
            return std::make_unique<juce::AudioParameterChoice> (
                id, name, choices, static_cast<int> (spec.defaultValue),
                juce::AudioParameterChoiceAttributes().withAutomatable (spec.automatable));
        }
        case ParameterKind::toggle:
            return std::make_unique<juce::AudioParameterBool> (
                id, name, spec.defaultValue > 0.5f,
                juce::AudioParameterBoolAttributes().withAutomatable (spec.automatable));
        case ParameterKind::continuous:
            break;
    }

    return std::make_unique<juce::AudioParameterFloat> (
        id, name, juce::NormalisableRange<float> { spec.start, spec.end, spec.step, spec.skew }, spec.defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (toJuceString (spec.unit)).withAutomatable (spec.automatable));
}

namespace
{
std::vector<std::unique_ptr<juce::RangedAudioParameter>> createParameters()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    for (const auto* spec : ParameterTable::all)
        parameters.push_back (createParameter (*spec));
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
        for (std::size_t i = 0; i < parameters.size(); ++i)
            if (ParameterTable::all[i]->group == section.group)
                group->addChild (std::move (parameters[i]));
        layout.add (std::move (group));
    }
    return layout;
}

juce::String toJuceString (std::string_view text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

juce::String parameterIdOf (const ParameterSpec& spec)
{
    return toJuceString (spec.id);
}

juce::String unitSuffixOf (const ParameterSpec& spec)
{
    return spec.unit.empty() ? juce::String() : " " + toJuceString (spec.unit);
}
