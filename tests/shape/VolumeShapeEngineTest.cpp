/*
 * Drives the volume shaping engine through a fixture and measures the gain it applies to a
 * constant signal. Each trigger takes an event slot, waits out its delay, then multiplies the
 * signal by the curve until its length has passed. Events, settings glides and random draws carry
 * over from one process call to the next, so the tests call reset or startPlaying where they need
 * a fresh start. The tests cover slot stealing, the band split, chance, limits on gain steps,
 * switching off, independence of block size and recovery from infinite input.
 */
#include "shape/VolumeShapeEngine.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"
#include "offline/SoundCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
constexpr double rate = 48000.0;
constexpr float pi = 3.14159265f;

// Changes to `settings` have no effect on the engine until apply() passes them on. The fixed seed
// makes runs that draw random numbers repeatable.
struct Engine : testing::Test
{
    void SetUp() override
    {
        engine.prepare ({ rate, 0, 1 });
        engine.getRandom().setSeed (1234);
        apply();
    }

    void apply() { engine.setParameters (settings); }

    // The settings as they stand when playback starts: in force at once,
    // where a change while playing glides.
    void startPlaying()
    {
        // prepare has to come before the settings are applied; after playback has begun the same
        // call would start a glide from the old values.
        engine.prepare ({ rate, 0, 1 });
        apply();
    }

    void trigger (int dueIn, float level = 1.0f, float brightness = 0.5f, float strength = 1.0f)
    {
        engine.trigger (dueIn, level, brightness, strength);
    }

    // Runs `length` samples of a constant 1 through the engine in blocks and
    // returns the gain it applied to each.
    std::vector<float> gains (int length, int blockSize = 512)
    {
        // With a constant 1 as input, the output is the gain itself. The last block is shortened
        // to fit: 1200 samples in blocks of 512 run as 512, 512 and 176. A second call goes on
        // where the first one stopped.
        std::vector<float> out;
        for (int start = 0; start < length; start += blockSize)
        {
            juce::AudioBuffer<float> buffer (1, std::min (blockSize, length - start));
            std::fill_n (buffer.getWritePointer (0), buffer.getNumSamples(), 1.0f);
            engine.process (buffer);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        }
        return out;
    }

    int countBusy() const
    {
        // Waiting events count as busy as well as sounding ones, because both hold a slot.
        return static_cast<int> (std::count_if (engine.getEvents().begin(), engine.getEvents().end(),
                                                [] (const ShapeEvent& e) { return ! e.isFree(); }));
    }

    VolumeShapeEngine engine;
    VolumeShapeEngine::Settings settings;
};

// Closed forms of templates 0 and 1, with x running from 0 to 1 over the event. At x = 0.5 duck
// gives 0 and pump gives 2.
float duck (float x) { return 0.5f + 0.5f * std::cos (2.0f * pi * x); }
float pump (float x) { return 1.5f - 0.5f * std::cos (2.0f * pi * x); }
} // namespace

using VolumeShape = Engine;

TEST_F (VolumeShape, OneEventAtFullDepthAppliesTheCurveAsGainFromItsStart)
{
    trigger (1100); // due 1100 samples from now, 9600 long
    const auto g = gains (12000);

    // Template 0 starts and ends at a gain of 1, so no glide is needed around the event and the
    // samples outside it can be compared exactly.
    for (int i = 0; i < 1100; ++i)
        ASSERT_EQ (g[static_cast<size_t> (i)], 1.0f) << i;
    // Linear reading between 1024 entries strays from the cosine by at most about 2.4e-6, well
    // inside the tolerance.
    for (int i = 0; i < 9600; ++i)
        ASSERT_NEAR (g[static_cast<size_t> (1100 + i)], duck (static_cast<float> (i) / 9600.0f), 1.0e-5f) << i;
    for (int i = 1100 + 9600; i < 12000; ++i)
        ASSERT_EQ (g[static_cast<size_t> (i)], 1.0f) << i;
    EXPECT_EQ (countBusy(), 0);
}

