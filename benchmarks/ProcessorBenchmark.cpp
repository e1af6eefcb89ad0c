#include "BenchmarkSupport.h"
#include "processor/OrvaAudioProcessor.h"

namespace
{
// The whole processBlock at default settings on a drum pattern, stereo, in
// blocks of the given size; the pattern loops.
void processBlockOnDrums (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    const bool bypassed = state.range (1) != 0;

    OrvaAudioProcessor processor;
    processor.prepareToPlay (benchmarkSampleRate, blockSize);
    if (bypassed)
        processor.getParameterTree().getParameter ("bypass")->setValueNotifyingHost (1.0f);

    const auto drums = drumFixture();
    const int fixtureBlocks = static_cast<int> (drums.size()) / blockSize;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    int blockIndex = 0;
    for (auto _ : state)
    {
        const float* source = drums.data() + (blockIndex++ % fixtureBlocks) * blockSize;
        block.copyFrom (0, 0, source, blockSize);
        block.copyFrom (1, 0, source, blockSize);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    reportRealTimeFraction (state, blockSize);
}
} // namespace

BENCHMARK (processBlockOnDrums)
    ->ArgNames ({ "block", "bypassed" })
    ->ArgsProduct ({ { 64, 512, 4096 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
