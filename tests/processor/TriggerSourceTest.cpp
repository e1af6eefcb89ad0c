/*
 * Triggers the processor from its main input, a sidechain or MIDI notes, and checks which onsets
 * fire and where their shapes or swells land. keyedBy and setupFor describe a run, renderKeyed
 * streams it, and firedIn reduces the result to positions that can be compared between runs. A
 * note's onset is logged in input time and its shape in output time, one look-ahead later. Tests
 * that change parameters along the way drive a prepared processor themselves, with an EventLog as
 * its observer.
 */
#include "offline/OfflineRunner.h"
#include "processor/OrvaAudioProcessor.h"
#include "offline/Drums.h"
#include "support/InstalledKit.h"
#include "support/KeptFiles.h"
#include "support/ProcessorRunner.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using kitloops::Instrument;

namespace
{
constexpr double rate = 48000.0;
constexpr int lookahead = 12000; // "Low (250 ms)"
constexpr float bed = 0.25f;     // a DC bed on the main input: every gain change shows on it

// The values are written to triggerSource as numbers, 0, 1 and 2, so the order here must stay that
// of the parameter's choices.
enum Source
{
    input,
    sidechain,
    midi
};

// Low latency, the trigger on the kick's band, the Volume Shape alone.
std::function<void (OrvaAudioProcessor&)> keyedBy (Source source, std::function<void (OrvaAudioProcessor&)> more = {})
{
    // Captures by value, because the function runs after keyedBy has returned. The extra settings
    // come last and so can override the ones here, as the swell test does to turn the swells back
    // on; an empty function is skipped.
    return [source, more] (OrvaAudioProcessor& orva) {
        auto& tree = orva.getParameterTree();
        setPlainValue (tree, "latencyMode", 0.0f);
        setPlainValue (tree, "rsEnable", 0.0f);
        setPlainValue (tree, "loHz", 20.0f);
        setPlainValue (tree, "hiHz", 150.0f);
        setPlainValue (tree, "triggerSource", static_cast<float> (source));
        if (more)
            more (orva);
    };
}

offline::Setup setupFor (Source source, int sidechainChannels, int blockSize = 512,
                         std::function<void (OrvaAudioProcessor&)> more = {})
{
    return { .sampleRate = rate,
             .blockSize = blockSize,
             .numChannels = 2,
             .sidechainChannels = sidechainChannels,
             .configure = keyedBy (source, std::move (more)),
             .seed = 1 };
}

// Main input and output first, the sidechain's channels after them.
offline::Channels withSidechain (const offline::Channels& main, const offline::Channels& key)
{
    // The number of key channels has to match the sidechainChannels of the setup: a stereo key
    // makes four channels in all, a mono one three.
    auto channels = main;
    channels.insert (channels.end(), key.begin(), key.end());
    return channels;
}

offline::Channels dcBed (int length)
{
    return offline::Channels (2, std::vector<float> (static_cast<size_t> (length), bed));
}

// Positions count from the start of the stream, not of a block.
juce::MidiBuffer notesAt (const std::vector<std::pair<int, int>>& positionsAndVelocities)
{
    juce::MidiBuffer notes;
    for (const auto& [position, velocity] : positionsAndVelocities)
        notes.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (velocity)), position);
    return notes;
}

// The onsets of one run: where each was heard, and where its shape starts.
struct Fired
{
    std::vector<long long> onsets, shapeStarts;
};

Fired firedIn (const offline::Render& render)
{
    Fired fired;
    for (const auto& onset : render.onsets)
    {
        fired.onsets.push_back (onset.position);
        // An onset without a shape adds no start, so the two lists can differ in length; compare
        // their sizes before pairing them by index.
        if (onset.shape.length > 0)
            fired.shapeStarts.push_back (onset.shape.start);
    }
    return fired;
}

// A render streamed in blocks of `blockSize`, the MIDI on the stream's time line.
offline::Render renderKeyed (const offline::Setup& setup, const offline::Channels& channels,
                             const juce::MidiBuffer* notes = nullptr)
{
    offline::BlockHooks hooks;
    // Only the pointer is kept, so the notes must outlive the render; null means a run without
    // MIDI.
    hooks.midi = notes;
    return offline::render (setup, channels, 0, hooks);
}
} // namespace