TEST_F (VolumeShape, OverlappingEventsMultiply)
{
    for (int preset : { 0, 1 })
    {
        engine.reset();
        engine.getCurve().followTemplateParameter (preset);
        trigger (0);
        trigger (0);
        const auto g = gains (9600);
        const float single = preset == 0 ? duck (0.25f) : pump (0.25f);
        // Sample 2400 is a quarter of the 9600: duck gives 0.5 * 0.5 = 0.25 and pump 1.5 * 1.5 =
        // 2.25. A sum, or the stronger event alone, would give other values.
        EXPECT_NEAR (g[2400], single * single, 1.0e-4f) << "preset " << preset;
        EXPECT_NEAR (g[4800], preset == 0 ? 0.0f : 4.0f, 1.0e-4f) << "preset " << preset;
    }
}

TEST_F (VolumeShape, TheThirtyThirdEventTakesTheSlotWithTheMostStillToGo)
{
    // All pending: the newest (latest due) gives way.
    for (int i = 0; i < 32; ++i)
        trigger (i + 1000);
    trigger (10);
    EXPECT_EQ (engine.getEvents()[31].startDelay, 10);
    EXPECT_EQ (engine.getEvents()[30].startDelay, 1030);

    // Equal remaining time: the lowest-numbered slot.
    engine.reset();
    for (int i = 0; i < 32; ++i)
        trigger (500);
    trigger (7);
    EXPECT_EQ (engine.getEvents()[0].startDelay, 7);
    EXPECT_EQ (engine.getEvents()[1].startDelay, 500);

    // Sounding events count what is left of them against the waiting ones.
    engine.reset();
    // Slots 0 to 30 will be sounding, which leaves slot 31 for the event that waits 20000 samples.
    for (int i = 0; i < 31; ++i)
        trigger (0);
    gains (100); // all sounding, 9500 left each
    trigger (20000);
    trigger (5);
    EXPECT_EQ (engine.getEvents()[31].startDelay, 5) << "20000 to wait is the most still to go";
    // Slot 31 now waits 5 samples. If its length counted too it would have 9605 to go, more than
    // the 9500 of the sounding events, yet slot 0 gives way. A waiting event is ranked by its
    // delay alone.
    trigger (6);
    EXPECT_EQ (engine.getEvents()[0].startDelay, 6) << "then the sounding ones, lowest first";
    // The new event must start from its own beginning and not go on from the position of the one
    // it replaced.
    EXPECT_EQ (engine.getEvents()[0].played, 0);
    EXPECT_FALSE (engine.getEvents()[0].active);
}

TEST_F (VolumeShape, IntensityZeroOrDepthZeroLeavesTheSignalUntouchedButTakesASlot)
{
    const auto input = signals::noise (20000, 3);
    settings.intensity = 0.0f;
    // Applied through apply() alone, the intensity would glide down to 0 and the first samples
    // would still be shaped.
    startPlaying();
    trigger (0);

    // At 20000 samples the buffer outlasts the 9600 of the event, so its slot is free again and
    // the next trigger lands in slot 0.
    juce::AudioBuffer<float> buffer (1, 20000);
    std::copy (input.begin(), input.end(), buffer.getWritePointer (0));
    engine.process (buffer);
    EXPECT_TRUE (std::equal (input.begin(), input.end(), buffer.getReadPointer (0)));

    settings.intensity = 1.0f;
    settings.gate.dynamics = 1.0f;
    apply();
    // Depth is (level - 1) * dynamics + 1, here (0 - 1) * 1 + 1 = 0. The event still holds its
    // slot for its whole length.
    trigger (0, 0.0f); // a silent hit at full dynamics: depth 0
    EXPECT_EQ (engine.getEvents()[0].depth, 0.0f);
    EXPECT_EQ (countBusy(), 1);
    const auto g = gains (20000);
    EXPECT_TRUE (std::all_of (g.begin(), g.end(), [] (float v) { return v == 1.0f; }));
}

