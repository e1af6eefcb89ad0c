#pragma once

#include "dsp/BandFilter.h"
#include "dsp/EventPool.h"
#include "dsp/LookaheadDelay.h"
#include "dsp/TriggerGate.h"
#include "shape/EnvelopeCurve.h"
#include "swell/SwellAnalyser.h"
#include "swell/SwellReverb.h"
#include "swell/SwellSource.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <vector>

// One swell waiting for, or in, playback, and the shaping that turns its
// source into what it plays: `channels` holds its first `shaped` samples.
struct SwellSlot
{
    static constexpr int idle = EventPool::freeSlot;
    static constexpr int noSource = -1;

    bool active = false;
    int startDelay = idle;
    int length = 0;
    int position = 0;
    int capacity = 0;
    std::array<std::vector<float>, 2> channels;

    int source = noSource;
    int wait = 0; // samples from the onset to its first sample
    int shaped = 0;
    bool rising = true; // a Before swell: reads its source backwards, towards the hit
    float depth = 1.0f;
    float fromSemitones = 0.0f;
    float toSemitones = 0.0f;
    CurveTable curve {}; // the module's curve when the hit fired

    // Read positions into the source while gliding in pitch: a Before swell's
    // are summed from its end backwards, [warpFrom, length) so far; an After
    // swell's as it is shaped, from the last one.
    std::vector<float> warp;
    int warpFrom = 0;
    float lastWarp = 0.0f;

    bool banded = false;
    std::array<BandFilter, 2> band; // per channel

    bool coloured = false;
    float colourClosed = 0.0f, colourOpen = 0.0f;
    std::array<float, 4> colourStates {}; // both poles, per channel

    bool isFree() const noexcept { return ! active && startDelay == idle; }
    // Samples from the current block's start until it sounds; 0 once it does.
    int untilStart() const noexcept { return active ? 0 : startDelay; }
    bool isGliding() const noexcept { return fromSemitones != 0.0f || toSemitones != 0.0f; }
    long long remaining() const noexcept { return active ? static_cast<long long> (length) - position : startDelay; }
    void release() noexcept
    {
        active = false;
        startDelay = idle;
    }
};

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
// Audio thread only, except the curve, which the editor replaces through
// EnvelopeCurve's hand-over. Every buffer is sized in prepare.
class ReverseSwellEngine
{
public:
    static constexpr int numSlots = 8;
    static constexpr int maxChannels = 2;
    static constexpr float silentMix = TriggerGate::silentMix;
    static constexpr double slotSeconds = 2.0;
    static constexpr double captureMs = 60.0;

    // The reverb amount 0..1 maps to room sizes smallestRoomSize up by
    // roomSizeSpan; until settings arrive, a swell gets a larger room than
    // the default amount gives.
    static constexpr float smallestRoomSize = 0.6f;
    static constexpr float roomSizeSpan = 0.35f;
    static constexpr float roomSizeBeforeSettings = 0.85f;

    // The colour sweep moves a low-pass between an open cutoff and one that
    // closes, with the colour amount, towards colourDarkestHz.
    static constexpr double colourOpenHz = 18000.0;
    static constexpr double colourDarkestHz = 200.0;
    static constexpr double colourLowestHz = 20.0;
    static constexpr float colourAudibleFrom = 0.01f; // colour amounts up to this leave the swell alone

    enum Direction { before = 0, after = 1, both = 2 };
    enum Mode { reverb = 0, spectral = 1 };

    struct Settings
    {
        bool enabled = true;
        float lengthMs = 500.0f;
        float reverbAmount = 0.4f;
        float mix = 0.5f;
        float targetLoHz = 20.0f;
        float targetHiHz = 20000.0f;
        int mode = reverb;
        float colour = 0.0f;
        int direction = before;
        float pitch = 0.0f;
        float probability = 1.0f;
        float mutation = 0.0f;
        float dynamics = 0.0f;
    };

    // Where the audio of a hit can be read when its onset is accepted: the
    // look-ahead's history (the input up to the previous block) and the
    // current block's undelayed input up to the sample that completed the
    // detector's hop. Indices count from the start of the current block and
    // are negative inside the history.
    struct HitAudio
    {
        const LookaheadDelay& history;
        const juce::AudioBuffer<float>& block;
        int newestIndex;  // the sample whose push completed the hop
        int loudestIndex; // the hit's loudest sample, newestIndex - peakLag
    };

    ReverseSwellEngine();

    void prepare (double newSampleRate, int channels);
    void reset() noexcept;
    void setParameters (const Settings& settings) noexcept;

