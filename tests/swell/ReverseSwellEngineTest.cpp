#include "support/AllocationCounter.h"
#include "offline/Drums.h"
#include "support/Signals.h"
#include "swell/ReverseSwellEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int hitAt = 100;
constexpr int hopEnd = hitAt + 255;

struct SwellEngine : testing::Test
{
    void SetUp() override { prepare (2); }

    void prepare (int channels)
    {
        history.prepare ({ rate, 0, static_cast<juce::uint32> (channels) });
        engine.prepare ({ rate, 0, static_cast<juce::uint32> (channels) });
        engine.getRandom().setSeed (1);
        block.setSize (channels, 4096);
        block.clear();
        const auto snare = drums::synthesize (drums::Kind::snare, rate, 5);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; hitAt + i < block.getNumSamples(); ++i)
                block.setSample (c, hitAt + i, snare[static_cast<size_t> (i)] * (c == 0 ? 1.0f : 0.5f));
        apply();
    }

    void apply() { engine.setParameters (settings); }

    // Feeds the block up to and including sample `newest` into the history,
    // as the block loop does before it hands an onset to the engine.
    void hear (int newest)
    {
        juce::AudioBuffer<float> heard (block.getNumChannels(), newest + 1);
        for (int c = 0; c < block.getNumChannels(); ++c)
            heard.copyFrom (c, 0, block, c, 0, newest + 1);
        history.process (heard);
    }

    // The history as it stands when the hop that found the hit ends.
    ReverseSwellEngine::HitAudio heardHit()
    {
        history.clear();
        hear (hopEnd);
        return { history, hopEnd - hitAt };
    }

    // A curve of 1 everywhere, so a slot holds the rendered source itself.
    void flatCurve()
    {
        CurveTable table;
        table.fill (1.0f);
        engine.getCurve().pushDrawn (table, 0);
        engine.getCurve().adoptPushedTable();
    }

    // Fires on the hit and finishes its swells, so the slots hold them whole.
    void fire (int lookahead = 72000, float level = 1.0f, float brightness = 0.5f, float strength = 1.0f)
    {
        engine.trigger (hitAt + lookahead, heardHit(), level, brightness, strength);
        engine.renderAll();
    }

    std::vector<float> slotAudio (int slot, int channel = 0) const
    {
        const auto& s = engine.getSlots()[static_cast<size_t> (slot)];
        const auto& samples = engine.getShaping (slot).channels[static_cast<size_t> (channel)];
        return { samples.begin(), samples.begin() + s.length };
    }

    int busySlots() const
    {
        return static_cast<int> (std::count_if (engine.getSlots().begin(), engine.getSlots().end(),
                                                [] (const SwellPlayback& s) { return ! s.isFree(); }));
    }

    LookaheadDelay history;
    juce::AudioBuffer<float> block;
    ReverseSwellEngine engine;
    ReverseSwellEngine::Settings settings;
};

double rms (const std::vector<float>& samples)
{
    double sum = 0.0;
    for (float s : samples)
        sum += static_cast<double> (s) * s;
    return std::sqrt (sum / static_cast<double> (std::max<size_t> (samples.size(), 1)));
}

std::vector<float> reversed (std::vector<float> samples)
{
    std::reverse (samples.begin(), samples.end());
    return samples;
}
} // namespace

TEST_F (SwellEngine, BeforeEndsOnTheHitAndAfterStartsThere)
{
    settings.direction = ReverseSwellEngine::both;
    apply();
    fire();

    const auto& slots = engine.getSlots();
    EXPECT_EQ (slots[0].length, 24000);
    EXPECT_EQ (slots[0].startDelay, hitAt + 72000 - 24000) << "Before";
    EXPECT_EQ (slots[1].length, 24000);
    EXPECT_EQ (slots[1].startDelay, hitAt + 72000) << "After";
    EXPECT_EQ (busySlots(), 2);
}

TEST_F (SwellEngine, AtPitchZeroBeforeIsTheExactTimeReverseOfAfter)
{
    for (int mode : { ReverseSwellEngine::reverb, ReverseSwellEngine::spectral })
    {
        SCOPED_TRACE (mode);
        engine.reset();
        flatCurve();
        settings.direction = ReverseSwellEngine::both;
        settings.mode = mode;
        apply();
        fire();

        const auto beforeSwell = slotAudio (0), afterSwell = slotAudio (1);
        ASSERT_EQ (beforeSwell.size(), afterSwell.size());
        if (mode == ReverseSwellEngine::reverb)
        {
            // The same capture through the same reverb: read backwards, then forwards.
            EXPECT_EQ (beforeSwell, reversed (afterSwell));
        }
        EXPECT_GT (rms (beforeSwell), 0.001);
        EXPECT_GT (rms (afterSwell), 0.001);
    }
}

