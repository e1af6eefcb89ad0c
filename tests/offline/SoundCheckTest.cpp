/*
 * Feeds signals with known answers to the measuring functions, so that each reading can be checked
 * against a figure worked out beforehand. Gain curves go through `appliedGain` and then
 * `largestStep`; ripples go through `envelope`, `modulationSpectrum` and `prominence` in that
 * order. The block-size tests render a processor at several block sizes and compare the outputs,
 * first with a small processor that makes a known error, then with Orva itself under fixed seeds.
 * Positions are sample indices, with -1 for none found, and `silenceDb` stands for no energy or no
 * difference.
 */
#include "offline/SoundCheck.h"

#include "processor/OrvaAudioProcessor.h"
#include "offline/Drums.h"
#include "support/ProcessorRunner.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

using namespace soundcheck;

namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = 2.0 * std::numbers::pi;

std::vector<float> constant (int length, float value)
{
    return std::vector<float> (static_cast<size_t> (length), value);
}

// sin at `hz` under a Hann window over the whole length, so the finite
// signal has no edges of its own to spread energy.
std::vector<float> hannTone (int length, double hz, float amplitude)
{
    // The window is 0 at the first sample and 1 in the middle, so the tone reaches `amplitude`
    // only around the middle. Tones of one length share the same window, which therefore cancels
    // out of their energy ratio.
    std::vector<float> tone (static_cast<size_t> (length));
    for (int n = 0; n < length; ++n)
        tone[static_cast<size_t> (n)] = static_cast<float> (amplitude * std::sin (twoPi * hz * n / rate)
                                                            * (0.5 - 0.5 * std::cos (twoPi * n / length)));
    return tone;
}
} // namespace

//==============================================================================
TEST (SoundCheckGain, LargestStepFindsAClickAndReadsARampAsItsSlope)
{
    struct Case
    {
        const char* name;
        std::vector<float> curve;
        float step;
        std::optional<int> position; // none: every step of a ramp is as large
    };

    // 481 points make 480 equal steps from 0 to 1, each 1/480 or about 0.0021.
    std::vector<float> ramp (481);
    for (size_t n = 0; n < ramp.size(); ++n)
        ramp[n] = static_cast<float> (n) / 480.0f;

    // The last 1.0 is at 59 and the first 0.5 at 60: the position reported is the later sample of
    // the pair.
    auto withJump = constant (100, 1.0f);
    std::fill (withJump.begin() + 60, withJump.end(), 0.5f);

    // Not-a-number marks a sample whose gain is unknown. In the third case the pairs on either
    // side of it are skipped and the fall from 1 to 0 across it is not counted, which leaves 0.0
    // to 0.1 at index 4. In the last case no pair remains, so the size is 0 and the position -1.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] {
        { "480-sample ramp", ramp, 1.0f / 480.0f, {} },
        { "a drop from 1 to 0.5", withJump, 0.5f, 60 },
        { "unknown samples break no pair", { 1.0f, nan, 0.0f, 0.0f, 0.1f }, 0.1f, 4 },
        { "nothing known", { 1.0f, nan, 0.0f }, 0.0f, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto step = largestStep (c.curve);
        EXPECT_NEAR (step.size, c.step, 1.0e-6f);
        if (c.position)
        {
            EXPECT_EQ (step.position, *c.position);
        }
    }
}

