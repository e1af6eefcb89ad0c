#include "swell/SwellSource.h"

#include <algorithm>

namespace
{
// A fixed, moderate damping: the room size alone is what the reverb amount moves.
constexpr float reverbDamping = 0.3f;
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
}

void SwellSource::startReverb (int renderLength, float roomSize) noexcept
{
    kind = reverb;
    length = std::clamp (renderLength, 0, static_cast<int> (samples[0].size()));
    reverbRendered = 0;
    swellReverb.clear();
    swellReverb.setRoomSize (roomSize);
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

    const int fed = std::min (captureLength, length);
    for (int c = 0; c < numChannels; ++c)
    {
        float* out = samples[static_cast<size_t> (c)].data();
        const float* in = capture[static_cast<size_t> (c)].data();
        for (int i = reverbRendered; i < end; ++i)
            out[i] = i < fed ? in[captureLength - 1 - i] : 0.0f;

        swellReverb.processBlock (c, out + reverbRendered, end - reverbRendered);
    }
    reverbRendered = end;
}
