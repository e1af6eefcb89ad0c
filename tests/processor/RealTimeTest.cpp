#include "processor/OrvaAudioProcessor.h"
#include "state/FactoryPresets.h"
#include "support/AllocationCounter.h"
#include "support/BlockingCallCounter.h"
#include "offline/Drums.h"
#include "support/ProcessorRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

// The audio thread's rules over a long run through every path: both swell
// modes and directions, every chord including the one held on MIDI, the
// longest swells on dense hits (so slots are stolen), band modes, bypass
// toggles, while another thread changes presets, templates, curves and the
// latency. Not one block may allocate, take a lock, wait or sleep.
TEST (RealTime, EveryPathProcessesWithoutAllocatingLockingOrWaiting)
{
    constexpr int blockSize = 128;
    OrvaAudioProcessor processor;
    processor.prepareToPlay (48000.0, blockSize);
    auto& tree = processor.getParameterTree();

    // Hits every 62.5 ms: eight slots of 1.4 s swells are soon all taken.
    const auto drumTrack = drums::render (drums::pattern (48000.0, 2.0, 0.01, 0.0625), 48000.0, 2 * 48000);
    const int fixtureBlocks = static_cast<int> (drumTrack.size()) / blockSize;

    std::atomic<bool> stop { false };
    std::thread control ([&] {
        for (int round = 0; ! stop; ++round)
        {
            processor.applyFactoryPreset (round % numFactoryPresets);
            const float middle = static_cast<float> (round % 3) / 2.0f;
            processor.setDrawnCurve (EffectModule::reverseSwell, { { 0, 0 }, { 0.5f, middle }, { 1, 1 } });
            setPlainValue (tree, "rsPreset", static_cast<float> (round % 6));
            setPlainValue (tree, "latencyMode", static_cast<float> (round % 3));
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::size_t allocations = 0, blockingCalls = 0;
    int block = 0;
    const int blocksPerSetting = 48000 / blockSize / 2; // half a second each

    // Every hit first, then a trigger band that isolates the kicks.
    for (bool isolating : { false, true })
        for (int mode : { 0, 1 })
            for (int direction : { 0, 1, 2 })
                for (int harmony : { 0, 3, 7, 8 })
                    for (int n = 0; n < blocksPerSetting; ++n, ++block)
                    {
                        // The settings every preset resets, set again every block.
                        setPlainValue (tree, "rsMode", static_cast<float> (mode));
                        setPlainValue (tree, "rsDirection", static_cast<float> (direction));
                        setPlainValue (tree, "rsHarmony", static_cast<float> (harmony));
                        setPlainValue (tree, "rsLength", 1400.0f);
                        setPlainValue (tree, "rsMix", 1.0f);
                        // Now and then the module is off while its swells wait
                        // (they go on rendering) and comes back.
                        setPlainValue (tree, "rsEnable", n % 100 < 90 ? 1.0f : 0.0f);
                        setPlainValue (tree, "vsEnable", 1.0f);
                        setPlainValue (tree, "rsLoHz", n % 64 < 32 ? 20.0f : 200.0f);
                        setPlainValue (tree, "vsHiHz", n % 96 < 48 ? 20000.0f : 2000.0f);
                        setPlainValue (tree, "dynamics", 1.0f);
                        setPlainValue (tree, "threshold", -40.0f);
                        setPlainValue (tree, "loHz", 20.0f);
                        setPlainValue (tree, "hiHz", isolating ? 150.0f : 20000.0f);
                        setPlainValue (tree, "minInterval", 20.0f);
                        setPlainValue (tree, "probability", 1.0f);
                        setPlainValue (tree, "bypass", n % 150 == 149 ? 1.0f : 0.0f);

                        const float* source = drumTrack.data() + (block % fixtureBlocks) * blockSize;
                        buffer.copyFrom (0, 0, source, blockSize);
                        buffer.copyFrom (1, 0, source, blockSize);
                        midi.clear();
                        if (n == 0)
                            for (int note : { 48, 55, 63 })
                                midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.9f), 0);

                        ScopedAllocationCounter allocationCount;
                        ScopedBlockingCallCounter blockingCount;
                        processor.processBlock (buffer, midi);
                        allocations += allocationCount.getCount();
                        blockingCalls += blockingCount.getCount();
                    }

    stop = true;
    control.join();

    EXPECT_GT (processor.swellFireCount.load(), 60) << "several a second: with \"Both\", more swells than slots";
    EXPECT_EQ (allocations, 0u) << "over " << block << " blocks";
    if (ScopedBlockingCallCounter::isActive())
    {
        EXPECT_EQ (blockingCalls, 0u) << "over " << block << " blocks";
    }
}

// The counter the test above relies on sees what it must.
TEST (RealTime, TheBlockingCallCounterSeesLocksAndSleeps)
{
    if (! ScopedBlockingCallCounter::isActive())
        GTEST_SKIP() << "ThreadSanitizer stands in for these calls itself";

    std::mutex mutex;
    ScopedBlockingCallCounter counter;
    {
        const std::scoped_lock lock (mutex);
    }
    std::this_thread::sleep_for (std::chrono::microseconds (10));
    EXPECT_EQ (counter.getCount(), 2u);
}
