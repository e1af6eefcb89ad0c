/*
 * Checks what the processor tells an observer about each detected onset. The observe() helper
 * renders drum hits at known positions through a fresh processor, while a Recorder turns the
 * block-relative reports into positions from the start of the stream. The tests then compare those
 * records with positions worked out from the hits, the look-ahead and the event length. The start
 * of the current block must reach the Recorder before that block is processed, or its records
 * would be off by a block.
 */
#include "processor/OrvaAudioProcessor.h"
#include "offline/Drums.h"
#include "support/ProcessorRunner.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>

// An observer sees each accepted onset with what it set off, where it will
// sound: the onset on the input's time line, the events on the delayed
// output's. Everything here is counted from the start of the stream.
namespace
{
constexpr double rate = 48000.0;
constexpr int lookahead = 12000; // "Low (250 ms)"
constexpr int eventLength = 9600; // 200 ms

struct Span
{
    long long start, length;
    bool operator== (const Span&) const = default;
};

// Fixed-size records: the observer itself must not allocate on the audio thread.
struct Recorder final : OrvaAudioProcessor::EventObserver
{
    // Reports count from the start of the current block. A hit at 4800 falls in the block starting
    // at 4608, so it is reported at 192 and its shape at 192 + 12000 = 12192, which is recorded as
    // 16800.
    void onsetHandled (const OrvaAudioProcessor::OnsetEvents& events) noexcept override
    {
        // Once the 16 records are full, further onsets are dropped, since growing the store would
        // allocate.
        if (count == onsets.size())
            return;
        auto& record = onsets[count++];
        record.position = blockStart + events.position;
        record.shape = { blockStart + events.shape.startDelay, events.shape.length };
        record.swellCount = events.swells.count;
        // Both slots are copied whatever the count, so only the first swellCount entries of a
        // record mean anything.
        for (size_t i = 0; i < 2; ++i)
            record.swells[i] = { blockStart + events.swells.swells[i].startDelay, events.swells.swells[i].length };
    }

    struct Record
    {
        long long position = 0;
        Span shape {};
        int swellCount = 0;
        std::array<Span, 2> swells {};
    };

    long long blockStart = 0;
    std::array<Record, 16> onsets {};
    size_t count = 0;
};

// Hits 24 blocks of 512 apart, each 192 samples into its block.
std::vector<drums::Hit> spacedHits (int count)
{
    // Three kinds of drum in turn, so that detection is not tested on one sound alone.
    static constexpr drums::Kind cycle[] { drums::Kind::kick, drums::Kind::snare, drums::Kind::hat };
    std::vector<drums::Hit> hits;
    // The first hit is at 9 * 512 + 192 = 4800. The spacing of 12288 samples is longer than one
    // event of 9600, so a shape has ended before the next one starts.
    for (int i = 0; i < count; ++i)
        hits.push_back ({ cycle[i % 3], 4800 + i * 24 * 512 });
    return hits;
}

struct Observed
{
    Recorder recorder;
    std::size_t allocations = 0;
};

using Settings = std::vector<std::pair<const char*, float>>;

// Needs at least one hit, because the render's length is taken from the last.
void observe (Observed& observed, const std::vector<drums::Hit>& hits, const Settings& settings)
{
    OrvaAudioProcessor processor;
    processor.prepareToPlay (rate, 512);
    setPlainValue (processor.getParameterTree(), "latencyMode", 0.0f);
    setPlainValue (processor.getParameterTree(), "rsLength", 200.0f);
    // Applied after the two defaults above, so a case may override them.
    for (const auto& [id, value] : settings)
        setPlainValue (processor.getParameterTree(), id, value);
    // The recorder belongs to the caller and outlives the processor, which ends with this
    // function.
    processor.setEventObserver (&observed.recorder);

    // The 12288 samples after the last hit exceed the look-ahead of 12000, so the render runs past
    // the point where that hit sounds.
    const int total = hits.back().position + 24 * 512;
    const auto input = drums::render (hits, rate, total);
    runThrough (processor, { input, input }, signals::fixedBlockSizes (total, 512),
                [&] (int, int start) { observed.recorder.blockStart = start; }, nullptr, &observed.allocations);
}
} // namespace

TEST (EventObserver, ReportsEachOnsetAtItsHitAndItsEventsWhereTheySound)
{
    struct Case
    {
        const char* name;
        float direction;
        std::vector<Span> (*swellsFor) (long long hitOut);
    };
    // For the hit at 4800, which sounds at 16800, Before gives a swell from 7200 to 16800 and
    // After one from 16800 to 26400. Both gives the two in that order.
    const Case cases[] {
        { "Before", 0.0f, [] (long long out) { return std::vector<Span> { { out - eventLength, eventLength } }; } },
        { "After", 1.0f, [] (long long out) { return std::vector<Span> { { out, eventLength } }; } },
        { "Both", 2.0f, [] (long long out) { return std::vector<Span> { { out - eventLength, eventLength }, { out, eventLength } }; } },
    };

    const auto hits = spacedHits (6);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Observed observed;
        observe (observed, hits, { { "rsDirection", c.direction } });
        EXPECT_EQ (observed.allocations, 0u);
        // Stops here on a wrong count, since the loop below pairs records with hits by index.
        ASSERT_EQ (observed.recorder.count, hits.size());

        for (size_t i = 0; i < hits.size(); ++i)
        {
            const auto& record = observed.recorder.onsets[i];
            const long long hitOut = hits[i].position + lookahead;
            EXPECT_EQ (record.position, hits[i].position) << "hit " << i;
            // The shape starts on the hit in all three cases; the direction moves only the swells.
            EXPECT_EQ (record.shape, (Span { hitOut, eventLength })) << "hit " << i;

            const auto expected = c.swellsFor (hitOut);
            ASSERT_EQ (record.swellCount, static_cast<int> (expected.size())) << "hit " << i;
            for (size_t s = 0; s < expected.size(); ++s)
                EXPECT_EQ (record.swells[s], expected[s]) << "hit " << i << ", swell " << s;
        }
    }
}

TEST (EventObserver, AnOnsetThatFiresNothingIsStillReportedWithoutEvents)
{
    struct Case
    {
        const char* name;
        Settings settings;
    };
    // Three separate ways to keep an onset from firing: switched off, inaudible or ruled out by
    // chance. None of them may hide the onset from the observer.
    const Case cases[] {
        { "both modules off", { { "rsEnable", 0.0f }, { "vsEnable", 0.0f } } },
        { "both mixes at 0", { { "rsMix", 0.0f }, { "vsMix", 0.0f } } },
        { "probability 0", { { "probability", 0.0f } } },
    };

    const auto hits = spacedHits (4);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Observed observed;
        observe (observed, hits, c.settings);
        ASSERT_EQ (observed.recorder.count, hits.size());
        for (size_t i = 0; i < hits.size(); ++i)
        {
            // A length of 0 is how a record says that no shape was fired.
            EXPECT_EQ (observed.recorder.onsets[i].shape.length, 0) << "hit " << i;
            EXPECT_EQ (observed.recorder.onsets[i].swellCount, 0) << "hit " << i;
        }
    }
}
