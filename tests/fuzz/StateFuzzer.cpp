// Feeds arbitrary bytes to setStateInformation of a prepared processor, as a
// damaged or crafted project file would, then processes audio through it and
// checks the output stays finite.
#include "processor/OrvaAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
struct Harness
{
    Harness()
    {
        processor.prepareToPlay (48000.0, 512);
        juce::Random random (1);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (c, i, (i % 4800 < 20) ? 0.9f : random.nextFloat() * 0.01f);
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    OrvaAudioProcessor processor;
    juce::AudioBuffer<float> block { 2, 4800 };
};

Harness& harness()
{
    static Harness instance;
    return instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& h = harness();
    h.processor.setStateInformation (data, static_cast<int> (std::min<std::size_t> (size, 1 << 24)));

    juce::AudioBuffer<float> buffer;
    buffer.makeCopyOf (h.block);
    juce::MidiBuffer midi;
    h.processor.processBlock (buffer, midi);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                std::abort();
    return 0;
}
