#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The built-in demo: four bars of kick, snare and hats at 120 BPM, 8 seconds
// of stereo, synthesized here so that it is the same on every machine and
// needs no sample files.
namespace DemoLoop
{
inline constexpr double sampleRate = 48000.0;
inline constexpr double seconds = 8.0;
inline constexpr double beatsPerMinute = 120.0;

juce::AudioBuffer<float> render();
} // namespace DemoLoop
