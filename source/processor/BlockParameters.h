#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The live values of the parameter tree, looked up by ID once so that the
// audio thread reads plain atomics instead of searching the tree each block.
struct RawParameters
{
    explicit RawParameters (juce::AudioProcessorValueTreeState& tree);

    std::atomic<float>* threshold;
    std::atomic<float>* sensitivity;
    std::atomic<float>* minInterval;
    std::atomic<float>* knee;
    std::atomic<float>* loHz;
    std::atomic<float>* hiHz;
    std::atomic<float>* probability;
    std::atomic<float>* mutation;
    std::atomic<float>* dynamics;
    std::atomic<float>* rsEnable;
    std::atomic<float>* rsPreset;
    std::atomic<float>* rsMode;
    std::atomic<float>* rsLength;
    std::atomic<float>* rsReverb;
    std::atomic<float>* rsMix;
    std::atomic<float>* rsColor;
    std::atomic<float>* rsDirection;
    std::atomic<float>* rsPitch;
    std::atomic<float>* rsHarmony;
    std::atomic<float>* rsLoHz;
    std::atomic<float>* rsHiHz;
    std::atomic<float>* vsEnable;
    std::atomic<float>* vsPreset;
    std::atomic<float>* vsLength;
    std::atomic<float>* vsIntensity;
    std::atomic<float>* vsMix;
    std::atomic<float>* vsLoHz;
    std::atomic<float>* vsHiHz;
    std::atomic<float>* outputGain;
    std::atomic<float>* bypass;
    std::atomic<float>* latencyMode;

    // Read at the end of each block, after the per-block copy: its range is
    // taken from the parameter once, so the gain can be held inside it.
    juce::Range<float> outputGainRangeDb;
};

// One block's copy of the parameters, converted and clamped to what the
// detector and the engines accept. Nothing downstream trusts the host to keep
// a value inside its range.
struct BlockParameters
{
    // Trigger section
    float thresholdDb = 0.0f;
    float sensitivity = 0.0f;
    int minIntervalSamples = 0;
    float loHz = 0.0f;
    float hiHz = 0.0f;
    float knee = 0.0f;

    // Shared by both engines, each keeps its own copy
    float probability = 0.0f;
    float mutation = 0.0f;
    float dynamics = 0.0f;

    // Volume Shape
    bool vsEnabled = false;
    int vsPreset = 0;
    float vsLengthMs = 0.0f;
    float vsIntensity = 0.0f;
    float vsMix = 0.0f;
    float vsLoHz = 0.0f;
    float vsHiHz = 0.0f;

    // Reverse Swell
    bool rsEnabled = false;
    int rsPreset = 0;
    float rsLengthMs = 0.0f;
    float rsReverb = 0.0f;
    float rsMix = 0.0f;
    float rsLoHz = 0.0f;
    float rsHiHz = 0.0f;
    int rsMode = 0;
    float rsColor = 0.0f;
    int rsDirection = 0;
    float rsPitch = 0.0f;
    int rsHarmony = 0;

    static BlockParameters read (const RawParameters& raw, double sampleRate) noexcept;
};

// Conversions shared by every reader of the raw values.
namespace ParameterValues
{
// A switch is on when its raw value is above one half.
inline bool isOn (float raw) noexcept { return raw > 0.5f; }

// A choice's raw value is its index as a float: truncated, then clamped.
int toIndex (float raw, int lowest, int highest) noexcept;

// A raw value as the block loop reads it: NaN or infinity from a host (or
// from anything that writes a raw value without going through its
// parameter) reads as 0, so that every clamp downstream holds.
float finite (const std::atomic<float>& raw) noexcept;

// A module's template parameter ("rsPreset", "vsPreset") as the block loop
// reads it: an index 0 .. templateCount - 1. Whoever else asks which template
// is in force must read it the same way.
int templateIndex (const std::atomic<float>& raw, int templateCount) noexcept;

// Truncated toward zero, without a range of its own; non-finite values and
// values past the int range are pinned instead of being undefined.
int toInteger (float raw) noexcept;

// Milliseconds to samples, rounded to nearest with halves away from zero.
int msToSamples (float ms, double sampleRate) noexcept;

// Decibels to a linear gain in single precision.
float decibelsToGain (float db) noexcept;
} // namespace ParameterValues
