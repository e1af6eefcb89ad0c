/*
 * Checks the drum loops that the other tests build from an installed kit: that samples keep their
 * timing, that steps turn into hits, that hats choke, that velocity picks a layer, and that
 * detections are scored against hits. Most tests play a Pattern through the kit and compare the
 * resulting loop's channels and hit list with positions worked out from tempo and step count.
 * REQUIRE_KIT() comes before each use of installedKit(), whose result is dereferenced unchecked.
 * The scoring test needs no kit, as it builds its hits by hand.
 */
#include "support/InstalledKit.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace kitloops;

namespace
{
// Seconds become sample positions through this rate, so the expected positions hold only for loops
// rendered at 48 kHz.
constexpr double rate = 48000.0;

// Compares magnitudes, so a negative peak counts too, and the first of equal peaks wins: { 0.2,
// -0.9, 0.9 } gives 1. An empty vector gives 0, which is then not a valid index.
int loudestIndex (const std::vector<float>& samples)
{
    int index = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs (samples[i]) > std::abs (samples[static_cast<size_t> (index)]))
            index = static_cast<int> (i);
    return index;
}
} // namespace

// Resampling keeps a sample's timing: its loudest sample moves by the ratio
// of the rates and no further (the interpolator's own delay is taken off).
TEST (KitLoops, SamplesAreResampledWithoutDelay)
{
    REQUIRE_KIT();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (int i = 0; i < numInstruments; ++i)
    {
        SCOPED_TRACE (instrumentNames[static_cast<size_t> (i)]);
        const auto& layer = installedKit()->voice (static_cast<Instrument> (i)).layerFor (0.9f);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (layer.file)));
        // The fatal form leaves the test here, before a null reader is dereferenced.
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> original (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        reader->read (&original, 0, original.getNumSamples(), 0, true, true);
        const std::vector<float> left (original.getReadPointer (0), original.getReadPointer (0) + original.getNumSamples());

        // For a 44100 Hz file the ratio is about 1.088, so a peak at sample 4410 is expected at
        // 4800, give or take 3.
        const double ratio = rate / reader->sampleRate;
        EXPECT_NEAR (static_cast<double> (layer.channels[0].size()), original.getNumSamples() * ratio, 2.0);
        EXPECT_NEAR (loudestIndex (layer.channels[0]), loudestIndex (left) * ratio, 3.0);
    }
}

TEST (KitLoops, EveryStepBecomesOneHitWhereItsStepFalls)
{
    REQUIRE_KIT();
    for (const auto& pattern : { rock120(), groove92(), busy16ths(), rockPushes100(), doubleKicks140() })
    {
        SCOPED_TRACE (pattern.name);
        const auto loop = installedKit()->play (pattern);
        // Half a second of lead-in, the bars at four beats each, then a two-second tail: one bar
        // at 120 bpm gives 0.5 + 2 + 2 = 4.5 s, or 216000 samples.
        EXPECT_EQ (loop.length(), static_cast<int> (std::round ((0.5 + pattern.bars * 240.0 / pattern.bpm + 2.0) * rate)));

        std::array<int, numInstruments> expected {};
        for (const auto& step : pattern.steps)
            ++expected[static_cast<size_t> (step.instrument)];

        for (int i = 0; i < numInstruments; ++i)
        {
            const auto& hits = loop.of (static_cast<Instrument> (i));
            ASSERT_EQ (static_cast<int> (hits.size()), expected[static_cast<size_t> (i)]) << instrumentNames[static_cast<size_t> (i)];
            for (const auto& hit : hits)
            {
                // The nearest step before the hit's start is within 20 ms,
                // and a drum peaks within 50 ms of its start.
                const double stepSamples = 240.0 / pattern.bpm / pattern.stepsPerBar * rate;
                // The lead-in comes off first so that steps fall on multiples of stepSamples. With
                // 12000-sample steps, a hit starting at 36300 leaves 12300 and a remainder of 300,
                // inside the 960 allowed.
                const double sinceStep = std::fmod (hit.start - 0.5 * rate, stepSamples);
                EXPECT_LT (sinceStep, 0.02 * rate);
                EXPECT_GE (hit.loudest, hit.start);
                EXPECT_LT (hit.loudest - hit.start, static_cast<int> (0.05 * rate));
            }
        }
    }
}

TEST (KitLoops, CoincidingHitsCountAsOneOnset)
{
    REQUIRE_KIT();
    const auto pattern = busy16ths();
    const auto loop = installedKit()->play (pattern);

    // The set folds steps that share an index into one entry, however many instruments strike
    // there.
    std::set<int> stepsWithAHit;
    for (const auto& step : pattern.steps)
        stepsWithAHit.insert (step.index);
    EXPECT_EQ (onsetsOf (loop, { Instrument::kick, Instrument::snare, Instrument::closedHat, Instrument::openHat }, 1440).size(),
               stepsWithAHit.size());
    EXPECT_EQ (onsetsOf (loop, { Instrument::kick }, 1440).size(), loop.of (Instrument::kick).size());
}

