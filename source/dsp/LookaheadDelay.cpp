/*
 * Delays audio through one ring buffer per channel, all sharing a single write position that moves
 * on once per block. Until prepare has sized the ring, process returns with the block untouched.
 * Each block reads from its own delay behind the write position, so a changed delay takes effect
 * at a block boundary.
 */
#include "dsp/LookaheadDelay.h"

#include <algorithm>
#include <cmath>

void LookaheadDelay::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    const auto numChannels = static_cast<int> (spec.numChannels);
    // At 48 kHz this is 72000 samples, giving a ring of 80192.
    maximumDelay = std::max (1, static_cast<int> (std::round (longestLookaheadSeconds * sampleRate)));
    currentDelay.store (maximumDelay);

    const int historyLength = maximumDelay + extraHistorySamples;

    // A repeated prepare with the same size keeps the history; only
    // releaseResources clears it.
    if (buffer.getNumChannels() != numChannels || buffer.getNumSamples() != historyLength)
    {
        buffer.setSize (numChannels, historyLength);
        buffer.clear();
    }

    writePosition = 0;
}

void LookaheadDelay::setCurrentDelay (int delaySamples) noexcept
{
    currentDelay.exchange (delaySamples);
}

void LookaheadDelay::process (juce::AudioBuffer<float>& block, int delaySamples) noexcept
{
    const int historyLength = buffer.getNumSamples();
    const int numSamples = block.getNumSamples();

    if (historyLength == 0 || numSamples == 0)
        return;

    // setCurrentDelay stores its value unchecked, so it is bounded here; the single wrap below
    // relies on it.
    const int delay = std::clamp (delaySamples, 0, maximumDelay);
    const int numChannels = std::min (buffer.getNumChannels(), block.getNumChannels());

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = block.getWritePointer (channel);
        auto* history = buffer.getWritePointer (channel);

        int writeIndex = writePosition;
        // With writePosition 100 and a delay of 300, this gives -200, which wraps to 79992 in a
        // ring of 80192.
        int readIndex = writePosition - delay;
        if (readIndex < 0)
            readIndex += historyLength;

        // Each slot is read before it is overwritten, so blocks longer than
        // the history still come out exactly `delay` samples late.
        for (int i = 0; i < numSamples; ++i)
        {
            const float input = samples[i];
            samples[i] = history[readIndex];
            history[writeIndex] = input;

            if (++writeIndex == historyLength)
                writeIndex = 0;
            if (++readIndex == historyLength)
                readIndex = 0;
        }
    }

    // The 64-bit sum cannot overflow before the modulo, even for a long block.
    writePosition = static_cast<int> ((static_cast<juce::int64> (writePosition) + numSamples) % historyLength);
}

void LookaheadDelay::clear() noexcept
{
    buffer.clear();
    writePosition = 0;
}
