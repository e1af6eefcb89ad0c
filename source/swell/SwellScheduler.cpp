#include "swell/SwellScheduler.h"

#include <algorithm>

void SwellScheduler::prepare (double sampleRate, int channels, int newCapacity, int sourceCapacity, int captureCapacity)
{
    numChannels = std::clamp (channels, 1, SwellSource::maxChannels);
    capacity = newCapacity;
    analyser.prepare (sampleRate, numChannels, capacity);
    for (auto& source : sources)
        source.prepare (sampleRate, numChannels, std::max (sourceCapacity, capacity), captureCapacity);
    lastSource = 0;
    reset();
}

void SwellScheduler::reset() noexcept
{
    for (auto& slot : slots)
    {
        slot.release();
        slot.length = 0;
        slot.played = 0;
        slot.source = SwellPlayback::noSource;
    }
}

int SwellScheduler::place (int length, int shared) noexcept
{
    const int index = EventPool::slotForNew (slots);
    auto& slot = slots[static_cast<size_t> (index)];
    slot.release();
    slot.length = std::min (capacity, length);
    slot.played = 0;

    // The slot is free while its source is chosen, so the source of the swell
    // it replaces can be reused.
    slot.source = shared != SwellPlayback::noSource ? shared : freeSource();
    lastSource = slot.source;
    return index;
}

void SwellScheduler::startAt (int slot, int startDelay) noexcept
{
    auto& playback = slots[static_cast<size_t> (slot)];
    playback.startDelay = startDelay;
    playback.wait = startDelay;
}

// A source no scheduled swell reads. There are as many sources as slots and
// each swell reads one, so while a slot is being filled one is always free.
int SwellScheduler::freeSource() const noexcept
{
    for (int index = 0; index < numSlots; ++index)
        if (std::none_of (slots.begin(), slots.end(), [index] (const SwellPlayback& slot) {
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
void SwellScheduler::captureHit (const SwellHitAudio& hit, int numSamples, SwellSource& source) const noexcept
{
    source.setCaptureLength (numSamples);

    // Counted back from the newest sample, which is 1 sample ago.
    const int endAgo = 1 + std::max (hit.peakLag - (numSamples - 1), 0);
    const int startAgo = endAgo + numSamples - 1;

    const auto& history = hit.history.getHistory();
    const int historyLength = hit.history.getHistoryLength();
    const int writePosition = hit.history.getWritePosition();

    for (int c = 0; c < numChannels; ++c)
    {
        float* out = source.captureBuffers()[static_cast<size_t> (c)].data();
        if (c >= history.getNumChannels() || historyLength == 0)
        {
            std::fill_n (out, numSamples, 0.0f);
            continue;
        }

        for (int j = 0; j < numSamples; ++j)
        {
            int slot = writePosition - startAgo + j;
            while (slot < 0)
                slot += historyLength;
            out[j] = history.getSample (c, slot);
        }
    }
}

// All of `total` is due when the deadline falls inside this block.
int SwellScheduler::dueByBlockEnd (int total, int wait, int untilDeadline, int numSamples) noexcept
{
    if (untilDeadline < numSamples || wait <= 0)
        return total;
    const auto elapsed = static_cast<long long> (wait - untilDeadline + numSamples);
    return static_cast<int> (std::min<long long> (total, (total * elapsed + wait - 1) / wait));
}

void SwellScheduler::renderSourcesAhead (int numSamples) noexcept
{
    // A source two swells read renders what the more urgent one needs.
    std::array<int, numSlots> sourceTargets {};
    for (const auto& slot : slots)
    {
        if (slot.isFree())
            continue;
        const auto& source = sources[static_cast<size_t> (slot.source)];
        const int needed = std::min (source.getLength(), slot.sourceNeeded);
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
}

const SwellSource& SwellScheduler::renderSourceUpTo (int slot, int samples) noexcept
{
    auto& source = sources[static_cast<size_t> (slots[static_cast<size_t> (slot)].source)];
    source.renderUpTo (samples, analyser);
    return source;
}