TEST_F (VolumeShape, BandModeShapesOnlyTheBandAndPassesTheRestUnchanged)
{
    struct Case
    {
        float lo, hi;
        bool active;
    };
    // A band that reaches close to both ends of the range counts as the full range and is not
    // split: 25 to 19000 is off, while 30 or 18000 at one end switches it on. Edges given in
    // reverse are put in order, so 5000 and 300 mean 300 to 5000.
    for (const auto& c : std::vector<Case> { { 20.0f, 20000.0f, false }, { 25.0f, 19000.0f, false },
                                             { 30.0f, 20000.0f, true }, { 20.0f, 18000.0f, true },
                                             { 20000.0f, 20.0f, false }, { 5000.0f, 300.0f, true } })
    {
        settings.loHz = c.lo;
        settings.hiHz = c.hi;
        apply();
        EXPECT_EQ (engine.isBandActive(), c.active) << c.lo << ".." << c.hi;
    }

    // 300..5000 Hz band, no event: the output is the input, sample for sample.
    const auto input = signals::noise (48000, 8);
    juce::AudioBuffer<float> buffer (2, 48000);
    for (int channel = 0; channel < 2; ++channel)
        std::copy (input.begin(), input.end(), buffer.getWritePointer (channel));
    // Exact equality demands more than a good filter: the band and the rest must add up to the
    // input without rounding differences while the gain is 1.
    engine.process (buffer);
    EXPECT_TRUE (std::equal (input.begin(), input.end(), buffer.getReadPointer (1)));

    // With a "Duck" event, a tone far below the band passes nearly untouched
    // at the event's middle, while a tone inside the band is nearly silenced.
    auto levelAtMiddle = [&] (float hz) {
        engine.reset();
        trigger (0);
        juce::AudioBuffer<float> tone (1, 9600);
        for (int i = 0; i < 9600; ++i)
            tone.setSample (0, i, std::sin (2.0f * pi * hz * static_cast<float> (i) / 48000.0f));
        engine.process (tone);
        // The peak over samples 4500 to 4699, just before the event's middle at 4800, where duck
        // is below 0.01. The window suits both tones: 40 Hz has a period of 1200 samples and is at
        // a peak at 4500, 3.75 periods in, and 1200 Hz fits five periods.
        return tone.getMagnitude (0, 4500, 200);
    };
    EXPECT_GT (levelAtMiddle (40.0f), 0.85f);
    EXPECT_LT (levelAtMiddle (1200.0f), 0.25f);
}

TEST_F (VolumeShape, LengthFollowsTheSettingAndTheBrightnessOfTheHit)
{
    struct Case
    {
        float lengthMs, dynamics, brightness;
        int length;
    };
    // 200 ms at 48 kHz is 9600 samples. At full dynamics the brightest hit shortens this to 0.6
    // times, 5760, and the darkest stretches it to 1.4 times, 13440. At dynamics 0 brightness has
    // no influence, as the 50 ms case shows.
    for (const auto& c : std::vector<Case> { { 200.0f, 0.0f, 0.5f, 9600 }, { 200.0f, 1.0f, 1.0f, 5760 },
                                             { 200.0f, 1.0f, 0.0f, 13440 }, { 50.0f, 0.0f, 0.0f, 2400 },
                                             { 2000.0f, 0.0f, 0.0f, 96000 } })
    {
        engine.reset();
        settings.lengthMs = c.lengthMs;
        settings.gate.dynamics = c.dynamics;
        apply();
        trigger (0, 1.0f, c.brightness);
        EXPECT_EQ (engine.getEvents()[0].length, c.length) << c.lengthMs << " ms, brightness " << c.brightness;
    }
}

TEST_F (VolumeShape, MutationSpreadsDepthsAroundTheHitsOwn)
{
    settings.gate.mutation = 1.0f;
    apply();
    // Both start outside the expected range of 0.6 to 1.4, so the first draw replaces them.
    float lowest = 2.0f, highest = 0.0f;
    for (int i = 0; i < 2000; ++i)
    {
        // Emptying the slots puts each new event in slot 0, where its depth is read.
        engine.reset();
        trigger (0);
        lowest = std::min (lowest, engine.getEvents()[0].depth);
        highest = std::max (highest, engine.getEvents()[0].depth);
    }
    EXPECT_GE (lowest, 0.6f);
    EXPECT_LT (highest, 1.4f);
    EXPECT_LT (lowest, 0.62f);
    EXPECT_GT (highest, 1.38f);

    // Dynamics scale the depth by the hit's level, and strength multiplies in.
    settings.gate.mutation = 0.0f;
    settings.gate.dynamics = 0.5f;
    apply();
    engine.reset();
    trigger (0, 0.2f, 0.5f, 0.5f);
    // Worked through: (0.2 - 1) * 0.5 + 1 = 0.6, and the strength of 0.5 halves it to 0.3.
    EXPECT_FLOAT_EQ (engine.getEvents()[0].depth, ((0.2f - 1.0f) * 0.5f + 1.0f) * 0.5f);
}

