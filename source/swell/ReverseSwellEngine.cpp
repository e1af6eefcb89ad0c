#include "swell/ReverseSwellEngine.h"

#include "dsp/OnePole.h"

#include <algorithm>
#include <cmath>

namespace
{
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
    roomSize = roomSizeBeforeSettings;

    const int capacity = static_cast<int> (std::round (slotSeconds * sampleRate));
    analyser.prepare (sampleRate, numChannels, capacity);
    for (auto& source : sources)
        source.prepare (sampleRate, numChannels, capacity, captureLengthFor (capacity));

    for (auto& slot : slots)
    {
        for (auto& channel : slot.channels)
            channel.assign (static_cast<size_t> (capacity), 0.0f);
        slot.warp.assign (static_cast<size_t> (capacity), 0.0f);
        slot.capacity = capacity;
    }
    lastSource = 0;

    reset();
}

void ReverseSwellEngine::reset() noexcept
{
    for (auto& slot : slots)
    {
        slot.release();
        slot.length = 0;
        slot.position = 0;
        slot.shaped = 0;
        slot.source = SwellSlot::noSource;
    }
}

void ReverseSwellEngine::setParameters (const Settings& settings) noexcept
{
    enabled = settings.enabled;
    lengthMs = std::clamp (settings.lengthMs, 100.0f, 1400.0f);
    roomSize = std::clamp (settings.reverbAmount, 0.0f, 1.0f) * roomSizeSpan + smallestRoomSize;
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
    const auto chance = gate();
    if (chance.isSilenced() || ! chance.passesChance (random))
        return {};

    const float variation = chance.mutates()
                                ? TriggerGate::drawDeviation (random) * chance.mutation * TriggerGate::widestMutation + 1.0f
                                : 1.0f;
    const float lengthFactor = chance.lengthFactor (brightness);
    const float depth = chance.depth (level, strength) * variation;

    if (direction != both)
    {
        const auto only = direction == before ? before : after;
        return { { scheduleSwell (only, position, lookahead, hit, lengthFactor, depth,
                                  renderLengthFor (only, lookahead, lengthFactor), SwellSlot::noSource) }, 1 };
    }

    // Both swells hear the same capture through the same freshly cleared
    // reverb, so in reverb mode the shorter render is the start of the longer
    // one: render once, as long as the longer swell needs.
    const int beforeLength = renderLengthFor (before, lookahead, lengthFactor);
    const int afterLength = renderLengthFor (after, lookahead, lengthFactor);
    const bool shareRender = mode == reverb && captureLengthFor (beforeLength) == captureLengthFor (afterLength);

    const auto rising = scheduleSwell (before, position, lookahead, hit, lengthFactor, depth,
                                       shareRender ? std::max (beforeLength, afterLength) : beforeLength,
                                       SwellSlot::noSource);
    const auto falling = scheduleSwell (after, position, lookahead, hit, lengthFactor, depth, afterLength,
                                        shareRender ? lastSource : SwellSlot::noSource);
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
                                                                 int sourceLength, int shared) noexcept
{
    const int length = swellLength (swellDirection, lookahead, lengthFactor);

    auto& slot = slots[static_cast<size_t> (EventPool::slotForNew (slots))];
    slot.release();
    slot.length = std::min (slot.capacity, length);
    slot.position = 0;
    const int playable = slot.length;

    // Before: from -pitch up to the hit's own pitch; After: from it to +pitch.
    slot.fromSemitones = swellDirection == before ? -pitch : 0.0f;
    slot.toSemitones = swellDirection == before ? 0.0f : pitch;

    // The slot is free while its source is chosen, so the source of the swell
    // it replaces can be reused.
    slot.source = shared != SwellSlot::noSource ? shared : freeSource();
    lastSource = slot.source;
    if (shared == SwellSlot::noSource)
    {
        auto& source = sources[static_cast<size_t> (slot.source)];
        captureHit (hit, captureLengthFor (length), source);
        if (mode == reverb)
            source.startReverb (sourceLength, roomSize);
        else
            source.startBloom (analyser, playable, slot.fromSemitones, slot.toSemitones, chord, random);
    }

    setUpShaping (slot, swellDirection, playable, depth);

    // A Before swell ends where the hit comes out of the look-ahead; an After
    // swell starts there.
    slot.startDelay = std::max (position + lookahead - (swellDirection == before ? playable : 0), 0);
    slot.wait = slot.startDelay;

    if (renderingAtOnce)
        complete (slot);
    return { slot.startDelay, playable };
}