// The render is the reverb's response to the capture fed newest sample
// first, from its first echo on: the silence the response starts with, as
// long as the shortest comb, is not part of it. The capture's faded edges
// and the cut below hearing are all that set the two apart, so they are
// compared above 60 Hz.
TEST_F (SwellEngine, ReverbRenderIsTheReverbsResponseToTheCaptureBackwardsFromItsFirstEcho)
{
    flatCurve();
    settings.direction = ReverseSwellEngine::after;
    apply();
    fire();

    // An independent reverb, fed the capture newest sample first.
    SwellReverb reference;
    reference.prepare (rate, 2);
    reference.setRoomSize (0.4f * 0.35f + 0.6f);
    reference.setDamping (0.3f);
    const int captured = engine.getCaptureLength();
    ASSERT_EQ (captured, 2880);
    const int firstEcho = reference.getCombLength (0, 0);
    std::vector<float> response (24000 + firstEcho, 0.0f);
    for (int i = 0; i < captured; ++i)
        response[static_cast<size_t> (i)] = engine.getCapture (0)[static_cast<size_t> (captured - 1 - i)];
    reference.process (0, response.data(), static_cast<int> (response.size()));

    const auto swell = signals::highPassed (slotAudio (0), 60.0, rate);
    auto correlation = [&swell, &response] (int shift) {
        const auto shifted = signals::highPassed ({ response.begin() + shift, response.begin() + shift + static_cast<long> (swell.size()) },
                                                  60.0, rate);
        double both = 0.0, ours = 0.0, theirs = 0.0;
        for (size_t i = 0; i < swell.size(); ++i)
        {
            both += static_cast<double> (swell[i]) * shifted[i];
            ours += static_cast<double> (swell[i]) * swell[i];
            theirs += static_cast<double> (shifted[i]) * shifted[i];
        }
        return both / std::sqrt (ours * theirs);
    };
    // The capture holds only 5 ms of this hit after its peak; the fade at
    // its newest end takes a share of them.
    EXPECT_GT (correlation (firstEcho), 0.9);
    EXPECT_LT (correlation (0), 0.5) << "the silence before the first echo is skipped";
}

TEST_F (SwellEngine, CaptureHoldsTheHitsPeakAndEndsAtTheNewestSampleHeard)
{
    // A ramp through the earlier input and on into the block names every sample.
    juce::AudioBuffer<float> earlier (2, 3000);
    for (int i = 0; i < 1000; ++i)
        for (int c = 0; c < 2; ++c)
            block.setSample (c, i, static_cast<float> (3001 + i));

    struct Case
    {
        const char* name;
        int newest, loudest, dueIn;
        float firstValue;
        int length;
    };
    const std::vector<Case> cases {
        // 60 ms reaching back into the earlier input, ending at the newest sample.
        { "long", 500, 300, 72000, 3001.0f + 500 - 2879, 2880 },
        // Loudest sample in the previous block.
        { "peak in history", 100, -200, 72000, 3001.0f + 100 - 2879, 2880 },
        // A capture shorter than peak-to-newest starts at the peak.
        { "short", 500, 300, 50, 3001.0f + 300, 50 },
    };
    for (const auto& c : cases)
    {
        for (int i = 0; i < 3000; ++i)
            for (int channel = 0; channel < 2; ++channel)
                earlier.setSample (channel, i, static_cast<float> (i + 1));
        history.clear();
        history.process (earlier);
        hear (c.newest);
        settings.direction = ReverseSwellEngine::before;
        apply();
        engine.trigger (c.dueIn, { history, c.newest - c.loudest }, 1, 0.5f, 1);
        ASSERT_EQ (engine.getCaptureLength(), c.length) << c.name;
        for (int j = 0; j < c.length; ++j)
            ASSERT_EQ (engine.getCapture (1)[static_cast<size_t> (j)], c.firstValue + static_cast<float> (j)) << c.name << " " << j;
    }
}

