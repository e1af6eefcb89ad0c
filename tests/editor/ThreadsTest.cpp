#include "editor/OrvaAudioProcessorEditor.h"
#include "editor/OrvaPlugin.h"
#include "state/FactoryPresets.h"
#include "support/AllocationCounter.h"
#include "support/ComponentTesting.h"
#include "offline/Drums.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

// The three kinds of thread a host runs the plug-in on, all at once: the
// audio thread processing drums, the message thread working the editor, and
// a host thread saving and restoring state and switching the latency. Run
// under ThreadSanitizer, this is the proof that they share nothing unguarded;
// run plainly, that nothing crashes, allocates on the audio thread or loses a
// saved state.
TEST (Threads, AudioMessageAndHostThreadsAtOnce)
{
    constexpr int blockSize = 256;
    OrvaPlugin processor;
    processor.prepareToPlay (48000.0, blockSize);

    const auto drumTrack = drums::render (drums::pattern (48000.0, 4.0, 0.05, 0.125), 48000.0, 4 * 48000);
    const int fixtureBlocks = static_cast<int> (drumTrack.size()) / blockSize;

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, nonFiniteBlocks { 0 }, allocatingBlocks { 0 }, stateRounds { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int block = 0; ! stop; ++block)
        {
            const float* source = drumTrack.data() + (block % fixtureBlocks) * blockSize;
            buffer.copyFrom (0, 0, source, blockSize);
            buffer.copyFrom (1, 0, source, blockSize);

            midi.clear();
            if (block % 40 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block % 24, 0.8f), 0);
            if (block % 40 == 20)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);

            {
                ScopedAllocationCounter allocations;
                processor.processBlock (buffer, midi);
                if (allocations.getCount() != 0)
                    ++allocatingBlocks;
            }
            for (int c = 0; c < 2; ++c)
                if (! std::isfinite (buffer.getMagnitude (c, 0, blockSize)))
                    ++nonFiniteBlocks;
            ++blocks;
        }
    });

    std::thread host ([&] {
        auto& tree = processor.getParameterTree();
        for (int round = 0; ! stop; ++round)
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
            if (auto* latency = tree.getParameter ("latencyMode"))
                latency->setValueNotifyingHost (static_cast<float> (round % 3) / 2.0f);
            ++stateRounds;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // The message thread: editors opened and closed, presets, curves drawn,
    // controls moved, every timer ticked.
    auto& tree = processor.getParameterTree();
    const auto until = juce::Time::getMillisecondCounter() + 2500;
    for (int round = 0; juce::Time::getMillisecondCounter() < until || round < 8; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto& content = dynamic_cast<OrvaAudioProcessorEditor&> (*editor).getContent();

        processor.applyFactoryPreset (round % numFactoryPresets);
        processor.setDrawnCurve (round % 2 == 0 ? EffectModule::volumeShape : EffectModule::reverseSwell,
                                 { { 0.0f, 0.5f }, { 0.3f, static_cast<float> (round % 5) / 4.0f }, { 1.0f, 0.5f } });
        for (const char* id : { "rsMode", "rsDirection", "rsHarmony", "vsLoHz", "rsLength", "threshold" })
            if (auto* parameter = tree.getParameter (id))
            {
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (static_cast<float> ((round * 7) % 10) / 9.0f);
                parameter->endChangeGesture();
            }

        content.timerCallback();
        content.getSwellPanel()->tick();
        content.getShapePanel()->tick();
        content.getVisualizer()->tick();
        juce::ignoreUnused (renderComponent (*editor, 0.5f));
        processor.editorBeingDeleted (editor.get());
    }

    stop = true;
    audio.join();
    host.join();

    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (stateRounds.load(), 10);
    EXPECT_EQ (nonFiniteBlocks.load(), 0);
    EXPECT_EQ (allocatingBlocks.load(), 0) << "of " << blocks.load() << " blocks";

    // Once the threads are quiet, the state reads back byte for byte.
    juce::MemoryBlock saved, savedAgain;
    processor.getStateInformation (saved);
    OrvaAudioProcessor copy;
    copy.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    copy.getStateInformation (savedAgain);
    EXPECT_EQ (savedAgain, saved);
}
