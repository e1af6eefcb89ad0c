#pragma once

#include "support/AllocationCounter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

using Channels = std::vector<std::vector<float>>;

// Streams a signal through a processor in the given block sizes, as a host
// would, and returns what came out. `beforeBlock` runs before each block with
// the block's index and its first sample's position in the stream.
inline Channels runThrough (juce::AudioProcessor& processor,
                            const Channels& input,
                            const std::vector<int>& blockSizes,
                            const std::function<void (int blockIndex, int startSample)>& beforeBlock = {},
                            juce::MidiBuffer* midi = nullptr,
                            std::size_t* allocationsWhileProcessing = nullptr)
{
    Channels output = input;
    std::vector<float*> pointers (output.size());
    juce::MidiBuffer emptyMidi;

    int start = 0;
    for (size_t block = 0; block < blockSizes.size(); ++block)
    {
        if (beforeBlock)
            beforeBlock (static_cast<int> (block), start);

        for (size_t channel = 0; channel < output.size(); ++channel)
            pointers[channel] = output[channel].data() + start;

        juce::AudioBuffer<float> buffer (pointers.data(), static_cast<int> (pointers.size()), blockSizes[block]);
        {
            ScopedAllocationCounter allocations;
            processor.processBlock (buffer, midi != nullptr ? *midi : emptyMidi);
            if (allocationsWhileProcessing != nullptr)
                *allocationsWhileProcessing += allocations.getCount();
        }
        start += blockSizes[block];
    }
    return output;
}

// The index of the first sample whose magnitude exceeds `threshold`, or -1.
inline int firstAbove (const std::vector<float>& samples, float threshold = 0.5f)
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs (samples[i]) > threshold)
            return static_cast<int> (i);
    return -1;
}

// Sets a parameter by its plain value through the host-facing interface.
inline void setPlainValue (juce::AudioProcessorValueTreeState& tree, const char* id, float plainValue)
{
    auto* parameter = tree.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}
