/*
 * Feeds synthetic signals through the audio processor and checks the result sample by sample:
 * delay, bypass, held MIDI notes, level meters, output gain, allocations and parameter clamping.
 * Most tests prepare a processor, set parameters through its tree, then let runThrough cut one
 * long input into blocks and hand back the joined output. The two Bypass tests cut the blocks
 * themselves, because they must choose for each block between processBlock and
 * processBlockBypassed. Expected positions are plain sample counts at 48 kHz, so a change to the
 * rate or to a look-ahead length shifts nearly every constant here.
 */
#include "offline/OfflineRunner.h"
#include "processor/OrvaAudioProcessor.h"
#include "offline/Drums.h"
#include "support/ProcessorRunner.h"
#include "support/Signals.h"
#include "offline/SoundCheck.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

// GoogleTest builds a new fixture for each test, so parameters start from their defaults every
// time. Some tests lean on that: where latencyMode is not set, they expect the 72000-sample delay
// of mode 2.
struct PreparedProcessor : testing::Test
{
    void SetUp() override { processor.prepareToPlay (rate, 512); }

    void set (const char* id, float plainValue) { setPlainValue (processor.getParameterTree(), id, plainValue); }

    // Both modules off and unity gain: the processed path is the delay alone.
    void switchEffectsOff()
    {
        set ("rsEnable", 0.0f);
        set ("vsEnable", 0.0f);
    }

    // Adds the three event counters into one number, so a test can show that nothing fired by
    // comparing the sum before and after a run.
    int countTelemetry() const
    {
        return processor.onsetCount.load() + processor.swellFireCount.load() + processor.shapeFireCount.load();
    }

    OrvaAudioProcessor processor;
};

Channels stereo (const std::vector<float>& left, const std::vector<float>& right) { return { left, right }; }

// Each inner list is one raw MIDI message, status byte first. Messages go to sample positions 0,
// 1, 2 and so on, which keeps their order and puts even the longest list here well inside one
// 64-sample block.
juce::MidiBuffer midiOf (const std::vector<std::vector<juce::uint8>>& messages)
{
    juce::MidiBuffer buffer;
    int position = 0;
    for (const auto& bytes : messages)
        buffer.addEvent (bytes.data(), static_cast<int> (bytes.size()), position++);
    return buffer;
}
} // namespace

using BlockLoop = PreparedProcessor;

TEST_F (BlockLoop, ImpulseComesOutExactlyTheLookAheadLaterForAnyBlockSizes)
{
    // Must exceed the latest expected impulse, 1234 + 72000 = 73234, and must also hold more than
    // one block of 90000, so that the oversized case crosses a block boundary too.
    constexpr int total = 200000;
    const std::vector<std::pair<const char*, std::vector<int>>> cases {
        { "1", signals::fixedBlockSizes (total, 1) },
        { "64", signals::fixedBlockSizes (total, 64) },
        { "512", signals::fixedBlockSizes (total, 512) },
        { "4096", signals::fixedBlockSizes (total, 4096) },
        { "longer than the delay buffer", signals::fixedBlockSizes (total, 90000) },
        { "random", signals::randomBlockSizes (total, 5000, 11) },
    };

    // Pairs of latencyMode and its delay in samples: at 48 kHz these are 250 ms, 600 ms and 1500
    // ms.
    for (const auto& [mode, delay] : std::vector<std::pair<int, int>> { { 0, 12000 }, { 1, 28800 }, { 2, 72000 } })
        for (const auto& [name, sizes] : cases)
            for (float bypass : { 0.0f, 1.0f })
            {
                SCOPED_TRACE (testing::Message() << "blocks " << name << ", mode " << mode << ", bypass " << bypass);
                // One processor serves all the combinations, so it is released and prepared again
                // each time; otherwise audio still in the delay from the previous run could come
                // out ahead of the new impulse.
                processor.releaseResources();
                processor.prepareToPlay (rate, 512);
                set ("latencyMode", static_cast<float> (mode));
                set ("bypass", bypass);

                // The two channels carry their impulse at different places, so swapped or merged
                // channels would fail even if the delay were right.
                const auto out = runThrough (processor, stereo (signals::impulse (total, 1234), signals::impulse (total, 99)), sizes);
                EXPECT_EQ (firstAbove (out[0]), 1234 + delay);
                EXPECT_EQ (firstAbove (out[1]), 99 + delay);
            }
}

