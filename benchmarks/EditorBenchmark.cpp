#include "BenchmarkSupport.h"
#include "editor/OrvaAudioProcessorEditor.h"
#include "editor/OrvaPlugin.h"
#include "support/EditorClock.h"

#include <chrono>

namespace
{
// One full repaint of the window, as a host's paint of the whole editor
// costs it on the message thread, at the design size and at the largest size.
// Reports the time per repaint and "frame_budget": the fraction of a 60 Hz
// frame (16.7 ms) it takes.
void fullEditorRepaint (benchmark::State& state)
{
    OrvaPlugin processor;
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
        content.getVisualizer()->tick();
    }
    ++processor.onsetCount;
    content.tickLamp();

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

// The window left open at its design size while the processor plays silence
// (audio:0) or a drum loop (audio:1). Its timers are driven in time order and
// what they ask to repaint is painted every 16 ms, as a window's peer paints
// at its next frame; each iteration is one second of that. Reports
// "core_fraction": the fraction of one core the window's own work (its
// timers and its painting, not the audio) takes in real time.
void openEditorLoad (benchmark::State& state)
{
    const bool withAudio = state.range (0) != 0;

    OrvaPlugin processor;
    constexpr int blockSize = 480; // 10 ms
    processor.prepareToPlay (benchmarkSampleRate, blockSize);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto& content = dynamic_cast<OrvaAudioProcessorEditor&> (*editor).getContent();

    auto& log = RepaintLog::attachTo (*editor);
    EditorClock clock (content);
    juce::Image frame (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());

    const auto loop = drumFixture (4.0);
    size_t loopPosition = 0;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    using Clock = std::chrono::steady_clock;
    Clock::duration audioTime {};

    // Each millisecond: a block of audio every 10 ms (timed apart, to be left
    // out), and a frame every 16 ms.
    const auto eachMillisecond = [&] (int now) {
        if (now % 10 == 0)
        {
            const auto audioStart = Clock::now();
            block.clear();
            for (int i = 0; withAudio && i < blockSize; ++i, loopPosition = (loopPosition + 1) % loop.size())
                for (int channel = 0; channel < 2; ++channel)
                    block.setSample (channel, i, loop[loopPosition]);
            processor.processBlock (block, midi);
            audioTime += Clock::now() - audioStart;
        }

        if (now % 16 == 0)
            log.paintDirtyArea (frame);
    };

    // The window opens painted whole; its first polls settle.
    log.invalidateAll();
    clock.advance (2000, eachMillisecond);

    constexpr int simulatedMilliseconds = 1000;
    double editorSeconds = 0.0;
    for (auto _ : state)
    {
        audioTime = {};
        const auto start = Clock::now();
        clock.advance (simulatedMilliseconds, eachMillisecond);
        const auto editorTime = Clock::now() - start - audioTime;

        const double seconds = std::chrono::duration<double> (editorTime).count();
        state.SetIterationTime (seconds);
        editorSeconds += seconds;
    }

    const double simulatedSeconds = static_cast<double> (state.iterations()) * simulatedMilliseconds / 1000.0;
    state.counters["core_fraction"] = editorSeconds / simulatedSeconds;
    processor.editorBeingDeleted (editor.get());
}
} // namespace

BENCHMARK (openEditorLoad)->ArgName ("audio")->Arg (0)->Arg (1)->UseManualTime()->Iterations (10)->Unit (benchmark::kMillisecond);

BENCHMARK (fullEditorRepaint)
    ->ArgNames ({ "width", "height" })
    ->Args ({ 760, 634 })
    ->Args ({ 1600, 1335 })
    ->Unit (benchmark::kMillisecond);
