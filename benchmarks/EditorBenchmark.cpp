#include "BenchmarkSupport.h"
#include "editor/OrvaAudioProcessorEditor.h"

namespace
{
// One full repaint of the window, as a host's paint of the whole editor
// costs it on the message thread, at the design size and at the largest size.
// Reports the time per repaint and "frame_budget": the fraction of a 60 Hz
// frame (16.7 ms) it takes.
void fullEditorRepaint (benchmark::State& state)
{
    OrvaAudioProcessor processor;
    processor.prepareToPlay (benchmarkSampleRate, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    editor->setSize (static_cast<int> (state.range (0)), static_cast<int> (state.range (1)));

    // Something on every display: a lit lamp, a strip with history, meters.
    auto& content = dynamic_cast<OrvaAudioProcessorEditor&> (*editor).getContent();
    processor.outputPeak = 0.7f;
    processor.inputPeak = 0.6f;
    for (int tick = 0; tick < 240; ++tick)
    {
        processor.swellFireCount += tick % 20 == 0 ? 1 : 0;
        content.getVisualizer()->timerCallback();
    }
    ++processor.onsetCount;
    content.timerCallback();

    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }

    state.counters["frame_budget"] = benchmark::Counter (static_cast<double> (state.iterations()) / 60.0,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    processor.editorBeingDeleted (editor.get());
}
} // namespace

BENCHMARK (fullEditorRepaint)
    ->ArgNames ({ "width", "height" })
    ->Args ({ 760, 634 })
    ->Args ({ 1600, 1335 })
    ->Unit (benchmark::kMillisecond);