TEST_F (BlockLoop, BypassPassesTheInputDelayedSampleForSampleAndLeavesTelemetryAlone)
{
    switchEffectsOff();
    constexpr int total = 100000;
    const auto input = stereo (signals::noise (total, 1), signals::noise (total, 2));
    const auto sizes = signals::randomBlockSizes (total, 2048, 3);

    const auto processed = runThrough (processor, input, sizes);

    // The second processor keeps its effects at their defaults, unlike the first, since bypass has
    // to give the plain delayed input whatever the modules are set to.
    OrvaAudioProcessor bypassed;
    bypassed.prepareToPlay (rate, 512);
    setPlainValue (bypassed.getParameterTree(), "bypass", 1.0f);
    const auto bypassedOut = runThrough (bypassed, input, sizes);

    for (size_t channel = 0; channel < 2; ++channel)
        for (int i = 0; i < total; ++i)
        {
            // With the default look-ahead, the first 72000 outputs are the silence the delay
            // started with; after that, output 72005 must equal input 5 to the last bit.
            const float expected = i < 72000 ? 0.0f : input[channel][static_cast<size_t> (i - 72000)];
            ASSERT_EQ (bypassedOut[channel][static_cast<size_t> (i)], expected) << "channel " << channel << " sample " << i;
            ASSERT_EQ (processed[channel][static_cast<size_t> (i)], expected) << "channel " << channel << " sample " << i;
        }

    // This processor was bypassed from its first block, so its meters must still hold their
    // initial zero after 100000 samples of noise.
    EXPECT_EQ (bypassed.inputPeak.load(), 0.0f);
    EXPECT_EQ (bypassed.outputPeak.load(), 0.0f);

    // Switching bypass on mid-stream freezes the meters where they were
    // once the fade into bypass (20 ms) is over.
    set ("bypass", 1.0f);
    // A single block of 960 samples is exactly 20 ms at 48 kHz. The meters may still move during
    // it, so the reference values are read only afterwards.
    runThrough (processor, input, { 960 });
    const float inputPeakBefore = processor.inputPeak.load();
    const float outputPeakBefore = processor.outputPeak.load();
    const int countsBefore = countTelemetry();
    runThrough (processor, input, sizes);
    EXPECT_EQ (processor.inputPeak.load(), inputPeakBefore);
    EXPECT_EQ (processor.outputPeak.load(), outputPeakBefore);
    EXPECT_EQ (countTelemetry(), countsBefore);
}

TEST_F (BlockLoop, LatencyModeSwitchMovesAndReplaysTheAudioFromTheNextBlock)
{
    constexpr int block = 512;
    // Sample 153600, well past 72000, so the long delay is already filled with ramp audio when the
    // first switch comes. Both switch points are multiples of the block size, because the callback
    // compares them with block starts.
    constexpr int switchToLow = 300 * block;
    constexpr int switchBack = 500 * block;
    constexpr int total = 700 * block;

    const auto ramp = signals::ramp (total);
    const auto out = runThrough (processor, stereo (ramp, ramp), signals::fixedBlockSizes (total, block),
                                 [&] (int, int start) {
                                     // Changes made between blocks, as a host thread would make them.
                                     if (start == switchToLow)
                                         set ("latencyMode", 0.0f);
                                     if (start == switchBack)
                                         set ("latencyMode", 2.0f);
                                 });

    // Turns an output value back into the index of the input sample it came from. The ramp runs
    // one above its index, which keeps input sample 0 distinct from silence, and values up to
    // 358400 are exact in a float.
    auto sourceOf = [&] (int index) { return static_cast<int> (out[1][static_cast<size_t> (index)]) - 1; };

    EXPECT_EQ (sourceOf (switchToLow - 1), switchToLow - 1 - 72000);
    // The source jumps from 81599 to 141600 between two neighbouring outputs: shortening the delay
    // skips the 60000 samples in between, and does so on the first sample of the block.
    EXPECT_EQ (sourceOf (switchToLow), switchToLow - 12000);
    EXPECT_EQ (sourceOf (switchBack - 1), switchBack - 1 - 12000);

    // Back on the long look-ahead, the last 60000 samples play again.
    EXPECT_EQ (sourceOf (switchBack), switchBack - 72000);
    // Output 316000 comes from input 244000, the sample right after 243999, which was the last one
    // heard before the switch back. The replay therefore covers inputs 184000 to 243999 and then
    // moves on to new audio.
    EXPECT_EQ (sourceOf (switchBack + 60000), switchBack + 60000 - 72000);
    EXPECT_EQ (sourceOf (total - 1), total - 1 - 72000);
    EXPECT_EQ (processor.getLatencySamples(), 72000);
}

