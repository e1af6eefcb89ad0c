#include "swell/ReverseSwellEngine.h"

#include "shape/BandFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;

// The harmony choices, in the order of "rsHarmony".
struct ChordShape
{
    int size;
    std::array<float, 3> intervals;
};
constexpr std::array<ChordShape, 8> chordShapes { {
    { 1, { 0, 0, 0 } },    // Unison
    { 2, { 0, 12, 0 } },   // Octave
    { 2, { 0, -12, 0 } },  // Octave Down
    { 2, { 0, 7, 0 } },    // Fifth
    { 3, { 0, 7, 12 } },   // Power
    { 3, { 0, 4, 7 } },    // Major
    { 3, { 0, 3, 7 } },    // Minor
    { 3, { 0, 12, 24 } },  // Octave Stack
} };
constexpr int playedHarmony = 8;

} // namespace

ReverseSwellEngine::ReverseSwellEngine()
{
    prepare (sampleRate, numChannels);
}

void ReverseSwellEngine::prepare (double newSampleRate, int channels)
{
    sampleRate = newSampleRate;
    numChannels = std::clamp (channels, 1, maxChannels);

    swellReverb.prepare (sampleRate, numChannels);
    swellReverb.setRoomSize (0.85f);
    swellReverb.setDamping (0.3f);
    const auto capacity = static_cast<size_t> (std::round (slotSeconds * sampleRate));
    analyser.prepare (sampleRate, numChannels, static_cast<int> (capacity));

    for (auto& slot : slots)
    {
        for (auto& channel : slot.channels)
            channel.assign (capacity, 0.0f);
        slot.capacity = static_cast<int> (capacity);
    }
    for (auto* buffers : { &captureBuffers, &renderBuffers })
        for (auto& channel : *buffers)
            channel.assign (capacity, 0.0f);
    warpPositions.assign (capacity, 0.0f);
    captureLength = 0;

    reset();
}

void ReverseSwellEngine::reset() noexcept
{
    for (auto& slot : slots)
    {
        slot.release();
        slot.length = 0;
        slot.position = 0;
    }
}

void ReverseSwellEngine::setParameters (const Settings& settings) noexcept
{
    enabled = settings.enabled;
    lengthMs = std::clamp (settings.lengthMs, 100.0f, 1400.0f);
    reverbAmount = std::clamp (settings.reverbAmount, 0.0f, 1.0f);
    swellReverb.setRoomSize (reverbAmount * 0.35f + 0.6f);
    mix = std::clamp (settings.mix, 0.0f, 1.0f);
    targetLoHz = settings.targetLoHz;
    targetHiHz = settings.targetHiHz;
    mode = settings.mode == spectral ? spectral : reverb;
    colour = std::clamp (settings.colour, 0.0f, 1.0f);
    direction = std::clamp (settings.direction, 0, 2);
    pitch = std::clamp (settings.pitch, -24.0f, 24.0f);
    probability = std::clamp (settings.probability, 0.0f, 1.0f);
    mutation = std::clamp (settings.mutation, 0.0f, 1.0f);
    dynamics = std::clamp (settings.dynamics, 0.0f, 1.0f);
}

void ReverseSwellEngine::updateChord (int harmony, const std::array<bool, 128>& heldNotes) noexcept
{
    chord = {};

    if (harmony >= 0 && harmony < static_cast<int> (chordShapes.size()))
    {
        const auto& shape = chordShapes[static_cast<size_t> (harmony)];
        chord.size = shape.size;
        std::copy (shape.intervals.begin(), shape.intervals.end(), chord.intervals.begin());
        return;
    }

    if (harmony != playedHarmony)
        return;

    // The held notes relative to the lowest, lowest first, at most eight.
    const auto lowest = std::find (heldNotes.begin(), heldNotes.end(), true);
    if (lowest == heldNotes.end())
        return;

    const int base = static_cast<int> (lowest - heldNotes.begin());
    chord.size = 0;
    for (int note = base; note < 128 && chord.size < SwellAnalyser::maxChordNotes; ++note)
        if (heldNotes[static_cast<size_t> (note)])
            chord.intervals[static_cast<size_t> (chord.size++)] = static_cast<float> (note - base);
}