TEST_F (SwellEngine, ABeforeSwellLongerThanTheTimeToItsHitIsCutToIt)
{
    settings.lengthMs = 1400.0f;
    settings.gate.dynamics = 1.0f;
    settings.direction = ReverseSwellEngine::both;
    apply();
    fire (12000, 1.0f, 0.0f); // a dark hit: length factor 1.4; due in 12100 samples

    EXPECT_EQ (engine.getSlots()[0].length, 12100);
    EXPECT_EQ (engine.getSlots()[0].startDelay, 0) << "starts at once, ends on the hit";
    EXPECT_EQ (engine.getSlots()[1].length, 94080);
}

TEST_F (SwellEngine, PitchTwelveOnAnAfterSwellReadsItsReverbOnPastTheSwellsOwnLength)
{
    flatCurve();
    settings.direction = ReverseSwellEngine::after;
    settings.pitch = 12.0f;
    apply();
    fire();

    const auto swell = slotAudio (0);
    const auto length = static_cast<int> (swell.size());
    // The rate rises from 1 to 2: the mean rate is 1 / ln 2, about 1.44, so
    // the reads go 1.44 swell lengths into the render, which is rendered
    // that far, and the swell's last stretch still moves with the reverb
    // instead of holding one sample.
    const auto& source = engine.getSource (engine.getSlots()[0]);
    EXPECT_GE (source.getLength(), static_cast<int> (1.44 * (length - 1)));
    EXPECT_LE (source.getLength(), static_cast<int> (1.45 * length) + 16);

    const int fade = SwellAnalyser::fadeLength (length);
    const float held = swell.end()[-fade - 1];
    EXPECT_FALSE (std::all_of (swell.end() - 5000, swell.end() - fade, [&] (float s) { return s == held; }));
    EXPECT_EQ (swell.back(), 0.0f);
}

TEST_F (SwellEngine, BothDrawsOnceForProbabilityAndGivesBothSwellsOneDepth)
{
    flatCurve();
    settings.direction = ReverseSwellEngine::both;
    settings.gate.probability = 0.5f;
    settings.gate.mutation = 1.0f;
    apply();

    juce::Random mirror (1);
    int fired = 0;
    for (int onset = 0; onset < 40; ++onset)
    {
        engine.reset();
        fire();
        const bool fires = mirror.nextFloat() < 0.5f;
        if (fires)
        {
            mirror.nextFloat(); // the depth variation, shared by both swells
            ++fired;
            EXPECT_EQ (busySlots(), 2);
            EXPECT_EQ (slotAudio (0), reversed (slotAudio (1))) << "the same depth";
        }
        else
        {
            EXPECT_EQ (busySlots(), 0);
        }
    }
    EXPECT_EQ (engine.getRandom().getSeed(), mirror.getSeed());
    EXPECT_GT (fired, 5);
}

TEST_F (SwellEngine, TheNinthSwellTakesTheSlotWithTheMostStillToGo)
{
    settings.direction = ReverseSwellEngine::after;
    apply();
    for (int i = 0; i < 8; ++i)
        fire (1000 * (i + 1));
    fire (500);
    EXPECT_EQ (engine.getSlots()[7].startDelay, hitAt + 500) << "the most distant start gave way";
    fire (600);
    EXPECT_EQ (engine.getSlots()[6].startDelay, hitAt + 600);

    // Playing swells count what is left of them.
    engine.reset();
    for (int i = 0; i < 8; ++i)
        fire (0);
    juce::AudioBuffer<float> out (2, 1000);
    out.clear();
    engine.process (out); // all playing, 23000 left each
    fire (30000);
    EXPECT_EQ (engine.getSlots()[0].startDelay, hitAt + 30000);
    fire (10);
    EXPECT_EQ (engine.getSlots()[0].startDelay, hitAt + 10) << "30100 to wait was the most";
}