TEST_F (BlockLoop, MidiTracksHeldNotesOnAnyChannelEvenWhileBypassed)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<juce::uint8>> messages;
        std::vector<int> held;
    };
    // The low half of a status byte is the channel, and the cases mix channels on purpose: 0x85
    // releases a note that 0x90 started. Held notes are tracked by note number alone, so a release
    // on one channel ends a note begun on another.
    const std::vector<Case> cases {
        { "note on", { { 0x90, 60, 100 }, { 0x9f, 64, 1 } }, { 60, 64 } },
        { "note off", { { 0x90, 60, 100 }, { 0x90, 67, 100 }, { 0x85, 60, 0 } }, { 67 } },
        { "note on with velocity 0 releases", { { 0x90, 60, 100 }, { 0x93, 60, 0 } }, {} },
        { "all notes off", { { 0x90, 60, 100 }, { 0x91, 72, 100 }, { 0xb7, 123, 0 } }, {} },
        { "all sound off", { { 0x90, 60, 100 }, { 0xbf, 120, 0 } }, {} },
        { "other controllers ignored", { { 0x90, 60, 100 }, { 0xb0, 64, 127 }, { 0xb0, 121, 0 } }, { 60 } },
        { "other messages ignored", { { 0x90, 60, 100 }, { 0xa0, 60, 10 }, { 0xe0, 0, 64 }, { 0xc0, 5 } }, { 60 } },
    };

    for (float bypass : { 0.0f, 1.0f })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.name << ", bypass " << bypass);
            // Preparing again clears the notes held by the previous case; without it, a leftover
            // 60 would show up in cases that expect an empty list.
            processor.prepareToPlay (rate, 512);
            set ("bypass", bypass);

            auto midi = midiOf (c.messages);
            const Channels silence (2, std::vector<float> (64, 0.0f));
            runThrough (processor, silence, { 64 }, {}, &midi);

            // Walks through the whole note range rather than just the expected notes, so a key
            // wrongly marked as held fails as well.
            for (int note = 0; note < 128; ++note)
                EXPECT_EQ (processor.isNoteHeld (note), std::find (c.held.begin(), c.held.end(), note) != c.held.end())
                    << "note " << note;
        }

    // A new prepare forgets every held note.
    auto midi = midiOf ({ { 0x90, 60, 100 } });
    runThrough (processor, Channels (2, std::vector<float> (8, 0.0f)), { 8 }, {}, &midi);
    // Confirms that the note really is held first, since the check after the second prepare would
    // otherwise pass without proving anything.
    ASSERT_TRUE (processor.isNoteHeld (60));
    processor.prepareToPlay (rate, 512);
    EXPECT_FALSE (processor.isNoteHeld (60));
}

