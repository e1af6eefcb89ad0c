#pragma once

#include "dsp/EventPool.h"
#include "dsp/LookaheadDelay.h"
#include "swell/SwellAnalyser.h"
#include "swell/SwellSource.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// Where the audio of a hit can be read when its onset is accepted: the
// look-ahead's history, whose newest sample is the one that completed the
// detector's hop.
struct SwellHitAudio
{
    const LookaheadDelay& history;
    int peakLag; // how many samples before the newest the hit's loudest lies
};

// One swell's place in time and the source it reads: the part of a swell
// that EventPool schedules.
struct SwellPlayback : EventPool::Event
{
    static constexpr int noSource = -1;

    int source = noSource;
    int wait = 0; // samples from the onset to its first sample
    int sourceNeeded = 0; // how much of its source it reads; a shared source may be longer
};

// The swells' places in time and the sources they read: which slot and which
// source a new swell takes, the capture of its hit, and the pace of each
// source's rendering. A source is rendered an even share per block from its
// onset to its swell's first sample, so that no block carries a whole
// swell's work and the source is complete when it is first heard.
//
// Audio thread only; every buffer is sized in prepare.
class SwellScheduler
{
public:
    static constexpr int numSlots = 8;

    // `newCapacity`: the longest swell; `sourceCapacity`: the most a swell's
    // source may need, a glide reading further than the swell is long.
    void prepare (double sampleRate, int channels, int newCapacity, int sourceCapacity, int captureCapacity);
    void reset() noexcept;

    // Takes the slot a new swell goes to (the one EventPool gives up), cut to
    // the slot's capacity, reading source `shared`, or one no other swell
    // reads when that is SwellPlayback::noSource. Returns the slot's index;
    // the swell waits until startAt places it in time.
    int place (int length, int shared) noexcept;
    void startAt (int slot, int startDelay) noexcept;

    // Fills `source`'s capture with `numSamples` of the hit.
    void captureHit (const SwellHitAudio& hit, int numSamples, SwellSource& source) const noexcept;

    // Renders each waiting source as far as its most urgent swell needs by
    // the end of a block of `numSamples`.
    void renderSourcesAhead (int numSamples) noexcept;

    // Renders the source `slot` reads until its first `samples` can be read.
    const SwellSource& renderSourceUpTo (int slot, int samples) noexcept;

    // How much of `total` must be done by the end of this block, for work
    // spread evenly over the `wait` samples from the onset to its deadline.
    static int dueByBlockEnd (int total, int wait, int untilDeadline, int numSamples) noexcept;

    std::array<SwellPlayback, numSlots>& getSlots() noexcept { return slots; }
    const std::array<SwellPlayback, numSlots>& getSlots() const noexcept { return slots; }
    SwellSource& getSource (int index) noexcept { return sources[static_cast<size_t> (index)]; }
    const SwellSource& getSource (int index) const noexcept { return sources[static_cast<size_t> (index)]; }
    SwellAnalyser& getAnalyser() noexcept { return analyser; }
    // The source the last placed swell reads.
    int getLastSource() const noexcept { return lastSource; }
    int getCapacity() const noexcept { return capacity; }

private:
    int freeSource() const noexcept;

    SwellAnalyser analyser;
    std::array<SwellSource, numSlots> sources;
    std::array<SwellPlayback, numSlots> slots {};
    int lastSource = 0;
    int numChannels = SwellSource::maxChannels;
    int capacity = 0;
};