TEST_F (SwellEngine, MixAddsTheSlotsAtTheMixLevelAndNothingWhileSwitchedOff)
{
    flatCurve();
    settings.direction = ReverseSwellEngine::after;
    settings.gate.mix = 0.5f;
    apply();
    fire (0); // starts at sample 100 of the next mixed block
    const auto swell = slotAudio (0);

    juce::AudioBuffer<float> out (2, 512);
    out.clear();
    engine.process (out);
    EXPECT_EQ (out.getSample (0, 99), 0.0f);
    for (int i = 0; i < 412; ++i)
        ASSERT_EQ (out.getSample (0, hitAt + i), swell[static_cast<size_t> (i)] * 0.5f) << i;

    // Switched off: the playing swell fades out and stops, a waiting one
    // keeps its place and starts at the first sample once the module is back,
    // fading in.
    const int fade = static_cast<int> (Glide::standardSeconds * rate);
    for (int b = 0; b < 4; ++b) // past the reverb's first echo
    {
        out.clear();
        engine.process (out);
    }
    ASSERT_GT (out.getMagnitude (0, 512), 0.0f);
    fire (5000);
    settings.gate.enabled = false;
    apply();
    for (int b = 0; b < 20; ++b)
    {
        out.clear();
        engine.process (out);
        const int silentFrom = std::clamp (fade - b * 512, 0, 512);
        if (b == 0)
        {
            EXPECT_GT (out.getMagnitude (0, fade / 2, 1), 0.0f) << "fades, does not stop";
        }
        EXPECT_EQ (out.getMagnitude (0, silentFrom, 512 - silentFrom), 0.0f) << "block " << b;
    }
    EXPECT_EQ (busySlots(), 1);
    EXPECT_EQ (engine.getSlots()[1].startDelay, 0);

    settings.gate.enabled = true;
    apply();
    juce::AudioBuffer<float> back (2, 2048);
    back.clear();
    engine.process (back);
    const auto waiting = slotAudio (1);
    EXPECT_FLOAT_EQ (back.getSample (0, 0), waiting[0] * 0.5f / static_cast<float> (fade));
    EXPECT_FLOAT_EQ (back.getSample (0, fade), waiting[static_cast<size_t> (fade)] * 0.5f);
    EXPECT_TRUE (engine.getSlots()[1].active);
}

TEST_F (SwellEngine, AMonoEngineCapturesRendersAndMixesChannelZeroOnly)
{
    prepare (1);
    EXPECT_EQ (engine.getNumChannels(), 1);
    settings.direction = ReverseSwellEngine::after;
    for (int mode : { ReverseSwellEngine::reverb, ReverseSwellEngine::spectral })
    {
        engine.reset();
        settings.mode = mode;
        apply();
        fire (0);

        juce::AudioBuffer<float> out (2, 4096);
        out.clear();
        engine.process (out);
        EXPECT_GT (out.getMagnitude (0, 0, 4096), 0.0f) << mode;
        EXPECT_EQ (out.getMagnitude (1, 0, 4096), 0.0f) << mode;
    }
}

TEST_F (SwellEngine, SilentInputGivesSilentSwellsInBothModes)
{
    block.clear();
    for (int mode : { ReverseSwellEngine::reverb, ReverseSwellEngine::spectral })
    {
        engine.reset();
        settings.mode = mode;
        settings.direction = ReverseSwellEngine::both;
        apply();
        fire();
        for (int slot = 0; slot < 2; ++slot)
            for (int c = 0; c < 2; ++c)
            {
                const auto swell = slotAudio (slot, c);
                ASSERT_TRUE (std::all_of (swell.begin(), swell.end(), [] (float s) { return s == 0.0f; }))
                    << "mode " << mode << ", slot " << slot << ", channel " << c;
            }
    }
}

TEST_F (SwellEngine, CurveDepthBandAndColourShapeTheSwell)
{
    auto render = [&] (const ReverseSwellEngine::Settings& s, float level = 1.0f) {
        engine.reset();
        engine.getRandom().setSeed (1);
        settings = s;
        apply();
        fire (72000, level);
        return slotAudio (0);
    };

    ReverseSwellEngine::Settings base;
    base.direction = ReverseSwellEngine::before;
    const auto plain = render (base);

    // "Bloom" rises from 0 to 1: silent far from the hit, full at it.
    EXPECT_EQ (plain.front(), 0.0f);
    auto afterSettings = base;
    afterSettings.direction = ReverseSwellEngine::after;
    EXPECT_EQ (render (afterSettings).back(), 0.0f);

    // Depth scales the swell: half the level at full dynamics, half the swell.
    auto dynamic = base;
    dynamic.gate.dynamics = 1.0f;
    const auto half = render (dynamic, 0.5f);
    for (size_t k = 0; k < plain.size(); k += 97)
        ASSERT_NEAR (half[k], plain[k] * 0.5f, 1.0e-6f) << k;

    // The full range is no band at all; a narrower range filters.
    auto fullRange = base;
    fullRange.targetLoHz = 25.0f;
    fullRange.targetHiHz = 19000.0f;
    EXPECT_EQ (render (fullRange), plain);
    auto band = base;
    band.targetLoHz = 200.0f;
    EXPECT_NE (render (band), plain);

    // Colour: nothing at 0.01 and below, a sweep above it.
    auto faint = base;
    faint.colour = 0.01f;
    EXPECT_EQ (render (faint), plain);
    auto coloured = base;
    coloured.colour = 1.0f;
    const auto dark = render (coloured);
    EXPECT_NE (dark, plain);
    EXPECT_LT (rms (dark), rms (plain));

    EXPECT_NEAR (SwellShaper::colourClosedCutoffHz (0.0f), 18000.0, 1.0e-6);
    EXPECT_NEAR (SwellShaper::colourClosedCutoffHz (1.0f), 200.0, 1.0e-6);
    EXPECT_NEAR (SwellShaper::colourClosedCutoffHz (0.5f), std::sqrt (200.0 * 18000.0), 1.0e-6);
}

