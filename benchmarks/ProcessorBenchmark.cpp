#include "processor/OrvaAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <random>

namespace
{
constexpr double sampleRate = 48000.0;

void fillWithNoise (juce::AudioBuffer<float>& buffer)
{
    std::mt19937 generator (1);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, distribution (generator));
}

// Reports "cpu_per_audio_second": seconds of processing per second of audio,
// i.e. the fraction of one core the plug-in needs in real time.
void reportRealTimeFraction (benchmark::State& state, int samplesPerIteration)
{
    const double audioSeconds = static_cast<double> (state.iterations()) * samplesPerIteration / sampleRate;
    state.counters["cpu_per_audio_second"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate
                                                                                   | benchmark::Counter::kInvert);
}

void processBlockAtDefaults (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    const bool bypassed = state.range (1) != 0;

    OrvaAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    if (bypassed)
        processor.getParameterTree().getParameter ("bypass")->setValueNotifyingHost (1.0f);

    juce::AudioBuffer<float> input (2, blockSize), block (2, blockSize);
    fillWithNoise (input);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        block.makeCopyOf (input, true);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    reportRealTimeFraction (state, blockSize);
}
} // namespace

BENCHMARK (processBlockAtDefaults)
    ->ArgNames ({ "block", "bypassed" })
    ->ArgsProduct ({ { 64, 512, 4096 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
