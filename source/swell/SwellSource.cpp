#include "swell/SwellSource.h"

#include <algorithm>
#include <cmath>

namespace
{
// A fixed, moderate damping: the room size alone is what the reverb amount moves.
constexpr float reverbDamping = 0.3f;

// Long enough that a capture's edge reaches the combs as a curve, not a
// step; short against the few milliseconds of the hit's body that follow its
// peak at the capture's newest end.
constexpr double captureFadeSeconds = 0.001;

// How long the rumble cut runs on after the capture has been fed: by then
// its own ringing has died 120 dB away.
constexpr double rumbleRingSeconds = 0.2;
} // namespace

void SwellSource::prepare (double sampleRate, int channels, int capacity, int captureCapacity)
{
    numChannels = std::clamp (channels, 1, maxChannels);
    for (auto& channel : capture)
        channel.assign (static_cast<size_t> (std::max (captureCapacity, 1)), 0.0f);
    for (auto& channel : samples)
        channel.assign (static_cast<size_t> (std::max (capacity, 1)), 0.0f);
    swellReverb.prepare (sampleRate, numChannels);
    swellReverb.setDamping (reverbDamping);
    length = reverbRendered = captureLength = 0;

    // Nothing comes out of the reverb before the shortest comb of the first
    // channel has gone round once; the second channel's spread follows it.
    reverbDelay = swellReverb.getCombLength (0, 0);
    for (int comb = 1; comb < SwellReverb::numCombs; ++comb)
        reverbDelay = std::min (reverbDelay, swellReverb.getCombLength (0, comb));
    captureFadeLength = std::max (1, static_cast<int> (std::round (captureFadeSeconds * sampleRate)));
    rumbleRingLength = static_cast<int> (std::round (rumbleRingSeconds * sampleRate));

    rumbleCut.prepare (sampleRate);
}

void SwellSource::startReverb (int renderLength, float roomSize) noexcept
{
    kind = reverb;
    length = std::clamp (renderLength, 0, static_cast<int> (samples[0].size()));
    reverbRendered = 0;
    swellReverb.clear();
    swellReverb.setRoomSize (roomSize);
    rumbleCut.reset();
}

void SwellSource::startBloom (SwellAnalyser& analyser, int bloomLength, float fromSemitones, float toSemitones,
                              const SwellAnalyser::Chord& chord, juce::Random& random) noexcept
{
    kind = spectral;
    const auto rms = static_cast<float> (analyser.targetRms (capture, captureLength));
    analyser.analyse (capture, captureLength, spectrum);
    SwellAnalyser::layOntoChord (chord, spectrum);
    analyser.startBloom (bloom, std::min (bloomLength, static_cast<int> (samples[0].size())), rms, fromSemitones,
                         toSemitones, random);
    length = bloom.length;
}

void SwellSource::renderUpTo (int wanted, SwellAnalyser& analyser) noexcept
{
    const int end = std::min (wanted, length);
    if (kind == reverb)
        renderReverb (end);
    else
        analyser.continueBloom (bloom, spectrum, { samples[0].data(), samples[1].data() }, end);
}

bool SwellSource::isReadable (int numSamples) const noexcept
{
    return kind == reverb ? reverbRendered >= std::min (numSamples, length) : bloom.isComplete();
}

// The reverb hears the capture newest sample first, then silence. Its state
// carries from one piece to the next, so the pieces add up to one render.
void SwellSource::renderReverb (int end) noexcept
{
    if (end <= reverbRendered)
        return;
    if (reverbRendered == 0)
        skipReverbDelay();

    for (int c = 0; c < numChannels; ++c)
    {
        float* out = samples[static_cast<size_t> (c)].data() + reverbRendered;
        const int count = end - reverbRendered;
        feed (c, out, reverbRendered + reverbDelay, count);
        swellReverb.processBlock (c, out, count);
    }
    reverbRendered = end;
}

// Feeds the reverb up to its first echo. What comes out meanwhile is silence
// and is dropped.
void SwellSource::skipReverbDelay() noexcept
{
    std::array<float, 256> scratch;
    for (int c = 0; c < numChannels; ++c)
        for (int fed = 0; fed < reverbDelay; fed += static_cast<int> (scratch.size()))
        {
            const int count = std::min (static_cast<int> (scratch.size()), reverbDelay - fed);
            feed (c, scratch.data(), fed, count);
            swellReverb.processBlock (c, scratch.data(), count);
        }
}

// Reverb input `firstFed` onwards: the capture backwards, faded at both
// ends, then silence; all of it through the rumble cut until the cut has
// rung out. Each channel's input is asked for in order, piece by piece.
void SwellSource::feed (int channel, float* out, int firstFed, int count) noexcept
{
    const float* in = capture[static_cast<size_t> (channel)].data();
    for (int i = 0; i < count; ++i)
    {
        const int fed = firstFed + i;
        out[i] = fed < captureLength ? in[captureLength - 1 - fed] * captureFade (fed) : 0.0f;
    }
    const int ringing = std::clamp (captureLength + rumbleRingLength - firstFed, 0, count);
    rumbleCut.process (channel, out, ringing);
}

// A raised-cosine fade over the first and the last few samples fed.
float SwellSource::captureFade (int fed) const noexcept
{
    const int fadeLength = std::min (captureFadeLength, captureLength / 2);
    const int fromEdge = std::min (fed, captureLength - 1 - fed);
    if (fromEdge >= fadeLength)
        return 1.0f;
    const float phase = juce::MathConstants<float>::pi * (static_cast<float> (fromEdge) + 0.5f) / static_cast<float> (fadeLength);
    return 0.5f - 0.5f * std::cos (phase);
}