// The target band is the difference of two one-pole low-passes at its edges,
// run over each channel of the shaped swell on its own: the same samples,
// bit for bit, whichever way the channels are scheduled.
TEST_F (SwellEngine, TheTargetBandIsTwoOnePolesPerChannelOverTheShapedSwell)
{
    struct Case
    {
        int channels;
        int mode;
    };
    for (const auto& c : std::vector<Case> { { 2, ReverseSwellEngine::reverb },
                                             { 2, ReverseSwellEngine::spectral },
                                             { 1, ReverseSwellEngine::reverb } })
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, mode " << c.mode);
        prepare (c.channels);
        auto render = [&] (float loHz, float hiHz) {
            engine.reset();
            engine.getRandom().setSeed (1);
            settings.mode = c.mode;
            settings.targetLoHz = loHz;
            settings.targetHiHz = hiHz;
            apply();
            fire();
            std::vector<std::vector<float>> channels;
            for (int channel = 0; channel < c.channels; ++channel)
                channels.push_back (slotAudio (0, channel));
            return channels;
        };
        const auto whole = render (20.0f, 20000.0f);
        const auto banded = render (200.0f, 3000.0f);

        // Both swells fade at their edges after the band: away from the
        // edges, and once the filters have forgotten the start, the band is
        // the filters run over the whole swell.
        auto coefficient = [] (double hz) { return static_cast<float> (1.0 - std::exp (-juce::MathConstants<double>::twoPi * hz / rate)); };
        const float high = coefficient (3000.0), low = coefficient (200.0);
        for (int channel = 0; channel < c.channels; ++channel)
        {
            float belowHigh = 0.0f, belowLow = 0.0f;
            const auto& in = whole[static_cast<size_t> (channel)];
            const auto& out = banded[static_cast<size_t> (channel)];
            ASSERT_EQ (out.size(), in.size());
            const size_t fade = static_cast<size_t> (SwellAnalyser::fadeLength (static_cast<int> (in.size())));
            float peak = 0.0f;
            for (float sample : in)
                peak = std::max (peak, std::abs (sample));
            for (size_t k = 0; k < in.size(); ++k)
            {
                belowHigh += (in[k] - belowHigh) * high;
                belowLow += (belowHigh - belowLow) * low;
                if (k >= fade + 2000 && k < in.size() - fade)
                {
                    ASSERT_NEAR (out[k], belowHigh - belowLow, 1.0e-6f * peak) << "channel " << channel << ", sample " << k;
                }
            }
            EXPECT_EQ (out.front(), 0.0f);
            EXPECT_EQ (out.back(), 0.0f);
        }
    }
}

TEST_F (SwellEngine, RoomSizeFollowsTheReverbAmount)
{
    ReverseSwellEngine fresh;
    fresh.prepare ({ rate, 0, 2 });
    EXPECT_FLOAT_EQ (fresh.getRoomSize(), 0.85f);

    for (const auto& [amount, feedback] : std::vector<std::pair<float, float>> { { 0.0f, 0.85f }, { 1.0f, 0.9375f } })
    {
        settings.reverbAmount = amount;
        apply();
        fire();
        const auto& reverb = engine.getSource (engine.getSlots()[0]).getReverb();
        EXPECT_FLOAT_EQ (reverb.getCombFeedback(), feedback) << amount;
        EXPECT_FLOAT_EQ (reverb.getCombDamping(), 0.215f);
        engine.reset();
    }
}

