#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

// The way in and out of bypass: a straight crossfade between the processed
// signal and the input behind the same look-ahead, so that switching in the
// middle of a duck or a swell does not step. Both run on one time line, so an
// equal-gain fade neither dips nor bumps where they agree. Once a fade into
// bypass is over, the output is the delayed input itself, untouched.
//
// Per block: beginBlock says how much of the block is processed at all; the
// block loop keeps the delayed input of the part that fades as it is made,
// and blend mixes it in once the processed output is final.
//
// Audio thread only; the store of delayed input is sized in prepare.
class BypassCrossfade
{
public:
    // As long as the plug-in's other gain glides: no step to hear, short
    // against a beat.
    static constexpr double fadeSeconds = 0.02;
    static constexpr int maxChannels = 2;

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        fadeLength = std::max (1, static_cast<int> (std::lround (fadeSeconds * spec.sampleRate)));
        delayedInput.setSize (std::clamp (static_cast<int> (spec.numChannels), 1, maxChannels), fadeLength);
        delayedInput.clear();
        started = false;
        fadingInBlock = 0;
    }

    // Takes the block's setting and returns how many of its first samples
    // are processed: all of them, unless a fade into bypass ends inside it.
    // The first setting after prepare holds at once, so a stream that
    // starts bypassed is bypassed from its first sample.
    int beginBlock (bool shouldBypass, int numSamples) noexcept
    {
        const float target = shouldBypass ? bypassed : processed;
        if (! started)
        {
            started = true;
            amount = towards = target;
            remaining = 0;
        }
        else if (target != towards)
        {
            // A full swing takes fadeLength samples; a turn mid-fade goes
            // back from where it is at the same rate.
            towards = target;
            remaining = std::max (1, static_cast<int> (std::lround (std::abs (target - amount) * static_cast<float> (fadeLength))));
            step = (target - amount) / static_cast<float> (remaining);
        }

        const int processedSamples = remaining > 0 && towards == bypassed ? std::min (numSamples, remaining) : numSamples;
        fadingInBlock = std::min (processedSamples, remaining);
        return isFullyBypassed() ? 0 : processedSamples;
    }

    bool isFullyBypassed() const noexcept { return remaining == 0 && amount == bypassed; }

    // Keeps the delayed input of samples [start, end) of the block, as far as
    // they fade.
    void keepDelayedInput (const juce::AudioBuffer<float>& block, int start, int end) noexcept
    {
        const int last = std::min (end, fadingInBlock);
        if (start >= last)
            return;
        for (int c = 0; c < std::min (delayedInput.getNumChannels(), block.getNumChannels()); ++c)
            delayedInput.copyFrom (c, start, block, c, start, last - start);
    }

    // Mixes the kept delayed input into the block's fading samples, whose
    // processed output is final, and moves the fade on past them.
    void blend (juce::AudioBuffer<float>& block) noexcept
    {
        const int channels = std::min (delayedInput.getNumChannels(), block.getNumChannels());
        for (int i = 0; i < fadingInBlock; ++i)
        {
            --remaining;
            amount = remaining == 0 ? towards : amount + step;
            for (int c = 0; c < channels; ++c)
            {
                float* out = block.getWritePointer (c, i);
                const float delayed = delayedInput.getSample (c, i);
                *out = amount == bypassed ? delayed : *out + amount * (delayed - *out);
            }
        }
        fadingInBlock = 0;
    }

private:
    static constexpr float processed = 0.0f;
    static constexpr float bypassed = 1.0f;

    juce::AudioBuffer<float> delayedInput;
    int fadeLength = 1;
    float amount = processed; // how much of the delayed input is heard
    float towards = processed;
    float step = 0.0f;
    int remaining = 0;
    int fadingInBlock = 0;
    bool started = false;
};
