/*
 * Checks the rules that decide whether an onset fires, how far its result may vary, and how long
 * and deep it is. TriggerGate holds plain settings and the caller supplies the juce::Random, so
 * seeded generators make the draws repeatable. Tables hold the expected results of the fixed
 * rules, while the chance test runs a second generator in step with the gate's.
 */
#include "dsp/TriggerGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

TEST (TriggerGate, IsSilencedWhenOffOrMixedBelowTheThreshold)
{
    struct Case
    {
        const char* name;
        bool enabled;
        float mix;
        bool silenced;
    };
    // The limit is inclusive: a mix of exactly 0.0001 still sounds and 0.00009 does not.
    for (const auto& c : std::vector<Case> { { "on, full mix", true, 1.0f, false },
                                             { "off, full mix", false, 1.0f, true },
                                             { "on, mix at the threshold", true, 0.0001f, false },
                                             { "on, mix just below it", true, 0.00009f, true },
                                             { "on, mix 0", true, 0.0f, true } })
    {
        const TriggerGate gate { c.enabled, c.mix };
        EXPECT_EQ (gate.isSilenced(), c.silenced) << c.name;
    }
}

// A seeded render must draw the same numbers every time: nothing is drawn
// where nothing is left to chance, and one number per roll otherwise.
TEST (TriggerGate, DrawsOneNumberPerRollAndNoneAtProbabilityOne)
{
    for (float probability : { 1.0f, 0.7f, 0.25f, 0.0f })
    {
        TriggerGate gate;
        gate.probability = probability;
        // Equal seeds give equal sequences, so mirror predicts each roll as long as both draw
        // equally often.
        juce::Random random (42), mirror (42);
        int passed = 0;
        for (int onset = 0; onset < 4000; ++onset)
        {
            const bool passes = gate.passesChance (random);
            // At probability 1 the || stops before mirror draws, so the seeds can match only if
            // the gate drew nothing either. At 0 a number is drawn, but nextFloat is never below 0
            // and nothing passes.
            const bool expected = probability >= 1.0f || mirror.nextFloat() < probability;
            ASSERT_EQ (passes, expected) << "probability " << probability << ", onset " << onset;
            passed += passes ? 1 : 0;
        }
        EXPECT_EQ (random.getSeed(), mirror.getSeed()) << "probability " << probability;
        EXPECT_NEAR (passed / 4000.0, probability, 0.03) << "probability " << probability;
    }
}

TEST (TriggerGate, MutatesOnlyAboveZeroAndDeviatesOverTheWholeRange)
{
    TriggerGate gate;
    EXPECT_FALSE (gate.mutates());
    gate.mutation = 0.01f;
    EXPECT_TRUE (gate.mutates());

    juce::Random random (7);
    float lowest = 1.0f, highest = -1.0f;
    for (int i = 0; i < 4000; ++i)
    {
        const float deviation = TriggerGate::drawDeviation (random);
        lowest = std::min (lowest, deviation);
        highest = std::max (highest, deviation);
    }
    EXPECT_GE (lowest, -1.0f);
    EXPECT_LE (highest, 1.0f);
    // The bounds alone would also pass for a range that is too narrow, so the draws must come
    // within 0.01 of both ends.
    EXPECT_LT (lowest, -0.99f);
    EXPECT_GT (highest, 0.99f);
}

// At dynamics 0 every hit fires the same event; at 1 a dark hit's lasts 1.4
// times as long and a bright one's 0.6 times, and the depth follows the level.
TEST (TriggerGate, DynamicsScaleLengthByBrightnessAndDepthByLevel)
{
    struct Case
    {
        float dynamics, brightness, level, strength;
        float lengthFactor, depth;
    };
    // Brightness 0.5 is neutral. In the last row half the dynamics gives half the change: length 1
    // - 0.5 * 0.4 = 0.8, depth 1 - 0.5 * (1 - 0.2) = 0.6. Strength multiplies the depth, as in 0.5
    // * 0.5 = 0.25.
    for (const auto& c : std::vector<Case> { { 0.0f, 0.0f, 0.2f, 1.0f, 1.0f, 1.0f },
                                             { 0.0f, 1.0f, 0.2f, 0.5f, 1.0f, 0.5f },
                                             { 1.0f, 0.0f, 0.2f, 1.0f, 1.4f, 0.2f },
                                             { 1.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f },
                                             { 1.0f, 1.0f, 0.5f, 0.5f, 0.6f, 0.25f },
                                             { 0.5f, 1.0f, 0.2f, 1.0f, 0.8f, 0.6f } })
    {
        TriggerGate gate;
        gate.dynamics = c.dynamics;
        EXPECT_NEAR (gate.lengthFactor (c.brightness), c.lengthFactor, 1.0e-6f)
            << "dynamics " << c.dynamics << ", brightness " << c.brightness;
        EXPECT_NEAR (gate.depth (c.level, c.strength), c.depth, 1.0e-6f)
            << "dynamics " << c.dynamics << ", level " << c.level << ", strength " << c.strength;
    }
}
