#include "offline/OfflineRunner.h"
#include "processor/OrvaAudioProcessor.h"
#include "processor/ParameterTable.h"
#include "state/FactoryPresets.h"
#include "support/InstalledKit.h"
#include "support/KeptFiles.h"
#include "support/ProcessorRunner.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
constexpr float bed = 0.25f; // a DC bed: every gain change shows on it

enum class Module
{
    swell,
    shape
};

// A choice's index by its name, as the host lists it.
float syncIndexOf (const char* name)
{
    const auto& names = NoteValues::syncNames;
    const auto found = std::find (names.begin(), names.end(), std::string_view (name));
    EXPECT_NE (found, names.end()) << name;
    return static_cast<float> (found - names.begin());
}

// One module at a time, on the kick's band at low latency; a swell plays
// after its hit so that no look-ahead bounds its length.
std::function<void (OrvaAudioProcessor&)> syncedTo (Module module, const char* note, const char* direction = "After")
{
    return [=] (OrvaAudioProcessor& orva) {
        auto& tree = orva.getParameterTree();
        setPlainValue (tree, "latencyMode", 0.0f);
        setPlainValue (tree, "loHz", 20.0f);
        setPlainValue (tree, "hiHz", 150.0f);
        const bool swell = module == Module::swell;
        setPlainValue (tree, swell ? "vsEnable" : "rsEnable", 0.0f);
        setPlainValue (tree, "rsDirection", std::string_view (direction) == "Before" ? 0.0f : 1.0f);
        setPlainValue (tree, swell ? "rsSync" : "vsSync", syncIndexOf (note));
    };
}

// The length of every event the module fired.
std::vector<int> eventLengths (const offline::Render& render, Module module)
{
    std::vector<int> lengths;
    for (const auto& onset : render.onsets)
    {
        if (module == Module::shape && onset.shape.length > 0)
            lengths.push_back (onset.shape.length);
        if (module == Module::swell)
            for (int i = 0; i < onset.swellCount; ++i)
                lengths.push_back (onset.swells[static_cast<size_t> (i)].length);
    }
    return lengths;
}

offline::Channels dcBed (int length)
{
    return offline::Channels (2, std::vector<float> (static_cast<size_t> (length), bed));
}

juce::MidiBuffer notesAt (std::initializer_list<int> positions)
{
    juce::MidiBuffer notes;
    for (int position : positions)
        notes.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), position);
    return notes;
}
} // namespace

// A real drum loop keys one module at a time, its length synced; every event
// it fires lasts the note value at the host's tempo, rounded to the nearest
// sample, and held inside the module's range.
TEST (NoteLength, EveryEventLastsTheNoteValueAtTheHostsTempoToTheSample)
{
    REQUIRE_KIT();
    const auto loop = installedKit()->play (kitloops::rock120(), 0.5, 2.5);

    struct Case
    {
        const char* name;
        Module module;
        const char* note;
        std::optional<double> bpm; // none: the host reports no tempo
        int samples;               // at 48 kHz
    };
    const std::vector<Case> cases {
        { "an eighth at 120", Module::shape, "1/8", 120.0, 12000 },             // 250 ms
        { "an eighth at 90", Module::shape, "1/8", 90.0, 16000 },               // 333.33 ms
        { "an eighth triplet at 140", Module::shape, "1/8T", 140.0, 6857 },     // 142.857 ms
        { "a dotted quarter at 100", Module::swell, "1/4.", 100.0, 43200 },     // 900 ms
        { "a sixteenth triplet at 97", Module::swell, "1/16T", 97.0, 4948 },    // 103.09 ms
        { "no tempo from the host: 120", Module::shape, "1/4", std::nullopt, 24000 },
        { "2 bars at 60: the shape's longest", Module::shape, "2 bars", 60.0, 96000 },  // 2000 ms
        { "2 bars at 60: the swell's longest", Module::swell, "2 bars", 60.0, 67200 },  // 1400 ms
        { "1/32 at 200: the shape's shortest", Module::shape, "1/32", 200.0, 2400 },    // 50 ms
        { "1/32 at 200: the swell's shortest", Module::swell, "1/32", 200.0, 4800 },    // 100 ms
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        offline::TempoPlayHead playHead (c.bpm);
        const auto run = offline::render ({ .configure = syncedTo (c.module, c.note), .seed = 1, .playHead = &playHead },
                                          loop.channels, 0);
        const auto lengths = eventLengths (run, c.module);
        ASSERT_GE (lengths.size(), 4u);
        EXPECT_EQ (lengths, std::vector<int> (lengths.size(), c.samples));
    }

    // At 44.1 kHz an eighth at 90 BPM is 14700 samples.
    offline::TempoPlayHead at90 (90.0);
    const auto resampled = offline::render ({ .sampleRate = 44100.0, .configure = syncedTo (Module::shape, "1/8"),
                                              .seed = 1, .playHead = &at90 },
                                            loop.channels, 0);
    const auto lengths = eventLengths (resampled, Module::shape);
    ASSERT_FALSE (lengths.empty());
    EXPECT_EQ (lengths, std::vector<int> (lengths.size(), 14700));
}

