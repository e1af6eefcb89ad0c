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
    glideCut.prepare (sampleRate);
}

void SwellSource::startReverb (int renderLength, float roomSize) noexcept
{
    kind = reverb;
    length = std::clamp (renderLength, 0, static_cast<int> (samples[0].size()));
    reverbRendered = 0;
    swellReverb.clear();
    swellReverb.setRoomSize (roomSize);
    rumbleCut.reset();
    glideCut.reset();
    numSlowReaders = 0;
}

void SwellSource::addReader (float farSemitones, int span) noexcept
{
    if (farSemitones >= 0.0f || numSlowReaders == static_cast<int> (slowReaders.size()))
        return;
    slowReaders[static_cast<size_t> (numSlowReaders++)] = { std::exp2 (farSemitones / 12.0f), std::max (span, 1) };
}

// A glide's read speed changes with the position it reads in a straight
// line: the speed of an exponential glide grows in proportion to itself,
// and so does the distance it covers.
float SwellSource::slowestReadAt (int position) const noexcept
{
    float slowest = 1.0f;
    for (int i = 0; i < numSlowReaders; ++i)
    {
        const auto& reader = slowReaders[static_cast<size_t> (i)];
        const float along = static_cast<float> (std::min (position, reader.span)) / static_cast<float> (reader.span);
        slowest = std::min (slowest, 1.0f + (reader.farRate - 1.0f) * along);
    }
    return slowest;
}

// A render read at speed r is heard r times lower: where it is read slowly,
// it is cut higher, by r^1.5 rather than r, so that a kick's body, which
// lies just above the cut, is not moved to the very bottom of hearing
// either (at two octaves down the cut is heard at 60 Hz). It runs from the
// hit outwards, as the render does.
void SwellSource::cutForGlide (int firstPosition, int count) noexcept
{
    // Each cutoff holds over a fixed stretch of the render, wherever the
    // pieces it is rendered in begin, so that it is cut alike either way.
    constexpr int steadyFor = 64; // the glide is slow against it
    const int end = firstPosition + count;
    for (int position = firstPosition; position < end;)
    {
        const int stretch = position / steadyFor;
        const int until = std::min (end, (stretch + 1) * steadyFor);
        const float speed = slowestReadAt (stretch * steadyFor + steadyFor / 2);
        glideCut.setCutoff (SwellRumbleCut::cutoffHz / (speed * std::sqrt (speed)));
        if (numChannels > 1)
            glideCut.processPair (samples[0].data() + position, samples[1].data() + position, until - position);
        else
            glideCut.process (0, samples[0].data() + position, until - position);
        position = until;
    }
}

void SwellSource::startBloom (SwellAnalyser& analyser, int bloomLength, float fromSemitones, float toSemitones,
                              const SwellAnalyser::Chord& chord, juce::Random& random, bool endsOnHit) noexcept
{
    kind = spectral;
    bloomFromHit = endsOnHit;
    bloomCutUpTo = 0;
    rumbleCut.reset();
    const auto rms = static_cast<float> (analyser.targetRms (capture, captureLength));
    analyser.analyse (capture, captureLength, spectrum);
    SwellAnalyser::layOntoChord (chord, spectrum);
    // Laid out from the hit, the glide runs from the hit's end.
    analyser.startBloom (bloom, std::min (bloomLength, static_cast<int> (samples[0].size())), rms,
                         endsOnHit ? toSemitones : fromSemitones, endsOnHit ? fromSemitones : toSemitones, random,
                         endsOnHit);
    length = bloom.length;
}

void SwellSource::renderUpTo (int wanted, SwellAnalyser& analyser) noexcept
{
    const int end = std::min (wanted, length);
    if (kind == reverb)
        renderReverb (end);
    else
    {
        analyser.continueBloom (bloom, spectrum, { samples[0].data(), samples[1].data() }, end);
        cutBloomUpTo (bloom.finalUpTo);
    }
}

// The final samples of a bloom, from its start: a bloom laid out from its
// hit starts there at full level, cut off, so it is faded in first, to meet
// the cut as a curve rather than a step. The loudness match has already
// heard them as they were.
void SwellSource::cutBloomUpTo (int end) noexcept
{
    const int begin = bloomCutUpTo;
    if (end <= begin)
        return;

    if (bloomFromHit)
    {
        const int fade = SwellAnalyser::fadeLength (length);
        for (int k = begin; k < std::min (end, fade); ++k)
            for (int c = 0; c < numChannels; ++c)
                samples[static_cast<size_t> (c)][static_cast<size_t> (k)] *= static_cast<float> (k) / static_cast<float> (fade);
    }

    if (numChannels > 1)
        rumbleCut.processPair (samples[0].data() + begin, samples[1].data() + begin, end - begin);
    else
        rumbleCut.process (0, samples[0].data() + begin, end - begin);
    bloomCutUpTo = end;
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
        swellReverb.process (c, out, count);
    }
    if (numSlowReaders > 0)
        cutForGlide (reverbRendered, end - reverbRendered);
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
            swellReverb.process (c, scratch.data(), count);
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
