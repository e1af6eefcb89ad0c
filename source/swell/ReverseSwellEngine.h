#pragma once

#include "dsp/Glide.h"
#include "dsp/TriggerGate.h"
#include "shape/EnvelopeCurve.h"
#include "swell/SwellScheduler.h"
#include "swell/SwellShaper.h"
#include "swell/SwellTriggerPolicy.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_core/juce_core.h>

#include <array>
#include <vector>

// Builds a swell from each hit it fires on: a Before swell rises into the hit
// and ends exactly where the hit comes out of the look-ahead, an After swell
// starts there and dies away. Each swell is rendered from its hit (a reversed
// reverb, or a frozen-spectrum bloom on a chord), shaped by the module's
// curve, depth, target band and colour sweep, and played from one of eight
// slots into the delayed signal.
//
// The hit is captured and every setting fixed when the onset is accepted;
// the rendering itself is spread evenly over the blocks from the onset to the
// swell's first sample (only a Before swell as long as the look-ahead must be
// rendered at once), and the shaping keeps pace with playback. What plays is
// the same, sample for sample, as rendering everything at once.
//
// The engine holds the block's settings and ties three parts together:
// SwellTriggerPolicy decides what an onset fires, SwellScheduler places the
// swells in time and paces their sources, SwellShaper makes what they play.
//
// Audio thread only, except the curve, which the editor replaces through
// EnvelopeCurve's hand-over. Every buffer is sized in prepare.
class ReverseSwellEngine
{
public:
    static constexpr int numSlots = SwellScheduler::numSlots;
    static constexpr int maxChannels = 2;
    static constexpr float silentMix = TriggerGate::silentMix;
    static constexpr double slotSeconds = SwellTriggerPolicy::slotSeconds;
    static constexpr double captureMs = SwellTriggerPolicy::captureMs;
    // A sounding swell whose slot a new one takes fades out over this long
    // instead of stopping dead, which would click and spread what it holds
    // low down below hearing.
    static constexpr double stealFadeSeconds = 0.05;

    // The reverb amount 0..1 maps to room sizes from smallestRoomSize up by
    // roomSizeSpan; prepare starts from roomSizeBeforeSettings, which the
    // first block's settings replace.
    static constexpr float smallestRoomSize = 0.6f;
    static constexpr float roomSizeSpan = 0.35f;
    static constexpr float roomSizeBeforeSettings = 0.85f;

    using Direction = SwellTriggerPolicy::Direction;
    static constexpr Direction before = SwellTriggerPolicy::before;
    static constexpr Direction after = SwellTriggerPolicy::after;
    static constexpr Direction both = SwellTriggerPolicy::both;
    using Mode = SwellTriggerPolicy::Mode;
    static constexpr Mode reverb = SwellTriggerPolicy::reverb;
    static constexpr Mode spectral = SwellTriggerPolicy::spectral;

    // Each amount within its parameter's range and the direction one of
    // its choices, as the block loop reads them (BlockParameters::read
    // clamps once, where the host's values come in).
    struct Settings
    {
        TriggerGate gate { .mix = 0.5f };
        float lengthMs = 500.0f;
        float reverbAmount = 0.4f;
        float targetLoHz = 20.0f;
        float targetHiHz = 20000.0f;
        int mode = reverb;
        float colour = 0.0f;
        int direction = before;
        float pitch = 0.0f;
    };

    using HitAudio = SwellHitAudio;

    ReverseSwellEngine();

    void prepare (const juce::dsp::ProcessSpec& spec); // one or two channels; more are left dry
    void reset() noexcept;
    void setParameters (const Settings& settings) noexcept;

    // Rebuilds the chord from "rsHarmony" and the notes held on the MIDI input.
    void updateChord (int harmony, const std::array<bool, 128>& heldNotes) noexcept { policy.updateChord (harmony, heldNotes); }

    // Where a scheduled swell will sound: its start in samples from the
    // engine's next sample, on the delayed signal's time line, and its length.
    struct Scheduled
    {
        int startDelay = 0;
        int length = 0;
    };

    // The swells one onset scheduled: none, one, or a Before and an After.
    struct Fired
    {
        std::array<Scheduled, 2> swells {};
        int count = 0;
    };

