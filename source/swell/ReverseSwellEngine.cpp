#include "swell/ReverseSwellEngine.h"

#include "swell/SwellParameters.h"

#include <algorithm>
#include <cmath>

ReverseSwellEngine::ReverseSwellEngine()
{
    prepare ({ sampleRate, 0, static_cast<juce::uint32> (numChannels) });
}

void ReverseSwellEngine::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = std::clamp (static_cast<int> (spec.numChannels), 1, maxChannels);
    roomSize = roomSizeBeforeSettings;
    mix.prepare (sampleRate);

    const int capacity = static_cast<int> (std::round (slotSeconds * sampleRate));
    policy.prepare (sampleRate, capacity);
    scheduler.prepare (sampleRate, numChannels, capacity, SwellShaper::longestSourceFor (capacity),
                       policy.captureLengthFor (capacity));
    shaper.prepare (sampleRate, numChannels);
    for (auto& shaping : shapings)
        shaping.prepare (capacity);
    fadeLength = std::max (1, static_cast<int> (std::round (stealFadeSeconds * sampleRate)));
    for (auto& channel : fadingOut)
        channel.assign (static_cast<size_t> (fadeLength), 0.0f);

    reset();
}

void ReverseSwellEngine::reset() noexcept
{
    mix.finish();
    scheduler.reset();
    for (auto& shaping : shapings)
        shaping.shaped = 0;
    clearFadingOut();
}

void ReverseSwellEngine::clearFadingOut() noexcept
{
    for (auto& channel : fadingOut)
        std::fill (channel.begin(), channel.end(), 0.0f);
    fadeRead = fadePending = 0;
}

void ReverseSwellEngine::setParameters (const Settings& settings) noexcept
{
    jassert (settings.direction >= 0 && settings.direction <= SwellParameters::direction.lastIndex());
    lengthMs = settings.lengthMs;
    roomSize = settings.reverbAmount * roomSizeSpan + smallestRoomSize;
    gate = settings.gate;
    // Switching off is a mix of 0: the swells fade out instead of stopping.
    mix.glideTo (gate.isSilenced() ? 0.0f : gate.mix);
    targetLoHz = settings.targetLoHz;
    targetHiHz = settings.targetHiHz;
    mode = settings.mode == spectral ? spectral : reverb;
    colour = settings.colour;
    direction = settings.direction;
    pitch = settings.pitch;
}

//==============================================================================
ReverseSwellEngine::Fired ReverseSwellEngine::trigger (int dueIn, const HitAudio& hit, float level, float brightness,
                                                       float strength) noexcept
{
    const auto plan = policy.plan ({ gate, direction, mode, lengthMs, pitch }, dueIn, level, brightness, strength, random);

    Fired fired;
    for (; fired.count < plan.count; ++fired.count)
    {
        const auto& request = plan.swells[static_cast<size_t> (fired.count)];
        const int shared = request.sharesSource ? scheduler.getLastSource() : SwellPlayback::noSource;
        const bool nextShares = fired.count + 1 < plan.count && plan.swells[static_cast<size_t> (fired.count + 1)].sharesSource;
        fired.swells[static_cast<size_t> (fired.count)] =
            scheduleSwell (request, plan.depth, dueIn, hit, shared,
                           nextShares ? &plan.swells[static_cast<size_t> (fired.count + 1)] : nullptr);
    }
    return fired;
}

ReverseSwellEngine::Scheduled ReverseSwellEngine::scheduleSwell (const SwellTriggerPolicy::Request& request, float depth,
                                                                 int dueIn, const HitAudio& hit, int shared,
                                                                 const SwellTriggerPolicy::Request* sharer) noexcept
{
    fadeOutIfStolen();
    const int slot = scheduler.place (request.length, shared);
    const int playable = scheduler.getSlots()[static_cast<size_t> (slot)].length;

    // Before: from -pitch up to the hit's own pitch; After: from it to +pitch.
    const bool rising = request.direction == before;
    const SwellShaper::Swell swell { rising, playable, depth, rising ? -pitch : 0.0f, rising ? 0.0f : pitch };

    if (shared == SwellPlayback::noSource)
    {
        auto& source = scheduler.getSource (scheduler.getLastSource());
        startSource (source, request, hit, swell);
        // Everyone who reads a reverb render is known before it is rendered.
        if (mode == reverb)
        {
            source.addReader (farSemitones (request.direction), readSpan (request.direction, playable));
            if (sharer != nullptr)
                source.addReader (farSemitones (sharer->direction),
                                  readSpan (sharer->direction, std::min (sharer->length, scheduler.getCapacity())));
        }
    }

    // Everything the shaping will need is fixed now, so that a swell sounds
    // as the settings were when its hit fired, whenever it is shaped.
    // A swell reads its own part of a shared source: a Before swell due at
    // once waits for no more of it than that.
    const int sourceNeeded = std::min (scheduler.getSource (scheduler.getLastSource()).getLength(),
                                       mode == reverb ? readSpan (request.direction, playable) : playable);
    scheduler.getSlots()[static_cast<size_t> (slot)].sourceNeeded = sourceNeeded;
    shaper.setUp (shapings[static_cast<size_t> (slot)], swell, { curve.getTable(), targetLoHz, targetHiHz, colour },
                  sourceNeeded);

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
        source.startBloom (scheduler.getAnalyser(), swell.length, swell.fromSemitones, swell.toSemitones, policy.getChord(),
                           random, swell.rising);
}