TEST_F (BlockLoop, PeaksRiseAtOnceAndFallByTheDecayFactorPerBlock)
{
    switchEffectsOff();
    set ("latencyMode", 0.0f);
    Channels loud (2, std::vector<float> (512, 0.0f));
    // A negative sample in the second channel only: the meter has to use the magnitude and the
    // louder of the two channels to read 0.8.
    loud[1][100] = -0.8f;
    runThrough (processor, loud, { 512 });
    EXPECT_FLOAT_EQ (processor.inputPeak.load(), 0.8f);
    EXPECT_EQ (processor.outputPeak.load(), 0.0f) << "the hit is still inside the look-ahead";

    // An empty block and a silent block both let the meter fall.
    runThrough (processor, Channels (2, std::vector<float> (0)), { 0 });
    // The fall is counted per block, not per sample: an empty block lowers the peak to 0.768 just
    // as the 512 silent samples after it lower it to about 0.737.
    EXPECT_FLOAT_EQ (processor.inputPeak.load(), 0.8f * 0.96f);
    runThrough (processor, Channels (2, std::vector<float> (512, 0.0f)), { 512 });
    EXPECT_FLOAT_EQ (processor.inputPeak.load(), 0.8f * 0.96f * 0.96f);

    // A quieter block than the decayed peak still falls; a louder one jumps.
    Channels quiet (2, std::vector<float> (512, 0.1f));
    runThrough (processor, quiet, { 512 });
    // The new block peaks at 0.1, below the decayed value of about 0.708, so the decayed value
    // wins.
    EXPECT_FLOAT_EQ (processor.inputPeak.load(), 0.8f * 0.96f * 0.96f * 0.96f);
    // This time the loud channel is the first and the block has only 16 samples, so the jump to
    // 0.95 depends on neither the channel nor the block length.
    Channels louder (1, std::vector<float> (16, 0.95f));
    louder.push_back (std::vector<float> (16, 0.0f));
    runThrough (processor, louder, { 16 });
    EXPECT_FLOAT_EQ (processor.inputPeak.load(), 0.95f);
}

TEST_F (BlockLoop, OutputGainScalesTheOutputButNotTheOutputMeter)
{
    switchEffectsOff();
    set ("latencyMode", 0.0f);
    set ("outputGain", 12.0f);

    // The hit at 300 comes out at 12300, in the last block, which starts at 24 * 512 = 12288. No
    // later block follows to decay the output meter, so it can be compared with the full 0.5.
    constexpr int total = 12000 + 512;
    Channels input (2, std::vector<float> (total, 0.0f));
    input[0][300] = 0.5f;
    const auto out = runThrough (processor, input, signals::fixedBlockSizes (total, 512));

    // Decibels to a factor: 12 * 0.05 = 0.6, and 10 to the power 0.6 is about 3.98. The output
    // sample is then about 1.99, while the meter still reads the level before the gain.
    const float gain = std::pow (10.0f, 12.0f * 0.05f);
    EXPECT_FLOAT_EQ (out[0][12300], 0.5f * gain);
    EXPECT_FLOAT_EQ (processor.outputPeak.load(), 0.5f);
}

TEST_F (BlockLoop, AnyRateAndBlockSizeRunsWithoutAllocatingOnTheAudioThread)
{
    for (double sampleRate : { 8000.0, 22050.0, 44100.0, 96000.0, 192000.0, 384000.0 })
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << sampleRate << " Hz, " << channels << " channels");
            OrvaAudioProcessor fresh;
            ASSERT_TRUE (offline::setLayout (fresh, channels));

            // Announce small blocks, then send far larger ones.
            fresh.prepareToPlay (sampleRate, 64);
            // Two and a half seconds at each rate, from 20000 samples at 8 kHz to 960000 at 384
            // kHz.
            const int total = static_cast<int> (sampleRate * 2.5);
            const Channels input (static_cast<size_t> (channels), signals::noise (total, 5));
            auto sizes = signals::randomBlockSizes (total, 20000, 13);
            // An empty block at the end of the stream has to be accepted too.
            sizes.push_back (0);

            std::size_t allocations = 0;
            int block = 0;
            const auto out = runThrough (
                fresh, input, sizes,
                [&] (int, int) {
                    // Parameter changes from the audio thread, between blocks.
                    if (++block % 7 == 0)
                        setPlainValue (fresh.getParameterTree(), "bypass", block % 2 == 0 ? 1.0f : 0.0f);
                },
                nullptr, &allocations);
            EXPECT_EQ (allocations, 0u);

            for (const auto& channel : out)
                for (float sample : channel)
                    ASSERT_TRUE (std::isfinite (sample));
        }
}

