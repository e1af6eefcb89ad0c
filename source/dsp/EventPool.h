#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>

// The scheduling rules the Volume Shape events and the swell slots share.
//
// Audio thread only.
namespace EventPool
{
inline constexpr int freeSlot = INT_MAX;

// What every pooled event has: whether it sounds, how many samples until it
// starts (freeSlot when its slot is free), its length and how much of it has
// played.
struct Event
{
    bool active = false;
    int startDelay = freeSlot;
    int length = 0;
    int played = 0;

    bool isFree() const noexcept { return ! active && startDelay == freeSlot; }
    // Samples from the current block's start until it sounds; 0 once it does.
    int untilStart() const noexcept { return active ? 0 : startDelay; }
    // What is still to go: what is left of a sounding event, a waiting one's delay.
    long long remaining() const noexcept { return active ? static_cast<long long> (length) - played : startDelay; }
    void release() noexcept
    {
        active = false;
        startDelay = freeSlot;
    }
};

// The lowest-numbered free slot; when none is free, the slot with the most
// still to go (sounding: what is left of it; waiting: its start delay), the
// lowest-numbered on a tie.
template <typename Event, std::size_t size>
int slotForNew (const std::array<Event, size>& pool) noexcept
{
    for (std::size_t i = 0; i < size; ++i)
        if (pool[i].isFree())
            return static_cast<int> (i);

    std::size_t chosen = 0;
    for (std::size_t i = 1; i < size; ++i)
        if (pool[i].remaining() > pool[chosen].remaining())
            chosen = i;
    return static_cast<int> (chosen);
}

// While the module is off or silent: sounding events end, waiting ones keep
// their place in time, stopping at 0, so they all start together when the
// module comes back.
template <typename Event, std::size_t size>
void holdWhileSilenced (std::array<Event, size>& pool, int numSamples) noexcept
{
    for (auto& event : pool)
    {
        if (event.active)
            event.release();
        else if (! event.isFree())
            event.startDelay = std::max (event.startDelay - numSamples, 0);
    }
}

// Where in a block of `numSamples` the event plays from, or -1 when it does
// not play in it (free, or due after the block, in which case its delay is
// counted down). An event that starts plays from its start delay; one that
// was already sounding from sample 0.
template <typename Event>
int startInBlock (Event& event, int numSamples) noexcept
{
    if (event.isFree())
        return -1;

    if (! event.active)
    {
        if (event.startDelay >= numSamples)
        {
            event.startDelay -= numSamples;
            return -1;
        }
        event.active = true;
    }

    const int start = std::max (event.startDelay, 0);
    event.startDelay = 0;
    return start;
}
} // namespace EventPool