TEST_F (VolumeShape, DrawsOneRandomNumberPerDecisionAndNoneWhenNothingIsLeftToChance)
{
    struct Case
    {
        float probability, mutation;
        int drawsPerOnset;
    };
    for (const auto& c : std::vector<Case> { { 1.0f, 0.0f, 0 }, { 0.5f, 0.0f, 1 }, { 1.0f, 0.3f, 1 } })
    {
        settings.gate.probability = c.probability;
        settings.gate.mutation = c.mutation;
        apply();
        engine.getRandom().setSeed (99);
        // A twin generator with the same seed. getSeed returns the current state, which moves with
        // every draw, so equal states after 50 onsets mean equal numbers of draws. An extra draw
        // in the engine would shift every later decision.
        juce::Random expected (99);

        for (int onset = 0; onset < 50; ++onset)
        {
            trigger (100);
            for (int d = 0; d < c.drawsPerOnset; ++d)
                expected.nextFloat();
        }
        EXPECT_EQ (engine.getRandom().getSeed(), expected.getSeed())
            << "probability " << c.probability << ", mutation " << c.mutation;
    }

    // Probability and mutation below 1 and above 0 draw twice for a fired
    // event, once for one that does not fire.
    settings.gate.probability = 0.5f;
    settings.gate.mutation = 0.5f;
    apply();
    engine.reset();
    engine.getRandom().setSeed (7);
    juce::Random mirror (7);
    int fired = 0;
    for (int onset = 0; onset < 200; ++onset)
    {
        // reset empties the slots but must leave the random sequence alone, since the mirror runs
        // on through all 200 onsets.
        engine.reset();
        trigger (100);
        // The draw for probability comes first, and an event fires when it is below the setting.
        // The second draw, for mutation, follows only if it fires; swapping them would put the
        // mirror out of step.
        const bool fires = mirror.nextFloat() < 0.5f;
        if (fires)
        {
            mirror.nextFloat();
            ++fired;
        }
        EXPECT_EQ (countBusy() == 1, fires) << "onset " << onset;
    }
    EXPECT_EQ (engine.getRandom().getSeed(), mirror.getSeed());
    // About 100 of 200 are expected. The wide limits only rule out a decision that leans heavily
    // one way.
    EXPECT_GT (fired, 60);
    EXPECT_LT (fired, 140);
}