    // Decides whether an onset fires swells, and renders and schedules them
    // around the moment its hit comes out of the look-ahead, `dueIn` samples
    // after the engine's next sample; a Before swell spans at most that.
    Fired trigger (int dueIn, const HitAudio& hit, float level, float brightness, float strength) noexcept;

    // Renders what the coming block needs, and each waiting swell's share of
    // the rest; then adds the slots into the delayed buffer, scaled by the mix.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    // Finishes every scheduled swell now, as if it had been rendered whole
    // when its onset was accepted.
    void renderAll() noexcept;

    // Renders each swell whole when its onset is accepted (the way to measure
    // what spreading the work saves); the output is the same either way.
    void setRenderingAtOnce (bool atOnce) noexcept { renderingAtOnce = atOnce; }

    EnvelopeCurve& getCurve() noexcept { return curve; }
    const EnvelopeCurve& getCurve() const noexcept { return curve; }
    const std::array<SwellPlayback, numSlots>& getSlots() const noexcept { return scheduler.getSlots(); }
    const SwellShaping& getShaping (int slot) const noexcept { return shapings[static_cast<size_t> (slot)]; }
    const SwellAnalyser::Chord& getChord() const noexcept { return policy.getChord(); }
    const SwellSource& getSource (const SwellPlayback& slot) const noexcept { return scheduler.getSource (slot.source); }
    juce::Random& getRandom() noexcept { return random; }
    int getNumChannels() const noexcept { return numChannels; }

    // The K samples per channel the last swell was built from, oldest first.
    const std::vector<float>& getCapture (int channel) const noexcept
    {
        return scheduler.getSource (scheduler.getLastSource()).captureBuffers()[static_cast<size_t> (channel)];
    }
    int getCaptureLength() const noexcept { return scheduler.getSource (scheduler.getLastSource()).getCaptureLength(); }

    // The comb feedback a swell rendered now would get.
    float getRoomSize() const noexcept { return roomSize; }

private:
    // Off or silent, with nothing left to fade: swells wait.
    bool isResting() const noexcept { return mix.getTargetValue() == 0.0f && ! mix.isSmoothing(); }
    void addScaled (float* out, const float* swell, int count, int start) const noexcept;
    // `shared` is a source already started for this hit that this swell can
    // read too, or SwellPlayback::noSource.
    // `sharer`: the swell after this one, when it will read this one's source.
    Scheduled scheduleSwell (const SwellTriggerPolicy::Request& request, float depth, int dueIn, const HitAudio& hit,
                             int shared, const SwellTriggerPolicy::Request* sharer) noexcept;
    // The pitch a swell glides to away from its hit, and how far into its
    // source it reads.
    float farSemitones (SwellTriggerPolicy::Direction swellDirection) const noexcept;
    int readSpan (SwellTriggerPolicy::Direction swellDirection, int playable) const noexcept;
    void startSource (SwellSource& source, const SwellTriggerPolicy::Request& request, const HitAudio& hit,
                      const SwellShaper::Swell& swell) noexcept;

    void fadeOutIfStolen() noexcept;
    void clearFadingOut() noexcept;
    void mixFadingOut (juce::AudioBuffer<float>& buffer, int channelsUsed) noexcept;
    void renderAhead (int numSamples) noexcept;
    void complete (int slot) noexcept;
    void shapeUpTo (int slot, int end) noexcept;

    SwellTriggerPolicy policy;
    SwellScheduler scheduler;
    SwellShaper shaper;
    std::array<SwellShaping, numSlots> shapings;
    int mode = reverb;
    int direction = before;
    float pitch = 0.0f;
    float colour = 0.0f;
    EnvelopeCurve curve { EffectModule::reverseSwell };
    double sampleRate = 48000.0;
    int numChannels = maxChannels;
    float lengthMs = 500.0f;
    float roomSize = roomSizeBeforeSettings;
    TriggerGate gate { .mix = 0.5f };
    Glide mix { 0.5f };
    bool renderingAtOnce = false;
    // The fading ends of stolen swells, summed, as a ring read from
    // `fadeRead` on; `fadePending` samples of it are still to play.
    std::array<std::vector<float>, maxChannels> fadingOut;
    int fadeLength = 1;
    int fadeRead = 0;
    int fadePending = 0;
    float targetLoHz = 20.0f;
    float targetHiHz = 20000.0f;
    juce::Random random;
};