TEST (TriggerSource, TheSidechainKeysTheShapeWhereTheSameLoopOnTheInputWould)
{
    REQUIRE_KIT();
    const auto loop = installedKit()->play (kitloops::rock120(), 0.5, 0.5);
    const int length = loop.length();

    const auto fromInput = firedIn (renderKeyed (setupFor (input, 0), loop.channels));
    ASSERT_FALSE (fromInput.onsets.empty());

    // The main input is now a constant level with no hits in it, so the onsets can come only from
    // the sidechain. They must match the reference to the sample.
    const auto keyed = firedIn (renderKeyed (setupFor (sidechain, 2), withSidechain (dcBed (length), loop.channels)));
    EXPECT_EQ (keyed.onsets, fromInput.onsets);
    EXPECT_EQ (keyed.shapeStarts, fromInput.shapeStarts);

    // An onset may lie up to 1440 samples from its kick. Precision falls when something other than
    // a kick fires, recall when a kick is missed; the loop's other drums count as false hits here.
    const auto score = kitloops::score (keyed.onsets, loop.of (Instrument::kick), static_cast<int> (0.030 * rate));
    EXPECT_GE (score.precision(), 0.95);
    EXPECT_GE (score.recall(), 0.95);

    // A mono sidechain hears the same mix.
    const offline::Channels monoKey { loop.mono() };
    // Only the number of onsets has to agree with the stereo key, not their positions.
    const auto keyedMono = firedIn (renderKeyed (setupFor (sidechain, 1), withSidechain (dcBed (length), monoKey)));
    EXPECT_EQ (keyedMono.onsets.size(), keyed.onsets.size());
}

TEST (TriggerSource, AKeyedRunIsTheSameAtEveryBlockSize)
{
    REQUIRE_KIT();
    const auto loop = installedKit()->play (kitloops::rock120(), 0.25, 0.25);
    // At most 144000 samples, which is also the number of blocks in the run at block size 1. The
    // bed and the key are both cut to this length.
    const int length = std::min (loop.length(), static_cast<int> (3.0 * rate));
    offline::Channels key (2);
    for (size_t c = 0; c < 2; ++c)
        key[c].assign (loop.channels[c].begin(), loop.channels[c].begin() + length);
    const auto channels = withSidechain (dcBed (length), key);

    const auto reference = renderKeyed (setupFor (sidechain, 2, 512), channels);
    ASSERT_FALSE (reference.onsets.empty());
    // 7 and 441 do not divide 512, so the same hit falls at other offsets within its block, and a
    // block of 8192 can hold several hits. The audio must still equal the 512 run exactly.
    for (int blockSize : { 1, 7, 64, 441, 8192 })
    {
        SCOPED_TRACE (blockSize);
        const auto other = renderKeyed (setupFor (sidechain, 2, blockSize), channels);
        EXPECT_EQ (firedIn (other).shapeStarts, firedIn (reference).shapeStarts);
        for (size_t c = 0; c < 2; ++c)
            ASSERT_EQ (other.output[c], reference.output[c]) << "channel " << c;
    }
}

TEST (TriggerSource, WithoutASidechainNothingFiresAndTheProcessorSaysWhy)
{
    const int length = 48000;
    const auto kicks = drums::render ({ { drums::Kind::kick, 4800 }, { drums::Kind::kick, 28800 } }, rate, length);
    const offline::Channels loud { kicks, kicks };

    auto orva = offline::prepareOrva (setupFor (sidechain, 0));
    offline::EventLog log;
    orva->setEventObserver (&log);
    // Filled from loud again before the second pass, so that both passes start from the same kicks
    // whatever streaming leaves in it.
    auto signal = loud;
    offline::streamInBlocks (*orva, signal, offline::blocksOf (length, 512), {}, &log);
    EXPECT_TRUE (log.getOnsets().empty()) << "the main input never keys a sidechained shape";
    EXPECT_TRUE (orva->sidechainMissing.load());

    // The same processor and kicks, now keyed by the main input, do fire, so the silence before
    // came from the source. The log was empty until here, so its entries belong to this pass.
    setPlainValue (orva->getParameterTree(), "triggerSource", 0.0f);
    signal = loud;
    offline::streamInBlocks (*orva, signal, offline::blocksOf (length, 512), {}, &log);
    EXPECT_FALSE (orva->sidechainMissing.load());
    EXPECT_FALSE (log.getOnsets().empty());
}