TEST_F (SwellEngine, ChordFollowsTheHarmonyChoiceAndTheHeldNotes)
{
    struct Case
    {
        int harmony;
        std::vector<int> held;
        std::vector<float> intervals;
    };
    const std::vector<Case> cases {
        { 0, {}, { 0 } },           { 1, {}, { 0, 12 } },         { 2, {}, { 0, -12 } },
        { 3, {}, { 0, 7 } },        { 4, {}, { 0, 7, 12 } },      { 5, {}, { 0, 4, 7 } },
        { 6, {}, { 0, 3, 7 } },     { 7, {}, { 0, 12, 24 } },     { 9, {}, { 0 } },
        { -1, {}, { 0 } },          { 8, {}, { 0 } },             { 8, { 67, 60, 64 }, { 0, 4, 7 } },
        { 8, { 40, 41, 43, 45, 47, 48, 50, 52, 53, 55 }, { 0, 1, 3, 5, 7, 8, 10, 12 } },
        { 5, { 60, 64 }, { 0, 4, 7 } }, // held notes only matter for "Played (MIDI)"
    };
    for (const auto& c : cases)
    {
        std::array<bool, 128> held {};
        for (int note : c.held)
            held[static_cast<size_t> (note)] = true;
        engine.updateChord (c.harmony, held);

        const auto& chord = engine.getChord();
        ASSERT_EQ (chord.size, static_cast<int> (c.intervals.size())) << "harmony " << c.harmony;
        for (size_t k = 0; k < c.intervals.size(); ++k)
            EXPECT_EQ (chord.intervals[k], c.intervals[k]) << "harmony " << c.harmony << ", note " << k;
    }
}

TEST_F (SwellEngine, RendersTheHeaviestSwellWithoutAllocating)
{
    settings.lengthMs = 1400.0f;
    settings.gate.dynamics = 1.0f;
    settings.direction = ReverseSwellEngine::both;
    settings.pitch = 7.0f;
    settings.colour = 0.5f;
    settings.targetLoHz = 100.0f;
    for (int mode : { ReverseSwellEngine::reverb, ReverseSwellEngine::spectral })
    {
        settings.mode = mode;
        apply();
        juce::AudioBuffer<float> out (2, 512);
        ScopedAllocationCounter counter;
        fire (72000, 1.0f, 0.0f);
        engine.process (out);
        EXPECT_EQ (counter.getCount(), 0u) << mode;
    }
}

// A swell with time to spare is rendered a share per block, evenly, and is
// complete when its first sample sounds; until then nothing of it plays.
TEST_F (SwellEngine, WorkWithTimeToSpareIsSpreadEvenlyUntilTheSwellSounds)
{
    settings.direction = ReverseSwellEngine::both;
    for (int mode : { ReverseSwellEngine::reverb, ReverseSwellEngine::spectral })
    {
        SCOPED_TRACE (mode);
        engine.reset();
        settings.mode = mode;
        apply();
        engine.trigger (hitAt + 72000, heardHit(), 1.0f, 0.5f, 1.0f);

        const auto& rising = engine.getSlots()[0];
        const auto& source = engine.getSource (rising);
        const int beforeStart = rising.startDelay; // 48100 samples away
        constexpr int blockSize = 128;
        const int blocksToStart = beforeStart / blockSize;
        // Work goes on in steps of at least a hop (1024 samples).
        const int granularity = SwellAnalyser::hopSize;
        const int largestStep = (24000 + blocksToStart - 1) / blocksToStart + granularity;

        juce::AudioBuffer<float> out (2, blockSize);
        int rendered = 0;
        for (int b = 0; b < blocksToStart; ++b)
        {
            out.clear();
            engine.process (out);
            ASSERT_EQ (out.getMagnitude (0, blockSize), 0.0f) << "block " << b;
            ASSERT_LE (source.getRendered() - rendered, largestStep) << "block " << b;
            rendered = source.getRendered();
            const auto evenShare = (24000LL * (b + 1) * blockSize + beforeStart - 1) / beforeStart;
            ASSERT_LE (rendered, evenShare + granularity) << "block " << b << ": ahead of an even pace";
            ASSERT_GE (rendered, std::min (evenShare, 24000LL) - granularity) << "block " << b << ": behind an even pace";
        }

        out.clear();
        engine.process (out); // the block the Before swell starts in
        EXPECT_TRUE (source.isReadable (24000));
        EXPECT_GT (out.getMagnitude (0, blockSize), 0.0f);
    }
}

