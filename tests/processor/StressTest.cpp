#include "offline/OfflineRunner.h"
#include "processor/OrvaAudioProcessor.h"
#include "offline/Drums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

// Whatever a host throws at the plug-in: any rate, any block size (zero and
// odd ones included, fixed or changing every block), mono and stereo, a new
// rate or layout mid-stream, release and prepare, and every parameter
// automated every block, raw values far outside their ranges included. The
// output stays finite and within what the gains allow (outputBound); once
// the input falls silent, nothing sounds on past the look-ahead and the
// longest event (nothing runs away on its own); and the detector still hears
// hits afterwards.
namespace
{
// The most any output sample can be, for input peaks up to `inputPeak`,
// following the gains along the path (loose, but it is what the parts
// themselves allow, so anything above it is a fault):
// - a swell's source: a reverb fed the capture (at most the peak) gives at
//   most 16 times it per comb (feedback at most 0.9375, 1 / (1 - 0.9375)),
//   averaged over four combs, then at most 3 times per allpass (gain 0.5: an
//   impulse response of -1, then 1, 0.5, 0.25 ...), so 144 times; a bloom is
//   matched to the capture's RMS (at most the peak), and no sample of a
//   signal exceeds its RMS times the root of its length (2 s of samples);
// - shaping: curve at most 1, depth at most 1.4 (mutation), the band's
//   difference of two averaging one-poles at most 2, the colour's one-poles
//   at most 1; eight slots at a mix of at most 1;
// - the Volume Shape: each event's factor lies in [-0.4, 2.4] (curve 0..2,
//   depth at most 1.4, intensity at most 1) and up to 32 multiply; band mode
//   adds (G - 1) times a band component of at most twice the signal;
// - the output gain: at most +24 dB.
double outputBound (double inputPeak, double sampleRate)
{
    const double reverbSource = 16.0 * 3.0 * 3.0;
    const double bloomSource = std::sqrt (2.0 * sampleRate);
    const double swells = 8.0 * 1.4 * 2.0 * std::max (reverbSource, bloomSource) * inputPeak;
    const double shape = std::pow (2.4, 32);
    const double volumeShape = 1.0 + 2.0 * (shape + 1.0);
    return std::pow (10.0, 24.0 / 20.0) * volumeShape * (inputPeak + swells);
}

constexpr int fixedSizes[] { 0, 1, 2, 3, 64, 480, 512, 4096, 8192, 8193, 65536 };

struct Host
{
    explicit Host (std::uint32_t seed) : random (seed) {}

    void prepare (OrvaAudioProcessor& processor, double rate, int channels)
    {
        ASSERT_TRUE (offline::setLayout (processor, channels));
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
    // every block. Returns false at the first output sample that is not
    // finite or exceeds what the gains allow.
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
            if (size > 0)
                inputPeak = std::max (inputPeak, view.getMagnitude (0, size));
            processor.processBlock (view, midi);
            const auto bound = outputBound (inputPeak, sampleRate);
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < size; ++i)
                    if (const float sample = view.getSample (c, i); ! std::isfinite (sample) || std::abs (sample) > bound)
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
    float inputPeak = 0.0f;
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
                ASSERT_TRUE (host.run (processor, 0.5, sizes, true)) << "a sample not finite, or beyond what the gains allow";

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
