#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A setting that glides to each new value in a straight line over a fixed
// time instead of jumping there, so automating it does not zipper. The first
// value after prepare holds at once: playback starts with the settings as
// they stand.
//
// Audio thread only, except prepare.
class Glide : public juce::SmoothedValue<float>
{
public:
    // Long enough not to zipper, short enough to follow a hand on a fader.
    static constexpr double standardSeconds = 0.02;

    explicit Glide (float initial) : juce::SmoothedValue<float> (initial) {}

    void prepare (double sampleRate, double glideSeconds = standardSeconds) noexcept
    {
        reset (sampleRate, glideSeconds);
        started = false;
    }

    void glideTo (float newTarget) noexcept
    {
        if (started)
            setTargetValue (newTarget);
        else
            setCurrentAndTargetValue (newTarget);
        started = true;
    }

    // Arrives at once: for a fresh start after the stream was interrupted.
    void finish() noexcept { setCurrentAndTargetValue (getTargetValue()); }

private:
    bool started = false;
};