// A Before swell as long as the look-ahead is due at once: its source is
// rendered in the onset's block, but only what that block plays is shaped.
TEST_F (SwellEngine, ASwellDueAtOnceRendersItsSourceButShapesOnlyWhatPlays)
{
    settings.direction = ReverseSwellEngine::before;
    for (int mode : { ReverseSwellEngine::reverb, ReverseSwellEngine::spectral })
    {
        SCOPED_TRACE (mode);
        engine.reset();
        settings.mode = mode;
        apply();
        engine.trigger (hitAt + 24000, heardHit(), 1.0f, 0.5f, 1.0f);
        const auto& slot = engine.getSlots()[0];
        ASSERT_EQ (slot.startDelay, hitAt);

        juce::AudioBuffer<float> out (2, 512);
        out.clear();
        engine.process (out);
        EXPECT_TRUE (engine.getSource (slot).isReadable (slot.length));
        EXPECT_EQ (engine.getShaping (0).shaped, 512 - hitAt);
        EXPECT_EQ (slot.played, 512 - hitAt);
    }
}

// A swell that sounds when a newer one takes its slot (all eight are
// sounding) fades out instead of stopping dead, which would click and
// spread whatever it holds below hearing. For the first 20 ms after the
// steal, before the newer swell starts, the output keeps most of the stolen
// swell, and then lets it go entirely.
TEST_F (SwellEngine, AStolenSoundingSwellFadesOutInsteadOfStoppingDead)
{
    constexpr int blockSize = 480;
    constexpr int newerStartsAfter = 1000;
    const int fade = static_cast<int> (std::lround (ReverseSwellEngine::stealFadeSeconds * rate));

    auto play = [&] (bool steal) {
        prepare (2);
        flatCurve();
        settings.direction = ReverseSwellEngine::after;
        settings.lengthMs = 1400.0f;
        settings.reverbAmount = 1.0f;
        settings.gate.mix = 1.0f;
        apply();

        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int swell = 0; swell <= 8 + fade / blockSize + 1; ++swell)
        {
            if (swell < 8)
                engine.trigger (10, heardHit(), 1.0f, 0.5f, 1.0f);
            else if (swell == 8 && steal)
                engine.trigger (newerStartsAfter, heardHit(), 1.0f, 0.5f, 1.0f);
            buffer.clear();
            engine.process (buffer);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }
        return out;
    };

    const auto stolen = play (true), kept = play (false);
    ASSERT_EQ (busySlots(), 8);

    // What the steal took away: the stolen swell's own samples, faded.
    const int at = 8 * blockSize;
    double lost = 0.0, wouldHaveLost = 0.0;
    const auto stolenSwell = slotAudio (7);
    for (int i = 0; i < newerStartsAfter; ++i)
    {
        const double difference = kept[static_cast<size_t> (at + i)] - stolen[static_cast<size_t> (at + i)];
        lost += difference * difference;
        const double whole = stolenSwell[static_cast<size_t> (blockSize - 10 + i)];
        wouldHaveLost += whole * whole;
    }
    ASSERT_GT (wouldHaveLost, 0.0);
    EXPECT_LT (lost, 0.1 * wouldHaveLost) << "the stolen swell's first 20 ms are mostly kept";
}

// Switching the module off while a stolen swell fades out lets the fade go,
// but keeps the swell that waits: it sounds once the module is back.
TEST_F (SwellEngine, SwitchingOffDuringAStealFadeKeepsTheWaitingSwell)
{
    flatCurve();
    settings.direction = ReverseSwellEngine::after;
    settings.lengthMs = 1400.0f;
    settings.gate.mix = 1.0f;
    apply();

    juce::AudioBuffer<float> buffer (2, 480);
    for (int swell = 0; swell < 8; ++swell)
    {
        engine.trigger (10, heardHit(), 1.0f, 0.5f, 1.0f);
        buffer.clear();
        engine.process (buffer);
    }
    engine.trigger (48000, heardHit(), 1.0f, 0.5f, 1.0f); // takes a sounding swell's slot, and waits a second

    settings.gate.enabled = false;
    apply();
    for (int block = 0; block < 10; ++block) // the mix glides to 0 within the steal's fade, then rests
    {
        buffer.clear();
        engine.process (buffer);
    }
    EXPECT_EQ (busySlots(), 1) << "the waiting swell is kept; the sounding ones end";
}
