#pragma once

#include "processor/LookaheadDelay.h"
#include "shape/EnvelopeCurve.h"
#include "shape/EventPool.h"
#include "swell/SwellAnalyser.h"
#include "swell/SwellReverb.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <vector>

// One finished swell waiting for, or in, playback.
struct SwellSlot
{
    static constexpr int idle = EventPool::freeSlot;

    bool active = false;
    int startDelay = idle;
    int length = 0;
    int position = 0;
    int capacity = 0;
    std::array<std::vector<float>, 2> channels;

    bool isFree() const noexcept { return ! active && startDelay == idle; }
    long long remaining() const noexcept { return active ? static_cast<long long> (length) - position : startDelay; }
    void release() noexcept
    {
        active = false;
        startDelay = idle;
    }
};

// Builds a swell from each hit it fires on: a Before swell rises into the hit
// and ends exactly where the hit comes out of the look-ahead, an After swell
// starts there and dies away. Each swell is rendered whole when its onset is
// accepted (a reversed reverb, or a frozen-spectrum bloom on a chord), shaped
// by the module's curve, depth, target band and colour sweep, and played from
// one of eight slots into the delayed signal.
//
// Audio thread only, except the curve, which the editor replaces through
// EnvelopeCurve's hand-over. Every buffer is sized in prepare.
class ReverseSwellEngine
{
public:
    static constexpr int numSlots = 8;
    static constexpr int maxChannels = 2;
    static constexpr float silentMix = 0.0001f;
    static constexpr double slotSeconds = 2.0;
    static constexpr double captureMs = 60.0;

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

    // Adds the slots into the delayed buffer, scaled by the mix.
    void mixInto (juce::AudioBuffer<float>& buffer) noexcept;

    EnvelopeCurve& getCurve() noexcept { return curve; }
    const EnvelopeCurve& getCurve() const noexcept { return curve; }
    const std::array<SwellSlot, numSlots>& getSlots() const noexcept { return slots; }
    const SwellAnalyser::Chord& getChord() const noexcept { return chord; }
    const SwellReverb& getReverb() const noexcept { return swellReverb; }
    const SwellAnalyser& getAnalyser() const noexcept { return analyser; }
    juce::Random& getRandom() noexcept { return random; }
    int getNumChannels() const noexcept { return numChannels; }

    // The K samples per channel the last swell was built from, oldest first.
    const std::vector<float>& getCapture (int channel) const noexcept { return captureBuffers[static_cast<size_t> (channel)]; }
    int getCaptureLength() const noexcept { return captureLength; }

    // The cutoff coefficient the colour sweep closes to, for a colour amount.
    double colourClosedCutoffHz (float colourAmount) const noexcept;

private:
    bool isSilenced() const noexcept { return ! enabled || mix < silentMix; }
    // `reverbRenderLength` samples of reverb are rendered first (0: the
    // render already there serves this swell too).
    Scheduled scheduleSwell (Direction swellDirection, int position, int lookahead, const HitAudio& hit,
                             float lengthFactor, float depth, int reverbRenderLength) noexcept;
    int swellLength (Direction swellDirection, int lookahead, float lengthFactor) const noexcept;
    int renderLengthFor (Direction swellDirection, int lookahead, float lengthFactor) const noexcept;
    int captureLengthFor (int length) const noexcept;
    void captureHit (const HitAudio& hit, int numSamples) noexcept;
    void renderReverb (int length) noexcept;
    void computeWarpPositions (Direction swellDirection, int length, float fromSemitones, float toSemitones) noexcept;
    void shapeInto (SwellSlot& slot, Direction swellDirection, int length, float depth) noexcept;
    static void keepBandOnly (float* left, float* right, int length, float coeffHigh, float coeffLow) noexcept;
    void applyColour (float* left, float* right, int length, bool opening) const noexcept;

    SwellReverb swellReverb;
    SwellAnalyser analyser;
    int mode = reverb;
    int direction = before;
    float pitch = 0.0f;
    float colour = 0.0f;
    SwellAnalyser::Chord chord;
    std::array<std::vector<float>, maxChannels> captureBuffers;
    std::array<std::vector<float>, maxChannels> renderBuffers;
    std::vector<float> warpPositions;
    std::array<SwellSlot, numSlots> slots;
    EnvelopeCurve curve { CurveModule::reverseSwell };
    double sampleRate = 48000.0;
    int numChannels = maxChannels;
    float lengthMs = 500.0f;
    float reverbAmount = 0.3f;
    float mix = 0.5f;
    bool enabled = true;
    float probability = 1.0f;
    float mutation = 0.0f;
    float dynamics = 0.0f;
    float targetLoHz = 20.0f;
    float targetHiHz = 20000.0f;
    juce::Random random;
    int captureLength = 0;
};
