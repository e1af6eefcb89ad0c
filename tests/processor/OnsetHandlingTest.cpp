/*
 * Drives the whole processor with synthetic drum hits and checks what an onset leads to: the event
 * it schedules, the ducking heard at the output, the module counters and the loading of curves.
 * The tests set parameters by plain value, run a signal through in blocks of chosen sizes, then
 * read counters, events, tables or output samples. Timing is worked in samples at 48 kHz, where
 * input leaves the processor one look-ahead later, 12000 samples in latency mode 0. The placement
 * checks depend on where a hit lies within its block, so hit positions and block sizes have to be
 * changed together.
 */
#include "processor/OrvaAudioProcessor.h"
#include "offline/Drums.h"
#include "support/ProcessorRunner.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double rate = 48000.0;
constexpr float pi = 3.14159265f;

struct Processor : testing::Test
{
    // 512 is the largest block announced to the processor, so a test may run shorter blocks, such
    // as 64 or 128, but not longer ones.
    void SetUp() override { processor.prepareToPlay (rate, 512); }
    void set (const char* id, float plainValue) { setPlainValue (processor.getParameterTree(), id, plainValue); }

    OrvaAudioProcessor processor;
};

// Hits every 12288 samples (24 blocks of 512), each 192 samples into its
// block, so every hit is found inside the block that holds its first sample.
std::vector<drums::Hit> blockAlignedPattern (int count)
{
    // Hit 0 is a kick at 4800, which is block 9 (4608) plus 192; hit 1 is a hat at 17088, block 33
    // plus 192. Callers take back() of the result, so count must be at least 1.
    static constexpr drums::Kind cycle[] { drums::Kind::kick, drums::Kind::hat, drums::Kind::snare, drums::Kind::hat };
    std::vector<drums::Hit> hits;
    for (int i = 0; i < count; ++i)
        hits.push_back ({ cycle[i % 4], 4800 + i * 12288 });
    return hits;
}

// One raised-cosine dip: the gain is 1 at offset 0, falls to 0 at the middle and climbs back. With
// a length of 9600 it is 0.5 at offset 2400 and 0 at 4800.
float duckAt (int offset, int length)
{
    return 0.5f + 0.5f * std::cos (2.0f * pi * static_cast<float> (offset) / static_cast<float> (length));
}
} // namespace

using OnsetHandling = Processor;

TEST_F (OnsetHandling, ASnareEnteringAtSample300IsPlacedOnItsLoudestSampleAndDueALookAheadLater)
{
    // A first block of 128 samples puts the hop ends at samples 127 and 383
    // of every 512-sample block after it.
    constexpr int snareBlock = 10;
    // Block 10 starts at 128 + 512 * 9 = 4736 and is the last one run, so the event has been
    // counted down by a single block when it is read. The snare enters between the two hop ends
    // and is found at the second, still inside this block.
    constexpr int blockStart = 128 + 512 * (snareBlock - 1);
    const int total = blockStart + 512;

    auto snare = drums::synthesize (drums::Kind::snare, rate, 1);
    const float peak = snare[0];
    // The first synthesized sample serves as the peak and moves to index 3 behind three quieter
    // ones, so the expected position is 300 + 3 = 303, not the sample where the hit begins.
    snare[0] = snare[1] = snare[2] = 0.2f;
    snare[3] = peak; // the loudest sample, three samples in

    std::vector<float> input (static_cast<size_t> (total), 0.0f);
    std::copy (snare.begin(), snare.begin() + (total - blockStart - 300), input.begin() + blockStart + 300);

    auto sizes = signals::fixedBlockSizes (total - 128, 512);
    sizes.insert (sizes.begin(), 128);
    runThrough (processor, { input, input }, sizes);

    EXPECT_EQ (processor.onsetCount.load(), 1);
    const auto& events = processor.getVolumeShapeEngine().getEvents();
    // The default latency of 1.5 s is 72000 samples and the default length of 200 ms is 9600. The
    // delay left is 303 + 72000 - 512 = 71791, so the event is scheduled but not yet active.
    EXPECT_FALSE (events[0].active);
    EXPECT_EQ (events[0].startDelay, 303 + 72000 - 512) << "due at p + D, counted down by one block";
    EXPECT_EQ (events[0].length, 9600);
}