float ReverseSwellEngine::farSemitones (SwellTriggerPolicy::Direction swellDirection) const noexcept
{
    return swellDirection == before ? -pitch : pitch;
}

int ReverseSwellEngine::readSpan (SwellTriggerPolicy::Direction swellDirection, int playable) const noexcept
{
    return swellDirection == before ? SwellShaper::sourceLengthFor (playable, -pitch, 0.0f)
                                    : SwellShaper::sourceLengthFor (playable, 0.0f, pitch);
}

//==============================================================================
void ReverseSwellEngine::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numSamples = buffer.getNumSamples();

    // Waiting swells keep rendering while the module is silent: they all
    // sound once it is back.
    renderAhead (numSamples);

    auto& slots = scheduler.getSlots();
    if (isResting())
    {
        EventPool::holdWhileSilenced (slots, numSamples);
        if (fadePending > 0)
            clearFadingOut();
        return;
    }

    const int channelsUsed = std::min (numChannels, buffer.getNumChannels());
    if (fadePending > 0)
        mixFadingOut (buffer, channelsUsed);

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

// The slot a new swell is about to take: if its swell sounds, the next
// stretch of it goes to the fading ring, faded out (a raised cosine).
void ReverseSwellEngine::fadeOutIfStolen() noexcept
{
    const int slot = EventPool::slotForNew (scheduler.getSlots());
    const auto& playback = scheduler.getSlots()[static_cast<size_t> (slot)];
    const int count = std::min (fadeLength, playback.length - playback.played);
    if (! playback.active || count <= 0)
        return;

    const int end = playback.played + count;
    if (end > shapings[static_cast<size_t> (slot)].shaped)
        shapeUpTo (slot, end);

    const auto& shaping = shapings[static_cast<size_t> (slot)];
    for (int i = 0; i < count; ++i)
    {
        const float gain = 0.5f + 0.5f * std::cos (juce::MathConstants<float>::pi * (static_cast<float> (i) + 0.5f)
                                                   / static_cast<float> (count));
        int at = fadeRead + i;
        if (at >= fadeLength)
            at -= fadeLength;
        for (int c = 0; c < numChannels; ++c)
            fadingOut[static_cast<size_t> (c)][static_cast<size_t> (at)] +=
                shaping.channels[static_cast<size_t> (c)][static_cast<size_t> (playback.played + i)] * gain;
    }
    fadePending = std::max (fadePending, count);
}

// The fading ring into the block, at the mix, emptied behind itself.
void ReverseSwellEngine::mixFadingOut (juce::AudioBuffer<float>& buffer, int channelsUsed) noexcept
{
    const int count = std::min (fadePending, buffer.getNumSamples());
    auto gliding = mix;
    for (int i = 0; i < count; ++i)
    {
        const float amount = gliding.getNextValue();
        for (int c = 0; c < maxChannels; ++c)
        {
            float& faded = fadingOut[static_cast<size_t> (c)][static_cast<size_t> (fadeRead)];
            if (c < channelsUsed)
                buffer.getWritePointer (c)[i] += faded * amount;
            faded = 0.0f;
        }
        fadeRead = fadeRead + 1 == fadeLength ? 0 : fadeRead + 1;
    }
    fadePending -= count;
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
    scheduler.renderSourceUpTo (slot, scheduler.getSlots()[static_cast<size_t> (slot)].sourceNeeded);
    shapeUpTo (slot, scheduler.getSlots()[static_cast<size_t> (slot)].length);
}

void ReverseSwellEngine::shapeUpTo (int slot, int end) noexcept
{
    const auto& playback = scheduler.getSlots()[static_cast<size_t> (slot)];
    shaper.shapeUpTo (shapings[static_cast<size_t> (slot)], scheduler.renderSourceUpTo (slot, playback.sourceNeeded), end);
}
