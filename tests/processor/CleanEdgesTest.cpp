#include "processor/OrvaAudioProcessor.h"
#include "shape/ShapeParameters.h"
#include "state/FactoryPresets.h"
#include "support/InstalledKit.h"
#include "support/ProcessorRunner.h"
#include "support/Signals.h"
#include "offline/SoundCheck.h"

#include <gtest/gtest.h>

#include <functional>

// What the plug-in does to the level must never click: every gain it applies
// moves smoothly, whatever the curves, the hits and the automation do.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
const float fastestStep = static_cast<float> (1000.0 / rate); // a full swing in a millisecond

using Configure = std::function<void (OrvaAudioProcessor&)>;

void set (OrvaAudioProcessor& orva, const char* id, float value)
{
    setPlainValue (orva.getParameterTree(), id, value);
}

// `input` through a fresh processor, seeded; `beforeBlock` may move a
// parameter at the start of any block.
Channels render (const Channels& input, const Configure& configure,
                 const std::function<void (OrvaAudioProcessor&, int blockIndex)>& beforeBlock = {})
{
    OrvaAudioProcessor orva;
    orva.prepareToPlay (rate, blockSize);
    set (orva, "latencyMode", 0.0f);
    configure (orva);
    orva.getVolumeShapeEngine().getRandom().setSeed (1);
    orva.getReverseSwellEngine().getRandom().setSeed (2);
    const int total = static_cast<int> (input[0].size());
    return runThrough (orva, input, signals::fixedBlockSizes (total, blockSize), [&] (int index, int) {
        if (beforeBlock)
            beforeBlock (orva, index);
    });
}

int latency()
{
    OrvaAudioProcessor orva;
    orva.prepareToPlay (rate, blockSize);
    set (orva, "latencyMode", 0.0f);
    return orva.getLatencySamples();
}

std::vector<float> delayed (const std::vector<float>& signal, int by)
{
    std::vector<float> out (signal.size(), 0.0f);
    std::copy (signal.begin(), signal.end() - by, out.begin() + by);
    return out;
}

// A real drum loop riding on DC, so the signal never nears zero and the gain
// applied to it can be read sample by sample.
Channels drumsOnDc()
{
    auto pattern = kitloops::rock120();
    pattern.bars = 2;
    auto channels = installedKit()->play (pattern, 0.5, 1.0, 0.3f).channels;
    for (auto& channel : channels)
        for (auto& sample : channel)
            sample += 0.5f;
    return channels;
}
} // namespace

// Every template at the shortest and a usual length, and the preset whose
// curve has a vertical edge, on a drum loop: the Volume Shape's gain, read
// from the output, never moves faster than a full swing per millisecond,
// and the events did shape the loop.
TEST (CleanEdges, TheVolumeShapesGainNeverStepsOnADrumLoop)
{
    REQUIRE_KIT();
    const auto input = drumsOnDc();
    const auto dry = delayed (input[0], latency());

    struct Case
    {
        std::string name;
        Configure configure;
    };
    std::vector<Case> cases;
    for (float length : { 50.0f, 200.0f })
        for (int index = 0; index < static_cast<int> (ShapeParameters::templateNames.size()); ++index)
            cases.push_back ({ std::string (ShapeParameters::templateNames[static_cast<size_t> (index)]) + " "
                                   + std::to_string (static_cast<int> (length)) + " ms",
                               [index, length] (OrvaAudioProcessor& orva) {
                                   set (orva, "rsEnable", 0.0f);
                                   set (orva, "vsPreset", static_cast<float> (index));
                                   set (orva, "vsLength", length);
                               } });
    for (int preset = 0; preset < numFactoryPresets; ++preset)
        if (juce::String (factoryPresets()[static_cast<size_t> (preset)].name) == "Ambient Wash")
            cases.push_back ({ "Ambient Wash", [preset] (OrvaAudioProcessor& orva) {
                                  orva.applyFactoryPreset (preset);
                                  set (orva, "rsEnable", 0.0f);
                                  set (orva, "latencyMode", 0.0f);
                              } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto gain = soundcheck::appliedGain (render (input, c.configure)[0], dry, 0.1f);
        const auto step = soundcheck::largestStep (gain);
        EXPECT_LE (step.size, fastestStep * 1.001f) << "at sample " << step.position;

        float farthest = 0.0f;
        for (float g : gain)
            if (std::isfinite (g))
                farthest = std::max (farthest, std::abs (g - 1.0f));
        EXPECT_GT (farthest, 0.1f) << "the shape was heard";
    }
}

// A parameter moved at a block boundary, as automation moves it: the
// output's level glides to the new value over about 20 ms instead of
// stepping. Read against a render where it stays put.
TEST (CleanEdges, AutomatedGainMixesAndSwitchesGlide)
{
    const auto input = signals::noise (48000, 7);
    std::vector<float> hits = input;
    for (size_t i = 0; i < hits.size(); ++i)
        hits[i] = (i % 12000 < 2000 ? 0.6f : 0.05f) * input[i]; // a burst every 250 ms
    const Channels stereo { hits, hits };
    constexpr int changeAt = 60; // blocks: inside the second burst's swell

    struct Case
    {
        const char* name;
        const char* id;
        float from, to;
        float ratio; // of the levels after and before
        bool swellOnly; // read the swell alone: the output minus the delayed input
    };
    const Case cases[] {
        { "output gain", "outputGain", 0.0f, -12.0f, 0.25119f, false },
        { "swell mix", "rsMix", 0.5f, 1.0f, 2.0f, true },
        { "swell switched off", "rsEnable", 1.0f, 0.0f, 0.0f, true },
    };

    const auto dry = delayed (hits, latency());
    const auto settings = [] (OrvaAudioProcessor& orva) {
        set (orva, "vsEnable", 0.0f);
        set (orva, "rsDirection", 1.0f);
        set (orva, "rsLength", 1000.0f);
    };
    const int glide = static_cast<int> (0.02 * rate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto configure = [&] (OrvaAudioProcessor& orva) {
            settings (orva);
            set (orva, c.id, c.from);
        };
        auto held = render (stereo, configure)[0];
        auto moved = render (stereo, configure, [&] (OrvaAudioProcessor& orva, int block) {
            if (block == changeAt)
                set (orva, c.id, c.to);
        })[0];
        if (c.swellOnly)
        {
            for (size_t n = 0; n < held.size(); ++n)
            {
                held[n] -= dry[n];
                moved[n] -= dry[n];
            }
        }

        const auto ratio = soundcheck::appliedGain (moved, held, 1.0e-3f);
        const auto step = soundcheck::largestStep (ratio);
        const float largestGlideStep = std::abs (c.ratio - 1.0f) / static_cast<float> (glide);
        // The glide's last step also takes up the rounding of its 960 sums.
        EXPECT_LE (step.size, largestGlideStep * 1.05f) << "at sample " << step.position;
        EXPECT_GT (step.size, largestGlideStep * 0.5f) << "it moved";

        const size_t arrived = static_cast<size_t> ((changeAt * blockSize) + glide);
        for (size_t n = arrived; n < arrived + 2000; ++n)
        {
            if (std::isfinite (ratio[n]))
            {
                ASSERT_NEAR (ratio[n], c.ratio, 1.0e-3f) << n;
            }
        }
    }
}