    // Rebuilds the chord from "rsHarmony" and the notes held on the MIDI input.
    void updateChord (int harmony, const std::array<bool, 128>& heldNotes) noexcept;

    // Where a scheduled swell will sound: its start in samples from the
    // current block's start, on the delayed signal's time line, and its length.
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

    // Decides whether an onset at block position `position` fires swells, and
    // renders and schedules them around the moment `position + lookahead`.
    Fired trigger (int position, int lookahead, const HitAudio& hit, float level, float brightness,
                   float strength) noexcept;

    // Renders what the coming block needs, and each waiting swell's share of
    // the rest; then adds the slots into the delayed buffer, scaled by the mix.
    void mixInto (juce::AudioBuffer<float>& buffer) noexcept;

    // Finishes every scheduled swell now, as if it had been rendered whole
    // when its onset was accepted.
    void renderAll() noexcept;

    // Renders each swell whole when its onset is accepted (the way to measure
    // what spreading the work saves); the output is the same either way.
    void setRenderingAtOnce (bool atOnce) noexcept { renderingAtOnce = atOnce; }

    EnvelopeCurve& getCurve() noexcept { return curve; }
    const EnvelopeCurve& getCurve() const noexcept { return curve; }
    const std::array<SwellSlot, numSlots>& getSlots() const noexcept { return slots; }
    const SwellAnalyser::Chord& getChord() const noexcept { return chord; }
    const SwellSource& getSource (const SwellSlot& slot) const noexcept { return sources[static_cast<size_t> (slot.source)]; }
    juce::Random& getRandom() noexcept { return random; }
    int getNumChannels() const noexcept { return numChannels; }

    // The K samples per channel the last swell was built from, oldest first.
    const std::vector<float>& getCapture (int channel) const noexcept
    {
        return sources[static_cast<size_t> (lastSource)].captureBuffers()[static_cast<size_t> (channel)];
    }
    int getCaptureLength() const noexcept { return sources[static_cast<size_t> (lastSource)].getCaptureLength(); }

    // The comb feedback a swell rendered now would get.
    float getRoomSize() const noexcept { return roomSize; }

    // The cutoff coefficient the colour sweep closes to, for a colour amount.
    double colourClosedCutoffHz (float colourAmount) const noexcept;

private:
    TriggerGate gate() const noexcept { return { enabled, mix, probability, mutation, dynamics }; }
    bool isSilenced() const noexcept { return gate().isSilenced(); }
    // `shared` is a source already started for this hit that this swell can
    // read too, or noSource.
    Scheduled scheduleSwell (Direction swellDirection, int position, int lookahead, const HitAudio& hit,
                             float lengthFactor, float depth, int sourceLength, int shared) noexcept;
    int swellLength (Direction swellDirection, int lookahead, float lengthFactor) const noexcept;
    int renderLengthFor (Direction swellDirection, int lookahead, float lengthFactor) const noexcept;
    int captureLengthFor (int length) const noexcept;
    int freeSource() const noexcept;
    void captureHit (const HitAudio& hit, int numSamples, SwellSource& source) const noexcept;
    void setUpShaping (SwellSlot& slot, Direction swellDirection, int length, float depth) const noexcept;

    void renderAhead (int numSamples) noexcept;
    void complete (SwellSlot& slot) noexcept;
    static bool warpsBackwards (const SwellSlot& slot, const SwellSource& source) noexcept;
    void computeWarpDownTo (SwellSlot& slot, int first) const noexcept;
    void shapeUpTo (SwellSlot& slot, int end) noexcept;
    void readSource (SwellSlot& slot, const SwellSource& source, int begin, int end) noexcept;
    void keepBandOnly (SwellSlot& slot, int begin, int end) const noexcept;
    static void applyColour (SwellSlot& slot, float* left, float* right, int begin, int end) noexcept;

    SwellAnalyser analyser;
    std::array<SwellSource, numSlots> sources;
    int lastSource = 0;
    int mode = reverb;
    int direction = before;
    float pitch = 0.0f;
    float colour = 0.0f;
    SwellAnalyser::Chord chord;
    std::array<SwellSlot, numSlots> slots;
    EnvelopeCurve curve { CurveModule::reverseSwell };
    double sampleRate = 48000.0;
    int numChannels = maxChannels;
    float lengthMs = 500.0f;
    float roomSize = roomSizeBeforeSettings;
    float mix = 0.5f;
    bool enabled = true;
    bool renderingAtOnce = false;
    float probability = 1.0f;
    float mutation = 0.0f;
    float dynamics = 0.0f;
    float targetLoHz = 20.0f;
    float targetHiHz = 20000.0f;
    juce::Random random;
};
