/*
 * Checks where swells sound by comparing the output, sample by sample, with the input delayed by
 * the look-ahead: with the Volume Shape off, whatever differs was added by a swell. configure
 * prepares a processor for one mode and direction with 9600-sample swells, and spacedHits gives
 * the positions from which the tests work out the allowed windows. The comparisons are exact, so
 * they rely on the dry signal coming through bit for bit. The last test instead reads the swell
 * engine's chord after one block with MIDI notes.
 */
#include "processor/OrvaAudioProcessor.h"
#include "offline/Drums.h"
#include "support/ProcessorRunner.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int lookahead = 12000; // "Low (250 ms)"

// Mode 0 is reverb and 1 spectral; direction 0 is Before, 1 After and 2 both. Returns the
// processor it was given, so that a call can stand as runThrough's argument.
OrvaAudioProcessor& configure (OrvaAudioProcessor& processor, int mode, int direction)
{
    auto& tree = processor.getParameterTree();
    processor.prepareToPlay (rate, 512);
    setPlainValue (tree, "latencyMode", 0.0f);
    setPlainValue (tree, "vsEnable", 0.0f); // the swells alone
    setPlainValue (tree, "rsMode", static_cast<float> (mode));
    setPlainValue (tree, "rsDirection", static_cast<float> (direction));
    setPlainValue (tree, "rsLength", 200.0f); // 9600 samples
    return processor;
}

// Hits every 24 blocks of 512, each 192 samples into its block.
std::vector<drums::Hit> spacedHits (int count, int spacing)
{
    static constexpr drums::Kind cycle[] { drums::Kind::kick, drums::Kind::snare, drums::Kind::hat };
    std::vector<drums::Hit> hits;
    // 4800 is 9 * 512 + 192. Later hits keep that offset into their block only if spacing is a
    // multiple of 512.
    for (int i = 0; i < count; ++i)
        hits.push_back ({ cycle[i % 3], 4800 + i * spacing });
    return hits;
}
} // namespace

TEST (SwellPlacement, BeforeEndsExactlyOnTheDelayedHitAndAfterStartsThere)
{
    const auto hits = spacedHits (1, 0);
    const int total = 40000;
    const auto input = drums::render (hits, rate, total);
    // 4800 + 12000 = 16800, so Before may sound in samples 7200 to 16799 and After in 16800 to
    // 26399.
    const int hitOut = hits[0].position + lookahead;

    for (int mode : { 0, 1 })
    {
        SCOPED_TRACE (mode == 0 ? "reverb" : "spectral");
        OrvaAudioProcessor before, after;
        const auto beforeOut = runThrough (configure (before, mode, 0), { input, input }, signals::fixedBlockSizes (total, 512));
        const auto afterOut = runThrough (configure (after, mode, 1), { input, input }, signals::fixedBlockSizes (total, 512));

        // What the swell added: the output minus the delayed input.
        auto added = [&] (const Channels& out, int n) {
            const float delayed = n < lookahead ? 0.0f : input[static_cast<size_t> (n - lookahead)];
            return out[0][static_cast<size_t> (n)] - delayed;
        };

        // Before: inside the 9600 samples that end on the hit, nothing from the hit on.
        for (int n = hitOut; n < total; ++n)
            ASSERT_EQ (added (beforeOut, n), 0.0f) << "Before, sample " << n;
        for (int n = 0; n < hitOut - 9600; ++n)
            ASSERT_EQ (added (beforeOut, n), 0.0f) << "Before, sample " << n;
        float energyBefore = 0.0f;
        for (int n = hitOut - 9600; n < hitOut; ++n)
            energyBefore += std::abs (added (beforeOut, n));
        // A processor that added no swell at all would pass the zero checks above; this sum of
        // magnitudes rules that out.
        EXPECT_GT (energyBefore, 0.1f);

        // After: nothing before the hit, the swell from it on, for 9600 samples.
        for (int n = 0; n < hitOut; ++n)
            ASSERT_EQ (added (afterOut, n), 0.0f) << "After, sample " << n;
        for (int n = hitOut + 9600; n < total; ++n)
            ASSERT_EQ (added (afterOut, n), 0.0f) << "After, sample " << n;
        float energyAfter = 0.0f;
        for (int n = hitOut; n < hitOut + 9600; ++n)
            energyAfter += std::abs (added (afterOut, n));
        EXPECT_GT (energyAfter, 0.1f);
    }
}

