/*
 * Turns command-line text into checked processor settings, and prints the parameters and presets
 * that text may name. Resolving runs first: the state file, the preset and each parameter go
 * through a helper that throws RenderError, so a RenderSettings is returned only when all of them
 * were accepted. Applying comes later and makes no checks of its own, relying on what resolving
 * let through. The listing and the range errors share the same describing helpers, so both word a
 * range alike.
 */
#include "RenderSettings.h"

#include "RenderError.h"

#include "processor/ParameterLayout.h"
#include "processor/ParameterTable.h"
#include "state/FactoryPresets.h"
#include "state/StateConversion.h"

#include <algorithm>
#include <cmath>

namespace
{
// Far above any real state; keeps a wrong file from being read whole.
constexpr juce::int64 largestStateBytes = 16 * 1024 * 1024;

// The fixed four decimals put a point in front of the zeros that are cut, so the zeros of a whole
// number survive: 100 becomes "100.0000", then "100.", then "100", and 0.5 becomes "0.5".
juce::String formatNumber (double value)
{
    return juce::String (value, 4).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

// Names are tried before numbers, ignoring case and outer spaces. An index must be whole and
// within the table, so "2.5", "-1" and the preset count itself all end in the usage error.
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
    // The size is checked before loading, which is what keeps a huge file out of memory. It also
    // keeps the byte count far inside the range of int for the casts here and in applyTo.
    if (! file.existsAsFile() || file.getSize() > largestStateBytes || ! file.loadFileAsData (bytes))
        throw RenderError (ExitCode::input, "cannot read state file " + file.getFullPathName());

    using namespace StateConversion;
    const auto xml = readDocument (bytes.getData(), static_cast<int> (bytes.getSize()));
    // Bytes that hold no document give an invalid tree, which has neither type, so damaged and
    // foreign files meet the same error below. The parsed tree serves only this check; the raw
    // bytes are returned, since setStateInformation takes those.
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
    // Empty rather than an error, so that plainValueFor can still try the text as a number: "1" is
    // no word from these lists but sets a switch all the same.
    return {};
}

juce::StringArray choiceNames (const ParameterDescription& description)
{
    juce::StringArray names;
    for (auto name : description.choices)
        names.add (toJuceString (name));
    return names;
}

// A choice by its name or index, a switch by on/off or a number, anything
// else by a number in the parameter's own units.
double plainValueFor (const ParameterDescription& description, const juce::String& id, const juce::String& text)
{
    const bool isChoice = description.kind == ParameterKind::choice;
    if (isChoice)
        if (const int index = choiceNames (description).indexOf (text, true); index >= 0)
            return index;

    // A word that is no switch word falls through to the number test, and only text that fails
    // there as well is reported.
    if (description.kind == ParameterKind::toggle)
        if (const auto value = switchValue (text))
            return *value;

    if (const auto number = parseNumber (text))
        return *number;

    if (isChoice)
        throw RenderError (ExitCode::usage, "unknown choice '" + text + "' for " + id + " (one of: "
                                                + choiceNames (description).joinIntoString (", ") + ")");
    throw RenderError (ExitCode::usage, "--set " + id + "=" + text + ": '" + text + "' is not a number");
}

juce::String describeRange (const ParameterDescription& description)
{
    if (description.kind == ParameterKind::choice)
    {
        juce::StringArray entries;
        const auto names = choiceNames (description);
        for (int i = 0; i < names.size(); ++i)
            entries.add (juce::String (i) + " " + names[i]);
        return entries.joinIntoString (" | ");
    }
    if (description.kind == ParameterKind::toggle)
        return "off | on";
    return formatNumber (description.start) + " .. " + formatNumber (description.end);
}

RenderSettings::Value resolveValue (const RenderOptions::ParameterText& setting)
{
    const auto* description = ParameterTable::find (setting.id.toStdString());
    if (description == nullptr)
        throw RenderError (ExitCode::usage, "unknown parameter '" + setting.id + "' (orva-render --list shows them)");

    // Compared as the parameter stores it, so that a range end typed as
    // text ("0.1") is the end itself.
    const auto plainValue = static_cast<float> (plainValueFor (*description, setting.id, setting.value));
    // Written as a negated "inside" test so that a NaN, which fails both comparisons, is refused
    // as well; testing for below or above would let it pass.
    if (! (plainValue >= description->start && plainValue <= description->end))
        throw RenderError (ExitCode::usage, "--set " + setting.id + "=" + setting.value + " is outside the range of "
                                                + setting.id + ": " + describeRange (*description)
                                                + (description->unit.empty() ? juce::String() : " " + toJuceString (description->unit)));

    // The text the plug-in itself would show for the value.
    const auto parameter = createParameter (*description);
    // getText expects the normalised value, hence the conversion from plain units; 64 is the
    // longest text asked for. The parameter object is made just for this, so no processor is
    // needed yet.
    return { setting.id, plainValue, parameter->getText (parameter->convertTo0to1 (plainValue), 64) };
}

juce::String describeDefault (const ParameterDescription& description)
{
    if (description.kind == ParameterKind::choice)
    {
        // A choice's default is stored as a number, its index, so it is cut to an int to look up
        // the name.
        const int index = static_cast<int> (description.defaultValue);
        return juce::String (index) + " " + toJuceString (description.choices[static_cast<size_t> (index)]);
    }
    if (description.kind == ParameterKind::toggle)
        return description.defaultValue > 0.5f ? "on" : "off";
    return formatNumber (description.defaultValue);
}
} // namespace