TEST_F (OnsetHandling, DrumsComeOutDuckedFromEachHitsDelayedPositionForTheEventLength)
{
    set ("latencyMode", 0.0f); // D = 12000
    set ("rsEnable", 0.0f);    // the Volume Shape alone
    constexpr int lookahead = 12000;
    constexpr int eventLength = 9600;

    const auto hits = blockAlignedPattern (12);
    // Leaves room for the last duck to finish: it starts at 139968 + 12000 = 151968 and ends 9600
    // samples later, before the total of 164256.
    const int total = hits.back().position + 12288 + lookahead;
    const auto input = drums::render (hits, rate, total);
    const auto out = runThrough (processor, { input, input }, signals::fixedBlockSizes (total, 512));

    EXPECT_EQ (processor.onsetCount.load(), static_cast<int> (hits.size()));

    // Hits are 12288 samples apart and a duck lasts 9600, so no two ducks overlap and a sample is
    // multiplied by one duck at most.
    std::vector<float> expectedGain (static_cast<size_t> (total), 1.0f);
    for (const auto& hit : hits)
        for (int i = 0; i < eventLength && hit.position + lookahead + i < total; ++i)
            expectedGain[static_cast<size_t> (hit.position + lookahead + i)] *= duckAt (i, eventLength);

    for (int n = 0; n < total; ++n)
    {
        // Nothing has come through the delay during the first 12000 samples. The hit at 4800 comes
        // out at 16800, exactly where its duck begins.
        const float delayed = n < lookahead ? 0.0f : input[static_cast<size_t> (n - lookahead)];
        ASSERT_NEAR (out[0][static_cast<size_t> (n)], delayed * expectedGain[static_cast<size_t> (n)], 1.0e-5f)
            << "sample " << n;
    }
}

TEST_F (OnsetHandling, ModuleCountersCountOnsetsWhileTheirModuleIsOn)
{
    const auto hits = blockAlignedPattern (8);
    const int total = hits.back().position + 12288;
    const auto input = drums::render (hits, rate, total);

    struct Case
    {
        float rsEnable, vsEnable;
        int swells, shapes;
    };
    for (const auto& c : std::vector<Case> { { 1, 1, 8, 8 }, { 0, 1, 0, 8 }, { 1, 0, 8, 0 }, { 0, 0, 0, 0 } })
    {
        // A new processor for each case starts the counters from zero, so hits of the previous
        // case cannot be counted again.
        OrvaAudioProcessor fresh;
        fresh.prepareToPlay (rate, 512);
        setPlainValue (fresh.getParameterTree(), "rsEnable", c.rsEnable);
        setPlainValue (fresh.getParameterTree(), "vsEnable", c.vsEnable);
        setPlainValue (fresh.getParameterTree(), "latencyMode", 0.0f);
        setPlainValue (fresh.getParameterTree(), "outputGain", -6.0f);
        const auto out = runThrough (fresh, { input, input }, signals::fixedBlockSizes (total, 512));

        // The onset count stays at 8 in all four cases: switching a module off stops its own
        // counter, not the detection.
        EXPECT_EQ (fresh.onsetCount.load(), 8);
        EXPECT_EQ (fresh.swellFireCount.load(), c.swells);
        EXPECT_EQ (fresh.shapeFireCount.load(), c.shapes);

        if (c.vsEnable == 0 && c.rsEnable == 0)
        {
            // Nothing fires: the delayed input times the output gain.
            const float gain = std::pow (10.0f, -6.0f * 0.05f);
            for (int n = 12000; n < total; ++n)
                ASSERT_FLOAT_EQ (out[1][static_cast<size_t> (n)], input[static_cast<size_t> (n - 12000)] * gain) << n;
        }
    }
}