// A gain curve with one click in it, put on two inputs: DC shows the click,
// a sine whose zero crossing falls on the click hides it.
TEST (SoundCheckGain, AppliedGainSeesAClickThroughDcButNotAtASineZeroCrossing)
{
    // The gain slides from 1 to just above 0.5 at sample 2399, then drops to 0.25 at 2400. That
    // makes a click of about 0.2502 on a slope of only 0.0002 a sample.
    constexpr int length = 4800;
    constexpr int click = 2400;
    std::vector<float> gain (length);
    for (int n = 0; n < length; ++n)
        gain[static_cast<size_t> (n)] = n < click ? 1.0f - 0.5f * n / click : 0.25f;

    const auto dc = constant (length, 0.5f);
    std::vector<float> sine (length);
    // Shifting the phase by `click` puts a zero of the 100 Hz sine exactly on the drop.
    for (int n = 0; n < length; ++n)
        sine[static_cast<size_t> (n)] = static_cast<float> (std::sin (twoPi * 100.0 * (n - click) / rate));

    auto through = [&] (const std::vector<float>& input) {
        std::vector<float> output (length);
        for (size_t n = 0; n < output.size(); ++n)
            output[n] = input[n] * gain[n];
        return output;
    };

    // Dividing output by input gives the gain back at each sample, because DC is nowhere near
    // zero.
    const auto fromDc = appliedGain (through (dc), dc);
    for (size_t n = 0; n < gain.size(); ++n)
        ASSERT_FLOAT_EQ (fromDc[n], gain[n]) << n;
    const auto dcStep = largestStep (fromDc);
    EXPECT_NEAR (dcStep.size, (1.0f - 0.5f * (click - 1) / click) - 0.25f, 1.0e-6f);
    EXPECT_EQ (dcStep.position, click);

    // The sine moves about 0.013 a sample near its zero, so three samples away from the click it
    // is still under 0.05. At the click itself output and input are both zero and say nothing
    // about the gain. The unknown stretch hides the drop from `largestStep`, which then sees
    // little more than the slope.
    const auto fromSine = appliedGain (through (sine), sine, 0.05f);
    EXPECT_TRUE (std::isnan (fromSine[click]));
    EXPECT_LT (largestStep (fromSine).size, 0.01f);
}

