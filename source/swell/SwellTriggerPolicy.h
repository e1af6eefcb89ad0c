#pragma once

#include "dsp/TriggerGate.h"
#include "swell/SwellAnalyser.h"

#include <juce_core/juce_core.h>

#include <array>

// What an onset fires: whether it fires at all, a Before swell, an After
// swell or both, how long and how deep they are, and whether the two can
// share one render; and the chord a spectral bloom is voiced on. Kept apart
// from the rendering, so that the musical rules read in one place and no
// buffer is touched while they are decided.
//
// Audio thread only: the block loop updates the chord and asks for a plan at
// each accepted onset.
class SwellTriggerPolicy
{
public:
    enum Direction { before = 0, after = 1, both = 2 };
    enum Mode { reverb = 0, spectral = 1 };

    static constexpr double slotSeconds = 2.0; // the longest swell
    static constexpr double captureMs = 60.0;

    // The settings an onset is judged by, as they stand in its block.
    struct OnsetSettings
    {
        TriggerGate gate;
        int direction = before;
        int mode = reverb;
        float lengthMs = 500.0f;
        float pitch = 0.0f;
    };

    // One swell an onset asks for. `length` is its length as set, which may
    // exceed a slot; `sourceLength` how much of its source to render: as
    // far as a reverb swell's pitch glide reads it.
    struct Request
    {
        Direction direction = before;
        int length = 0;
        int sourceLength = 0;
        bool sharesSource = false; // reads the source the request before it started
    };

    // Nothing, one swell, or a Before and an After, all at one depth.
    struct Plan
    {
        std::array<Request, 2> swells {};
        int count = 0;
        float depth = 1.0f;
    };

    void prepare (double newSampleRate, int newSlotCapacity) noexcept;

    // Draws from `random` for the probability and the mutation only, in that
    // order, and only where they leave something to chance. A Before swell
    // spans at most `roomBeforeHit` samples.
    Plan plan (const OnsetSettings& settings, int roomBeforeHit, float level, float brightness, float strength,
               juce::Random& random) const noexcept;

    // How many samples of the hit a swell `length` samples long is made from.
    int captureLengthFor (int length) const noexcept;

    // Rebuilds the chord from "rsHarmony" and the notes held on the MIDI input.
    void updateChord (int harmony, const std::array<bool, 128>& heldNotes) noexcept;
    const SwellAnalyser::Chord& getChord() const noexcept { return chord; }

private:
    int swellLength (Direction direction, int roomBeforeHit, float lengthMs, float lengthFactor) const noexcept;
    int renderLengthFor (const OnsetSettings& settings, Direction direction, int roomBeforeHit, float lengthFactor) const noexcept;

    double sampleRate = 48000.0;
    int slotCapacity = 0;
    SwellAnalyser::Chord chord;
};
