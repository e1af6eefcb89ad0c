/*
 * Checks a delay line that overwrites each block with its own input from a set number of samples
 * earlier, read out of a circular history. Long signals go through delayInBlocks, which cuts them
 * into blocks, lets a test change the delay between blocks and returns the delayed signal at full
 * length. Impulses show the timing, and a ramp shows which input sample came out. Other tests call
 * the delay directly and inspect its history and write position. prepare comes before process,
 * because it sizes the history and sets the starting delay.
 */
#include "dsp/LookaheadDelay.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
// Runs one channel through the delay in the given block sizes; `beforeBlock`
// may change the delay between blocks.
std::vector<float> delayInBlocks (LookaheadDelay& delay, std::vector<float> samples, const std::vector<int>& sizes,
                                  const std::function<void (int startSample)>& beforeBlock = {})
{
    int start = 0;
    for (int size : sizes)
    {
        if (beforeBlock)
            beforeBlock (start);
        float* channel = samples.data() + start;
        // The buffer refers to the vector's memory, so process writes its output straight back
        // into samples. The sizes must not add up to more than the vector holds.
        juce::AudioBuffer<float> block (&channel, 1, size);
        delay.process (block);
        start += size;
    }
    return samples;
}

// -1 stands for total silence, so a lost impulse fails the comparison and does not read past the
// end.
int firstNonZero (const std::vector<float>& samples)
{
    const auto found = std::find_if (samples.begin(), samples.end(), [] (float s) { return s != 0.0f; });
    return found == samples.end() ? -1 : static_cast<int> (found - samples.begin());
}

constexpr double rate = 48000.0;
constexpr int longestDelay = 72000;
constexpr int historyLength = longestDelay + LookaheadDelay::extraHistorySamples;
} // namespace

TEST (LookaheadDelay, PrepareSizesTheHistoryForTheLongestLookAheadAtAnyRate)
{
    // Each maximum is 1.5 times the rate, as in 44100 * 1.5 = 66150. The last rate would give
    // 0.00015 samples, and the delay must still be 1.
    const std::vector<std::pair<double, int>> rates { { 8000.0, 12000 },   { 44100.0, 66150 },   { 48000.0, 72000 },
                                                      { 96000.0, 144000 }, { 384000.0, 576000 }, { 1.0e-4, 1 } };
    for (const auto& [sampleRate, maximum] : rates)
    {
        LookaheadDelay delay;
        delay.prepare ({ sampleRate, 0, 2 });
        EXPECT_EQ (delay.getMaximumDelay(), maximum) << sampleRate;
        EXPECT_EQ (delay.getCurrentDelay(), maximum) << sampleRate;
        EXPECT_EQ (delay.getHistoryLength(), maximum + 8192) << sampleRate;
        EXPECT_EQ (delay.getHistory().getNumChannels(), 2);
        EXPECT_EQ (delay.getWritePosition(), 0);
    }
}

TEST (LookaheadDelay, AnImpulseComesOutExactlyTheDelayLaterForAnyBlockSizes)
{
    struct Case
    {
        const char* name;
        std::vector<int> sizes;
    };
    // 3 * 80192 = 240576 samples, so the write position goes round the history three times. The
    // latest expected output, 80195 + 72000 = 152195, still falls inside.
    constexpr int total = 3 * historyLength;
    const std::vector<Case> cases { { "1", signals::fixedBlockSizes (total, 1) },
                                    { "64", signals::fixedBlockSizes (total, 64) },
                                    { "512", signals::fixedBlockSizes (total, 512) },
                                    { "4096", signals::fixedBlockSizes (total, 4096) },
                                    { "longer than the history", signals::fixedBlockSizes (total, historyLength + 1001) },
                                    { "random", signals::randomBlockSizes (total, 3000, 7) } };

    // 0.25, 0.6 and 1.5 s. The impulse is the very first sample, the last one of a 512 block, or
    // lies just after the first wrap.
    for (int delaySamples : { 12000, 28800, 72000 })
        for (int impulseAt : { 0, 511, historyLength + 3 })
            for (const auto& c : cases)
            {
                SCOPED_TRACE (testing::Message() << c.name << ", delay " << delaySamples << ", impulse at " << impulseAt);
                LookaheadDelay delay;
                delay.prepare ({ rate, 0, 1 });
                delay.setCurrentDelay (delaySamples);

                const auto out = delayInBlocks (delay, signals::impulse (total, impulseAt), c.sizes);
                EXPECT_EQ (firstNonZero (out), impulseAt + delaySamples);
                // A stale copy read after a wrap would add a second 1.0, which firstNonZero can't
                // see.
                EXPECT_EQ (std::count (out.begin(), out.end(), 1.0f), 1);
            }
}

