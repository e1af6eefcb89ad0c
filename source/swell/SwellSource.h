#pragma once

#include "swell/SwellAnalyser.h"
#include "swell/SwellReverb.h"
#include "swell/SwellRumbleCut.h"

#include <array>
#include <vector>

// The audio one hit's swells are read from: the reverb's response to the
// captured hit (fed newest sample first), or a bloom of its spectrum. It is
// rendered in pieces, in the blocks before its swells sound; a Before and an
// After swell in reverb mode share one.
//
// The reverb's response starts at its first echo, not at the silence before
// it, so that a Before swell, which ends on the response's start, sounds
// right up to its hit. The capture is faded in and out as it is fed, so its
// edges leave no steps for the combs to echo, and cleared of what lies below
// hearing, which the combs would pile up near 0 Hz.
//
// A bloom is cleared of what its frames smear below hearing as its frames
// are added, from its hit outwards: a swell is cut off hard only at its hit,
// and a high-pass that meets that edge first leaves nothing of it below
// hearing, where one that ran into it would be cut off before its ringing
// could cancel what the edge spreads there.
//
// Audio thread only; every buffer is sized in prepare.
class SwellSource
{
public:
    static constexpr int maxChannels = 2;
    enum Kind { reverb = 0, spectral = 1 };

    void prepare (double sampleRate, int channels, int capacity, int captureCapacity);

    // The capture the render is made from: fill `captureLength` samples of
    // each channel first.
    std::array<std::vector<float>, maxChannels>& captureBuffers() noexcept { return capture; }
    const std::array<std::vector<float>, maxChannels>& captureBuffers() const noexcept { return capture; }
    void setCaptureLength (int numSamples) noexcept { captureLength = numSamples; }
    int getCaptureLength() const noexcept { return captureLength; }

    // Starts a reverb render of `length` samples with the given room size.
    void startReverb (int length, float roomSize) noexcept;

    // A swell that reads the reverb's render gliding from its hit, where it
    // reads at the speed the render was made, to `farSemitones` at the
    // render position `span`. Say so before rendering.
    void addReader (float farSemitones, int span) noexcept;

    // Starts a bloom of `length` samples on `chord` from the capture; the
    // phases come from `random`, which moves past all of them at once. A
    // bloom that ends on its hit (a Before swell's) is laid out from the hit
    // backwards, as a reverb's render is: its sample 0 sounds at the hit, at
    // full level, and the swell reads it from its end.
    void startBloom (SwellAnalyser& analyser, int length, float fromSemitones, float toSemitones,
                     const SwellAnalyser::Chord& chord, juce::Random& random, bool endsOnHit) noexcept;

    // Whether a bloom's sample 0 is the one at its hit.
    bool isBloomFromHit() const noexcept { return bloomFromHit; }

    // Renders on until the first `samples` samples can be read, or all can.
    void renderUpTo (int samples, SwellAnalyser& analyser) noexcept;

    // Whether the first `samples` samples can be read. A bloom can only be
    // read once complete, since its loudness is matched over all of it.
    bool isReadable (int samples) const noexcept;

    Kind getKind() const noexcept { return kind; }
    // How many samples from the start are rendered.
    int getRendered() const noexcept { return kind == reverb ? reverbRendered : bloom.finalUpTo; }
    int getLength() const noexcept { return length; }

    // The rendered samples; a bloom's still need its loudness gains.
    const float* getSamples (int channel) const noexcept { return samples[static_cast<size_t> (channel)].data(); }
    const SwellAnalyser::Bloom& getBloom() const noexcept { return bloom; }
    const SwellReverb& getReverb() const noexcept { return swellReverb; }

private:
    void renderReverb (int end) noexcept;
    float slowestReadAt (int position) const noexcept;
    void cutForGlide (int firstPosition, int count) noexcept;
    void cutBloomUpTo (int end) noexcept;
    void skipReverbDelay() noexcept;
    void feed (int channel, float* out, int firstFed, int count) noexcept;
    float captureFade (int fed) const noexcept;

    Kind kind = reverb;
    int numChannels = maxChannels;
    int length = 0;
    int reverbRendered = 0;
    int captureLength = 0;
    int reverbDelay = 0; // the silence before the reverb's first echo, skipped
    int captureFadeLength = 0;
    int rumbleRingLength = 0;
    bool bloomFromHit = false;

    // Swells that read the render slower than it was made move what lies
    // just above the cut down below it; the render is cut higher where they
    // read it slowly.
    struct Reader
    {
        float farRate = 1.0f;
        int span = 1;
    };
    std::array<Reader, 2> slowReaders {};
    int numSlowReaders = 0;
    SwellRumbleCut glideCut;
    int bloomCutUpTo = 0;
    std::array<std::vector<float>, maxChannels> capture;
    std::array<std::vector<float>, maxChannels> samples;
    SwellReverb swellReverb;
    SwellRumbleCut rumbleCut;
    SwellAnalyser::Spectrum spectrum;
    SwellAnalyser::Bloom bloom;
};
