#include "processor/OrvaAudioProcessor.h"
#include "support/InstalledKit.h"
#include "support/ProcessorRunner.h"
#include "support/Signals.h"
#include "offline/SoundCheck.h"

#include <gtest/gtest.h>

#include <cmath>

// A song must sound the same in a live playback, an offline bounce and any
// other host, whatever the buffer size: every event lands on the sample its
// hit dictates, not on where a block happened to begin.
namespace
{
constexpr double rate = 48000.0;
constexpr int lowLookahead = 12000; // "Low (250 ms)"

using Settings = std::vector<std::pair<const char*, float>>;

void apply (OrvaAudioProcessor& orva, const Settings& settings)
{
    for (const auto& [id, value] : settings)
        setPlainValue (orva.getParameterTree(), id, value);
}

// Each accepted onset, counted from the stream's start.
struct Recorder final : OrvaAudioProcessor::EventObserver
{
    struct Record
    {
        int positionInBlock = 0;
        long long position = 0, shapeStart = 0;
        int swellCount = 0;
        std::array<long long, 2> swellStarts {};
        std::array<int, 2> swellLengths {};
    };

    void onsetHandled (const OrvaAudioProcessor::OnsetEvents& events) noexcept override
    {
        if (count == records.size())
            return;
        auto& record = records[count++];
        record.positionInBlock = events.position;
        record.position = blockStart + events.position;
        record.shapeStart = blockStart + events.shape.startDelay;
        record.swellCount = events.swells.count;
        for (size_t i = 0; i < 2; ++i)
        {
            record.swellStarts[i] = blockStart + events.swells.swells[i].startDelay;
            record.swellLengths[i] = events.swells.swells[i].length;
        }
    }

    long long blockStart = 0;
    std::array<Record, 4> records {};
    size_t count = 0;
};

// A hit whose loudest sample is its first: a full click, then a quieter
// decaying tone, so that the detector's peak search has one clear answer.
std::vector<float> hitAt (int loudest, int total)
{
    std::vector<float> samples (static_cast<size_t> (total), 0.0f);
    samples[static_cast<size_t> (loudest)] = 0.9f;
    for (int i = 1; i < 9600 && loudest + i < total; ++i)
        samples[static_cast<size_t> (loudest + i)] =
            0.5f * std::exp (-i / 2400.0f) * std::sin (2.0f * juce::MathConstants<float>::pi * 200.0f * i / 48000.0f);
    return samples;
}
} // namespace

// The detector finds a hit only when the hop that holds it ends, which may be
// in a later block than the hit's loudest sample; the events still land where
// that sample comes out of the look-ahead.
TEST (BlockSize, EventsAreDueWhereTheHitsLoudestSampleComesOutEvenWhenItCameInAnEarlierBlock)
{
    // Each loudest sample is the last of a block, and not the last of a hop
    // (hops end every 256 samples of the stream), so the onset is accepted
    // in the next block.
    struct Case
    {
        int blockSize;
        int loudest;
    };
    const Case cases[] { { 64, 64 * 34 - 1 }, { 480, 480 * 5 - 1 }, { 1000, 1000 * 3 - 1 }, { 4000, 4000 - 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.blockSize);
        ASSERT_NE (c.loudest % 256, 255) << "the hop must end after the block";

        OrvaAudioProcessor orva;
        orva.prepareToPlay (rate, c.blockSize);
        apply (orva, { { "latencyMode", 0.0f }, { "rsDirection", 2.0f }, { "rsLength", 300.0f } });
        Recorder recorder;
        orva.setEventObserver (&recorder);

        const int total = c.loudest + lowLookahead + 24000;
        const auto input = hitAt (c.loudest, total);
        runThrough (orva, { input, input }, signals::fixedBlockSizes (total, c.blockSize),
                    [&] (int, int start) { recorder.blockStart = start; });

        ASSERT_EQ (recorder.count, 1u);
        const auto& onset = recorder.records[0];
        EXPECT_LT (onset.positionInBlock, 0) << "the loudest sample came in the block before";
        EXPECT_EQ (onset.position, c.loudest);

        const long long hitOut = c.loudest + lowLookahead;
        EXPECT_EQ (onset.shapeStart, hitOut);
        ASSERT_EQ (onset.swellCount, 2);
        EXPECT_EQ (onset.swellStarts[0] + onset.swellLengths[0], hitOut) << "the Before swell ends on the hit";
        EXPECT_EQ (onset.swellStarts[1], hitOut) << "the After swell starts on it";
    }
}

// A real drum loop through both swell modes with long swells either side of
// every hit, the Volume Shape on, at both ends of the look-ahead: any host's
// buffer size gives the same output, sample for sample.
TEST (BlockSize, RendersOfADrumLoopAreIdenticalAtEveryBlockSize)
{
    REQUIRE_KIT();
    auto pattern = kitloops::rock120();
    pattern.bars = 2;
    const auto loop = installedKit()->play (pattern, 0.5, 0.0);
    auto input = loop.channels;
    for (auto& channel : input)
        channel.resize (channel.size() + static_cast<size_t> (3.5 * rate), 0.0f); // the look-ahead and the tails

    struct Case
    {
        const char* name;
        Settings settings;
    };
    const Case cases[] {
        { "reverb, High", { { "rsMode", 0.0f } } },
        { "spectral, High", { { "rsMode", 1.0f } } },
        { "reverb, Low", { { "rsMode", 0.0f }, { "latencyMode", 0.0f } } },
        { "spectral, Low, a fifth", { { "rsMode", 1.0f }, { "latencyMode", 0.0f }, { "rsHarmony", 3.0f } } },
    };
    const std::vector<int> blockSizes { 1, 32, 64, 128, 480, 512, 1000, 4096, 8192 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto prepared = soundcheck::preparedOrva (
            [&c] (OrvaAudioProcessor& orva) {
                apply (orva, { { "rsLength", 1400.0f }, { "rsDirection", 2.0f }, { "vsEnable", 1.0f } });
                apply (orva, c.settings);
            },
            1);
        const auto difference = soundcheck::largestBlockSizeDifference (prepared, input, blockSizes, rate);
        EXPECT_EQ (difference.largestDbfs, soundcheck::silenceDb)
            << difference.largestDbfs << " dBFS between blocks of " << difference.blockSizeA << " and "
            << difference.blockSizeB << " at sample " << difference.position;
    }
}