//==============================================================================
ReverseSwellEngine::Fired ReverseSwellEngine::trigger (int position, int lookahead, const HitAudio& hit, float level,
                                                       float brightness, float strength) noexcept
{
    if (isSilenced())
        return {};

    if (probability < 1.0f && ! (random.nextFloat() < probability))
        return {};

    const float variation = mutation > 0.0f ? (2.0f * random.nextFloat() - 1.0f) * mutation * 0.4f + 1.0f : 1.0f;
    const float lengthFactor = (1.4f - 0.8f * brightness - 1.0f) * dynamics + 1.0f;
    const float depth = ((level - 1.0f) * dynamics + 1.0f) * strength * variation;

    if (direction != both)
    {
        const auto only = direction == before ? before : after;
        return { { scheduleSwell (only, position, lookahead, hit, lengthFactor, depth,
                                  renderLengthFor (only, lookahead, lengthFactor)) }, 1 };
    }

    // Both swells hear the same capture through the same freshly cleared
    // reverb, so in reverb mode the shorter render is the start of the longer
    // one: render once, as long as the longer swell needs.
    const int beforeLength = renderLengthFor (before, lookahead, lengthFactor);
    const int afterLength = renderLengthFor (after, lookahead, lengthFactor);
    const bool shareRender = mode == reverb && captureLengthFor (beforeLength) == captureLengthFor (afterLength);

    const auto rising = scheduleSwell (before, position, lookahead, hit, lengthFactor, depth,
                                       shareRender ? std::max (beforeLength, afterLength) : beforeLength);
    const auto falling = scheduleSwell (after, position, lookahead, hit, lengthFactor, depth, shareRender ? 0 : afterLength);
    return { { rising, falling }, 2 };
}

int ReverseSwellEngine::renderLengthFor (Direction swellDirection, int lookahead, float lengthFactor) const noexcept
{
    return std::min (slots[0].capacity, swellLength (swellDirection, lookahead, lengthFactor));
}

int ReverseSwellEngine::captureLengthFor (int length) const noexcept
{
    return std::min (static_cast<int> (std::round (captureMs * sampleRate * 0.001)), length);
}

int ReverseSwellEngine::swellLength (Direction swellDirection, int lookahead, float lengthFactor) const noexcept
{
    const double exact = std::round (static_cast<double> (lengthMs) * sampleRate * 0.001 * lengthFactor);
    int length = exact < 1.0 ? 1 : static_cast<int> (std::min (exact, static_cast<double> (static_cast<int> (slotSeconds * sampleRate))));

    // A Before swell has to fit in the look-ahead to end on its hit.
    if (swellDirection == before)
        length = std::min (length, std::max (lookahead, 1));
    return length;
}

ReverseSwellEngine::Scheduled ReverseSwellEngine::scheduleSwell (Direction swellDirection, int position, int lookahead,
                                                                 const HitAudio& hit, float lengthFactor, float depth,
                                                                 int reverbRenderLength) noexcept
{
    const int length = swellLength (swellDirection, lookahead, lengthFactor);
    const int captured = captureLengthFor (length);

    auto& slot = slots[static_cast<size_t> (EventPool::slotForNew (slots))];
    slot.active = false;
    slot.length = std::min (slot.capacity, length);
    slot.position = 0;
    const int playable = slot.length;

    // Before: from -pitch up to the hit's own pitch; After: from it to +pitch.
    const float fromSemitones = swellDirection == before ? -pitch : 0.0f;
    const float toSemitones = swellDirection == before ? 0.0f : pitch;

    captureHit (hit, captured);

    if (mode == reverb)
    {
        if (reverbRenderLength > 0)
            renderReverb (reverbRenderLength);
        computeWarpPositions (swellDirection, playable, fromSemitones, toSemitones);
    }
    else
    {
        const auto rms = static_cast<float> (analyser.targetRms (captureBuffers, captured));
        analyser.analyse (captureBuffers, captured);
        analyser.bloom (renderBuffers, playable, rms, fromSemitones, toSemitones, chord, random);
    }

    shapeInto (slot, swellDirection, playable, depth);

    // A Before swell ends where the hit comes out of the look-ahead; an After
    // swell starts there.
    slot.startDelay = std::max (position + lookahead - (swellDirection == before ? playable : 0), 0);
    return { slot.startDelay, playable };
}