TEST_F (OnsetHandling, CurvesFollowTheirTemplateParametersAndKeepADrawnTableUntilThen)
{
    const Channels block (2, std::vector<float> (64, 0.0f));
    auto& curve = processor.getCurve (EffectModule::volumeShape);

    // A drawn table reports 7, one past the last volume shape template, and a drawn height of 1
    // reads as 2.0 in this table.
    processor.setDrawnCurve (EffectModule::volumeShape, { { 0.0f, 1.0f }, { 1.0f, 0.0f } });
    runThrough (processor, block, { 64 });
    EXPECT_EQ (curve.getLoadedTemplate(), 7);
    EXPECT_FLOAT_EQ (curve.getTable()[0], 2.0f);
    runThrough (processor, block, { 64 });
    EXPECT_EQ (curve.getLoadedTemplate(), 7) << "the drawn curve stays while the template does not change";

    // The top of each template parameter is its last template, never the marker.
    set ("vsPreset", 6.0f);
    set ("rsPreset", 5.0f);
    runThrough (processor, block, { 64 });
    EXPECT_EQ (curve.getLoadedTemplate(), 6);
    EXPECT_EQ (processor.getCurve (EffectModule::reverseSwell).getLoadedTemplate(), 5);
    EXPECT_FLOAT_EQ (processor.getCurve (EffectModule::reverseSwell).getTable()[1023], 1.0f);

    // Bypassed blocks do not run the rule, once the fade into bypass (20 ms)
    // is over; the next processed one does.
    set ("bypass", 1.0f);
    // Fifteen blocks of 64 make up the 960 samples of the fade. The template changes only
    // afterwards, since a block that is still fading could load it.
    for (int faded = 0; faded < 960; faded += 64)
        runThrough (processor, block, { 64 });
    set ("vsPreset", 1.0f);
    runThrough (processor, block, { 64 });
    EXPECT_EQ (curve.getLoadedTemplate(), 6);
    set ("bypass", 0.0f);
    runThrough (processor, block, { 64 });
    EXPECT_EQ (curve.getLoadedTemplate(), 1);
}

TEST_F (OnsetHandling, RecoversFromANonFiniteInputSample)
{
    set ("latencyMode", 0.0f);
    const auto hits = blockAlignedPattern (6);
    const int total = hits.back().position + 12288 + 12000;

    for (bool band : { false, true })
        for (float poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        {
            SCOPED_TRACE (testing::Message() << (band ? "band" : "full range") << ", " << poison);
            OrvaAudioProcessor fresh;
            fresh.prepareToPlay (rate, 512);
            setPlainValue (fresh.getParameterTree(), "latencyMode", 0.0f);
            setPlainValue (fresh.getParameterTree(), "vsLoHz", band ? 200.0f : 20.0f);
            setPlainValue (fresh.getParameterTree(), "vsHiHz", band ? 3000.0f : 20000.0f);

            // One bad sample first, then a drum pattern.
            auto input = drums::render (hits, rate, total);
            // Sample 1000 lies in the second block, ahead of the first hit at 4800, so a detector
            // left spoiled by it would miss hits in the count below.
            input[1000] = poison;
            const auto out = runThrough (fresh, { input, input }, signals::fixedBlockSizes (total, 512));

            EXPECT_EQ (fresh.onsetCount.load(), static_cast<int> (hits.size()));

            // The bad sample comes out 12000 samples later; in band mode the
            // rest of its block may be lost too. After that all is finite.
            for (int n = 12000 + 1000 + 512; n < total; ++n)
                ASSERT_TRUE (std::isfinite (out[0][static_cast<size_t> (n)])) << n;
        }
}