TEST (TriggerSource, ANoteFiresAtItsOwnSampleAtAnyBlockSize)
{
    // The last note, at 47999, has its shape start at 59999, the final sample of the bed.
    constexpr int length = 60000;
    // Notes at every offset a block can put them: its first sample, its
    // last, and in between.
    const std::vector<int> notes { 0, 511, 1024, 4097, 20000, 33333, 47999 };
    std::vector<std::pair<int, int>> played;
    for (int note : notes)
        played.push_back ({ note, 100 });
    const auto midiNotes = notesAt (played);

    for (int blockSize : { 1, 7, 64, 512, 8192 })
    {
        SCOPED_TRACE (blockSize);
        const auto run = renderKeyed (setupFor (midi, 0, blockSize, [] (OrvaAudioProcessor& orva) {
                                          setPlainValue (orva.getParameterTree(), "vsLength", 50.0f);
                                      }),
                                      dcBed (length), &midiNotes);
        // The expected shape starts below are built on this latency.
        ASSERT_EQ (run.latency, lookahead);
        const auto fired = firedIn (run);
        EXPECT_EQ (fired.onsets, std::vector<long long> (notes.begin(), notes.end()));
        // Stops the test before the loop indexes a list that is too short.
        ASSERT_EQ (fired.shapeStarts.size(), notes.size());
        for (size_t i = 0; i < notes.size(); ++i)
            EXPECT_EQ (fired.shapeStarts[i], notes[i] + lookahead) << "note at " << notes[i];
    }
}

TEST (TriggerSource, ABeforeSwellEndsOnTheNote)
{
    constexpr int length = 48000;
    constexpr int note = 20000;
    const auto midiNotes = notesAt ({ { note, 127 } });
    for (int mode : { 0, 1 })
    {
        SCOPED_TRACE (mode == 0 ? "reverb" : "spectral");
        const auto run = renderKeyed (setupFor (midi, 0, 512, [mode] (OrvaAudioProcessor& orva) {
                                          auto& tree = orva.getParameterTree();
                                          setPlainValue (tree, "rsEnable", 1.0f);
                                          setPlainValue (tree, "vsEnable", 0.0f);
                                          setPlainValue (tree, "rsMode", static_cast<float> (mode));
                                          setPlainValue (tree, "rsDirection", 0.0f);
                                          setPlainValue (tree, "rsLength", 200.0f);
                                      }),
                                      offline::Channels { signals::noise (length, 3, 0.2f), signals::noise (length, 4, 0.2f) }, &midiNotes);
        ASSERT_EQ (run.onsets.size(), 1u);
        ASSERT_EQ (run.onsets[0].swellCount, 1);
        const auto& swell = run.onsets[0].swells[0];
        // The swell's end is exclusive: its last sample is 31999, just before the note comes out
        // at 32000.
        EXPECT_EQ (swell.start + swell.length, note + lookahead);
    }
}