// Whatever the events and settings do, the applied gain never moves faster
// than a full swing from 0 to 1 in a millisecond: a step within a sample
// clicks.
TEST_F (VolumeShape, TheGainNeverMovesFasterThanAFullSwingPerMillisecond)
{
    // 1000 / 48000 is about 0.0208 per sample, with a little added for float rounding.
    const float fastest = static_cast<float> (1000.0 / rate) + 1.0e-6f;
    constexpr int fadeIn = 2, fadeOut = 3, sawtooth = 5;

    auto useTemplate = [this] (int index) { engine.getCurve().loadTemplate (index); };
    auto set = [this] (auto change) {
        change (settings);
        apply();
    };
    auto drawEdge = [this] {
        CurveTable table; // 0 for the first half, 1 after: a vertical edge in the middle
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = i < table.size() / 2 ? 0.0f : 1.0f;
        // The drawn 1 becomes a gain of 2 for this module, so the edge is a jump of twice a full
        // swing.
        engine.getCurve().pushDrawn (table, 0);
        engine.getCurve().adoptPushedTable();
    };

    struct Case
    {
        const char* name;
        // The lambdas capture by reference and run later, in the loop below, after the settings
        // have been restored.
        std::function<std::vector<float>()> play; // the gains applied
    };
    const std::vector<Case> cases {
        { "Fade In: 1 to 0 at the start", [&] { useTemplate (fadeIn); trigger (1000); return gains (12000, 64); } },
        { "Fade Out: 0 to 1 at the end", [&] { useTemplate (fadeOut); trigger (1000); return gains (12000, 480); } },
        { "Sawtooth at the shortest length",
          [&] { set ([] (auto& s) { s.lengthMs = 50.0f; }); useTemplate (sawtooth); trigger (100); return gains (4000); } },
        { "an edge drawn in the curve", [&] { drawEdge(); trigger (100); return gains (12000); } },
        { "a sounding event stolen",
          [&] {
              useTemplate (fadeIn);
              for (int i = 0; i < 32; ++i)
                  trigger (0);
              // The two stretches are joined so that the step across the moment of stealing is
              // measured as well.
              auto g = gains (2000);
              trigger (50000); // takes the slot of a sounding event
              const auto more = gains (2000);
              g.insert (g.end(), more.begin(), more.end());
              return g;
          } },
        { "switched on and off",
          [&] {
              useTemplate (fadeIn);
              trigger (200);
              auto g = gains (2000);
              set ([] (auto& s) { s.gate.enabled = false; });
              // Triggered while the module is off, during its fade-out, to show that this adds no
              // jump.
              trigger (0);
              auto more = gains (2000);
              g.insert (g.end(), more.begin(), more.end());
              set ([] (auto& s) { s.gate.enabled = true; });
              trigger (300);
              more = gains (2000);
              g.insert (g.end(), more.begin(), more.end());
              return g;
          } },
        { "mix and intensity jump",
          [&] {
              useTemplate (fadeIn);
              trigger (0);
              auto g = gains (500);
              // The unary plus turns each lambda into a plain function pointer. Without it the
              // four would have different types and could not share one list.
              for (auto change : { +[] (VolumeShapeEngine::Settings& s) { s.gate.mix = 0.1f; },
                                   +[] (VolumeShapeEngine::Settings& s) { s.gate.mix = 1.0f; },
                                   +[] (VolumeShapeEngine::Settings& s) { s.intensity = 0.0f; },
                                   +[] (VolumeShapeEngine::Settings& s) { s.intensity = 1.0f; } })
              {
                  set (change);
                  // 128 samples are far fewer than a glide of about 20 ms, so each change arrives
                  // while the previous one is still under way and has to carry on from the gain
                  // reached so far.
                  const auto more = gains (128, 128);
                  g.insert (g.end(), more.begin(), more.end());
              }
              return g;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Restores the defaults, so that the 50 ms length of one case, for example, does not carry
        // over into the next.
        settings = {};
        startPlaying();
        const auto g = c.play();
        const auto step = soundcheck::largestStep (g);
        EXPECT_LE (step.size, fastest) << "at sample " << step.position;
        // A gain that stayed at 1 would pass the step check without proving anything.
        EXPECT_LT (*std::min_element (g.begin(), g.end()), 0.5f) << "the events did shape";
    }
}

// The look-ahead lets a gain that starts far from 1 glide there just before
// its event, so the hit itself gets the curve's first value.
TEST_F (VolumeShape, AnEventThatStartsAtZeroGainSilencesItsHitAlready)
{
    engine.getCurve().loadTemplate (2); // "Fade In"
    trigger (1000);
    const auto g = gains (2000);
    EXPECT_EQ (g[1000], 0.0f);
    // A full swing at the permitted speed takes 48 samples, so the glide down to sample 1000 must
    // not have begun 50 samples before it.
    EXPECT_EQ (g[950], 1.0f) << "no more than a millisecond early";
}

TEST_F (VolumeShape, SwitchingTheModuleOffFadesItOutThenHoldsWaitingEvents)
{
    const int glide = static_cast<int> (VolumeShapeEngine::glideSeconds * rate);

    // Both settings count as off: the switch itself, and a mix too small to matter.
    for (const auto& [name, off] : std::vector<std::pair<const char*, VolumeShapeEngine::Settings>> {
             { "disabled", { .gate = { .enabled = false } } },
             { "mix below 0.0001", { .gate = { .mix = 0.00009f } } } })
    {
        SCOPED_TRACE (name);
        settings = {};
        startPlaying();
        trigger (0);    // sounds at once
        trigger (3000); // waits
        // Leaves the second event with 2488 samples to wait, which the 4096 samples run while off
        // are enough to count down.
        auto before = gains (512);

        settings = off;
        apply();
        trigger (0); // ignored while off
        auto g = gains (4096);
        EXPECT_LT (g[0], 1.0f) << "fades, does not stop";
        // Once the glide is over the gain must be exactly 1, although the first event would still
        // have been sounding.
        EXPECT_TRUE (std::all_of (g.begin() + glide, g.end(), [] (float v) { return v == 1.0f; }));
        // The waiting event alone holds a slot: the sounding one was released and the trigger
        // given while off took none.
        EXPECT_EQ (countBusy(), 1);
        EXPECT_EQ (engine.getEvents()[1].startDelay, 0) << "counted down, stopped at 0";

        // Back on: the waiting event starts at the first sample, fading in.
        settings = {};
        apply();
        const auto after = gains (2048);
        // The held event starts with the first sample after switching on, so `glide` samples later
        // it is at glide / 9600 of its curve, and the fade-in no longer alters the value.
        EXPECT_NEAR (after[static_cast<size_t> (glide)], duck (glide / 9600.0f), 1.0e-5f) << "faded in";
        EXPECT_TRUE (engine.getEvents()[1].active);

        before.insert (before.end(), g.begin(), g.end());
        before.insert (before.end(), after.begin(), after.end());
        // Joining the three stretches includes the steps at both switches. The limit is twice the
        // slope of a straight fade over the glide, which leaves room for the movement of the curve
        // itself.
        EXPECT_LE (soundcheck::largestStep (before).size, 2.0f / glide) << "the fades glide over about 20 ms";
    }
}

TEST_F (VolumeShape, AnyBlockSizeGivesTheSameResultWithoutAllocating)
{
    settings.loHz = 200.0f;
    settings.hiHz = 3000.0f;
    const auto input = signals::noise (40000, 21);

    auto run = [&] (const std::vector<int>& sizes) {
        // The same state, seed and events for each run leave the block sizes as the one
        // difference. The events at 12000 and 20000 overlap, since the first lasts until 21600.
        engine.reset();
        engine.getRandom().setSeed (5);
        apply();
        trigger (10);
        trigger (12000);
        trigger (20000);

        std::vector<float> left = input, right = input;
        int start = 0;
        std::size_t allocations = 0;
        for (int size : sizes)
        {
            float* channels[] { left.data() + start, right.data() + start };
            // The buffer refers to the vectors' own memory and is built before the counter, so
            // what is counted comes from process alone.
            juce::AudioBuffer<float> buffer (channels, 2, size);
            ScopedAllocationCounter counter;
            engine.process (buffer);
            allocations += counter.getCount();
            start += size;
        }
        EXPECT_EQ (allocations, 0u);
        return left;
    };

    // Single-sample blocks serve as the reference, because every state change then falls on a
    // block boundary. The results must match it bit for bit.
    const auto reference = run (signals::fixedBlockSizes (40000, 1));
    EXPECT_EQ (run ({ 40000 }), reference) << "one block far longer than 8192";
    EXPECT_EQ (run (signals::fixedBlockSizes (40000, 512)), reference);
    EXPECT_EQ (run (signals::randomBlockSizes (40000, 10000, 4)), reference);
}

TEST_F (VolumeShape, BandFilterRecoversFromNonFiniteInput)
{
    settings.loHz = 200.0f;
    settings.hiHz = 3000.0f;
    apply();

    // The output of this block is not checked; it is there to put an infinity into the filter's
    // state, from where it could spoil later blocks.
    juce::AudioBuffer<float> poisoned (1, 512);
    poisoned.clear();
    poisoned.setSample (0, 100, std::numeric_limits<float>::infinity());
    engine.process (poisoned);

    const auto input = signals::noise (2048, 2);
    juce::AudioBuffer<float> clean (1, 2048);
    std::copy (input.begin(), input.end(), clean.getWritePointer (0));
    engine.process (clean);
    // NaN compares unequal to everything, so any trace left in the filter fails here, from the
    // first sample of the new block on.
    EXPECT_TRUE (std::equal (input.begin(), input.end(), clean.getReadPointer (0)))
        << "no event runs, so the band passes unchanged again";
}
