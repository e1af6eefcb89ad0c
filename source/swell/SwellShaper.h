#pragma once

#include "dsp/BandFilter.h"
#include "dsp/CurveTable.h"
#include "swell/SwellSource.h"

#include <array>
#include <vector>

// What one swell plays and how far it is made: `channels` holds its first
// `shaped` samples, and the rest of the fields fix how the remainder will
// be shaped.
struct SwellShaping
{
    static constexpr int maxChannels = 2;

    std::array<std::vector<float>, maxChannels> channels;
    int length = 0;
    int sourceLength = 0; // how far into its source the swell may read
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
    std::array<BandFilter, maxChannels> band;

    bool coloured = false;
    float colourClosed = 0.0f, colourOpen = 0.0f;
    std::array<float, 4> colourStates {}; // both poles, per channel


    void prepare (int capacity);
    bool isGliding() const noexcept { return fromSemitones != 0.0f || toSemitones != 0.0f; }
};

// Turns a swell's source into what it plays: the source read at the glide's
// positions, times the curve and the depth, then kept to the target band and
// swept in colour. Everything is fixed when the hit fires, so that a swell
// sounds as the settings were then, however late it is shaped; and it is
// shaped a piece at a time, as playback reaches it, with the same result as
// in one go.
//
// Audio thread only.
class SwellShaper
{
public:
    // The colour sweep moves a low-pass between an open cutoff and one that
    // closes, with the colour amount, towards colourDarkestHz.
    static constexpr double colourOpenHz = 18000.0;
    static constexpr double colourDarkestHz = 200.0;
    static constexpr double colourLowestHz = 20.0;
    static constexpr float colourAudibleFrom = 0.01f; // colour amounts up to this leave the swell alone

    // What the hit asked for.
    struct Swell
    {
        bool rising = true;
        int length = 0;
        float depth = 1.0f;
        float fromSemitones = 0.0f;
        float toSemitones = 0.0f;
    };

    // The module's settings when the hit fired.
    struct Tone
    {
        const CurveTable& curve;
        float targetLoHz;
        float targetHiHz;
        float colour;
    };

    void prepare (double newSampleRate, int channels) noexcept;

    // `sourceLength`: how much of its source is rendered for it to read.
    void setUp (SwellShaping& shaping, const Swell& swell, const Tone& tone, int sourceLength) const noexcept;

    // How many samples of its source a swell of `length` samples reads: a
    // glide up reads further than the swell is long, so its source is
    // rendered that far instead of being held at its last sample.
    static int sourceLengthFor (int length, float fromSemitones, float toSemitones) noexcept;

    // The most a swell of `length` samples can read: a glide over the whole
    // pitch range, up.
    static int longestSourceFor (int length) noexcept;

    // A Before swell gliding through a reverb reads its source backwards at a
    // changing rate, so its read positions must be summed from its end.
    static bool warpsBackwards (const SwellShaping& shaping, const SwellSource& source) noexcept;
    static void computeWarpDownTo (SwellShaping& shaping, int first) noexcept;

    // Shapes on up to sample `end`; the source must be readable as far as
    // the swell reads it.
    void shapeUpTo (SwellShaping& shaping, const SwellSource& source, int end) const noexcept;

    // The cutoff the colour sweep closes to, for a colour amount.
    static double colourClosedCutoffHz (float colourAmount) noexcept;

private:
    void readSource (SwellShaping& shaping, const SwellSource& source, int begin, int end) const noexcept;
    void fadeEdges (SwellShaping& shaping, int begin, int end, bool fadeAtHit) const noexcept;
    void keepBandOnly (SwellShaping& shaping, int begin, int end) const noexcept;
    void applyColour (SwellShaping& shaping, int begin, int end) const noexcept;

    double sampleRate = 48000.0;
    int numChannels = SwellShaping::maxChannels;
};
