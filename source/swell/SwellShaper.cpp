#include "swell/SwellShaper.h"

#include "dsp/OnePole.h"
#include "swell/SwellAnalyser.h"
#include "swell/SwellParameters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void SwellShaping::prepare (int capacity)
{
    for (auto& channel : channels)
        channel.assign (static_cast<size_t> (capacity), 0.0f);
    warp.assign (static_cast<size_t> (capacity), 0.0f);
    shaped = 0;
}

void SwellShaper::prepare (double newSampleRate, int channels) noexcept
{
    sampleRate = newSampleRate;
    numChannels = std::clamp (channels, 1, SwellShaping::maxChannels);
}

void SwellShaper::setUp (SwellShaping& shaping, const Swell& swell, const Tone& tone, int sourceLength) const noexcept
{
    shaping.length = swell.length;
    shaping.sourceLength = std::max (sourceLength, 1);
    shaping.rising = swell.rising;
    shaping.depth = swell.depth;
    shaping.fromSemitones = swell.fromSemitones;
    shaping.toSemitones = swell.toSemitones;
    shaping.curve = tone.curve;
    shaping.shaped = 0;
    shaping.warpFrom = swell.length;
    shaping.lastWarp = 0.0f;

    BandFilter band;
    band.prepare (sampleRate);
    band.setBand (tone.targetLoHz, tone.targetHiHz);
    shaping.banded = band.isActive();
    shaping.band.fill (band);

    const double highest = OnePole::highestCutoffHz (sampleRate);
    shaping.coloured = tone.colour > colourAudibleFrom;
    shaping.colourClosed = OnePole::coefficient (std::clamp (colourClosedCutoffHz (tone.colour), colourLowestHz, highest), sampleRate);
    shaping.colourOpen = OnePole::coefficient (std::min (highest, colourOpenHz), sampleRate);
    shaping.colourStates = {};
}

double SwellShaper::colourClosedCutoffHz (float colourAmount) noexcept
{
    return std::exp (std::log (colourDarkestHz) * colourAmount + std::log (colourOpenHz) * (1.0 - colourAmount));
}

bool SwellShaper::warpsBackwards (const SwellShaping& shaping, const SwellSource& source) noexcept
{
    return shaping.rising && shaping.isGliding() && source.getKind() == SwellSource::reverb;
}

namespace
{
// How fast a gliding swell reads its source at sample j of `span` + 1.
float glideRate (const SwellShaping& shaping, int j, float span) noexcept
{
    return std::exp2 ((static_cast<float> (j) / span * (shaping.toSemitones - shaping.fromSemitones) + shaping.fromSemitones) / 12.0f);
}
} // namespace

int SwellShaper::sourceLengthFor (int length, float fromSemitones, float toSemitones) noexcept
{
    if (fromSemitones == 0.0f && toSemitones == 0.0f)
        return length;

    // The read positions are sums of the glide's rates over samples 1 ..
    // length - 1: the integral of an exponential, with the trapezoid's end
    // correction. Float sums drift from it by a few samples over a long
    // swell; the margin covers that.
    const double span = std::max (length - 1, 1);
    const double from = std::exp2 (fromSemitones / 12.0), to = std::exp2 (toSemitones / 12.0);
    const double octaves = (toSemitones - fromSemitones) / 12.0;
    const double integral = std::abs (octaves) < 1.0e-6 ? span * from : span * (to - from) / (octaves * std::numbers::ln2);
    const double furthest = integral + 0.5 * (to - from);
    constexpr double driftMargin = 1.002;
    constexpr int interpolationMargin = 8;
    return std::max (length, static_cast<int> (std::ceil (furthest * driftMargin)) + interpolationMargin);
}

int SwellShaper::longestSourceFor (int length) noexcept
{
    return sourceLengthFor (length, 0.0f, SwellParameters::pitch.end);
}

// A Before swell reads backwards and ends on its source's start at the hit,
// so its read positions are summed from the end.
void SwellShaper::computeWarpDownTo (SwellShaping& shaping, int first) noexcept
{
    const int length = shaping.length;
    const float span = static_cast<float> (std::max (length - 1, 1));
    const float top = static_cast<float> (shaping.sourceLength - 1);
    float* positions = shaping.warp.data();

    for (int i = shaping.warpFrom - 1; i >= std::max (first, 0); --i)
        positions[i] = i == length - 1 ? 0.0f : std::min (positions[i + 1] + glideRate (shaping, i + 1, span), top);
    shaping.warpFrom = std::min (shaping.warpFrom, std::max (first, 0));
}

void SwellShaper::shapeUpTo (SwellShaping& shaping, const SwellSource& source, int end) const noexcept
{
    // Whatever was not done ahead is done now: a swell is never heard half-made.
    if (warpsBackwards (shaping, source))
        computeWarpDownTo (shaping, 0);

    const int begin = shaping.shaped;
    readSource (shaping, source, begin, end);
    if (shaping.banded)
        keepBandOnly (shaping, begin, end);
    if (shaping.coloured)
        applyColour (shaping, begin, end);
    // A reverb's render starts from the capture's faded edge, so a reverb
    // swell meets its hit in silence by itself; fading it there again would
    // only take a ramp out of the hit's body, which spreads below hearing.
    // A band or colour filter that runs into the hit (a Before swell's) may
    // leave something there, and that is faded.
    const bool fadeAtHit = source.getKind() != SwellSource::reverb || (shaping.rising && (shaping.banded || shaping.coloured));
    fadeEdges (shaping, begin, end, fadeAtHit);
    shaping.shaped = end;
}

