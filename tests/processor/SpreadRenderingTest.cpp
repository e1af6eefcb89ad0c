/*
 * Plays one drum track twice through new processors, once with swells rendered piece by piece and
 * once with each rendered whole, and requires identical output. A scenario supplies the settings,
 * the block sizes and the changes made on the way; play() turns it into one interleaved stereo
 * signal. The comparison means something only if both runs differ in nothing but the rendering
 * switch, so the seeds, the input and the moment of every change are fixed.
 */
#include "processor/OrvaAudioProcessor.h"
#include "offline/Drums.h"

#include <gtest/gtest.h>

// Spreading each swell's rendering over the blocks before it sounds must not
// change what is heard: the same drums, settings, automation and seeds give
// the same output, sample for sample, as rendering every swell whole when its
// onset is accepted. That holds for any block sizes, and whatever happens
// while swells are half-made: settings and curves changing before they sound,
// slots stolen, the module switched off, bypass, a latency change, release
// and prepare.
namespace
{
constexpr double rate = 48000.0;

using Settings = std::vector<std::pair<const char*, float>>;

// Something done just before the block with this index is processed. The index counts blocks, not
// time: with blocks of 128, block 300 starts at 38400 samples, or 0.8 s. An index beyond the last
// block is never reached.
struct Change
{
    enum Extra { none, pushCurve, releaseAndPrepare };

    int block;
    Settings settings;
    Extra extra = none;
};

struct Scenario
{
    const char* name;
    Settings settings;
    // Must not be empty, since the block index is taken modulo its size, and no entry may exceed
    // the 4096 samples announced in prepareToPlay.
    std::vector<int> blockSizes; // cycled through
    std::vector<Change> changes;
    double hitSpacingSeconds = 0.25;
};

// Applies the settings in order, so the later of two entries for one parameter wins. It returns
// void because ASSERT_NE needs that; an unknown identifier ends this call only, not the test
// around it.
void set (OrvaAudioProcessor& processor, const Settings& settings)
{
    for (const auto& [id, plain] : settings)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }
}

std::vector<float> play (const Scenario& scenario, bool atOnce)
{
    OrvaAudioProcessor processor;
    processor.prepareToPlay (rate, 4096);
    processor.getReverseSwellEngine().setRenderingAtOnce (atOnce);
    // Probability and mutation draw random numbers, so both runs need the same seeds to accept and
    // vary the same hits.
    processor.getReverseSwellEngine().getRandom().setSeed (21);
    processor.getVolumeShapeEngine().getRandom().setSeed (22);
    set (processor, scenario.settings);

    constexpr double seconds = 8.0;
    const auto length = static_cast<int> (seconds * rate);
    const auto drums = drums::render (drums::pattern (rate, seconds, 0.1, scenario.hitSpacingSeconds), rate, length);

    std::vector<float> output;
    output.reserve (2 * drums.size());
    juce::MidiBuffer midi;
    int block = 0;
    for (int start = 0; start < length; ++block)
    {
        for (const auto& change : scenario.changes)
        {
            if (change.block != block)
                continue;
            set (processor, change.settings);
            if (change.extra == Change::pushCurve)
                processor.setDrawnCurve (EffectModule::reverseSwell, { { 0.0f, 1.0f }, { 0.4f, 0.1f }, { 1.0f, 0.8f } });
            if (change.extra == Change::releaseAndPrepare)
            {
                processor.releaseResources();
                processor.prepareToPlay (rate, 4096);
            }
        }

        // With sizes 128, 511 and 2, block 4 takes entry 4 % 3 = 1, which is 511 samples. The last
        // block is cut to what is left of the track.
        const int size = std::min (scenario.blockSizes[static_cast<size_t> (block) % scenario.blockSizes.size()], length - start);
        juce::AudioBuffer<float> buffer (2, size);
        // The right channel is quieter than the left, so an error that swaps or merges the
        // channels changes the output.
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, drums.data() + start, size, c == 0 ? 1.0f : 0.7f);
        processor.processBlock (buffer, midi);
        for (int i = 0; i < size; ++i)
            for (int c = 0; c < 2; ++c)
                output.push_back (buffer.getSample (c, i));
        start += size;
    }
    return output;
}

const Settings longSwells { { "rsLength", 1000.0f }, { "rsDirection", 2.0f }, { "dynamics", 1.0f }, { "rsMix", 1.0f } };
const Settings heaviest { { "rsLength", 1400.0f }, { "rsDirection", 2.0f }, { "dynamics", 1.0f }, { "rsMix", 1.0f } };
const Settings everyShaping { { "rsLength", 900.0f },  { "rsDirection", 2.0f }, { "rsPitch", 7.0f },
                              { "rsColor", 0.6f },     { "rsLoHz", 150.0f },    { "rsHiHz", 6000.0f },
                              { "rsHarmony", 5.0f },   { "mutation", 0.5f },    { "probability", 0.8f } };

