// Writes saved states that exercise the state reader: every factory preset, a
// random setting, a bare parameter tree and a few damaged ones. Used to seed
// the state fuzzer.
#include "processor/OrvaAudioProcessor.h"
#include "state/FactoryPresets.h"

#include <iostream>

namespace
{
void write (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& data)
{
    // replaceWithData swaps the whole content, so a second run into the same folder overwrites the
    // earlier seeds instead of appending to them.
    folder.getChildFile (name).replaceWithData (data.getData(), data.getSize());
}

juce::MemoryBlock stateOf (OrvaAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
} // namespace

int main (int argc, char** argv)
{
    // argv[1] is looked at only when exactly one argument came. A leading dash never counts as a
    // folder name: "--help" prints the usage and exits with 0, other dashed words exit with 1.
    if (argc != 2 || juce::String (argv[1]).startsWith ("-"))
    {
        std::cerr << "usage: orva_state_seeds <folder>\n"
                     "Writes saved Orva states into <folder> (created if missing).\n";
        return argc == 2 && juce::String (argv[1]) == "--help" ? 0 : 1;
    }

    // Declared before the processors, so it is destroyed after them.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    for (int index = 0; index < numFactoryPresets; ++index)
    {
        // A new processor for each preset keeps one preset's values out of the next one's state.
        OrvaAudioProcessor processor;
        processor.applyFactoryPreset (index);
        write (folder, "preset-" + juce::String (index), stateOf (processor));
    }

    OrvaAudioProcessor random;
    // The fixed seed makes the generator give the same sequence on every run.
    juce::Random generator (7);
    for (auto* parameter : random.getParameters())
        parameter->setValueNotifyingHost (generator.nextFloat());
    random.setDrawnCurve (EffectModule::reverseSwell, { { 0.0f, 0.0f }, { 0.3f, 0.9f }, { 1.0f, 1.0f } });
    // This curve reaches 2.0 and -1.0, so the values handed over here go beyond 0 to 1.
    random.setDrawnCurve (EffectModule::volumeShape, { { 0.0f, 0.5f }, { 0.5f, 2.0f }, { 1.0f, -1.0f } });
    const auto randomState = stateOf (random);
    write (folder, "random", randomState);

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (randomState.getData(), static_cast<int> (randomState.getSize())))
    {
        juce::MemoryBlock bare;
        // The "Parameters" child becomes the root element, in the same binary wrapping as a full
        // state but without its parent and siblings.
        juce::AudioProcessor::copyXmlToBinary (*xml->getChildByName ("Parameters"), bare);
        write (folder, "bare-parameters", bare);
    }

    // The first half of the bytes keeps the start of the binary header, whose length field still
    // describes the whole text.
    juce::MemoryBlock truncated (randomState.getData(), randomState.getSize() / 2);
    write (folder, "truncated", truncated);

    std::cout << "wrote seeds to " << folder.getFullPathName() << "\n";
    return 0;
}