// The source read at the swell's positions, times the curve and the depth.
// Curve x = 1 meets the hit: a Before swell reads the curve forwards, an After
// swell backwards. Both channels share each curve value.
void SwellShaper::readSource (SwellShaping& shaping, const SwellSource& source, int begin, int end) const noexcept
{
    const int length = shaping.length;
    const int readable = shaping.sourceLength;
    const float span = static_cast<float> (std::max (length - 1, 1));
    const float top = static_cast<float> (readable - 1);
    const bool stereo = numChannels > 1;
    float* left = shaping.channels[0].data();
    float* right = shaping.channels[1].data();
    const float* sourceLeft = source.getSamples (0);
    const float* sourceRight = source.getSamples (1);

    auto curveGain = [&shaping, span] (int k) {
        const float x = static_cast<float> (k) / span;
        return readCurve (shaping.curve, (shaping.rising ? x : 1.0f - x) * curveTableLastIndex) * shaping.depth;
    };

    if (source.getKind() == SwellSource::spectral)
    {
        const auto& bloom = source.getBloom();
        const float leftLoudness = bloom.gains[0], rightLoudness = bloom.gains[1];
        const bool fromHit = source.isBloomFromHit();
        for (int k = begin; k < end; ++k)
        {
            const float gain = curveGain (k);
            const int i = fromHit ? length - 1 - k : k;
            left[k] = sourceLeft[i] * leftLoudness * gain;
            if (stereo)
                right[k] = sourceRight[i] * rightLoudness * gain;
        }
        return;
    }

    for (int k = begin; k < end; ++k)
    {
        float position = 0.0f;
        if (! shaping.isGliding())
            position = static_cast<float> (shaping.rising ? length - 1 - k : k);
        else if (shaping.rising)
            position = shaping.warp[static_cast<size_t> (k)];
        else
            position = shaping.lastWarp = k == 0 ? 0.0f : std::min (shaping.lastWarp + glideRate (shaping, k, span), top);

        const float gain = curveGain (k);
        const int i = std::clamp (static_cast<int> (position), 0, readable - 1);
        const int next = std::min (i + 1, readable - 1);
        const float f = position - static_cast<float> (i);
        left[k] = ((1.0f - f) * sourceLeft[i] + f * sourceLeft[next]) * gain;
        if (stereo)
            right[k] = ((1.0f - f) * sourceRight[i] + f * sourceRight[next]) * gain;
    }
}

// Whatever the source, the curve, the band and the colour leave at a swell's
// edges, it starts from silence and ends in it.
void SwellShaper::fadeEdges (SwellShaping& shaping, int begin, int end, bool fadeAtHit) const noexcept
{
    const int length = shaping.length;
    const int fade = SwellAnalyser::fadeLength (length);
    auto fadeRange = [&] (int from, int to) {
        for (int k = std::max (from, begin); k < std::min (to, end); ++k)
        {
            const float gain = SwellAnalyser::edgeFade (k, length);
            for (int c = 0; c < numChannels; ++c)
                shaping.channels[static_cast<size_t> (c)][static_cast<size_t> (k)] *= gain;
        }
    };
    // The hit is at a Before swell's end and at an After swell's start.
    if (shaping.rising || fadeAtHit)
        fadeRange (0, fade);
    if (! shaping.rising || fadeAtHit)
        fadeRange (std::max (fade, length - fade), length);
}

// The swell is replaced by its band component; a stereo swell's channels run
// side by side, which is faster than one after the other and the same.
void SwellShaper::keepBandOnly (SwellShaping& shaping, int begin, int end) const noexcept
{
    auto bandOnly = [] (float, float bandComponent, int) { return bandComponent; };
    float* left = shaping.channels[0].data() + begin;
    if (numChannels > 1)
        BandFilter::processPair (shaping.band[0], shaping.band[1], left, shaping.channels[1].data() + begin, end - begin, bandOnly);
    else
        shaping.band[0].process (left, end - begin, bandOnly);
}

// Two one-poles in series whose shared coefficient moves linearly from
// closed to open (Before) or open to closed (After); both channels run in one
// loop, as independent chains.
void SwellShaper::applyColour (SwellShaping& shaping, int begin, int end) const noexcept
{
    float* left = shaping.channels[0].data();
    float* right = numChannels > 1 ? shaping.channels[1].data() : nullptr;
    auto [gL, sL, gR, sR] = shaping.colourStates;
    const float closed = shaping.colourClosed, open = shaping.colourOpen;
    const float span = static_cast<float> (std::max (shaping.length - 1, 1));

    for (int k = begin; k < end; ++k)
    {
        const float progress = static_cast<float> (k) / span;
        const float coefficient = closed + (shaping.rising ? progress : 1.0f - progress) * (open - closed);
        gL += (left[k] - gL) * coefficient;
        sL += (gL - sL) * coefficient;
        left[k] = sL;
        if (right != nullptr)
        {
            gR += (right[k] - gR) * coefficient;
            sR += (gR - sR) * coefficient;
            right[k] = sR;
        }
    }
    shaping.colourStates = { gL, sL, gR, sR };
}
