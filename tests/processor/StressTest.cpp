#include "processor/OrvaAudioProcessor.h"
#include "support/Drums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

// Whatever a host throws at the plug-in: any rate, any block size (zero and
// odd ones included, fixed or changing every block), mono and stereo, a new
// rate or layout mid-stream, release and prepare, and every parameter
// automated every block, raw values far outside their ranges included. The
// output stays finite; once the input falls silent, nothing sounds on past
// the look-ahead and the longest event (nothing runs away on its own); and
// the detector still hears hits afterwards.
namespace
{
constexpr int fixedSizes[] { 0, 1, 2, 3, 64, 480, 512, 4096, 8192, 8193, 65536 };

struct Host
{
    explicit Host (std::uint32_t seed) : random (seed) {}

    void prepare (OrvaAudioProcessor& processor, double rate, int channels)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.prepareToPlay (rate, 8193);
        sampleRate = rate;
        numChannels = channels;
    }

    // Every parameter, every block: mostly legal values, sometimes far
    // outside the range, NaN or infinite, written straight into the raw
    // values the audio thread reads (a host's own parameter interface clamps
    // a number, but passes NaN on).
    void automate (OrvaAudioProcessor& processor)
    {
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            if (ranged == nullptr || ranged->getParameterID() == "bypass" || ranged->getParameterID() == "latencyMode")
                continue;
            auto* raw = processor.getParameterTree().getRawParameterValue (ranged->getParameterID());
            const float roll = unit (random);
            if (roll < 0.9f)
                raw->store (ranged->convertFrom0to1 (unit (random)));
            else if (roll < 0.94f)
                raw->store (-1.0e6f * unit (random));
            else if (roll < 0.98f)
                raw->store (1.0e6f * unit (random));
            else if (roll < 0.99f)
                raw->store (std::numeric_limits<float>::quiet_NaN());
            else
                raw->store ((roll < 0.995f ? -1.0f : 1.0f) * std::numeric_limits<float>::infinity());
        }
    }

    // Hot drums with random gaps: blocks that hold hits, silence and clipping.
    void fill (juce::AudioBuffer<float>& buffer, int numSamples)
    {
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        for (int i = 0; i < numSamples; ++i)
        {
            if (hitLeft <= 0 && unit (random) < 200.0f / static_cast<float> (sampleRate))
            {
                hitLeft = static_cast<int> (0.05 * sampleRate);
                hitGain = 4.0f * unit (random);
            }
            const float value = hitLeft-- > 0 ? hitGain * (2.0f * unit (random) - 1.0f) : 0.0f;
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample (c, i, value);
        }
    }

    // Runs `seconds` of audio in the given block sizes (cycled), automating
    // every block. Returns false at the first non-finite output sample.
    bool run (OrvaAudioProcessor& processor, double seconds, const std::vector<int>& sizes, bool automation,
              bool silentInput = false)
    {
        juce::AudioBuffer<float> buffer (numChannels, 65536);
        juce::MidiBuffer midi;
        const auto total = static_cast<long> (seconds * sampleRate);
        long done = 0;
        for (size_t block = 0; done < total || block < sizes.size(); ++block)
        {
            const int size = sizes[block % sizes.size()];
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), numChannels, size);
            if (silentInput)
                view.clear();
            else
                fill (view, size);
            if (automation)
                automate (processor);
            processor.processBlock (view, midi);
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < size; ++i)
                    if (! std::isfinite (view.getSample (c, i)))
                        return false;
            lastPeak = size > 0 ? view.getMagnitude (0, size) : lastPeak;
            done += size;
        }
        return true;
    }

    std::vector<int> varyingSizes (int count)
    {
        std::uniform_int_distribution<int> size (0, 8193);
        std::vector<int> sizes;
        for (int i = 0; i < count; ++i)
            sizes.push_back (size (random));
        return sizes;
    }

    std::mt19937 random;
    double sampleRate = 48000.0;
    int numChannels = 2;
    int hitLeft = 0;
    float hitGain = 0.0f;
    float lastPeak = 0.0f;
};

void restoreDefaults (OrvaAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
}
} // namespace

TEST (Stress, AnyRateBlockSizeAndLayoutWithEveryParameterAutomated)
{
    const double rates[] { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };
    const std::vector<int> fixed (std::begin (fixedSizes), std::end (fixedSizes));

    OrvaAudioProcessor processor;
    Host host (17);
    int round = 0;
    for (double rate : rates)
    {
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << channels << " channel(s)");
            // A new rate and layout mid-stream, every other time after a release.
            if (round++ % 2 == 1)
                processor.releaseResources();
            host.prepare (processor, rate, channels);

            for (const auto& sizes : { fixed, host.varyingSizes (24) })
                ASSERT_TRUE (host.run (processor, 0.5, sizes, true)) << "a non-finite sample";

            // Silence for longer than the look-ahead, the longest swell and
            // the longest shape event: nothing may still sound.
            restoreDefaults (processor);
            ASSERT_TRUE (host.run (processor, 1.5 + 2.0 + 2.8 + 0.5, { 512 }, false, true));
            EXPECT_EQ (host.lastPeak, 0.0f) << "sound without input";
        }
    }

    // Afterwards, at defaults, the detector still hears a drum pattern.
    restoreDefaults (processor);
    host.prepare (processor, 48000.0, 2);
    const int onsetsBefore = processor.onsetCount.load();
    const auto drums = drums::render (drums::pattern (48000.0, 3.0), 48000.0, 3 * 48000);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (size_t start = 0; start + 512 <= drums.size(); start += 512)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, drums.data() + start, 512);
        processor.processBlock (buffer, midi);
    }
    EXPECT_GE (processor.onsetCount.load() - onsetsBefore, 8);
}