//==============================================================================
TEST (SoundCheckGap, MeasuresTheSilenceBetweenASwellAndItsHit)
{
    constexpr int hit = 6000;
    constexpr int windowStart = 1000;
    constexpr int last10ms = 480;

    // A positive ramp up to 1.0 that stops `gap` samples before the hit,
    // with an optional tail below the floor after it.
    auto swell = [&] (int gap, float tail) {
        std::vector<float> signal (8000, 0.0f);
        // The ramp's last sample is `end` - 1, which is `hit` - `gap`. A gap of 1 thus means sound
        // right up to the sample before the hit, and 240 puts the last sound at 5760.
        const int end = hit - gap + 1;
        for (int n = windowStart; n < end; ++n)
            signal[static_cast<size_t> (n)] = static_cast<float> (n - windowStart + 1) / (end - windowStart);
        // The tail of 0.000316 is about -70 dB. It must count as silence, or the gap would read 1
        // instead of 960.
        for (int n = end; n < hit; ++n)
            signal[static_cast<size_t> (n)] = tail;
        return signal;
    };

    struct Case
    {
        const char* name;
        int gap;
        float tail;
    };
    const Case cases[] {
        { "rises into the hit", 1, 0.0f },
        { "stops 5 ms early", 240, 0.0f },
        { "stops 20 ms early, tail at -70 dB", 960, 0.000316f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = gapAtHit (swell (c.gap, c.tail), hit, 1.0f, windowStart, last10ms);
        EXPECT_EQ (result.gapSamples, c.gap);
        EXPECT_EQ (result.lastAudible, hit - c.gap);
    }

    // Level 0.5 throughout, 0.25 over the last 10 ms: 6.02 dB down.
    auto steady = constant (8000, 0.5f);
    // The quiet stretch is 480 of the 5000 samples between the window's start and the hit, too few
    // to pull the median down from 0.5.
    std::fill (steady.begin() + hit - last10ms, steady.begin() + hit, 0.25f);
    const auto sag = gapAtHit (steady, hit, 0.5f, windowStart, last10ms);
    EXPECT_NEAR (sag.lastWindowDb, 20.0 * std::log10 (0.25), 1.0e-4);
    EXPECT_NEAR (sag.medianDb, 20.0 * std::log10 (0.5), 1.0e-4);
    EXPECT_NEAR (sag.lastVsMedianDb, -6.0206, 1.0e-3);

    // Nothing audible gives no last position. The difference from the median must then be exactly
    // 0, not a figure made from the levels of silence.
    const auto silent = gapAtHit (constant (8000, 0.0f), hit, 1.0f, windowStart, last10ms);
    EXPECT_EQ (silent.lastAudible, -1);
    EXPECT_EQ (silent.lastVsMedianDb, 0.0);
}

//==============================================================================
TEST (SoundCheckRumble, EnergyBelowACutoffMatchesTheToneMix)
{
    // Four seconds resolve 0.25 Hz, and the Hann window spreads a tone's main lobe by 0.5 Hz to
    // each side. The tones at 5, 10 and 20 Hz therefore stay clear of the 15 Hz cutoff.
    constexpr int length = 4 * 48000;
    struct Case
    {
        const char* name;
        double lowHz;
        float lowAmplitude;
        float highAmplitude;
        double expectedDb; // the low tone's share of the energy
        double toleranceDb;
    };
    // Energy goes with the square of the amplitude: 0.1 beside 1 is 0.01 of 1.01 in total, or
    // -20.04 dB. A tone alone holds the whole energy, hence 0 dB.
    const Case cases[] {
        { "5 Hz at -20 dB beside 1 kHz", 5.0, 0.1f, 1.0f, 10.0 * std::log10 (0.01 / 1.01), 0.05 },
        { "5 Hz alone", 5.0, 1.0f, 0.0f, 0.0, 0.01 },
        { "10 Hz at -40 dB", 10.0, 0.01f, 1.0f, 10.0 * std::log10 (1.0e-4 / (1.0 + 1.0e-4)), 0.05 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto signal = hannTone (length, c.lowHz, c.lowAmplitude);
        const auto high = hannTone (length, 1000.0, c.highAmplitude);
        for (size_t n = 0; n < signal.size(); ++n)
            signal[n] += high[n];
        EXPECT_NEAR (energyBelowDb (signal, rate, 15.0), c.expectedDb, c.toleranceDb);
    }

    // Just above the cutoff, or far above it: nothing below.
    EXPECT_LT (energyBelowDb (hannTone (length, 20.0, 1.0f), rate, 15.0), -80.0);
    // An all-zero signal has no total to take a share of, so the next check expects the fixed
    // `silenceDb`.
    EXPECT_LT (energyBelowDb (hannTone (length, 1000.0, 1.0f), rate, 15.0), -100.0);
    EXPECT_EQ (energyBelowDb (constant (1000, 0.0f), rate, 15.0), silenceDb);
}

//==============================================================================
// A 1 kHz carrier whose level moves by `depth` at `hz`, over a base level
// that rises from near silence to 1 over the whole length, as a swell does.
TEST (SoundCheckModulation, ARippleStandsOutAtItsRateAndDepth)
{
    constexpr int length = 67200; // 1.4 s
    // A hop of 32 samples gives 1500 envelope frames a second, and a frame of 256 spans over five
    // periods of the carrier, so the envelope follows the level and not the 1 kHz wave.
    constexpr int frame = 256, hop = 32;
    const double frameRate = rate / hop;
    // One ripple every 1024 samples, or 46.875 Hz.
    constexpr double hopRate = 48000.0 / 1024.0;

    struct Case
    {
        const char* name;
        double depth;
        bool rising;
    };
    const Case cases[] {
        { "10 % at the hop rate", 0.1, false },
        { "1 % at the hop rate", 0.01, false },
        { "5 % on a rising swell", 0.05, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> signal (length);
        for (int n = 0; n < length; ++n)
        {
            // The rising base climbs from 0.05 to nearly 1. That slow swell must not be taken for
            // modulation or bury the 5 % ripple riding on it.
            const double base = c.rising ? 0.05 + 0.95 * n / length : 0.5;
            const double level = base * (1.0 + c.depth * std::cos (twoPi * hopRate * n / rate));
            signal[static_cast<size_t> (n)] = static_cast<float> (level * std::sin (twoPi * 1000.0 * n / rate));
        }
        const auto frames = envelope (signal, frame, hop);
        const auto spectrum = modulationSpectrum (frames, frameRate, 200.0, 0.25);
        const auto atHop = prominence (spectrum, hopRate, 5.0, 20.0);

        // The 5.3 ms Hann frame smooths a 21 ms ripple a little: within 1 dB.
        EXPECT_NEAR (atHop.peakDb, 20.0 * std::log10 (c.depth), 1.0);
        EXPECT_GT (atHop.aboveDb, 25.0);
    }

    // No ripple: nothing stands out.
    std::vector<float> steady (length);
    for (int n = 0; n < length; ++n)
        steady[static_cast<size_t> (n)] = static_cast<float> (0.5 * std::sin (twoPi * 1000.0 * n / rate));
    // The same carrier without a ripple shows that the peaks above come from the ripple and not
    // from the analysis.
    const auto flat = modulationSpectrum (envelope (steady, frame, hop), frameRate, 200.0, 0.25);
    EXPECT_LT (prominence (flat, hopRate, 5.0, 20.0).peakDb, -60.0);
}

//==============================================================================
namespace
{
// Adds `click` to the first sample of every block: output that depends on
// where the host cuts its blocks, by a known amount.
class BlockClick final : public juce::AudioProcessor
{
public:
    explicit BlockClick (float clickToAdd)
        : AudioProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                           .withOutput ("Out", juce::AudioChannelSet::stereo())),
          click (clickToAdd)
    {
    }

    using AudioProcessor::processBlock;
    // Halving treats each sample alike however the blocks are cut, so the click is the one part
    // that depends on the cut. It is added after the gain and keeps its full size. An empty block
    // has no first sample to add it to.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            buffer.applyGain (c, 0, buffer.getNumSamples(), 0.5f);
            if (buffer.getNumSamples() > 0)
                buffer.getWritePointer (c)[0] += click;
        }
    }

    const juce::String getName() const override { return "BlockClick"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    float click;
};
} // namespace

TEST (SoundCheckBlockSizes, TheLargestDifferenceIsWhatTheBlockCutAdds)
{
    const Channels input (2, signals::noise (4096, 3));
    struct Case
    {
        const char* name;
        float click;
        std::vector<int> blockSizes;
        double expectedDbfs;
        int firstDifference; // the first sample one cut has and another has not
    };
    // Blocks of 64 click at 0, 64, 128 and so on, blocks of 128 at 0, 128, 256. They agree at
    // multiples of 128 and differ by 0.01, which is -40 dB, halfway between. With one size there
    // is nothing to compare.
    const Case cases[] {
        { "no cut shows", 0.0f, { 1, 64, 1000 }, silenceDb, -1 },
        { "-40 dB click at every cut", 0.01f, { 64, 128 }, -40.0, 64 },
        { "one size only", 0.01f, { 512 }, silenceDb, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The factory takes the rate and the block size, which this processor has no use for, and
        // returns a new processor at each call.
        const auto result = largestBlockSizeDifference (
            [&] (double, int) { return std::make_unique<BlockClick> (c.click); }, input, c.blockSizes, rate);
        if (c.expectedDbfs == silenceDb)
        {
            EXPECT_EQ (result.largestDbfs, silenceDb);
        }
        else
        {
            EXPECT_NEAR (result.largestDbfs, c.expectedDbfs, 1.0e-3);
            // Any of the clicks that differ may come out as the largest once rounded, so the
            // position is checked within a 128-sample block, not as a fixed index.
            EXPECT_EQ (result.position % 128, c.firstDifference);
        }
    }
}

// The same seed must give the same output, or a block-size difference could
// be only the dice: with mutation and probability in play, a second seed
// gives another render, the same seed the very same one.
TEST (SoundCheckBlockSizes, OrvaSeededAlikeRendersAlike)
{
    const auto hits = drums::pattern (rate, 3.0);
    const auto mono = drums::render (hits, rate, 3 * 48000);
    const Channels input { mono, mono };
    // Mutation and probability bring the random choices into play. Without them any two seeds
    // could render alike and the test would show nothing.
    auto configure = [] (OrvaAudioProcessor& orva) {
        auto& tree = orva.getParameterTree();
        setPlainValue (tree, "latencyMode", 0.0f);
        setPlainValue (tree, "mutation", 1.0f);
        setPlainValue (tree, "probability", 0.5f);
    };

    // Listing 512 twice compares two renders with the same cut and the same seed, so only a
    // difference in the random choices could show.
    const auto same = largestBlockSizeDifference (preparedOrva (configure, 11), input, { 512, 512 }, rate);
    EXPECT_EQ (same.largestDbfs, silenceDb);

    const auto first = preparedOrva (configure, 11) (rate, 512);
    const auto second = preparedOrva (configure, 12) (rate, 512);
    const auto a = renderInBlocks (*first, input, 512);
    const auto b = renderInBlocks (*second, input, 512);
    // This guards the check above, which would also pass if the seed or the random settings had no
    // effect on the output.
    EXPECT_NE (a, b);
}