// The hit is represented by the K samples that end at the newest sample
// available (the one that completed the detector's hop), or, when K is too
// short to reach from the loudest sample to there, by the K samples that start
// at the loudest sample. Either way the capture holds the hit's peak, and
// after it as much of the hit's body as has been heard, with the attack
// before the peak filling the rest. Only audio up to the newest sample is
// used, so the capture is the same whatever block size the host uses.
void ReverseSwellEngine::captureHit (const HitAudio& hit, int numSamples) noexcept
{
    captureLength = numSamples;
    const int end = std::min (hit.newestIndex, hit.loudestIndex + numSamples - 1);
    const int start = end - numSamples + 1;

    const auto& history = hit.history.getHistory();
    const int historyLength = hit.history.getHistoryLength();
    const int writePosition = hit.history.getWritePosition();

    for (int c = 0; c < numChannels; ++c)
    {
        float* out = captureBuffers[static_cast<size_t> (c)].data();
        const bool inHistory = c < history.getNumChannels() && historyLength > 0;
        const bool inBlock = c < hit.block.getNumChannels();

        for (int j = 0; j < numSamples; ++j)
        {
            const int index = start + j;
            if (index >= 0)
            {
                out[j] = inBlock ? hit.block.getSample (c, index) : 0.0f;
                continue;
            }

            if (! inHistory)
            {
                out[j] = 0.0f;
                continue;
            }

            int slot = writePosition + index;
            while (slot < 0)
                slot += historyLength;
            out[j] = history.getSample (c, slot);
        }
    }
}

void ReverseSwellEngine::renderReverb (int length) noexcept
{
    swellReverb.clear();

    // The capture is fed newest sample first, then silence.
    for (int c = 0; c < numChannels; ++c)
    {
        auto& render = renderBuffers[static_cast<size_t> (c)];
        const auto& capture = captureBuffers[static_cast<size_t> (c)];
        const int fed = std::min (captureLength, length);
        for (int i = 0; i < fed; ++i)
            render[static_cast<size_t> (i)] = capture[static_cast<size_t> (captureLength - 1 - i)];
        std::fill (render.begin() + fed, render.begin() + length, 0.0f);

        swellReverb.processBlock (c, render.data(), length);
    }
}

void ReverseSwellEngine::computeWarpPositions (Direction swellDirection, int length, float fromSemitones,
                                               float toSemitones) noexcept
{
    const float span = static_cast<float> (std::max (length - 1, 1));
    const float top = static_cast<float> (length - 1);
    const bool steady = fromSemitones == 0.0f && toSemitones == 0.0f;

    auto rate = [&] (int j) {
        return steady ? 1.0f
                      : std::exp2 ((static_cast<float> (j) / span * (toSemitones - fromSemitones) + fromSemitones) / 12.0f);
    };

    if (length <= 0)
        return;

    if (swellDirection == before) // read backwards, ending on the render's start at the hit
    {
        warpPositions[static_cast<size_t> (length - 1)] = 0.0f;
        for (int i = length - 2; i >= 0; --i)
            warpPositions[static_cast<size_t> (i)] = std::min (warpPositions[static_cast<size_t> (i + 1)] + rate (i + 1), top);
    }
    else // read forwards from the render's start at the hit
    {
        warpPositions[0] = 0.0f;
        for (int k = 1; k < length; ++k)
            warpPositions[static_cast<size_t> (k)] = std::min (warpPositions[static_cast<size_t> (k - 1)] + rate (k), top);
    }
}