TEST (BlockParameters, ValuesOutsideTheirRangesAreClampedWhereTheLoopReadsThem)
{
    OrvaAudioProcessor processor;
    auto& tree = processor.getParameterTree();
    // Writes the stored value directly, without the range limits the parameter itself would apply.
    // That is how out-of-range numbers reach BlockParameters::read, whose clamping is under test.
    auto poke = [&] (const char* id, float raw) { tree.getRawParameterValue (id)->store (raw); };

    struct Case
    {
        const char* name;
        float raw;
    };
    for (const auto& [name, raw] : std::vector<Case> { { "far below", -1.0e9f }, { "far above", 1.0e9f } })
    {
        SCOPED_TRACE (name);
        for (const char* id : { "sensitivity", "knee", "probability", "mutation", "dynamics", "vsIntensity", "vsMix",
                                "rsReverb", "rsMix", "rsColor", "vsLength", "rsLength", "rsPitch", "vsPreset",
                                "rsPreset", "rsDirection", "rsMode", "vsEnable", "rsEnable" })
            poke (id, raw);

        const auto block = BlockParameters::read (RawParameters (tree), rate, NoteValues::defaultBpm);
        const bool high = raw > 0.0f;
        // The shared ids probability, mutation and dynamics each feed both the shape gate and the
        // swell gate, so one poked value is expected in two places.
        for (float value : { block.trigger.sensitivity, block.trigger.knee, block.shape.gate.probability,
                             block.shape.gate.mutation, block.shape.gate.dynamics, block.swell.gate.probability,
                             block.swell.gate.mutation, block.swell.gate.dynamics, block.shape.intensity,
                             block.shape.gate.mix, block.swell.reverbAmount, block.swell.gate.mix,
                             block.swell.colour })
            EXPECT_EQ (value, high ? 1.0f : 0.0f);
        EXPECT_EQ (block.shape.lengthMs, high ? 2000.0f : 50.0f);
        EXPECT_EQ (block.swell.lengthMs, high ? 1400.0f : 100.0f);
        EXPECT_EQ (block.swell.pitch, high ? 24.0f : -24.0f);
        EXPECT_EQ (block.shapeTemplate, high ? 6 : 0);
        EXPECT_EQ (block.swellTemplate, high ? 5 : 0);
        EXPECT_EQ (block.swell.direction, high ? 2 : 0);
        EXPECT_EQ (block.swell.mode, high ? 1 : 0);
        EXPECT_EQ (block.shape.gate.enabled, high);
        EXPECT_EQ (block.swell.gate.enabled, high);
    }

    // Choices truncate toward zero before they are clamped; times round to
    // the nearest sample with halves away from zero.
    poke ("vsPreset", 3.9f);
    // Truncation gives 7 where rounding would give 8.
    poke ("rsHarmony", 7.99f);
    // 0.0104167 ms * 48 samples per ms is a hair over 0.5 and rounds up to 1. At 44.1 kHz the same
    // time is about 0.46 samples and rounds to 0, which the last check confirms.
    poke ("minInterval", 0.0104167f); // 0.5 samples at 48 kHz
    poke ("loHz", 5000.0f);
    poke ("hiHz", 100.0f);
    const auto block = BlockParameters::read (RawParameters (tree), rate, NoteValues::defaultBpm);
    EXPECT_EQ (block.shapeTemplate, 3);
    EXPECT_EQ (block.harmony, 7);
    EXPECT_EQ (block.trigger.minIntervalSamples, 1);
    EXPECT_EQ (block.trigger.loHz, 5000.0f) << "edges reach the detector in the order the host set them";
    EXPECT_EQ (block.trigger.hiHz, 100.0f);
    EXPECT_EQ (BlockParameters::read (RawParameters (tree), 44100.0, NoteValues::defaultBpm).trigger.minIntervalSamples, 0);
}