// The next hat chokes an open hat: past the choke's fade, nothing of it is
// left (the closed hat here has no level, so the choke is all there is).
TEST (KitLoops, TheNextHatChokesAnOpenHat)
{
    REQUIRE_KIT();
    Pattern choked { "choked", 120.0, 8, 1, { { 0, Instrument::openHat, 0.8f }, { 2, Instrument::closedHat, 0.0f } } };
    Pattern ringing { "ringing", 120.0, 8, 1, { { 0, Instrument::openHat, 0.8f } } };

    const auto chokedLoop = installedKit()->play (choked);
    const auto ringingLoop = installedKit()->play (ringing);
    // Step 2 of eight at 120 bpm: 0.5 s of lead-in plus two steps of 0.25 s, sample 48000.
    const int chokeAt = static_cast<int> (0.5 * rate + 2 * 0.25 * rate);
    const int faded = chokeAt + static_cast<int> (0.008 * rate);

    // The fatal check stops at the first non-zero sample instead of reporting thousands.
    for (int n = faded; n < chokedLoop.length(); ++n)
        ASSERT_EQ (chokedLoop.channels[0][static_cast<size_t> (n)], 0.0f) << n;
    // The control: the same hat left unchoked must still sound in the 100 ms after that point, or
    // the silence above could just be the sample's own end.
    float ringingAfter = 0.0f;
    for (int n = faded; n < faded + 4800; ++n)
        ringingAfter = std::max (ringingAfter, std::abs (ringingLoop.channels[0][static_cast<size_t> (n)]));
    EXPECT_GT (ringingAfter, 0.01f);
}

// A soft hit takes the kit's soft layer, quieter by more than its velocity.
TEST (KitLoops, VelocityPicksTheLayerAndScalesIt)
{
    REQUIRE_KIT();
    const auto& hat = installedKit()->voice (Instrument::closedHat);
    for (const float velocity : { 0.0f, 0.3f, 0.55f, 0.9f, 1.0f })
    {
        const auto& layer = hat.layerFor (velocity);
        EXPECT_GE (velocity, layer.minVelocity);
        EXPECT_LE (velocity, layer.maxVelocity);
    }

    Pattern pattern { "soft after loud", 120.0, 8, 1, { { 0, Instrument::closedHat, 0.9f }, { 4, Instrument::closedHat, 0.3f } } };
    const auto loop = installedKit()->play (pattern);
    const auto& hits = loop.of (Instrument::closedHat);
    ASSERT_EQ (hits.size(), 2u);
    // Both channels are summed at the hit's loudest sample, so a panned hat is not judged by one
    // side alone.
    const float loud = std::abs (loop.channels[0][static_cast<size_t> (hits[0].loudest)])
                       + std::abs (loop.channels[1][static_cast<size_t> (hits[0].loudest)]);
    const float soft = std::abs (loop.channels[0][static_cast<size_t> (hits[1].loudest)])
                       + std::abs (loop.channels[1][static_cast<size_t> (hits[1].loudest)]);
    EXPECT_LT (soft, loud * 0.5f);
}

// With a tolerance of 10 the windows run from 890 to 1010 and from 1890 to 2010, both ends
// included.
TEST (KitLoops, ScoreMatchesEachHitOnceFromItsStartToItsLoudestSample)
{
    // Hits start 100 samples before their loudest sample; tolerance 10.
    const std::vector<Hit> hits { { Instrument::kick, 1.0f, 900, 1000 }, { Instrument::openHat, 1.0f, 1900, 2000 } };
    struct Case
    {
        std::vector<long long> detections;
        int matched;
    };
    const std::vector<Case> cases {
        { { 1000, 2000 }, 2 },
        { { 890, 2010 }, 2 },       // the edges of the windows
        { { 889, 2011 }, 0 },       // just outside
        { { 950, 1000 }, 1 },       // a second detection of one hit is a false one
        { { 1500 }, 0 },            // between hits
        { { 1000, 1005, 2000 }, 2 }, // one too many
    };
    for (const auto& c : cases)
    {
        const auto s = score (c.detections, hits, 10);
        EXPECT_EQ (s.matched, c.matched) << ::testing::PrintToString (c.detections);
        EXPECT_EQ (s.detections, static_cast<int> (c.detections.size()));
        EXPECT_EQ (s.hits, 2);
    }
    // Two of three detections match, as the extra one at 1005 finds its hit already taken.
    EXPECT_DOUBLE_EQ (score ({ 1000, 1005, 2000 }, hits, 10).precision(), 2.0 / 3.0);
    // With no detections, none of the two hits is found, so recall is 0 / 2.
    EXPECT_DOUBLE_EQ (score ({}, hits, 10).recall(), 0.0);
}
