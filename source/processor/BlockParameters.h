#pragma once

#include "detection/OnsetDetector.h"
#include "processor/ParameterTable.h"
#include "shape/VolumeShapeEngine.h"
#include "swell/ReverseSwellEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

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

// Truncated toward zero, without a range of its own; non-finite values and
// values past the int range are pinned instead of being undefined.
int toInteger (float raw) noexcept;

// Milliseconds to samples, rounded to nearest with halves away from zero.
int msToSamples (float ms, double sampleRate) noexcept;

// Decibels to a linear gain in single precision.
float decibelsToGain (float db) noexcept;

// A module's length in milliseconds: its knob, or with a sync choice the
// note value at `bpm`, held inside the knob's range.
float lengthMs (const ParameterDescription& length, float knobMs, int syncIndex, double bpm) noexcept;
} // namespace ParameterValues

// The live values of the parameter tree, looked up once so that the audio
// thread reads plain atomics instead of searching the tree each block. Which
// parameter a read means is settled while compiling.
class RawParameters
{
public:
    explicit RawParameters (juce::AudioProcessorValueTreeState& tree);

    template <const ParameterDescription& description>
    const std::atomic<float>& get() const noexcept
    {
        constexpr auto index = static_cast<std::size_t> (ParameterTable::indexOf (description));
        return *values[index];
    }

    // The value, non-finite values reading as 0.
    template <const ParameterDescription& description>
    float value() const noexcept { return ParameterValues::finite (get<description>()); }

    // The value held inside the parameter's range.
    template <const ParameterDescription& description>
    float clamped() const noexcept { return description.clamp (value<description>()); }

    template <const ParameterDescription& description>
    bool isOn() const noexcept { return ParameterValues::isOn (value<description>()); }

    // A choice's index, inside its list. Whoever asks which template is in
    // force reads it this way, as the block loop does.
    template <const ParameterDescription& description>
    int index() const noexcept { return ParameterValues::toIndex (value<description>(), 0, description.lastIndex()); }

private:
    std::array<std::atomic<float>*, ParameterTable::count> values {};
};

// One block's copy of the parameters, converted and clamped to what the
// detector and the engines accept. Nothing downstream trusts the host to keep
// a value inside its range.
struct BlockParameters
{
    OnsetDetector::Settings trigger;
    VolumeShapeEngine::Settings shape;
    ReverseSwellEngine::Settings swell;
    int shapeTemplate = 0;
    int swellTemplate = 0;
    int harmony = 0;
    int triggerSource = TriggerParameters::fromInput;

    // `bpm` is the tempo a synced length follows: a usable one (see
    // NoteValues::isUsableTempo).
    static BlockParameters read (const RawParameters& raw, double sampleRate, double bpm) noexcept;
};