// Events waiting when bypass begins are dropped: after bypass the plug-in
// starts clean, whether the bypass came through "bypass" or through the
// host's own switch (LV2's "enabled" port reaches processBlockBypassed).
TEST (Bypass, EventsInFlightWhenBypassBeginsNeverSoundAfterIt)
{
    constexpr int blockSize = 512;
    constexpr int hitAt = 2048;
    // The snare enters at 2048 and would come out at 14048, inside the bypassed stretch, so
    // anything it triggered is still waiting when bypass begins. Both bounds must stay multiples
    // of blockSize, 8 and 48 blocks here, because the loop tests for an exact block start.
    constexpr int bypassFrom = 4096, bypassUntil = 24576; // block boundaries
    constexpr int total = 60000;
    constexpr int lookahead = 12000;

    // A snare over a quiet steady tone: one onset, then something for a
    // late shape or swell to act on.
    std::vector<float> input (static_cast<size_t> (total));
    for (int n = 0; n < total; ++n)
        input[static_cast<size_t> (n)] = 0.05f * std::sin (2.0f * 3.14159265f * 200.0f * static_cast<float> (n) / 48000.0f);
    const auto snare = drums::synthesize (drums::Kind::snare, 48000.0, 3);
    for (size_t i = 0; i < snare.size(); ++i)
        input[hitAt + i] += snare[i];

    for (bool hostSwitch : { false, true })
    {
        SCOPED_TRACE (hostSwitch ? "the host's switch" : "the bypass parameter");
        OrvaAudioProcessor processor;
        processor.prepareToPlay (48000.0, blockSize);
        setPlainValue (processor.getParameterTree(), "latencyMode", 0.0f);

        // Blocks are processed in place: each AudioBuffer only points into io, so io ends up
        // holding the output while input stays intact for the comparison.
        Channels io (2, input);
        std::vector<float*> pointers (2);
        juce::MidiBuffer midi;
        // Starts at a count no processor can reach, so the later comparison fails if the loop
        // never meets the block where bypass ends.
        int onsetsAtUnbypass = -1;
        for (int start = 0; start < total; start += blockSize)
        {
            const int length = std::min (blockSize, total - start);
            for (size_t c = 0; c < 2; ++c)
                pointers[c] = io[c].data() + start;
            juce::AudioBuffer<float> buffer (pointers.data(), 2, length);

            const bool bypassNow = start >= bypassFrom && start < bypassUntil;
            // Read before the first block after bypass is processed, so an onset found in that
            // very block would already break the equality at the end.
            if (start == bypassUntil)
                onsetsAtUnbypass = processor.onsetCount.load();
            if (bypassNow && hostSwitch)
            {
                processor.processBlockBypassed (buffer, midi);
            }
            else
            {
                // In the host switch run this branch is taken only outside the bypassed stretch,
                // so the parameter stays at 0 and the two ways into bypass are tested apart.
                setPlainValue (processor.getParameterTree(), "bypass", bypassNow ? 1.0f : 0.0f);
                processor.processBlock (buffer, midi);
            }
        }

        ASSERT_EQ (processor.onsetCount.load(), onsetsAtUnbypass) << "no onset after bypass ends";
        ASSERT_GE (processor.onsetCount.load(), 1) << "the snare was heard before bypass";
        // Bit-exact from the first sample after bypass, output 24576 against input 12576: a
        // leftover duck or swell tail would show here, and so would a fade back that altered the
        // signal.
        for (int n = bypassUntil; n < total; ++n)
            ASSERT_EQ (io[0][static_cast<size_t> (n)], input[static_cast<size_t> (n - lookahead)]) << "sample " << n;
    }
}