// A source no scheduled swell reads. There are as many sources as slots and
// each swell reads one, so while a slot is being filled one is always free.
int ReverseSwellEngine::freeSource() const noexcept
{
    for (int index = 0; index < numSlots; ++index)
        if (std::none_of (slots.begin(), slots.end(), [index] (const SwellSlot& slot) {
                return ! slot.isFree() && slot.source == index;
            }))
            return index;

    jassertfalse;
    return 0;
}

// The hit is represented by the K samples that end at the newest sample
// available (the one that completed the detector's hop), or, when K is too
// short to reach from the loudest sample to there, by the K samples that start
// at the loudest sample. Either way the capture holds the hit's peak, and
// after it as much of the hit's body as has been heard, with the attack
// before the peak filling the rest. Only audio up to the newest sample is
// used, so the capture is the same whatever block size the host uses.
void ReverseSwellEngine::captureHit (const HitAudio& hit, int numSamples, SwellSource& source) const noexcept
{
    source.setCaptureLength (numSamples);
    const int end = std::min (hit.newestIndex, hit.loudestIndex + numSamples - 1);
    const int start = end - numSamples + 1;

    const auto& history = hit.history.getHistory();
    const int historyLength = hit.history.getHistoryLength();
    const int writePosition = hit.history.getWritePosition();

    for (int c = 0; c < numChannels; ++c)
    {
        float* out = source.captureBuffers()[static_cast<size_t> (c)].data();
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

// Everything the shaping will need is fixed now, so that a swell sounds as
// the settings were when its hit fired, whenever it is shaped.
void ReverseSwellEngine::setUpShaping (SwellSlot& slot, Direction swellDirection, int length, float depth) const noexcept
{
    slot.rising = swellDirection == before;
    slot.depth = depth;
    slot.curve = curve.getTable();
    slot.shaped = 0;
    slot.warpFrom = length;
    slot.lastWarp = 0.0f;

    BandFilter band;
    band.prepare (sampleRate);
    band.setBand (targetLoHz, targetHiHz);
    slot.banded = band.isActive();
    slot.band.fill (band);

    const double highest = OnePole::highestCutoffHz (sampleRate);
    slot.coloured = colour > colourAudibleFrom;
    slot.colourClosed = OnePole::coefficient (std::clamp (colourClosedCutoffHz (colour), colourLowestHz, highest), sampleRate);
    slot.colourOpen = OnePole::coefficient (std::min (highest, colourOpenHz), sampleRate);
    slot.colourStates = {};
}

double ReverseSwellEngine::colourClosedCutoffHz (float colourAmount) const noexcept
{
    return std::exp (std::log (colourDarkestHz) * colourAmount + std::log (colourOpenHz) * (1.0 - colourAmount));
}

//==============================================================================
void ReverseSwellEngine::mixInto (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numSamples = buffer.getNumSamples();

    // Waiting swells keep rendering while the module is silent: they all
    // sound once it is back.
    renderAhead (numSamples);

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
        jassert (slot.position + count <= slot.shaped);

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

void ReverseSwellEngine::renderAll() noexcept
{
    for (auto& slot : slots)
        if (! slot.isFree())
            complete (slot);
}

namespace
{
// How much of `total` must be done by the end of this block, for work spread
// evenly over the `wait` samples from the onset to its deadline: all of it
// when the deadline falls inside this block.
int dueByBlockEnd (int total, int wait, int untilDeadline, int numSamples) noexcept
{
    if (untilDeadline < numSamples || wait <= 0)
        return total;
    const auto elapsed = static_cast<long long> (wait - untilDeadline + numSamples);
    return static_cast<int> (std::min<long long> (total, (total * elapsed + wait - 1) / wait));
}
} // namespace

// A swell's source (and a Before swell's glide) must be complete before its
// first sample sounds; until then each block does an even share of it, so
// that the work keeps pace with the time left. The shaping
// keeps up with playback: each block shapes what it plays.
void ReverseSwellEngine::renderAhead (int numSamples) noexcept
{
    // A source two swells read renders what the more urgent one needs.
    std::array<int, numSlots> sourceTargets {};
    for (const auto& slot : slots)
    {
        if (slot.isFree())
            continue;
        const auto& source = sources[static_cast<size_t> (slot.source)];
        const int needed = std::min (source.getLength(), slot.length);
        auto& target = sourceTargets[static_cast<size_t> (slot.source)];
        target = std::max (target, dueByBlockEnd (needed, slot.wait, slot.untilStart(), numSamples));
    }
    // A render that has fallen behind goes on by at least a hop's worth, so
    // that its setup is paid once every few blocks, not in every block.
    for (int index = 0; index < numSlots; ++index)
    {
        auto& source = sources[static_cast<size_t> (index)];
        const int target = sourceTargets[static_cast<size_t> (index)];
        if (target > source.getRendered())
            source.renderUpTo (std::max (target, source.getRendered() + SwellAnalyser::hopSize), analyser);
    }

    for (auto& slot : slots)
    {
        if (slot.isFree())
            continue;

        if (warpsBackwards (slot, sources[static_cast<size_t> (slot.source)]))
            computeWarpDownTo (slot, slot.length - dueByBlockEnd (slot.length, slot.wait, slot.untilStart(), numSamples));

        const int playedByEnd = slot.active ? slot.position + numSamples : numSamples - slot.untilStart();
        const int shapeTo = std::min (slot.length, playedByEnd);
        if (shapeTo > slot.shaped)
            shapeUpTo (slot, shapeTo);
    }
}

void ReverseSwellEngine::complete (SwellSlot& slot) noexcept
{
    sources[static_cast<size_t> (slot.source)].renderUpTo (slot.capacity, analyser);
    shapeUpTo (slot, slot.length);
}

bool ReverseSwellEngine::warpsBackwards (const SwellSlot& slot, const SwellSource& source) noexcept
{
    return slot.rising && slot.isGliding() && source.getKind() == SwellSource::reverb;
}

namespace
{
// How fast a gliding swell reads its source at sample j of `span` + 1.
float glideRate (const SwellSlot& slot, int j, float span) noexcept
{
    return std::exp2 ((static_cast<float> (j) / span * (slot.toSemitones - slot.fromSemitones) + slot.fromSemitones) / 12.0f);
}
} // namespace

// A Before swell reads backwards and ends on its source's start at the hit,
// so its read positions are summed from the end.
void ReverseSwellEngine::computeWarpDownTo (SwellSlot& slot, int first) const noexcept
{
    const int length = slot.length;
    const float span = static_cast<float> (std::max (length - 1, 1));
    const float top = static_cast<float> (length - 1);
    float* positions = slot.warp.data();

    for (int i = slot.warpFrom - 1; i >= std::max (first, 0); --i)
        positions[i] = i == length - 1 ? 0.0f : std::min (positions[i + 1] + glideRate (slot, i + 1, span), top);
    slot.warpFrom = std::min (slot.warpFrom, std::max (first, 0));
}

void ReverseSwellEngine::shapeUpTo (SwellSlot& slot, int end) noexcept
{
    // Whatever was not done ahead is done now: a swell is never heard half-made.
    auto& source = sources[static_cast<size_t> (slot.source)];
    source.renderUpTo (std::min (source.getLength(), slot.length), analyser);
    if (warpsBackwards (slot, source))
        computeWarpDownTo (slot, 0);

    float* left = slot.channels[0].data();
    float* right = numChannels > 1 ? slot.channels[1].data() : nullptr;
    const int begin = slot.shaped;

    readSource (slot, source, begin, end);
    if (slot.banded)
        keepBandOnly (slot, begin, end);
    if (slot.coloured)
        applyColour (slot, left, right, begin, end);
    slot.shaped = end;
}

// The source read at the swell's positions, times the curve and the depth.
// Curve x = 1 meets the hit: a Before swell reads the curve forwards, an After
// swell backwards. Both channels share each curve value.
void ReverseSwellEngine::readSource (SwellSlot& slot, const SwellSource& source, int begin, int end) noexcept
{
    const int length = slot.length;
    const float span = static_cast<float> (std::max (length - 1, 1));
    const float top = static_cast<float> (length - 1);
    const bool stereo = numChannels > 1;
    float* left = slot.channels[0].data();
    float* right = slot.channels[1].data();
    const float* sourceLeft = source.getSamples (0);
    const float* sourceRight = source.getSamples (1);

    auto curveGain = [&slot, span] (int k) {
        const float x = static_cast<float> (k) / span;
        return readCurve (slot.curve, (slot.rising ? x : 1.0f - x) * curveTableLastIndex) * slot.depth;
    };

    if (source.getKind() == SwellSource::spectral)
    {
        const auto& bloom = source.getBloom();
        for (int k = begin; k < end; ++k)
        {
            const float gain = curveGain (k);
            left[k] = SwellAnalyser::scaledSample (bloom, 0, sourceLeft[k], k) * gain;
            if (stereo)
                right[k] = SwellAnalyser::scaledSample (bloom, 1, sourceRight[k], k) * gain;
        }
        return;
    }

    for (int k = begin; k < end; ++k)
    {
        float position = 0.0f;
        if (! slot.isGliding())
            position = static_cast<float> (slot.rising ? length - 1 - k : k);
        else if (slot.rising)
            position = slot.warp[static_cast<size_t> (k)];
        else
            position = slot.lastWarp = k == 0 ? 0.0f : std::min (slot.lastWarp + glideRate (slot, k, span), top);

        const float gain = curveGain (k);
        const int i = std::clamp (static_cast<int> (position), 0, length - 1);
        const int next = std::min (i + 1, length - 1);
        const float f = position - static_cast<float> (i);
        left[k] = ((1.0f - f) * sourceLeft[i] + f * sourceLeft[next]) * gain;
        if (stereo)
            right[k] = ((1.0f - f) * sourceRight[i] + f * sourceRight[next]) * gain;
    }
}

// The swell is replaced by its band component.
void ReverseSwellEngine::keepBandOnly (SwellSlot& slot, int begin, int end) const noexcept
{
    for (int c = 0; c < numChannels; ++c)
        slot.band[static_cast<size_t> (c)].processBlock (slot.channels[static_cast<size_t> (c)].data() + begin, end - begin,
                                                         [] (float, float bandComponent, int) { return bandComponent; });
}

// Two one-poles in series whose shared coefficient moves linearly from
// closed to open (Before) or open to closed (After); both channels run in one
// loop, as independent chains.
void ReverseSwellEngine::applyColour (SwellSlot& slot, float* left, float* right, int begin, int end) noexcept
{
    auto [gL, sL, gR, sR] = slot.colourStates;
    const float closed = slot.colourClosed, open = slot.colourOpen;
    const float span = static_cast<float> (std::max (slot.length - 1, 1));

    for (int k = begin; k < end; ++k)
    {
        const float progress = static_cast<float> (k) / span;
        const float coefficient = closed + (slot.rising ? progress : 1.0f - progress) * (open - closed);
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
    slot.colourStates = { gL, sL, gR, sR };
}
