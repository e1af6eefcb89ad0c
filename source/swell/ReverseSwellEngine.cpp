#include "swell/ReverseSwellEngine.h"

#include "swell/SwellParameters.h"

#include <algorithm>
#include <cmath>

ReverseSwellEngine::ReverseSwellEngine()
{
    prepare (sampleRate, numChannels);
}

void ReverseSwellEngine::prepare (double newSampleRate, int channels)
{
    sampleRate = newSampleRate;
    numChannels = std::clamp (channels, 1, maxChannels);
    roomSize = roomSizeBeforeSettings;
    mix.prepare (sampleRate);

    const int capacity = static_cast<int> (std::round (slotSeconds * sampleRate));
    policy.prepare (sampleRate, capacity);
    scheduler.prepare (sampleRate, numChannels, capacity, policy.captureLengthFor (capacity));
    shaper.prepare (sampleRate, numChannels);
    for (auto& shaping : shapings)
        shaping.prepare (capacity, sampleRate);

    reset();
}

void ReverseSwellEngine::reset() noexcept
{
    mix.finish();
    scheduler.reset();
    for (auto& shaping : shapings)
        shaping.shaped = 0;
}

void ReverseSwellEngine::setParameters (const Settings& settings) noexcept
{
    lengthMs = SwellParameters::length.clamp (settings.lengthMs);
    roomSize = SwellParameters::reverb.clamp (settings.reverbAmount) * roomSizeSpan + smallestRoomSize;
    gate = settings.gate.clamped();
    // Switching off is a mix of 0: the swells fade out instead of stopping.
    mix.glideTo (gate.isSilenced() ? 0.0f : gate.mix);
    targetLoHz = settings.targetLoHz;
    targetHiHz = settings.targetHiHz;
    mode = settings.mode == spectral ? spectral : reverb;
    colour = SwellParameters::colour.clamp (settings.colour);
    direction = std::clamp (settings.direction, 0, SwellParameters::direction.lastIndex());
    pitch = SwellParameters::pitch.clamp (settings.pitch);
}

//==============================================================================
ReverseSwellEngine::Fired ReverseSwellEngine::trigger (int dueIn, const HitAudio& hit, float level, float brightness,
                                                       float strength) noexcept
{
    const auto plan = policy.plan ({ gate, direction, mode, lengthMs }, dueIn, level, brightness, strength, random);

    Fired fired;
    for (; fired.count < plan.count; ++fired.count)
    {
        const auto& request = plan.swells[static_cast<size_t> (fired.count)];
        const int shared = request.sharesSource ? scheduler.getLastSource() : SwellPlayback::noSource;
        fired.swells[static_cast<size_t> (fired.count)] = scheduleSwell (request, plan.depth, dueIn, hit, shared);
    }
    return fired;
}

ReverseSwellEngine::Scheduled ReverseSwellEngine::scheduleSwell (const SwellTriggerPolicy::Request& request, float depth,
                                                                 int dueIn, const HitAudio& hit, int shared) noexcept
{
    const int slot = scheduler.place (request.length, shared);
    const int playable = scheduler.getSlots()[static_cast<size_t> (slot)].length;

    // Before: from -pitch up to the hit's own pitch; After: from it to +pitch.
    const bool rising = request.direction == before;
    const SwellShaper::Swell swell { rising, playable, depth, rising ? -pitch : 0.0f, rising ? 0.0f : pitch };

    if (shared == SwellPlayback::noSource)
        startSource (scheduler.getSource (scheduler.getLastSource()), request, hit, swell);

    // Everything the shaping will need is fixed now, so that a swell sounds
    // as the settings were when its hit fired, whenever it is shaped.
    shaper.setUp (shapings[static_cast<size_t> (slot)], swell, { curve.getTable(), targetLoHz, targetHiHz, colour });

    // A Before swell ends where the hit comes out of the look-ahead; an After
    // swell starts there.
    const int startDelay = std::max (dueIn - (rising ? playable : 0), 0);
    scheduler.startAt (slot, startDelay);

    if (renderingAtOnce)
        complete (slot);
    return { startDelay, playable };
}

