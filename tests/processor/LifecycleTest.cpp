/*
 * Checks how the processor behaves towards its host: the latency it reports, the channel layouts
 * it accepts, its answers to fixed questions, and what preparing, releasing and opening an editor
 * do to it. Latency depends on both the sample rate and the selected mode, so it exists only after
 * a prepare and is followed here through changes of either. Most tests use the bare processor;
 * those that need an editor use the plugin class instead.
 */
#include "editor/OrvaPlugin.h"
#include "processor/OrvaAudioProcessor.h"
#include "support/ProcessorRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
struct LatencyNotifications final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // The host callback also carries other kinds of change, which must not be counted as
        // latency.
        if (details.latencyChanged)
            ++count;
    }
    int count = 0;
};

// Modes 0, 1 and 2 are the low, medium and high look-ahead.
void selectMode (OrvaAudioProcessor& processor, int mode)
{
    setPlainValue (processor.getParameterTree(), "latencyMode", static_cast<float> (mode));
}
} // namespace

TEST (Lifecycle, ReportsNoLatencyUntilPrepared)
{
    OrvaAudioProcessor processor;
    EXPECT_EQ (processor.getLatencySamples(), 0);

    LatencyNotifications notifications;
    processor.addListener (&notifications);
    // Without a sample rate the look-ahead has no length in samples, so choosing a mode must
    // neither change the reported value nor notify the host.
    selectMode (processor, 0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (notifications.count, 0);
    // The listener was declared after the processor and is destroyed first, so it has to be taken
    // off before the test ends.
    processor.removeListener (&notifications);
}

TEST (Lifecycle, LatencyFollowsTheLookAheadOfTheSelectedModeAtEveryRate)
{
    struct Case
    {
        double rate;
        int low, medium, high;
    };
    // The modes last 250, 600 and 1500 ms: at 44100 Hz that is 11025, 26460 and 66150 samples.
    const std::vector<Case> cases { { 44100.0, 11025, 26460, 66150 },
                                    { 48000.0, 12000, 28800, 72000 },
                                    { 96000.0, 24000, 57600, 144000 },
                                    { 8000.0, 2000, 4800, 12000 },
                                    { 384000.0, 96000, 230400, 576000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        OrvaAudioProcessor processor;
        processor.prepareToPlay (c.rate, 512);
        // No mode has been selected yet, so this also pins high as the default.
        EXPECT_EQ (processor.getLatencySamples(), c.high);

        selectMode (processor, 0);
        EXPECT_EQ (processor.getLatencySamples(), c.low);
        // No block has run since the change: the delay line has to move together with the reported
        // latency, or the host would compensate by the wrong amount.
        EXPECT_EQ (processor.getLookaheadDelay().getCurrentDelay(), c.low);
        selectMode (processor, 1);
        EXPECT_EQ (processor.getLatencySamples(), c.medium);

        // A new prepare keeps the selected mode.
        processor.prepareToPlay (c.rate, 512);
        EXPECT_EQ (processor.getLatencySamples(), c.medium);
        // Medium is selected, yet the maximum is still that of the high mode, which leaves room to
        // switch up without another prepare.
        EXPECT_EQ (processor.getLookaheadDelay().getMaximumDelay(), c.high);
    }
}

TEST (Lifecycle, HostHearsOfTheLatencyOnlyWhenItChanges)
{
    OrvaAudioProcessor processor;
    LatencyNotifications notifications;
    processor.addListener (&notifications);

    processor.prepareToPlay (48000.0, 512);
    // From 0 to 72000 samples, the first change.
    EXPECT_EQ (notifications.count, 1);

    processor.prepareToPlay (48000.0, 1024);
    EXPECT_EQ (notifications.count, 1) << "same rate, same mode: nothing changed";

    selectMode (processor, 0);
    selectMode (processor, 2);
    selectMode (processor, 0);
    // Each selection changes the value, 72000 to 12000, back to 72000 and again to 12000, which
    // adds three to the one from the first prepare.
    EXPECT_EQ (notifications.count, 4);

    // The low mode is still selected, so doubling the rate doubles the latency from 12000 to 24000
    // and counts as one more change.
    processor.prepareToPlay (96000.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 24000);
    EXPECT_EQ (notifications.count, 5);

    processor.removeListener (&notifications);
}

TEST (Lifecycle, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        Set input, output, sidechain;
        bool accepted;
    };
    // Input and output must be the same, either mono or stereo, and the sidechain may be off, mono
    // or stereo whatever the main width. Two discrete channels are refused although they number
    // the same as stereo, so the kind of layout matters and not just its size.
    const std::vector<Case> cases {
        { "mono/mono", Set::mono(), Set::mono(), Set::disabled(), true },
        { "stereo/stereo", Set::stereo(), Set::stereo(), Set::disabled(), true },
        { "mono/mono, mono sidechain", Set::mono(), Set::mono(), Set::mono(), true },
        { "mono/mono, stereo sidechain", Set::mono(), Set::mono(), Set::stereo(), true },
        { "stereo/stereo, mono sidechain", Set::stereo(), Set::stereo(), Set::mono(), true },
        { "stereo/stereo, stereo sidechain", Set::stereo(), Set::stereo(), Set::stereo(), true },
        { "stereo/stereo, 5.1 sidechain", Set::stereo(), Set::stereo(), Set::create5point1(), false },
        { "stereo/stereo, discrete 2 sidechain", Set::stereo(), Set::stereo(), Set::discreteChannels (2), false },
        { "disabled/disabled, stereo sidechain", Set::disabled(), Set::disabled(), Set::stereo(), false },
        { "mono/stereo", Set::mono(), Set::stereo(), Set::disabled(), false },
        { "stereo/mono", Set::stereo(), Set::mono(), Set::disabled(), false },
        { "disabled/disabled", Set::disabled(), Set::disabled(), Set::disabled(), false },
        { "stereo/disabled", Set::stereo(), Set::disabled(), Set::disabled(), false },
        { "LCR/LCR", Set::createLCR(), Set::createLCR(), Set::disabled(), false },
        { "5.1/5.1", Set::create5point1(), Set::create5point1(), Set::disabled(), false },
        { "discrete 2/discrete 2", Set::discreteChannels (2), Set::discreteChannels (2), Set::disabled(), false },
    };

    OrvaAudioProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        // The order gives the buses their meaning: the main input comes first and the sidechain
        // second, as in the bus indices checked below.
        layout.inputBuses.add (c.input);
        layout.inputBuses.add (c.sidechain);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }

    // Asking about layouts has not applied any of them. The total is 2 because the disabled
    // sidechain adds no channels.
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    // Stops the test if there is no second input bus, since the lines below go through its
    // pointer.
    ASSERT_EQ (processor.getBusCount (true), 2);
    EXPECT_EQ (processor.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_FALSE (processor.getBus (true, 1)->isEnabled()) << "a host that knows nothing of sidechains sees none";
}

TEST (Lifecycle, AnswersTheHostsQuestions)
{
    OrvaPlugin processor;
    EXPECT_EQ (processor.getName(), "Orva");
    EXPECT_EQ (processor.getTailLengthSeconds(), 2.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsMPE());
    EXPECT_TRUE (processor.hasEditor());

    // The host interface returns a general parameter type; the cast reaches the one that has an
    // ID.
    auto* bypass = dynamic_cast<juce::RangedAudioParameter*> (processor.getBypassParameter());
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getParameterID(), "bypass");

    // One program, named so that VST3 hosts can list it; selecting another does nothing.
    EXPECT_EQ (processor.getNumPrograms(), 1);
    // Index 3 lies beyond the single program, so it must leave the current one at 0; the new name
    // is ignored likewise.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
}

