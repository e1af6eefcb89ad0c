/*
 * Plays tone bursts and, if a kit is installed, its snares through the whole processor with only
 * reverb Before swells on, and measures how each swell meets its hit. renderBeforeSwells attaches
 * a SwellRecorder and subtracts the delayed input from the output, which leaves the swells alone.
 * The recorder depends on the current block's start being set before an onset is handled, because
 * swells are reported relative to their block. The test uses each recorded start and length as the
 * window to search in that remainder.
 */
#include "processor/OrvaAudioProcessor.h"
#include "shape/EnvelopeCurve.h"
#include "support/InstalledKit.h"
#include "support/ProcessorRunner.h"
#include "support/Signals.h"
#include "offline/SoundCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// A reverb Before swell, as the plug-in plays it on real hits found by its
// own detector: it sounds right up to its hit and, under a curve that rises
// into the hit, is at its fullest there.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int millisecond = 48;

struct Swell
{
    long long start = 0;
    int length = 0;
};

// Every Before swell fired, on the output's time line.
struct SwellRecorder final : OrvaAudioProcessor::EventObserver
{
    // Room is taken up front so that the noexcept callback never allocates: it stops adding at
    // this capacity, and swells past it are dropped.
    SwellRecorder() { swells.reserve (64); }

    void onsetHandled (const OrvaAudioProcessor::OnsetEvents& events) noexcept override
    {
        for (int i = 0; i < events.swells.count && swells.size() < swells.capacity(); ++i)
            swells.push_back ({ blockStart + events.swells.swells[static_cast<size_t> (i)].startDelay,
                                events.swells.swells[static_cast<size_t> (i)].length });
    }

    long long blockStart = 0;
    std::vector<Swell> swells;
};

void set (OrvaAudioProcessor& orva, const char* id, float value)
{
    setPlainValue (orva.getParameterTree(), id, value);
}

// A decaying tone with three harmonics, every 2 s.
Channels toneBursts()
{
    std::vector<float> mono (static_cast<size_t> (6.0 * rate), 0.0f);
    // The bursts begin at samples 72000 and 168000, both after more than 1 s of silence, room for
    // the longest swell the test asks for.
    for (double at : { 1.5, 3.5 })
        for (int i = 0; i < static_cast<int> (0.3 * rate); ++i)
        {
            const double t = i / rate;
            double value = 0.0;
            for (int k = 1; k <= 3; ++k)
                value += std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * k * t) / k;
            // A linear attack of 24 samples (0.5 ms), then a decay with a 60 ms time constant,
            // which is down to e^-5, under 1 %, when the burst ends.
            const double gain = std::min (1.0, i / (0.0005 * rate)) * std::exp (-t / 0.06);
            mono[static_cast<size_t> (at * rate) + static_cast<size_t> (i)] = static_cast<float> (0.7 * gain * value);
        }
    return { mono, mono };
}

// Snares 2 s apart: each swell has its own hit and silence around it.
Channels kitSnares()
{
    // The kit is used without a check, so call this only once installedKit() is known to hold one.
    kitloops::Pattern snares { "snares", 120.0, 8, 2, {} };
    kitloops::addEveryBar (snares, kitloops::Instrument::snare, { 0 }, 0.9f);
    return installedKit()->play (snares, 1.5, 1.0).channels;
}

struct Rendered
{
    std::vector<float> swellsOnly; // channel 0: the output minus the delayed input
    std::vector<Swell> swells;
};

Rendered renderBeforeSwells (const Channels& input, int curveTemplate, float lengthMs, float reverbAmount)
{
    OrvaAudioProcessor orva;
    orva.prepareToPlay (rate, blockSize);
    set (orva, "vsEnable", 0.0f);
    set (orva, "rsMode", 0.0f);
    set (orva, "rsDirection", 0.0f);
    set (orva, "rsMix", 1.0f);
    set (orva, "rsPreset", static_cast<float> (curveTemplate));
    set (orva, "rsLength", lengthMs);
    set (orva, "rsReverb", reverbAmount);
    orva.getReverseSwellEngine().getRandom().setSeed (2);

    // The output runs this far behind the input, so the input gets as many zeros at its end;
    // without them its last stretch would never come out.
    const int latency = orva.getLatencySamples();
    Channels padded = input;
    for (auto& channel : padded)
        channel.resize (channel.size() + static_cast<size_t> (latency), 0.0f);

    SwellRecorder recorder;
    orva.setEventObserver (&recorder);
    const auto output = runThrough (orva, padded, signals::fixedBlockSizes (static_cast<int> (padded[0].size()), blockSize),
                                    [&recorder] (int, int start) { recorder.blockStart = start; });
    // The recorder, declared after the processor, is destroyed before it, so the processor must
    // not keep the pointer.
    orva.setEventObserver (nullptr);

    Rendered result { output[0], recorder.swells };
    // Output sample latency + 100 loses input sample 100. The samples before latency stay as they
    // are, since no input has come through yet.
    for (size_t n = static_cast<size_t> (latency); n < result.swellsOnly.size(); ++n)
        result.swellsOnly[n] -= padded[0][n - static_cast<size_t> (latency)];
    return result;
}
} // namespace

TEST (SwellIntoTheHit, AReverbBeforeSwellRisesRightIntoItsHit)
{
    std::vector<std::pair<std::string, Channels>> inputs { { "440 Hz bursts", toneBursts() } };
    if (installedKit())
        inputs.emplace_back ("kit snares", kitSnares());

    for (int index = 0; index < CurveTemplates::reverseSwellCount; ++index)
    {
        CurveTable curve;
        CurveTemplates::fill (EffectModule::reverseSwell, index, curve);
        std::vector<float> values (curve.begin(), curve.end());
        // Leaves the median in the middle. A curve ending at 0.9 over a median of 0.4 counts as
        // rising; one ending at 0.2 does not, though it still sounds at the hit.
        std::nth_element (values.begin(), values.begin() + static_cast<long> (values.size() / 2), values.end());
        const bool soundsAtTheHit = curve.back() >= 0.1f;
        const bool risesIntoTheHit = curve.back() >= values[values.size() / 2];
        if (! soundsAtTheHit)
            continue; // a curve drawn to end before its hit

        for (const auto& [name, input] : inputs)
            for (float lengthMs : { 250.0f, 1000.0f })
                for (float reverbAmount : { 0.0f, 1.0f })
                {
                    SCOPED_TRACE (name + ", template " + std::to_string (index) + ", " + std::to_string (lengthMs) + " ms, reverb "
                                  + std::to_string (reverbAmount));
                    const auto rendered = renderBeforeSwells (input, index, lengthMs, reverbAmount);
                    ASSERT_GE (rendered.swells.size(), 2u);
                    for (const auto& swell : rendered.swells)
                    {
                        const auto hit = static_cast<int> (swell.start + swell.length);
                        const auto first = rendered.swellsOnly.begin() + swell.start;
                        // Compares magnitudes, so negative swings count: of 0.2 and -0.5 it picks
                        // -0.5, and the outer abs makes the peak 0.5.
                        const auto peak = std::abs (*std::max_element (first, first + swell.length, [] (float a, float b) {
                            return std::abs (a) < std::abs (b);
                        }));
                        const auto gap = soundcheck::gapAtHit (rendered.swellsOnly, hit, peak, static_cast<int> (swell.start),
                                                               10 * millisecond);
                        EXPECT_GE (gap.gapSamples, 1);
                        EXPECT_LE (gap.gapSamples, millisecond);
                        if (risesIntoTheHit)
                        {
                            EXPECT_GE (gap.lastVsMedianDb, 0.0);
                        }
                    }
                }
    }
}