// A Before swell ends on its hit: synced longer than the look-ahead, it is
// cut to fit in front of the hit exactly as the longest knob setting is.
TEST (NoteLength, ABeforeSwellStillFitsTheLookAhead)
{
    REQUIRE_KIT();
    const auto loop = installedKit()->play (kitloops::rock120(), 0.5, 0.5);
    offline::TempoPlayHead playHead (60.0);

    const auto synced = offline::render (
        { .configure = syncedTo (Module::swell, "1 bar", "Before"), .seed = 1, .playHead = &playHead }, loop.channels, 0);
    const auto knob = offline::render ({ .configure =
                                             [] (OrvaAudioProcessor& orva) {
                                                 syncedTo (Module::swell, "Off", "Before") (orva);
                                                 setPlainValue (orva.getParameterTree(), "rsLength", 1400.0f);
                                             },
                                         .seed = 1, .playHead = &playHead },
                                       loop.channels, 0);

    const auto lengths = eventLengths (synced, Module::swell);
    ASSERT_FALSE (lengths.empty());
    EXPECT_EQ (lengths, eventLengths (knob, Module::swell));
    for (int length : lengths)
        EXPECT_LE (length, synced.latency);
    EXPECT_EQ (synced.output, knob.output);
}

// Notes key the shape at exact samples. The tempo falls from 120 to 90 BPM
// while the first note's eighth plays, and the host then stops reporting one:
// the first event keeps the length it started with, sample for sample, and
// every later one follows the last tempo the host reported.
TEST (NoteLength, ATempoChangeLengthensOnlyTheEventsFiredAfterIt)
{
    constexpr int length = 120000;
    constexpr int changeAt = 20000;   // inside the first event, which sounds from 16800 to 28800
    constexpr int reportsNoneAt = 60000;
    const auto notes = notesAt ({ 4800, 36000, 80000 });
    auto keyedByNotes = [] (OrvaAudioProcessor& orva) {
        syncedTo (Module::shape, "1/8") (orva);
        setPlainValue (orva.getParameterTree(), "triggerSource", static_cast<float> (TriggerParameters::fromMidi));
    };

    auto renderWith = [&] (bool tempoChanges) {
        offline::TempoPlayHead playHead (120.0);
        offline::BlockHooks hooks;
        hooks.midi = &notes;
        hooks.beforeBlock = [&] (int, juce::int64 start, juce::MidiBuffer&) {
            if (tempoChanges && start >= changeAt)
                playHead.setBpm (start >= reportsNoneAt ? std::nullopt : std::optional<double> (90.0));
        };
        return offline::render ({ .blockSize = 256, .configure = keyedByNotes, .seed = 1, .playHead = &playHead },
                                dcBed (length), 0, hooks);
    };

    const auto steady = renderWith (false);
    const auto changed = renderWith (true);
    EXPECT_EQ (eventLengths (steady, Module::shape), (std::vector<int> { 12000, 12000, 12000 }));
    EXPECT_EQ (eventLengths (changed, Module::shape), (std::vector<int> { 12000, 16000, 16000 }));

    // Up to where the second event starts, the two runs are one.
    ASSERT_EQ (changed.onsets.size(), 3u);
    const auto secondStarts = static_cast<size_t> (changed.onsets[1].shape.start);
    for (size_t channel = 0; channel < 2; ++channel)
    {
        const auto& output = changed.output[channel];
        EXPECT_TRUE (std::equal (output.begin(), output.begin() + static_cast<std::ptrdiff_t> (secondStarts),
                                 steady.output[channel].begin()));
    }
    EXPECT_NE (changed.output[0], steady.output[0]);
}