void RenderSettings::applyTo (OrvaAudioProcessor& processor) const
{
    if (state)
        processor.setStateInformation (state->getData(), static_cast<int> (state->getSize()));
    if (presetIndex >= 0)
        processor.applyFactoryPreset (presetIndex);

    // Values are written in list order, so the last of several for one parameter stands. The
    // pointer from getParameter is used unchecked: each id must exist in the processor's tree, and
    // resolveValue has admitted only ids found in the ParameterTable.
    auto& tree = processor.getParameterTree();
    for (const auto& value : values)
        setPlainValue (*tree.getParameter (value.id), value.plainValue);
}

RenderSettings resolveRenderSettings (const RenderOptions& options)
{
    RenderSettings settings;
    settings.seed = options.seed;

    if (options.stateFile.isNotEmpty())
        settings.state = readState (options.stateFile);
    if (options.preset.isNotEmpty())
        settings.presetIndex = findPreset (options.preset);

    // A key given on the command line chooses its trigger source, before any
    // --set, which may still choose another.
    const bool sourceSet = std::any_of (options.parameters.begin(), options.parameters.end(), [] (const auto& setting) {
        return setting.id == parameterIdOf (TriggerParameters::source);
    });
    const bool sidechain = options.sidechainFile.isNotEmpty(), midi = options.midiFile.isNotEmpty();
    if (sidechain && midi && ! sourceSet)
        throw RenderError (ExitCode::usage, "--sidechain and --midi each choose a trigger source: add --set triggerSource=Sidechain or =MIDI");
    // The inferred source goes through resolveValue like typed text, so these two names must stay
    // choices of that parameter. With --midi alone the list starts with "MIDI"; with an explicit
    // source nothing is added, whichever files are given.
    if ((sidechain || midi) && ! sourceSet)
        settings.values.push_back (resolveValue ({ parameterIdOf (TriggerParameters::source), sidechain ? "Sidechain" : "MIDI" }));

    for (const auto& setting : options.parameters)
        settings.values.push_back (resolveValue (setting));
    return settings;
}

juce::String describeParametersAndPresets()
{
    juce::String text = "Parameters (--set ID=VALUE): a number in the parameter's unit, a choice by its index or\n"
                        "name, a switch as on or off.\n\n";
    // The heading pads "  ID" to 17 characters, which equals the two spaces and 15 characters each
    // row below uses; change both together or the columns drift apart.
    text << juce::String ("  ID").paddedRight (' ', 17) << juce::String ("NAME").paddedRight (' ', 17)
         << juce::String ("UNIT").paddedRight (' ', 6) << juce::String ("DEFAULT").paddedRight (' ', 18) << "RANGE\n";

    for (const auto* description : ParameterTable::all)
        text << "  " << toJuceString (description->id).paddedRight (' ', 15)
             << toJuceString (description->name).paddedRight (' ', 17)
             << toJuceString (description->unit).paddedRight (' ', 6)
             << describeDefault (*description).paddedRight (' ', 18)
             << describeRange (*description) << "\n";

    juce::StringArray kept;
    for (const auto* description : ParameterTable::all)
        if (description->keptByPresets)
            kept.add (toJuceString (description->name));
    // The last name is split off to follow "and": A, B and C are joined as "A, B", then " and C".
    // The sentence needs at least two kept parameters to read properly.
    text << "\nFactory presets (--preset NAME or INDEX). A preset sets every parameter and both curves,\n"
            "except " << kept.joinIntoString (", ", 0, kept.size() - 1) << " and " << kept[kept.size() - 1] << ".\n\n";
    const auto& presets = factoryPresets();
    // The number printed is the zero-based index findPreset accepts.
    for (int i = 0; i < numFactoryPresets; ++i)
        text << "  " << i << "  " << presets[static_cast<size_t> (i)].name << "\n";
    return text;
}
