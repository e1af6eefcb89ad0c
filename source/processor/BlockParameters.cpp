/*
 * Turns the raw floats of the parameter tree into the bounded, typed settings that one block runs
 * on. The RawParameters constructor looks up each atomic once; BlockParameters::read then loads
 * them per block, passes them through the conversions here and fills the detector's and engines'
 * settings. The conversions deal with NaN and out-of-range values before narrowing to int, since
 * that cast is undefined for them.
 */
#include "processor/BlockParameters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ParameterValues
{
int toInteger (float raw) noexcept
{
    constexpr float largest = 2147483520.0f; // the largest float below 2^31
    // NaN compares false with both bounds, so the clamp below would pass it on to the cast.
    if (std::isnan (raw))
        return 0;
    // The maximum int is no usable bound here: as a float it rounds up to 2^31, one past what an
    // int holds.
    return static_cast<int> (std::clamp (raw, -largest, largest));
}

int toIndex (float raw, int lowest, int highest) noexcept
{
    // With bounds 0 and 3, 2.9 gives 2, 7.0 gives 3 and NaN gives 0. lowest must not exceed
    // highest.
    return std::clamp (toInteger (raw), lowest, highest);
}

float finite (const std::atomic<float>& raw) noexcept
{
    const float value = raw.load();
    return std::isfinite (value) ? value : 0.0f;
}

int msToSamples (float ms, double sampleRate) noexcept
{
    const double samples = std::round (static_cast<double> (ms) * sampleRate * 0.001);
    if (std::isnan (samples))
        return 0;
    // A double holds both int limits exactly, so they can serve as bounds, unlike in toInteger.
    // 2.5 ms at 44100 Hz is 110.25 samples and gives 110.
    return static_cast<int> (std::clamp (samples,
                                         static_cast<double> (std::numeric_limits<int>::min()),
                                         static_cast<double> (std::numeric_limits<int>::max())));
}

float decibelsToGain (float db) noexcept
{
    // A twentieth of the decibels is the exponent of ten: -20 dB gives 0.1, 0 dB gives 1.
    return std::pow (10.0f, db * 0.05f);
}

float lengthMs (const ParameterDescription& length, float knobMs, int syncIndex, double bpm) noexcept
{
    const auto* note = NoteValues::forSync (syncIndex);
    // Without a note for this index the knob alone sets the length, and bpm plays no part.
    if (note == nullptr)
        return length.clamp (knobMs);
    // A long note at a slow tempo can reach length.end; it is held there and no longer matches the
    // beat.
    return static_cast<float> (std::clamp (NoteValues::milliseconds (*note, bpm), static_cast<double> (length.start),
                                           static_cast<double> (length.end)));
}
} // namespace ParameterValues

RawParameters::RawParameters (juce::AudioProcessorValueTreeState& tree)
{
    // Slot i has to belong to all[i], because get() finds its slot through indexOf. The pointers
    // lead into the tree, which must outlive this object.
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        const auto id = ParameterTable::all[i]->id;
        values[i] = tree.getRawParameterValue (juce::String::fromUTF8 (id.data(), static_cast<int> (id.size())));
        jassert (values[i] != nullptr);
    }
}

// Each atomic is loaded on its own, so a change arriving during the read can show in some fields
// and not in others.
BlockParameters BlockParameters::read (const RawParameters& raw, double sampleRate, double bpm) noexcept
{
    namespace trigger = TriggerParameters;
    namespace shape = ShapeParameters;
    namespace swell = SwellParameters;

    // Both engines get the same variation amounts, read once; each keeps its
    // own copy.
    const TriggerGate variation { .probability = raw.clamped<trigger::probability>(),
                                  .mutation = raw.clamped<trigger::mutation>(),
                                  .dynamics = raw.clamped<trigger::dynamics>() };
    auto gate = [&variation] (bool enabled, float mix) {
        auto moduleGate = variation;
        moduleGate.enabled = enabled;
        moduleGate.mix = mix;
        return moduleGate;
    };

    return {
        // The band edges reach the detector and the filters in the order the
        // host set them; each orders them itself.
        .trigger = { .thresholdDb = raw.value<trigger::threshold>(),
                     .sensitivity = raw.clamped<trigger::sensitivity>(),
                     .minIntervalSamples = ParameterValues::msToSamples (raw.value<trigger::minInterval>(), sampleRate),
                     .knee = raw.clamped<trigger::knee>(),
                     .loHz = raw.value<trigger::loHz>(),
                     .hiHz = raw.value<trigger::hiHz>() },
        .shape = { .gate = gate (raw.isOn<shape::enable>(), raw.clamped<shape::mix>()),
                   .lengthMs = ParameterValues::lengthMs (shape::length, raw.value<shape::length>(),
                                                          raw.index<shape::sync>(), bpm),
                   .intensity = raw.clamped<shape::intensity>(),
                   .loHz = raw.value<shape::targetLoHz>(),
                   .hiHz = raw.value<shape::targetHiHz>() },
        .swell = { .gate = gate (raw.isOn<swell::enable>(), raw.clamped<swell::mix>()),
                   .lengthMs = ParameterValues::lengthMs (swell::length, raw.value<swell::length>(),
                                                          raw.index<swell::sync>(), bpm),
                   .reverbAmount = raw.clamped<swell::reverb>(),
                   .targetLoHz = raw.value<swell::targetLoHz>(),
                   .targetHiHz = raw.value<swell::targetHiHz>(),
                   // Two choices: Spectral from one half up.
                   .mode = raw.isOn<swell::mode>() ? ReverseSwellEngine::spectral : ReverseSwellEngine::reverb,
                   .colour = raw.clamped<swell::colour>(),
                   .direction = raw.index<swell::direction>(),
                   .pitch = raw.clamped<swell::pitch>() },
        .shapeTemplate = raw.index<shape::curveTemplate>(),
        .swellTemplate = raw.index<swell::curveTemplate>(),
        // Unbounded: the chord builder knows which numbers name a chord.
        .harmony = ParameterValues::toInteger (raw.value<swell::harmony>()),
        .triggerSource = raw.index<trigger::source>(),
    };
}