// Takes the base settings by value, leaving the shared constants as they are, and appends the
// extra ones so that they override: everyShaping with a pitch of -12 first sets 7, then -12.
Settings with (Settings settings, const Settings& more)
{
    settings.insert (settings.end(), more.begin(), more.end());
    return settings;
}
} // namespace

TEST (SpreadRendering, SoundsExactlyLikeRenderingEachSwellAtOnce)
{
    // The default look-ahead is 1.5 s, so swells of 1.4 s leave little time to spread their
    // rendering. The change lists assume blocks of 128, which give 3000 blocks in 8 s; other sizes
    // would move the changes in time.
    const std::vector<Scenario> scenarios {
        { "long swells, reverb, 64", longSwells, { 64 }, {} },
        { "long swells, spectral, 128", with (longSwells, { { "rsMode", 1.0f } }), { 128 }, {} },
        // Dark hits: Before swells as long as the look-ahead, due at once.
        { "heaviest, reverb, 128", heaviest, { 128 }, {} },
        { "heaviest, spectral, odd sizes", with (heaviest, { { "rsMode", 1.0f } }), { 1, 480, 37, 4096, 3 }, {} },
        { "glide, colour, band and chord, reverb", everyShaping, { 128, 511, 2 }, {} },
        { "glide, colour, band and chord, spectral", with (everyShaping, { { "rsMode", 1.0f }, { "rsPitch", -12.0f } }),
          { 256 }, {} },
        { "a rising After glide, low latency", { { "rsLength", 1400.0f }, { "rsDirection", 1.0f }, { "rsPitch", 24.0f },
                                                 { "latencyMode", 0.0f } }, { 100 }, {} },
        // Every 62.5 ms a hit with two 1.4 s swells: more swells than slots.
        { "stealing half-made swells", heaviest, { 128 }, {}, 0.0625 },
        { "stealing half-made blooms", with (heaviest, { { "rsMode", 1.0f } }), { 64 }, {}, 0.0625 },
        { "settings and curves change before swells sound",
          with (longSwells, { { "rsPitch", 5.0f } }),
          { 128 },
          { { 300, { { "rsReverb", 1.0f }, { "rsColor", 0.8f }, { "rsLoHz", 400.0f }, { "rsPitch", -7.0f } } },
            { 700, { { "rsPreset", 3.0f }, { "rsHarmony", 7.0f } } },
            { 1100, {}, Change::pushCurve },
            { 1500, { { "rsMode", 1.0f }, { "rsLength", 300.0f } } },
            { 1900, { { "rsMode", 0.0f }, { "rsDirection", 0.0f } } } } },
        { "module off, silent and back while swells wait",
          longSwells,
          { 128 },
          { { 500, { { "rsEnable", 0.0f } } },
            { 800, { { "rsEnable", 1.0f } } },
            { 1200, { { "rsMix", 0.0f } } },
            { 1300, { { "rsMix", 0.7f } } } } },
        { "bypass, latency change, release and prepare",
          with (heaviest, { { "rsMode", 1.0f } }),
          { 128 },
          { { 400, { { "bypass", 1.0f } } },
            { 420, { { "bypass", 0.0f } } },
            { 900, { { "latencyMode", 1.0f } } },
            { 1400, { { "latencyMode", 2.0f } } },
            { 1800, {}, Change::releaseAndPrepare } } },
    };

    for (const auto& scenario : scenarios)
    {
        const auto spread = play (scenario, false);
        const auto atOnce = play (scenario, true);
        ASSERT_EQ (spread.size(), atOnce.size()) << scenario.name;

        // This form of std::mismatch does not know where the second range ends, so the size check
        // above has to come first. Samples are compared exactly, and halving the index turns an
        // interleaved position into a sample number.
        const auto firstDifference = std::mismatch (spread.begin(), spread.end(), atOnce.begin());
        EXPECT_EQ (firstDifference.first, spread.end())
            << scenario.name << ": differs from sample " << (firstDifference.first - spread.begin()) / 2;

        // Two silent outputs would also be equal, so the loudest sample, taken by magnitude, has
        // to show that the scenario produced sound.
        const auto loudest = std::max_element (spread.begin(), spread.end(), [] (float a, float b) {
            return std::abs (a) < std::abs (b);
        });
        EXPECT_GT (std::abs (*loudest), 0.1f) << scenario.name << ": something must sound";
    }
}