// The capture is as long as the swell asked for, its reverb render as long
// as the plan says (a shared one serves the longer swell) and its bloom as
// long as the swell plays.
void ReverseSwellEngine::startSource (SwellSource& source, const SwellTriggerPolicy::Request& request,
                                      const HitAudio& hit, const SwellShaper::Swell& swell) noexcept
{
    scheduler.captureHit (hit, policy.captureLengthFor (request.length), source);
    if (mode == reverb)
        source.startReverb (request.sourceLength, roomSize);
    else
        source.startBloom (scheduler.getAnalyser(), swell.length, swell.fromSemitones, swell.toSemitones, policy.getChord(), random);
}

//==============================================================================
void ReverseSwellEngine::mixInto (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numSamples = buffer.getNumSamples();

    // Waiting swells keep rendering while the module is silent: they all
    // sound once it is back.
    renderAhead (numSamples);

    auto& slots = scheduler.getSlots();
    if (isResting())
    {
        EventPool::holdWhileSilenced (slots, numSamples);
        return;
    }

    const int channelsUsed = std::min (numChannels, buffer.getNumChannels());

    for (size_t index = 0; index < slots.size(); ++index)
    {
        auto& slot = slots[index];
        const int start = EventPool::startInBlock (slot, numSamples);
        if (start < 0)
            continue;

        const auto& shaping = shapings[index];
        const int count = std::max (std::min (slot.length - slot.played, numSamples - start), 0);
        jassert (slot.played + count <= shaping.shaped);

        for (int c = 0; c < channelsUsed; ++c)
            addScaled (buffer.getWritePointer (c, start), shaping.channels[static_cast<size_t> (c)].data() + slot.played,
                       count, start);

        slot.played += count;
        if (slot.played >= slot.length)
            slot.release();
    }
    mix.skip (numSamples);
}

// Adds `count` samples of a swell at the mix, which may be gliding; `start`:
// where in the block they begin.
void ReverseSwellEngine::addScaled (float* out, const float* swell, int count, int start) const noexcept
{
    if (! mix.isSmoothing())
    {
        const float amount = mix.getTargetValue();
        for (int l = 0; l < count; ++l)
            out[l] += swell[l] * amount;
        return;
    }

    auto gliding = mix;
    gliding.skip (start);
    for (int l = 0; l < count; ++l)
        out[l] += swell[l] * gliding.getNextValue();
}

void ReverseSwellEngine::renderAll() noexcept
{
    for (int slot = 0; slot < numSlots; ++slot)
        if (! scheduler.getSlots()[static_cast<size_t> (slot)].isFree())
            complete (slot);
}

// A swell's source (and a Before swell's glide) must be complete before its
// first sample sounds; until then each block does an even share of it, so
// that the work keeps pace with the time left. The shaping
// keeps up with playback: each block shapes what it plays.
void ReverseSwellEngine::renderAhead (int numSamples) noexcept
{
    scheduler.renderSourcesAhead (numSamples);

    for (int index = 0; index < numSlots; ++index)
    {
        const auto& slot = scheduler.getSlots()[static_cast<size_t> (index)];
        if (slot.isFree())
            continue;

        auto& shaping = shapings[static_cast<size_t> (index)];
        if (SwellShaper::warpsBackwards (shaping, scheduler.getSource (slot.source)))
            SwellShaper::computeWarpDownTo (shaping, slot.length - SwellScheduler::dueByBlockEnd (slot.length, slot.wait, slot.untilStart(), numSamples));

        const int playedByEnd = slot.active ? slot.played + numSamples : numSamples - slot.untilStart();
        const int shapeTo = std::min (slot.length, playedByEnd);
        if (shapeTo > shaping.shaped)
            shapeUpTo (index, shapeTo);
    }
}

void ReverseSwellEngine::complete (int slot) noexcept
{
    scheduler.renderSourceUpTo (slot, scheduler.getCapacity());
    shapeUpTo (slot, scheduler.getSlots()[static_cast<size_t> (slot)].length);
}

void ReverseSwellEngine::shapeUpTo (int slot, int end) noexcept
{
    const auto& playback = scheduler.getSlots()[static_cast<size_t> (slot)];
    const auto& source = scheduler.getSource (playback.source);
    shaper.shapeUpTo (shapings[static_cast<size_t> (slot)],
                      scheduler.renderSourceUpTo (slot, std::min (source.getLength(), playback.length)), end);
}
