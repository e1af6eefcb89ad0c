#include "processor/OrvaAudioProcessor.h"
#include "support/KeptFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

// Every file in tests/state/regressions is a state that once troubled the
// reader (found by the fuzzer or made by hand): each must load without harm
// and leave the plug-in producing finite audio.
TEST (StateRegressions, EachKeptInputLoadsAndTheAudioStaysFinite)
{
    for (const auto& [name, data] : readKeptFiles (juce::File (ORVA_STATE_REGRESSIONS)))
    {
        SCOPED_TRACE (name);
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
    for (const auto& [name, saved] : readKeptFiles (juce::File (ORVA_SAVED_STATES), "*.state"))
    {
        SCOPED_TRACE (name);
        OrvaAudioProcessor processor;
        processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        juce::MemoryBlock again;
        processor.getStateInformation (again);
        EXPECT_TRUE (again == saved) << "saved " << saved.getSize() << " bytes, now " << again.getSize();
    }
}