TEST (SwellPlacement, DrumsGetSwellsWhereTheyBelongAndNowhereElse)
{
    // At 12288 samples between hits, the 9600-sample windows of Before or After alone lie 2688
    // samples apart, and any difference in those gaps fails. With both directions neighbouring
    // windows overlap, which a flag per sample handles without counting anything twice.
    constexpr int spacing = 24 * 512;
    const auto hits = spacedHits (8, spacing);
    const int total = hits.back().position + spacing + lookahead;
    const auto input = drums::render (hits, rate, total);

    for (int mode : { 0, 1 })
        for (int direction : { 0, 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << (mode == 0 ? "reverb" : "spectral") << ", direction " << direction);
            OrvaAudioProcessor processor;
            const auto out = runThrough (configure (processor, mode, direction), { input, input },
                                         signals::fixedBlockSizes (total, 512));
            EXPECT_EQ (processor.onsetCount.load(), static_cast<int> (hits.size()));

            std::vector<bool> swellMayBe (static_cast<size_t> (total), false);
            for (const auto& hit : hits)
            {
                const int at = hit.position + lookahead;
                const int from = direction == 1 ? at : at - 9600;
                const int to = direction == 0 ? at : at + 9600;
                for (int n = std::max (0, from); n < std::min (to, total); ++n)
                    swellMayBe[static_cast<size_t> (n)] = true;
            }

            int swellSamples = 0;
            for (int n = 0; n < total; ++n)
                for (int c = 0; c < 2; ++c)
                {
                    const float sample = out[static_cast<size_t> (c)][static_cast<size_t> (n)];
                    ASSERT_TRUE (std::isfinite (sample) && std::abs (sample) < 4.0f) << n;
                    const float delayed = n < lookahead ? 0.0f : input[static_cast<size_t> (n - lookahead)];
                    if (sample != delayed)
                    {
                        ASSERT_TRUE (swellMayBe[static_cast<size_t> (n)]) << "a swell where none belongs, sample " << n;
                        ++swellSamples;
                    }
                }
            // With one direction, 8 * 9600 samples on two channels can differ, 153600 in all, and
            // more than 38400 must. With both directions the floor is 76800.
            EXPECT_GT (swellSamples, static_cast<int> (hits.size()) * 9600 / 2 * (direction == 2 ? 2 : 1));
        }
}

TEST (SwellPlacement, ChordFollowsTheNotesHeldOnTheMidiInput)
{
    OrvaAudioProcessor processor;
    configure (processor, 1, 0);
    setPlainValue (processor.getParameterTree(), "rsHarmony", 8.0f);

    juce::MidiBuffer midi;
    // The notes arrive unsorted, all at sample 0. The chord has to be measured up from the lowest,
    // 60, so that 64 and 67 become the intervals 4 and 7.
    for (int note : { 67, 60, 64 })
    {
        const juce::uint8 on[] { 0x90, static_cast<juce::uint8> (note), 100 };
        midi.addEvent (on, 3, 0);
    }
    runThrough (processor, Channels (2, std::vector<float> (64, 0.0f)), { 64 }, {}, &midi);

    const auto& chord = processor.getReverseSwellEngine().getChord();
    ASSERT_EQ (chord.size, 3);
    EXPECT_EQ (chord.intervals[1], 4.0f);
    EXPECT_EQ (chord.intervals[2], 7.0f);
}