void ReverseSwellEngine::shapeInto (SwellSlot& slot, Direction swellDirection, int length, float depth) noexcept
{
    const float span = static_cast<float> (std::max (length - 1, 1));
    float* left = slot.channels[0].data();
    float* right = numChannels > 1 ? slot.channels[1].data() : nullptr;
    const float* renderLeft = renderBuffers[0].data();
    const float* renderRight = renderBuffers[1].data();

    // Curve x = 1 meets the hit: a Before swell reads the curve forwards, an
    // After swell backwards. Both channels share each curve value.
    for (int k = 0; k < length; ++k)
    {
        const float x = static_cast<float> (k) / span;
        const float gain = curve.read ((swellDirection == before ? x : 1.0f - x) * 1023.0f) * depth;

        if (mode == reverb)
        {
            const float position = warpPositions[static_cast<size_t> (k)];
            const int i = std::clamp (static_cast<int> (position), 0, length - 1);
            const int next = std::min (i + 1, length - 1);
            const float f = position - static_cast<float> (i);
            left[k] = ((1.0f - f) * renderLeft[i] + f * renderLeft[next]) * gain;
            if (right != nullptr)
                right[k] = ((1.0f - f) * renderRight[i] + f * renderRight[next]) * gain;
        }
        else
        {
            left[k] = renderLeft[k] * gain;
            if (right != nullptr)
                right[k] = renderRight[k] * gain;
        }
    }

    BandFilter band;
    band.prepare (sampleRate);
    band.setBand (targetLoHz, targetHiHz);
    if (band.isActive())
    {
        if (right == nullptr)
            band.processBlock (left, length, [] (float, float bandComponent, int) { return bandComponent; });
        else
            keepBandOnly (left, right, length, band.getCoeffHigh(), band.getCoeffLow());
    }

    if (colour > 0.01f)
        applyColour (left, right, length, swellDirection == before);
}

// A stereo swell is replaced by its band component with both channels in one
// loop, as two independent filter chains (twice as fast as one after the
// other, since each chain waits on its own previous sample).
void ReverseSwellEngine::keepBandOnly (float* left, float* right, int length, float coeffHigh, float coeffLow) noexcept
{
    float highL = 0.0f, lowL = 0.0f, highR = 0.0f, lowR = 0.0f;

    for (int k = 0; k < length; ++k)
    {
        highL += (left[k] - highL) * coeffHigh;
        highR += (right[k] - highR) * coeffHigh;
        lowL += (highL - lowL) * coeffLow;
        lowR += (highR - lowR) * coeffLow;
        left[k] = highL - lowL;
        right[k] = highR - lowR;
    }
}

double ReverseSwellEngine::colourClosedCutoffHz (float colourAmount) const noexcept
{
    return std::exp (std::log (200.0) * colourAmount + std::log (18000.0) * (1.0 - colourAmount));
}

void ReverseSwellEngine::applyColour (float* left, float* right, int length, bool opening) const noexcept
{
    const double nyquist = 0.49 * sampleRate;
    const auto closed = static_cast<float> (1.0 - std::exp (-twoPi * std::clamp (colourClosedCutoffHz (colour), 20.0, nyquist) / sampleRate));
    const auto open = static_cast<float> (1.0 - std::exp (-twoPi * std::min (nyquist, 18000.0) / sampleRate));
    const float span = static_cast<float> (std::max (length - 1, 1));

    // Two one-poles in series whose shared coefficient moves linearly from
    // closed to open (Before) or open to closed (After); both channels run
    // in one loop, as independent chains.
    float gL = 0.0f, sL = 0.0f, gR = 0.0f, sR = 0.0f;
    for (int k = 0; k < length; ++k)
    {
        const float progress = static_cast<float> (k) / span;
        const float coefficient = closed + (opening ? progress : 1.0f - progress) * (open - closed);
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
}

//==============================================================================
void ReverseSwellEngine::mixInto (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numSamples = buffer.getNumSamples();

    if (isSilenced())
    {
        EventPool::holdWhileSilenced (slots, numSamples);
        return;
    }

    const int channelsUsed = std::min (numChannels, buffer.getNumChannels());

    for (auto& slot : slots)
    {
        const int start = EventPool::startInBlock (slot, numSamples);
        if (start < 0)
            continue;

        const int count = std::max (std::min (slot.length - slot.position, numSamples - start), 0);

        for (int c = 0; c < channelsUsed; ++c)
        {
            float* out = buffer.getWritePointer (c, start);
            const float* swell = slot.channels[static_cast<size_t> (c)].data() + slot.position;
            for (int l = 0; l < count; ++l)
                out[l] += swell[l] * mix;
        }

        slot.position += count;
        if (slot.position >= slot.length)
            slot.release();
    }
}