TEST (Lifecycle, ReleaseSilencesTheHistoryAndARepeatedPrepareKeepsIt)
{
    OrvaAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    const Channels loud (2, std::vector<float> (512, 0.5f));
    runThrough (processor, loud, { 512 });

    // Held by reference across the prepare and the release, so each check sees the history as it
    // is at that moment.
    const auto& history = processor.getLookaheadDelay().getHistory();
    processor.prepareToPlay (48000.0, 512);
    // Sample 511 is the last of the loud block. It survives because the second prepare has the
    // same rate and block size as the first.
    EXPECT_EQ (history.getSample (0, 511), 0.5f);

    processor.releaseResources();
    EXPECT_EQ (history.getMagnitude (0, history.getNumSamples()), 0.0f);
    // The write position returns to the start along with the cleared samples.
    EXPECT_EQ (processor.getLookaheadDelay().getWritePosition(), 0);
}

TEST (Lifecycle, EditorOpensAndClosesWhileAudioRuns)
{
    OrvaPlugin processor;
    processor.prepareToPlay (48000.0, 512);

    // Shared by both threads, hence atomic: the test clears it to end the audio loop.
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        while (running)
        {
            // Processing writes its output into the same buffer, so it is cleared to give silent
            // input on every pass.
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
    });

    for (int i = 0; i < 5; ++i)
    {
        // The caller owns the returned editor, which is deleted at the end of each pass.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_GT (editor->getWidth(), 0);
        EXPECT_GT (editor->getHeight(), 0);
        // Gives the audio thread time to process blocks while the editor is open.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        // The processor remembers its open editor. It has to be told before the deletion, so that
        // the next pass gets a new editor and not a pointer to the old one.
        processor.editorBeingDeleted (editor.get());
    }

    // The flag has to fall before the join, which would otherwise wait forever.
    running = false;
    audio.join();
}