TEST (TriggerSource, NotesTogetherFireOnceAndOnlyNoteOnsCount)
{
    struct Case
    {
        const char* name;
        std::vector<juce::MidiMessage> messages; // with their sample as the time stamp
        std::vector<long long> onsets;
    };
    // The time stamp carries the sample position until the loop below moves it into the MIDI
    // buffer.
    auto at = [] (juce::MidiMessage message, int sample) {
        message.setTimeStamp (sample);
        return message;
    };
    using M = juce::MidiMessage;
    // At 48 kHz, 1 ms is 48 samples: the strum's last note comes 47 after the first and is
    // absorbed, while one 96 later fires again. With blocks of 64 the strum also crosses a block
    // edge at 1024, so the merging has to carry over from block to block. The velocity-0 message
    // is 8000 samples away from its note, so it would fire if it counted as a note-on.
    const std::vector<Case> cases {
        { "a chord", { at (M::noteOn (1, 60, 0.8f), 1000), at (M::noteOn (1, 64, 0.8f), 1000), at (M::noteOn (1, 67, 0.8f), 1000) }, { 1000 } },
        { "a strum within 1 ms", { at (M::noteOn (1, 60, 0.8f), 1000), at (M::noteOn (2, 64, 0.8f), 1020), at (M::noteOn (3, 67, 0.8f), 1047) }, { 1000 } },
        { "2 ms apart", { at (M::noteOn (1, 60, 0.8f), 1000), at (M::noteOn (1, 64, 0.8f), 1096) }, { 1000, 1096 } },
        { "any channel", { at (M::noteOn (16, 60, 0.8f), 1000) }, { 1000 } },
        { "velocity 0 is a note-off", { at (M::noteOn (1, 60, 0.8f), 1000), at (M::noteOn (1, 60, juce::uint8 (0)), 9000) }, { 1000 } },
        { "note-offs and controllers", { at (M::noteOff (1, 60), 1000), at (M::controllerEvent (1, 64, 127), 2000), at (M::pitchWheel (1, 0), 3000) }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MidiBuffer notes;
        for (const auto& message : c.messages)
            notes.addEvent (message, static_cast<int> (message.getTimeStamp()));
        const auto run = renderKeyed (setupFor (midi, 0, 64), dcBed (24000), &notes);
        EXPECT_EQ (firedIn (run).onsets, c.onsets);
    }
}

TEST (TriggerSource, NotesWhileBypassedFireNothing)
{
    constexpr int length = 96000;
    const auto midiNotes = notesAt ({ { 10000, 100 }, { 40000, 100 }, { 70000, 100 } });
    auto orva = offline::prepareOrva (setupFor (midi, 0));
    offline::EventLog log;
    orva->setEventObserver (&log);

    offline::BlockHooks hooks;
    hooks.midi = &midiNotes;
    // Bypass is decided by a block's start. With blocks of 512 it covers the starts 30208 to
    // 59904, that is samples 30208 to 60415, so only the note at 40000 falls inside.
    hooks.beforeBlock = [&orva] (int, juce::int64 start, juce::MidiBuffer&) {
        setPlainValue (orva->getParameterTree(), "bypass", start >= 30000 && start < 60000 ? 1.0f : 0.0f);
    };
    auto signal = dcBed (length);
    offline::streamInBlocks (*orva, signal, offline::blocksOf (length, 512), hooks, &log);

    std::vector<long long> onsets;
    for (const auto& onset : log.getOnsets())
        onsets.push_back (onset.position);
    // The bypassed note must not turn up later either, once processing resumes.
    EXPECT_EQ (onsets, (std::vector<long long> { 10000, 70000 }));
}

TEST (TriggerSource, AVelocityIsTheNotesLoudnessForDynamics)
{
    constexpr int length = 60000;
    // Velocity 32 is about a quarter of 127. The shapes last 9600 samples and the notes are 29000
    // apart, so the two shapes do not overlap and each can be measured by itself.
    const auto midiNotes = notesAt ({ { 1000, 127 }, { 30000, 32 } });
    const auto run = renderKeyed (setupFor (midi, 0, 512, [] (OrvaAudioProcessor& orva) {
                                      auto& tree = orva.getParameterTree();
                                      setPlainValue (tree, "dynamics", 1.0f);
                                      setPlainValue (tree, "vsLength", 200.0f);
                                      setPlainValue (tree, "vsMix", 1.0f);
                                  }),
                                  dcBed (length), &midiNotes);
    ASSERT_EQ (run.onsets.size(), 2u);

    // How far each shape moved the bed away from where it rests.
    auto deepest = [&] (const offline::LoggedOnset& onset) {
        // The bed is constant, so any departure from 0.25 is a gain change: an output of 0.05
        // gives a depth of 0.2. Boosts count as well as cuts.
        float depth = 0.0f;
        for (auto n = onset.shape.start; n < onset.shape.start + onset.shape.length; ++n)
            depth = std::max (depth, std::abs (run.output[0][static_cast<size_t> (n)] - bed));
        return depth;
    };
    EXPECT_GT (deepest (run.onsets[0]), 2.0f * deepest (run.onsets[1]));
    // The softer note must still shape the bed; the ratio above would also hold if it did nothing.
    EXPECT_GT (deepest (run.onsets[1]), 0.0f);
}

TEST (TriggerSource, AStateFromBeforeItLoadsWithInputAndAChosenSourceTravelsWithTheState)
{
    for (const auto& [name, saved] : readKeptFiles (juce::File (ORVA_SAVED_STATES), "*.state"))
    {
        SCOPED_TRACE (name);
        OrvaAudioProcessor processor;
        auto& tree = processor.getParameterTree();
        // Set away from input first, so that finding input afterwards shows that loading the state
        // put it back.
        setPlainValue (tree, "triggerSource", static_cast<float> (midi));
        processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        EXPECT_EQ (tree.getRawParameterValue ("triggerSource")->load(), static_cast<float> (input));

        juce::MemoryBlock again;
        processor.getStateInformation (again);
        EXPECT_TRUE (again == saved) << "an untouched source adds nothing to the state";

        for (Source source : { sidechain, midi })
        {
            setPlainValue (tree, "triggerSource", static_cast<float> (source));
            juce::MemoryBlock chosen;
            processor.getStateInformation (chosen);
            // A fresh processor, so the source it ends up with can only come from the state.
            OrvaAudioProcessor restored;
            restored.setStateInformation (chosen.getData(), static_cast<int> (chosen.getSize()));
            EXPECT_EQ (restored.getParameterTree().getRawParameterValue ("triggerSource")->load(), static_cast<float> (source));
        }
    }
}