TEST (LookaheadDelay, ShorterLookAheadSkipsAheadAndLongerOneReplaysTheHistory)
{
    LookaheadDelay delay;
    delay.prepare ({ rate, 0, 1 });

    constexpr int block = 512;
    // The callback compares start for equality, so both switches must be multiples of block or
    // they would never happen. 102400 also exceeds 72000, so the ramp is already coming out at the
    // first switch.
    constexpr int switchToShort = 200 * block;
    constexpr int switchBack = 400 * block;
    constexpr int total = 600 * block;

    const auto out = delayInBlocks (delay, signals::ramp (total), signals::fixedBlockSizes (total, block),
                                    [&] (int start) {
                                        if (start == switchToShort)
                                            delay.setCurrentDelay (12000);
                                        if (start == switchBack)
                                            delay.setCurrentDelay (72000);
                                    });

    // The ramp holds i + 1 at sample i, so each output names its source sample.
    auto sourceOf = [&] (int outputIndex) { return static_cast<int> (out[static_cast<size_t> (outputIndex)]) - 1; };

    EXPECT_EQ (sourceOf (switchToShort - 1), switchToShort - 1 - 72000);
    EXPECT_EQ (sourceOf (switchToShort), switchToShort - 12000);
    EXPECT_EQ (sourceOf (switchBack - 1), switchBack - 1 - 12000);

    // Back on the long look-ahead, the last 60000 samples play again.
    EXPECT_EQ (sourceOf (switchBack), switchBack - 72000);
    // Samples 132800 to 192799 are the replay; this output, 192800, is the first one not heard
    // before.
    EXPECT_EQ (sourceOf (switchBack + 60000), switchBack + 60000 - 72000);
    EXPECT_EQ (sourceOf (total - 1), total - 1 - 72000);
}

TEST (LookaheadDelay, RepeatedPrepareKeepsTheHistoryAndClearSilencesIt)
{
    LookaheadDelay delay;
    delay.prepare ({ rate, 0, 2 });

    juce::AudioBuffer<float> block (2, 1000);
    block.clear();
    block.setSample (0, 10, 1.0f);
    block.setSample (1, 20, -1.0f);
    delay.process (block);

    delay.prepare ({ rate, 0, 2 });
    EXPECT_EQ (delay.getWritePosition(), 0);
    EXPECT_EQ (delay.getHistory().getSample (0, 10), 1.0f);
    EXPECT_EQ (delay.getHistory().getSample (1, 20), -1.0f);

    delay.clear();
    EXPECT_EQ (delay.getWritePosition(), 0);
    EXPECT_EQ (delay.getHistory().getMagnitude (0, delay.getHistoryLength()), 0.0f);

    // A new size starts from silence.
    delay.process (block);
    delay.prepare ({ rate, 0, 1 });
    EXPECT_EQ (delay.getHistory().getMagnitude (0, delay.getHistoryLength()), 0.0f);
}

TEST (LookaheadDelay, ChannelsBeyondThePreparedOnesAndEmptyBlocksAreLeftAlone)
{
    LookaheadDelay delay;
    delay.prepare ({ rate, 0, 1 });

    juce::AudioBuffer<float> block (2, 64);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 64; ++i)
            block.setSample (channel, i, 0.25f);

    delay.process (block);
    // The first 72000 outputs come from the still silent history, so the prepared channel becomes
    // all zero within these 64 samples.
    EXPECT_EQ (block.getMagnitude (0, 0, 64), 0.0f);
    EXPECT_EQ (block.getSample (1, 0), 0.25f);
    EXPECT_EQ (delay.getWritePosition(), 64);

    juce::AudioBuffer<float> empty (2, 0);
    delay.process (empty);
    EXPECT_EQ (delay.getWritePosition(), 64);
}

TEST (LookaheadDelay, HistoryEndsWithTheLastProcessedSample)
{
    LookaheadDelay delay;
    delay.prepare ({ rate, 0, 1 });

    const auto ramp = signals::ramp (historyLength + 300);
    delayInBlocks (delay, ramp, signals::fixedBlockSizes (static_cast<int> (ramp.size()), 4096));

    // The length is added before the modulo because -1 % n is -1 in C++, which a write position of
    // 0 would give. Here 80492 samples have wrapped to position 300, so the newest sits at 299.
    const int newest = (delay.getWritePosition() - 1 + delay.getHistoryLength()) % delay.getHistoryLength();
    EXPECT_EQ (delay.getHistory().getSample (0, newest), ramp.back());
}
