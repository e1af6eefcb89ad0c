#pragma once

#include "offline/OfflineRunner.h"
#include "processor/ParameterLayout.h"
#include "support/AllocationCounter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>
#include <vector>

using Channels = offline::Channels;

// Streams a signal through a processor in the given block sizes, as a host
// would, and returns what came out. `beforeBlock` runs before each block with
// the block's index and its first sample's position in the stream; `midi`,
// when given, goes to every block.
inline Channels runThrough (juce::AudioProcessor& processor,
                            const Channels& input,
                            const std::vector<int>& blockSizes,
                            const std::function<void (int blockIndex, int startSample)>& beforeBlock = {},
                            juce::MidiBuffer* midi = nullptr,
                            std::size_t* allocationsWhileProcessing = nullptr)
{
    Channels output = input;
    std::optional<ScopedAllocationCounter> allocations;
    offline::BlockHooks hooks;
    hooks.beforeBlock = [&] (int blockIndex, juce::int64 start, juce::MidiBuffer& blockMidi) {
        if (beforeBlock)
            beforeBlock (blockIndex, static_cast<int> (start));
        if (midi != nullptr)
            blockMidi.addEvents (*midi, 0, -1, 0);
        allocations.emplace();
    };
    hooks.afterBlock = [&] (int, juce::int64, int) {
        if (allocationsWhileProcessing != nullptr)
            *allocationsWhileProcessing += allocations->getCount();
        allocations.reset();
    };
    offline::streamInBlocks (processor, output, blockSizes, hooks);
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
    setPlainValue (*tree.getParameter (id), plainValue);
}
