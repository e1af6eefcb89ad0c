#pragma once

#include <array>

// A steep high-pass at the bottom of hearing for a swell's source: a
// reverb's combs pile up whatever a capture holds near 0 Hz, and a bloom's
// frames smear their lowest bins down there, content the hit itself does
// not have and speakers only push air with.
//
// A fourth-order Butterworth as two second-order sections (transposed
// direct form II); designed in prepare, after which nothing allocates.
class SwellRumbleCut
{
public:
    static constexpr int maxChannels = 2;
    // Low enough to leave a kick's fundamental (40 Hz loses 0.4 dB), high
    // enough that 15 Hz is 24 dB down.
    static constexpr double cutoffHz = 30.0;

    void prepare (double sampleRate);
    void reset() noexcept { states = {}; }

    // Moves the cutoff, keeping the filters' states: for a cut that follows
    // a glide. Designed here, without allocating, as the same Butterworth.
    void setCutoff (double hz) noexcept;

    // Filters `count` samples of one channel, or of both side by side, in
    // place, carrying on from the last call.
    void process (int channel, float* samples, int count) noexcept;
    void processPair (float* left, float* right, int count) noexcept;

private:
    static constexpr int numSections = 2;

    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    struct State
    {
        float s1 = 0.0f, s2 = 0.0f;
    };

    using ChannelState = std::array<State, numSections>;

    static float step (const Section& section, State& state, float x) noexcept
    {
        const float y = section.b0 * x + state.s1;
        state.s1 = section.b1 * x - section.a1 * y + state.s2;
        state.s2 = section.b2 * x - section.a2 * y;
        return y;
    }

    std::array<Section, numSections> sections {};
    double rate = 48000.0;
    std::array<ChannelState, maxChannels> states {};
};
