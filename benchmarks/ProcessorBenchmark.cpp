#include "BenchmarkSupport.h"
#include "offline/OfflineRunner.h"
#include "processor/OrvaAudioProcessor.h"
#include "processor/ParameterLayout.h"

namespace
{
// Streams the drum pattern through `processor`, stereo, in blocks of
// `blockSize`; the pattern loops.
void runOnDrums (benchmark::State& state, OrvaAudioProcessor& processor, int blockSize)
{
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
    runOnDrums (state, processor, blockSize);
}

// The same with a host's play head reporting 120 BPM, both modules' lengths
// in milliseconds ("Off") or synced to an eighth. Compare "synced" 0 with 1,
// and 0 with processBlockOnDrums (no play head) of the same run.
void processBlockWithTempo (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    const bool synced = state.range (1) != 0;

    offline::TempoPlayHead transport (120.0);
    OrvaAudioProcessor processor;
    processor.setPlayHead (&transport);
    processor.prepareToPlay (benchmarkSampleRate, blockSize);
    if (synced)
        for (const char* id : { "rsSync", "vsSync" })
            setPlainValue (*processor.getParameterTree().getParameter (id), 6.0f); // "1/8"
    runOnDrums (state, processor, blockSize);
}
// The same drums keying the trigger from each source: on the input; on a
// stereo sidechain (a DC bed on the input); or as notes, one on each hit of
// the pattern. Compare each against "input" of the same run.
void processBlockByTriggerSource (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    const int triggerSource = static_cast<int> (state.range (1));
    const bool viaSidechain = triggerSource == 1;
    const bool viaNotes = triggerSource == 2;

    OrvaAudioProcessor processor;
    offline::setLayout (processor, 2, viaSidechain ? 2 : 0);
    processor.prepareToPlay (benchmarkSampleRate, blockSize);
    setPlainValue (*processor.getParameterTree().getParameter ("triggerSource"), static_cast<float> (triggerSource));

    const auto drums = drumFixture();
    const int fixtureBlocks = static_cast<int> (drums.size()) / blockSize;
    juce::MidiBuffer notes;
    for (const auto& hit : drums::pattern (benchmarkSampleRate, 4.0))
        notes.addEvent (juce::MidiMessage::noteOn (1, 36, 0.8f), hit.position);

    juce::AudioBuffer<float> block (viaSidechain ? 4 : 2, blockSize);
    juce::MidiBuffer midi;
    int blockIndex = 0;
    for (auto _ : state)
    {
        const int start = (blockIndex++ % fixtureBlocks) * blockSize;
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
        {
            if (viaSidechain && channel < 2)
                juce::FloatVectorOperations::fill (block.getWritePointer (channel), 0.25f, blockSize);
            else
                block.copyFrom (channel, 0, drums.data() + start, blockSize);
        }
        midi.clear();
        if (viaNotes)
            midi.addEvents (notes, start, blockSize, -start);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    reportRealTimeFraction (state, blockSize);
}
} // namespace

BENCHMARK (processBlockByTriggerSource)
    ->ArgNames ({ "block", "source" })
    ->ArgsProduct ({ { 64, 512 }, { 0, 1, 2 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (processBlockWithTempo)
    ->ArgNames ({ "block", "synced" })
    ->ArgsProduct ({ { 64, 512 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (processBlockOnDrums)
    ->ArgNames ({ "block", "bypassed" })
    ->ArgsProduct ({ { 64, 512, 4096 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
