#include "processor/OrvaAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

// Every file in tests/state/regressions is a state that once troubled the
// reader (found by the fuzzer or made by hand): each must load without harm
// and leave the plug-in producing finite audio.
TEST (StateRegressions, EachKeptInputLoadsAndTheAudioStaysFinite)
{
    const juce::File folder (ORVA_STATE_REGRESSIONS);
    const auto inputs = folder.findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (inputs.isEmpty()) << folder.getFullPathName();

    for (const auto& input : inputs)
    {
        SCOPED_TRACE (input.getFileName());
        juce::MemoryBlock data;
        ASSERT_TRUE (input.loadFileAsData (data));

        OrvaAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        processor.setStateInformation (data.getData(), static_cast<int> (data.getSize()));

        juce::AudioBuffer<float> buffer (2, 4800);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4800; ++i)
                buffer.setSample (c, i, i % 2400 < 10 ? 0.9f : 0.0f);
        juce::MidiBuffer midi;
        for (int block = 0; block < 20; ++block)
            processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4800; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
        for (float value : processor.getCurve (EffectModule::volumeShape).getTable())
            ASSERT_TRUE (value >= 0.0f && value <= 2.0f);
    }
}

// Every file in tests/state/saved is a state an earlier version of the
// plug-in saved (each factory preset, and every parameter moved with both
// curves drawn). Projects rely on them: each must load, and saving it again
// must give the very same bytes.
TEST (SavedStates, EachLoadsAndSavesAgainToTheSameBytes)
{
    const juce::File folder (ORVA_SAVED_STATES);
    const auto states = folder.findChildFiles (juce::File::findFiles, false, "*.state");
    ASSERT_FALSE (states.isEmpty()) << folder.getFullPathName();

    for (const auto& file : states)
    {
        SCOPED_TRACE (file.getFileName());
        juce::MemoryBlock saved;
        ASSERT_TRUE (file.loadFileAsData (saved));

        OrvaAudioProcessor processor;
        processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        juce::MemoryBlock again;
        processor.getStateInformation (again);
        EXPECT_TRUE (again == saved) << "saved " << saved.getSize() << " bytes, now " << again.getSize();
    }
}