// Switching bypass either way fades between the processed signal and the
// delayed input over at most 20 ms, through the parameter and through the
// host's switch, and whether or not the fade crosses block boundaries;
// once a fade into bypass is over, the output is the delayed input itself.
// A duck under way and an output gain well below unity set the two apart by
// far more than the tone moves from one sample to the next.
TEST (Bypass, SwitchingFadesInsteadOfStepping)
{
    constexpr double sampleRate = 48000.0;
    constexpr int lookahead = 12000;
    constexpr int total = 100000;
    constexpr int fadeSamples = 960; // 20 ms
    constexpr int toneFrom = 4800;

    std::vector<float> tone (static_cast<size_t> (total), 0.0f);
    for (int n = toneFrom; n < total; ++n)
    {
        // The tone rises over 48 samples, 1 ms, so its own start adds no step that would inflate
        // the limit measured below.
        const float attack = std::min (1.0f, static_cast<float> (n - toneFrom) / 48.0f);
        tone[static_cast<size_t> (n)] = 0.4f * attack * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * n / sampleRate));
    }
    // The largest move between neighbouring samples of the tone itself, about 0.012, measured
    // rather than assumed. It is the yardstick for what counts as a click.
    float toneStep = 0.0f;
    for (int n = 1; n < total; ++n)
        toneStep = std::max (toneStep, std::abs (tone[static_cast<size_t> (n)] - tone[static_cast<size_t> (n - 1)]));

    // The 960-sample fade stretches over 15 blocks of 64 but fits inside a single block of 1000,
    // which covers both the carried-over and the contained fade.
    for (bool hostSwitch : { false, true })
        for (int blockSize : { 64, 1000 })
        {
            SCOPED_TRACE (testing::Message() << (hostSwitch ? "the host's switch" : "the bypass parameter") << ", blocks of "
                                             << blockSize);
            OrvaAudioProcessor processor;
            processor.prepareToPlay (sampleRate, blockSize);
            auto& tree = processor.getParameterTree();
            setPlainValue (tree, "latencyMode", 0.0f);
            setPlainValue (tree, "rsEnable", 0.0f);
            setPlainValue (tree, "vsLength", 1000.0f); // the duck heard from 16800 to 64800
            setPlainValue (tree, "outputGain", -12.0f);

            // The first block boundaries from 30000 and 60000 on.
            const int onAt = (30000 + blockSize - 1) / blockSize * blockSize;
            // Rounds up to a whole number of blocks: 60000 becomes 60032 for blocks of 64 and
            // stays 60000 for blocks of 1000. Both switch points fall while the duck is heard, so
            // processed and delayed signals differ at each of them.
            const int offAt = (60000 + blockSize - 1) / blockSize * blockSize;

            Channels io (2, tone);
            std::vector<float*> pointers (2);
            juce::MidiBuffer midi;
            for (int start = 0; start < total; start += blockSize)
            {
                const int length = std::min (blockSize, total - start);
                for (size_t c = 0; c < 2; ++c)
                    pointers[c] = io[c].data() + start;
                juce::AudioBuffer<float> buffer (pointers.data(), 2, length);

                const bool bypassNow = start >= onAt && start < offAt;
                if (bypassNow && hostSwitch)
                {
                    processor.processBlockBypassed (buffer, midi);
                }
                else
                {
                    setPlainValue (tree, "bypass", bypassNow ? 1.0f : 0.0f);
                    processor.processBlock (buffer, midi);
                }
            }

            ASSERT_GE (processor.shapeFireCount.load(), 1) << "a duck was under way";
            for (size_t c = 0; c < 2; ++c)
            {
                const auto step = soundcheck::largestStep (io[c]);
                // The spare tenth leaves room for the fade, which adds at most about 0.4 / 960 =
                // 0.0004 per sample. An abrupt change from -12 dB to full level at a crest of the
                // tone would be a step of about 0.3.
                EXPECT_LE (step.size, 1.1f * toneStep) << "channel " << c << ", at sample " << step.position;
                // From the end of the fade until bypass is lifted, the output must equal the
                // delayed tone exactly, so neither the duck nor the -12 dB gain may still act on
                // it.
                for (int n = onAt + fadeSamples; n < offAt; ++n)
                    ASSERT_EQ (io[c][static_cast<size_t> (n)], tone[static_cast<size_t> (n - lookahead)])
                        << "channel " << c << ", sample " << n;
            }
        }
}
