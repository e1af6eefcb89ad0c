#pragma once

#include "dsp/BandFilter.h"
#include "dsp/EventPool.h"
#include "dsp/Glide.h"
#include "dsp/TriggerGate.h"
#include "shape/EnvelopeCurve.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_core/juce_core.h>

#include <array>

// One gain envelope in flight: pending until its start falls inside a block,
// then active until its last sample has been applied.
struct ShapeEvent : EventPool::Event
{
    float depth = 1.0f;
};

// Multiplies the module's drawn gain curve into the delayed signal at every
// onset it fires, over the whole spectrum or one band. Events are scheduled a
// look-ahead ahead, so each starts exactly where its transient comes out.
// Overlapping events multiply; up to 32 run or wait at once. Whatever the
// curves, events and settings do, the gain applied never moves faster than
// a full swing in a millisecond, so nothing clicks.
//
// Audio thread only, except the curve, which the editor replaces through
// EnvelopeCurve's hand-over.
class VolumeShapeEngine
{
public:
    static constexpr int maxEvents = 32;
    static constexpr float silentMix = TriggerGate::silentMix;

    // Each amount within its parameter's range, as the block loop reads it
    // (BlockParameters::read clamps once, where the host's values come in).
    struct Settings
    {
        TriggerGate gate {};
        float lengthMs = 200.0f;
        float intensity = 1.0f;
        float loHz = 20.0f;
        float hiHz = 20000.0f;
    };

    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;
    void reset() noexcept;
    void setParameters (const Settings& settings) noexcept;

    // Where a queued event will sound: its start in samples from the
    // engine's next sample, on the delayed signal's time line, and its
    // length. A length of 0: the onset fired nothing.
    struct Scheduled
    {
        int startDelay = 0;
        int length = 0;
    };

    // Decides whether an onset fires an event, starting where its hit comes
    // out of the look-ahead, `dueIn` samples after the engine's next sample,
    // and queues it.
    Scheduled trigger (int dueIn, float level, float brightness, float strength) noexcept;

    // Applies every event to the (delayed) buffer in place.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    EnvelopeCurve& getCurve() noexcept { return curve; }
    const EnvelopeCurve& getCurve() const noexcept { return curve; }
    const std::array<ShapeEvent, maxEvents>& getEvents() const noexcept { return events; }
    bool isBandActive() const noexcept { return bandActive; }
    juce::Random& getRandom() noexcept { return random; }

    // The fastest the applied gain may move: a full swing from 0 to 1 in a
    // millisecond. A gain that jumps within a sample clicks.
    static constexpr double fastestSwingSeconds = 0.001;
    // How long a change of mix or intensity, or switching the module on or
    // off, takes to glide to its new value.
    static constexpr double glideSeconds = Glide::standardSeconds;

private:
    static constexpr int chunkSize = 8192;

    // Off or silent, with nothing left to glide: events wait.
    bool isResting() const noexcept
    {
        return mix.getTargetValue() == 0.0f && ! mix.isSmoothing() && appliedGain == 1.0f;
    }
    int eventLength (float brightness) const noexcept;
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept;
    void multiplyEvents (int numSamples) noexcept;
    void multiplyLeadIns (int numSamples) noexcept;
    float firstGainOf (const ShapeEvent& event, float eventIntensity) const noexcept;
    void limitSlew (int numSamples) noexcept;
    void applyGains (juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept;

    EnvelopeCurve curve { EffectModule::volumeShape };
    std::array<ShapeEvent, maxEvents> events {};
    double sampleRate = 48000.0;
    float lengthMs = 200.0f;
    TriggerGate gate {};
    std::array<BandFilter, 2> bandFilters;
    bool bandActive = false;
    juce::Random random;

    // Switching off glides the mix to 0.
    Glide mix { 1.0f };
    Glide intensity { 1.0f };

    // The gain last applied, and the most it may move per sample.
    float appliedGain = 1.0f;
    float largestGainStep = 1.0f;
    // An event's gain glides from 1 to its curve's first value over this
    // many samples before it starts, so that the hit itself is already
    // shaped.
    int leadInSamples = 1;

    // Blocks longer than this are shaped in pieces, which gives the same
    // result as one pass and keeps the gain buffers a fixed size.
    std::array<float, chunkSize> gains {};
    std::array<float, chunkSize> intensities {};
    std::array<float, chunkSize> mixes {};
};
