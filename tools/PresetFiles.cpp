// Writes the factory presets as preset files that hosts list in their own
// browsers, each holding the state the plug-in saves once the preset is
// picked in its window (on a fresh instance):
//   orva_preset_files lv2 BUNDLE PLUGIN_URI
//     presets.ttl in an LV2 bundle, each preset named in its manifest.ttl,
//     in place of the unnamed program preset JUCE's wrapper lists there;
//   orva_preset_files vst3 VST3_BUNDLE FOLDER
//     one NAME.vstpreset per preset into FOLDER, for the VST3 bundle's
//     processor class (read from its moduleinfo.json).
#include "processor/OrvaAudioProcessor.h"
#include "state/FactoryPresets.h"

#include <iostream>

namespace
{
juce::MemoryBlock presetState (int index)
{
    OrvaAudioProcessor processor;
    processor.applyFactoryPreset (index);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

juce::String nameOf (int index)
{
    return juce::String::fromUTF8 (factoryPresets()[static_cast<size_t> (index)].name);
}

// "Trap Snare Bloom" -> "trap-snare-bloom": a preset's URI follows its name,
// not its place in the menu.
juce::String slugOf (const juce::String& name)
{
    return name.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789 ").trim().replace (" ", "-");
}

juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

//==============================================================================
// JUCE's wrapper lists its unnamed program as a preset in the manifest; it
// sets nothing, so the factory presets take its place.
juce::String withoutProgramPresets (const juce::String& manifest, const juce::String& pluginUri)
{
    // JUCE's manifest separates its statements by blank lines.
    juce::String kept;
    for (int start = 0; start < manifest.length();)
    {
        const auto blankLine = manifest.indexOf (start, "\n\n");
        const auto end = blankLine < 0 ? manifest.length() : blankLine + 2;
        const auto statement = manifest.substring (start, end);
        if (! (statement.startsWith ("<" + pluginUri + ":preset") && statement.contains ("pset:Preset")))
            kept << statement;
        start = end;
    }
    return kept;
}

int writeLv2 (const juce::File& bundle, const juce::String& pluginUri)
{
    const auto manifestFile = bundle.getChildFile ("manifest.ttl");
    if (! manifestFile.existsAsFile())
    {
        std::cerr << "no manifest.ttl in " << bundle.getFullPathName() << "\n";
        return 1;
    }

    juce::String presets = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                           "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
    juce::String listed;
    for (int index = 0; index < numFactoryPresets; ++index)
    {
        const auto uri = "<" + pluginUri + ":presets:" + slugOf (nameOf (index)) + ">";
        const auto header = uri + "\n\ta pset:Preset ;\n\tlv2:appliesTo <" + pluginUri + "> ;\n\trdfs:label "
                            + turtleString (nameOf (index)) + " ;\n";
        // The key and the encoding under which JUCE's LV2 wrapper stores and
        // restores the plug-in's whole state.
        presets << header << "\tstate:state [\n\t\t<" << pluginUri << ":StateString> "
                << turtleString (presetState (index).toBase64Encoding()) << "\n\t] .\n\n";
        listed << header << "\trdfs:seeAlso <presets.ttl> .\n\n";
    }

    const auto manifest = withoutProgramPresets (manifestFile.loadFileAsString(), pluginUri);
    if (! bundle.getChildFile ("presets.ttl").replaceWithText (presets)
        || ! manifestFile.replaceWithText (manifest.trimEnd() + "\n\n" + listed))
    {
        std::cerr << "cannot write the presets into " << bundle.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}

//==============================================================================
// The processor class's ID as the bundle's moduleinfo.json gives it.
juce::String processorClassId (const juce::File& vst3Bundle)
{
    const auto info = vst3Bundle.getChildFile ("Contents/Resources/moduleinfo.json").loadFileAsString();
    const auto category = info.indexOf ("\"Audio Module Class\"");
    if (category < 0)
        return {};
    const auto cid = info.substring (0, category).lastIndexOf ("\"CID\"");
    if (cid < 0)
        return {};
    return info.substring (cid + 5).fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
}

// What JUCE's VST3 wrapper saves after the plug-in's state: an empty private
// section (the bypass is a parameter of the plug-in's own) and its marker.
juce::MemoryBlock asComponentState (const juce::MemoryBlock& state)
{
    juce::MemoryOutputStream out;
    out.write (state.getData(), state.getSize());
    out.writeInt64 (0);
    out.writeInt64 (0);
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

// A VST3 preset file: its header (the class it is for and where its chunk
// list starts), the component state, then the list of chunks.
juce::MemoryBlock vstPresetFile (const juce::String& classId, const juce::MemoryBlock& componentState)
{
    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    juce::MemoryOutputStream out;
    out << "VST3";
    out.writeInt (1);
    out << classId;
    out.writeInt64 (headerSize + static_cast<juce::int64> (componentState.getSize()));
    out.write (componentState.getData(), componentState.getSize());
    out << "List";
    out.writeInt (1);
    out << "Comp";
    out.writeInt64 (headerSize);
    out.writeInt64 (static_cast<juce::int64> (componentState.getSize()));
    return out.getMemoryBlock();
}

int writeVst3 (const juce::File& vst3Bundle, const juce::File& folder)
{
    const auto classId = processorClassId (vst3Bundle);
    if (classId.length() != 32 || ! classId.containsOnly ("0123456789ABCDEFabcdef"))
    {
        std::cerr << "no processor class ID in " << vst3Bundle.getFullPathName() << "\n";
        return 1;
    }
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }
    for (int index = 0; index < numFactoryPresets; ++index)
    {
        const auto file = folder.getChildFile (nameOf (index) + ".vstpreset");
        const auto data = vstPresetFile (classId, asComponentState (presetState (index)));
        if (! file.replaceWithData (data.getData(), data.getSize()))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::String format = argc == 4 ? argv[1] : "";
    if (format != "lv2" && format != "vst3")
    {
        std::cerr << "usage: orva_preset_files lv2 BUNDLE PLUGIN_URI\n"
                     "       orva_preset_files vst3 VST3_BUNDLE FOLDER\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto here = juce::File::getCurrentWorkingDirectory();
    if (format == "lv2")
        return writeLv2 (here.getChildFile (argv[2]), argv[3]);
    return writeVst3 (here.getChildFile (argv[2]), here.getChildFile (argv[3]));
}