// "Off" is the knob in milliseconds whatever tempo the host reports, so a
// project that never synced sounds as it did.
TEST (NoteLength, OffPlaysTheKnobAtAnyTempo)
{
    REQUIRE_KIT();
    const auto loop = installedKit()->play (kitloops::rock120(), 0.5, 0.5);
    const auto noHost = offline::render ({ .configure = {}, .seed = 1 }, loop.channels, 0);
    ASSERT_FALSE (noHost.onsets.empty());
    for (double bpm : { 60.0, 97.0, 174.0 })
    {
        SCOPED_TRACE (bpm);
        offline::TempoPlayHead playHead (bpm);
        const auto run = offline::render ({ .configure = {}, .seed = 1, .playHead = &playHead }, loop.channels, 0);
        EXPECT_EQ (run.output, noHost.output);
    }
}

// A state saved before the sync choices existed holds none of them: it loads
// with each at "Off" whatever was set before, and saves again to the same
// bytes; a chosen note value travels with the state.
TEST (NoteLength, AStateFromBeforeItLoadsWithOffAndAChosenNoteTravelsWithTheState)
{
    for (const auto& [name, saved] : readKeptFiles (juce::File (ORVA_SAVED_STATES), "*.state"))
    {
        SCOPED_TRACE (name);
        for (const char* id : { "rsSync", "vsSync" })
        {
            SCOPED_TRACE (id);
            OrvaAudioProcessor processor;
            auto& tree = processor.getParameterTree();
            setPlainValue (tree, id, syncIndexOf ("1/4."));
            processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
            EXPECT_EQ (tree.getRawParameterValue (id)->load(), 0.0f);

            juce::MemoryBlock again;
            processor.getStateInformation (again);
            EXPECT_TRUE (again == saved) << "an untouched sync adds nothing to the state";

            setPlainValue (tree, id, syncIndexOf ("2 bars"));
            juce::MemoryBlock chosen;
            processor.getStateInformation (chosen);
            OrvaAudioProcessor restored;
            restored.setStateInformation (chosen.getData(), static_cast<int> (chosen.getSize()));
            EXPECT_EQ (restored.getParameterTree().getRawParameterValue (id)->load(), syncIndexOf ("2 bars"));
        }
    }
}

// A preset's lengths are in milliseconds: picking one turns a synced module
// back to "Off", so the preset sounds as it always has.
TEST (NoteLength, APresetSetsBothModulesBackToOff)
{
    OrvaAudioProcessor processor;
    auto& tree = processor.getParameterTree();
    for (int preset = 0; preset < numFactoryPresets; ++preset)
    {
        SCOPED_TRACE (preset);
        setPlainValue (tree, "rsSync", syncIndexOf ("1/4"));
        setPlainValue (tree, "vsSync", syncIndexOf ("1/16"));
        processor.applyFactoryPreset (preset);
        EXPECT_EQ (tree.getRawParameterValue ("rsSync")->load(), 0.0f);
        EXPECT_EQ (tree.getRawParameterValue ("vsSync")->load(), 0.0f);
    }
}
