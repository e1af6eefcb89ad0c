#include "RenderSettings.h"

#include "RenderError.h"

#include "processor/ParameterLayout.h"
#include "state/FactoryPresets.h"
#include "state/StateConversion.h"

#include <cmath>

namespace
{
// The plug-in's parameters without its audio engines, which take a while to
// build: enough to look up IDs, ranges, choices and defaults.
class ParameterCatalogue final : public juce::AudioProcessor
{
public:
    juce::AudioProcessorValueTreeState tree { *this, nullptr, "Parameters", createParameterLayout() };

    const juce::String getName() const override { return "Orva"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// Far above any real state; keeps a wrong file from being read whole.
constexpr juce::int64 largestStateBytes = 16 * 1024 * 1024;

juce::String formatNumber (double value)
{
    return juce::String (value, 4).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

int findPreset (const juce::String& text)
{
    const auto& presets = factoryPresets();
    for (int i = 0; i < numFactoryPresets; ++i)
        if (text.trim().equalsIgnoreCase (presets[static_cast<size_t> (i)].name))
            return i;

    if (const auto number = parseNumber (text); number && *number == std::floor (*number)
                                                && *number >= 0.0 && *number < numFactoryPresets)
        return static_cast<int> (*number);

    throw RenderError (ExitCode::usage, "unknown preset '" + text + "' (orva-render --list shows the presets)");
}

juce::MemoryBlock readState (const juce::String& path)
{
    const auto file = fileFromArgument (path);
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || file.getSize() > largestStateBytes || ! file.loadFileAsData (bytes))
        throw RenderError (ExitCode::input, "cannot read state file " + file.getFullPathName());

    using namespace StateConversion;
    const auto xml = readDocument (bytes.getData(), static_cast<int> (bytes.getSize()));
    const auto tree = xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    if (! tree.hasType (documentType) && ! tree.hasType (parametersType))
        throw RenderError (ExitCode::input, file.getFullPathName() + " is not a saved Orva state (damaged, or from something else)");
    return bytes;
}

std::optional<float> switchValue (const juce::String& text)
{
    for (auto on : { "on", "true", "yes" })
        if (text.equalsIgnoreCase (on))
            return 1.0f;
    for (auto off : { "off", "false", "no" })
        if (text.equalsIgnoreCase (off))
            return 0.0f;
    return {};
}

// A choice by its name or index, a switch by on/off or a number, anything
// else by a number in the parameter's own units.
double plainValueFor (const juce::RangedAudioParameter& parameter, const juce::String& id, const juce::String& text)
{
    const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter);
    if (choice != nullptr)
        if (const int index = choice->choices.indexOf (text, true); index >= 0)
            return index;

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        if (const auto value = switchValue (text))
            return *value;

    if (const auto number = parseNumber (text))
        return *number;

    if (choice != nullptr)
        throw RenderError (ExitCode::usage, "unknown choice '" + text + "' for " + id + " (one of: "
                                                + choice->choices.joinIntoString (", ") + ")");
    throw RenderError (ExitCode::usage, "--set " + id + "=" + text + ": '" + text + "' is not a number");
}

RenderSettings::Value resolveValue (const juce::AudioProcessorValueTreeState& tree,
                                    const RenderOptions::ParameterText& setting, juce::StringArray& warnings)
{
    auto* parameter = tree.getParameter (setting.id);
    if (parameter == nullptr)
        throw RenderError (ExitCode::usage, "unknown parameter '" + setting.id + "' (orva-render --list shows them)");

    const double value = plainValueFor (*parameter, setting.id, setting.value);
    const auto& range = parameter->getNormalisableRange();
    const double clamped = juce::jlimit (static_cast<double> (range.start), static_cast<double> (range.end), value);
    if (clamped != value)
        warnings.add (setting.id + "=" + setting.value + " is outside " + formatNumber (range.start) + " .. "
                      + formatNumber (range.end) + "; clamped to " + formatNumber (clamped));
    const auto plainValue = static_cast<float> (clamped);
    return { setting.id, plainValue, parameter->getText (parameter->convertTo0to1 (plainValue), 64) };
}

juce::String describeRange (const juce::RangedAudioParameter& parameter)
{
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        juce::StringArray entries;
        for (int i = 0; i < choice->choices.size(); ++i)
            entries.add (juce::String (i) + " " + choice->choices[i]);
        return entries.joinIntoString (" | ");
    }
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return "off | on";

    const auto& range = parameter.getNormalisableRange();
    return formatNumber (range.start) + " .. " + formatNumber (range.end);
}

juce::String describeDefault (const juce::RangedAudioParameter& parameter)
{
    const float normalised = parameter.getDefaultValue();
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        const int index = juce::roundToInt (choice->convertFrom0to1 (normalised));
        return juce::String (index) + " " + choice->choices[index];
    }
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return normalised > 0.5f ? "on" : "off";
    return formatNumber (parameter.convertFrom0to1 (normalised));
}
} // namespace

void RenderSettings::applyTo (OrvaAudioProcessor& processor) const
{
    if (state)
        processor.setStateInformation (state->getData(), static_cast<int> (state->getSize()));
    if (presetIndex >= 0)
        processor.applyFactoryPreset (presetIndex);

    auto& tree = processor.getParameterTree();
    for (const auto& value : values)
    {
        auto* parameter = tree.getParameter (value.id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value.plainValue));
    }
}

void RenderSettings::seedEngines (OrvaAudioProcessor& processor) const
{
    if (! seed)
        return;
    processor.getVolumeShapeEngine().getRandom().setSeed (*seed);
    processor.getReverseSwellEngine().getRandom().setSeed (*seed + 1);
}

RenderSettings resolveRenderSettings (const RenderOptions& options, juce::StringArray& warnings)
{
    RenderSettings settings;
    settings.seed = options.seed;

    if (options.stateFile.isNotEmpty())
        settings.state = readState (options.stateFile);
    if (options.preset.isNotEmpty())
        settings.presetIndex = findPreset (options.preset);

    const ParameterCatalogue catalogue;
    for (const auto& setting : options.parameters)
        settings.values.push_back (resolveValue (catalogue.tree, setting, warnings));
    return settings;
}

juce::String describeParametersAndPresets()
{
    const ParameterCatalogue catalogue;
    juce::String text = "Parameters (--set ID=VALUE): times in ms, frequencies in Hz, threshold and gain in dB,\n"
                        "pitch in semitones; a choice by its index or name, a switch as on or off.\n\n";
    text << juce::String ("  ID").paddedRight (' ', 15) << juce::String ("NAME").paddedRight (' ', 17)
         << juce::String ("DEFAULT").paddedRight (' ', 18) << "RANGE\n";

    for (auto* base : catalogue.getParameters())
    {
        const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (base);
        if (parameter == nullptr)
            continue;
        text << "  " << parameter->getParameterID().paddedRight (' ', 13)
             << parameter->getName (64).paddedRight (' ', 17)
             << describeDefault (*parameter).paddedRight (' ', 18)
             << describeRange (*parameter) << "\n";
    }

    text << "\nFactory presets (--preset NAME or INDEX). A preset sets every parameter and both curves,\n"
            "except probability, mutation, bypass and latency.\n\n";
    const auto& presets = factoryPresets();
    for (int i = 0; i < numFactoryPresets; ++i)
        text << "  " << i << "  " << presets[static_cast<size_t> (i)].name << "\n";
    return text;
}
