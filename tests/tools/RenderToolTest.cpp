// Runs the built orva-render as a user does, in a fresh folder, and reads
// what it wrote back with JUCE.
#include "support/DamagedAudio.h"
#include "editor/EditorStyle.h"
#include "processor/OrvaAudioProcessor.h"
#include "state/FactoryPresets.h"
#include "offline/Drums.h"
#include "support/InstalledKit.h"

#include <gtest/gtest.h>

#include <optional>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace
{
using Channels = std::vector<std::vector<float>>;

// Files whose test names no rate of its own are written at this rate, and the sample positions
// below are counted at it: hit position 24000 is half a second in, and 9600 samples are 200 ms.
constexpr double rate = 48000.0;

struct ProgramRun
{
    // Stays at -1 when the program could not be started, a value no test expects, so a failed
    // start cannot pass for a clean exit.
    int exitCode = -1;
    juce::String text; // what the program printed on the streams asked for
};

// A decoded file, indexed as channels[channel][sample]. An object left at its defaults, with no
// channels and a rate of 0, stands for a file that could not be opened or decoded.
struct Audio
{
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    Channels channels;

    // Answers 0 for a file that could not be read, so a length check fails before anything indexes
    // into a channel that is not there. The first channel speaks for them all, since readWav fills
    // them from one buffer.
    size_t length() const { return channels.empty() ? 0 : channels[0].size(); }
};

// A drum pattern of `seconds`; the right channel plays it at another level,
// so that a swapped or merged channel shows.
Channels drumChannels (int numChannels, double sampleRate, double seconds)
{
    const int length = static_cast<int> (seconds * sampleRate);
    // The pattern is rendered once and copied, so both channels hit at the same samples and differ
    // in level alone.
    const auto mono = drums::render (drums::pattern (sampleRate, seconds), sampleRate, length);
    Channels channels { mono };
    // Two is the only count that adds a channel; any other value gives the single mono one.
    if (numChannels == 2)
    {
        channels.push_back (mono);
        for (auto& sample : channels[1])
            sample *= 0.5f;
    }
    return channels;
}

// Writes the channels as a WAV file of the given depth, where 32 means floating point. All
// channels must be as long as the first, and there must be at least one. The function returns
// nothing because ASSERT_NE can only leave a void function; a failure there ends this call, while
// the calling test runs on.
void writeWav (const juce::File& file, const Channels& channels, double sampleRate, int bits = 32)
{
    // A FileOutputStream opens an existing file at its end. Without the deletion, a test that
    // writes the same name once per case would append a second file to the first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    // The writer takes over the raw stream only if it is created. The unique_ptr therefore keeps
    // the stream until the check has passed and lets go of it afterwards; releasing earlier would
    // leak it on failure, releasing never would delete it twice.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (channels.size()), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();

    std::vector<const float*> pointers;
    for (const auto& channel : channels)
        pointers.push_back (channel.data());
    // The length comes from the first channel, so channels of no samples give a file with a header
    // and no audio, which the tests of empty input rely on. The header gets its final sizes when
    // the writer is destroyed on return, so the file is ready for the program only after this
    // function has ended.
    writer->writeFromFloatArrays (pointers.data(), static_cast<int> (pointers.size()), static_cast<int> (channels[0].size()));
}

// Decodes a whole WAV file to floats, whatever its bit depth. A missing or unreadable file gives
// the default Audio instead of a test failure, so callers check the rate, channel count or length
// before they index samples.
Audio readWav (const juce::File& file)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return {};
    juce::WavAudioFormat wav;
    // Here the stream can be released at once: createReaderFor owns it from the call on, and its
    // second argument makes it delete the stream even when it returns no reader.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    Audio audio { reader->sampleRate, static_cast<int> (reader->bitsPerSample), {} };
    // Each channel is copied out through a pair of pointers, start and one past the end, so the
    // result outlives the buffer.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        audio.channels.emplace_back (buffer.getReadPointer (channel), buffer.getReadPointer (channel) + buffer.getNumSamples());
    return audio;
}

// A file that is missing gives an empty block, and two empty blocks compare equal. Tests that
// expect equal bytes therefore also check an exit code or a minimum size.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// Lists files and folders at every depth, by paths relative to `folder`. The sort makes two
// listings comparable, as the file system promises no order.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getRelativePathFrom (folder));
    names.sort (false);
    return names;
}

// A saved state as the plug-in writes it: parameters and curves in the
// binary envelope around the XML document.
juce::MemoryBlock stateDocument (const juce::String& parameters, const juce::String& curves)
{
    // Both arguments go into the document as they stand, so they must be well-formed XML
    // fragments: parseXML returns null for text it cannot parse, and the next step dereferences
    // its result. Either may be empty.
    const auto text = "<OrvaState><Parameters>" + parameters + "</Parameters>" + curves + "</OrvaState>";
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), block);
    return block;
}

// One parameter's element for stateDocument. The ID is inserted without escaping, so it must hold
// no quotes or angle brackets.
juce::String param (const char* id, double value)
{
    return "<PARAM id=\"" + juce::String (id) + "\" value=\"" + juce::String (value) + "\"/>";
}

// Gives each test a folder of its own, which is also the program's current folder. A bare name
// such as "out.wav" on the command line and file ("out.wav") in the test therefore mean the same
// file.
class RenderTool : public testing::Test
{
protected:
    void SetUp() override
    {
        // Picks a name not yet in use, so a folder left by an interrupted run is never taken over.
        // If it cannot be created, the fatal assertion keeps the test body from running.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("orva-render-test", "", false);
        ASSERT_TRUE (folder.createDirectory());
    }

    // Runs after a failed assertion too, so the rendered files are gone once the test ends; to
    // look at them, stop the test before this point.
    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    // Runs the program with `folder` as its current folder. By default only
    // stderr is read, which is where every message goes.
    ProgramRun run (const juce::StringArray& arguments, int streams = juce::ChildProcess::wantStdErr) const
    {
        // Arguments travel as separate strings with no shell between, so values with spaces and
        // brackets, such as "latencyMode=Medium (600 ms)", need no quoting here.
        juce::StringArray command { ORVA_RENDER_PROGRAM };
        command.addArray (arguments);
        return runCommand (command, streams);
    }

    // The same under a shell first running `setup` (a resource limit, say).
    ProgramRun runAfter (const juce::String& setup, const juce::StringArray& arguments) const
    {
        // The exec replaces the shell with the program, which keeps the limits just set and whose
        // exit code reaches the test directly. Inside the double quotes that quoted() adds, a
        // shell still expands dollar signs and backticks, so arguments given to runAfter must
        // contain neither.
        auto line = setup + "; exec " + juce::String (ORVA_RENDER_PROGRAM).quoted();
        for (const auto& argument : arguments)
            line << " " << argument.quoted();
        return runCommand ({ "/bin/sh", "-c", line }, juce::ChildProcess::wantStdErr);
    }

    juce::File folder;

private:
    ProgramRun runCommand (const juce::StringArray& command, int streams) const
    {
        // A child process inherits the current folder at the moment it starts. The folder belongs
        // to the whole test process, so it is switched just around the start and put back before
        // the result is looked at, whether or not the start worked.
        const auto previous = juce::File::getCurrentWorkingDirectory();
        folder.setAsCurrentWorkingDirectory();
        juce::ChildProcess process;
        const bool started = process.start (command, streams);
        previous.setAsCurrentWorkingDirectory();
        if (! started)
            return {};

        ProgramRun result;
        // Reading comes before waiting: it drains the pipe until the program closes it. Waiting
        // first could hang, because a program that fills the pipe stops until somebody reads.
        result.text = process.readAllProcessOutput();
        // The streams can close shortly before the process is gone, and the exit code is there
        // only once it has ended, so wait for that, for at most 60 seconds.
        process.waitForProcessToFinish (60000);
        result.exitCode = static_cast<int> (process.getExitCode());
        return result;
    }
};

// Counts pixels of exactly this colour, leaving their transparency aside. Blended edge pixels do
// not match, so the count is a lower bound of the area drawn, and tests compare it with a
// threshold instead of an exact number.
int countPixels (const juce::Image& image, juce::Colour colour)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y).withAlpha (1.0f) == colour ? 1 : 0;
    return count;
}
} // namespace

//==============================================================================
TEST_F (RenderTool, WithNoInputItRendersTheDemoLoopIntoTheCurrentFolder)
{
    // The summary of a successful render goes to stdout, so this test asks for that stream instead
    // of the default stderr.
    const auto result = run ({}, juce::ChildProcess::wantStdOut);
    ASSERT_EQ (result.exitCode, 0) << result.text;

    // Eight seconds of loop and the plug-in's two-second tail.
    const auto wav = readWav (file ("demo-output.wav"));
    EXPECT_EQ (wav.sampleRate, 48000.0);
    EXPECT_EQ (wav.bitsPerSample, 24);
    ASSERT_EQ (wav.channels.size(), 2u);
    EXPECT_EQ (wav.length(), static_cast<size_t> (10 * 48000));

    const auto plot = juce::ImageFileFormat::loadFrom (file ("demo.png"));
    ASSERT_TRUE (plot.isValid());
    EXPECT_GT (plot.getWidth(), plot.getHeight());

    // "Trap Snare Bloom" fires both modules on the loop's eight snares; in
    // its 150 Hz-8 kHz band four kicks whose click reaches up there fire too,
    // the hats do not. The plot shows them.
    EXPECT_TRUE (result.text.contains ("12 onsets, 12 swells and 12 shapes fired")) << result.text;
    EXPECT_TRUE (result.text.contains (file ("demo-output.wav").getFullPathName())) << result.text;
    EXPECT_TRUE (result.text.contains (file ("demo.png").getFullPathName())) << result.text;
    EXPECT_GT (countPixels (plot, Palette::swellRed), 1000) << "swell bars";
    EXPECT_GT (countPixels (plot, Palette::shapeGreen), 1000) << "shape bars";

    EXPECT_EQ (namesIn (folder), juce::StringArray ({ "demo-output.wav", "demo.png" })) << "nothing else is left";
}

// The three cases change channel count, sample rate, bit depth, look-ahead, block size and tail
// together, so a delay that is left in or a block boundary that loses samples shows up in at least
// one setting.
TEST_F (RenderTool, WithBothMixesAtZeroTheOutputIsTheInputSampleForSample)
{
    struct Case
    {
        const char* name;
        int channels;
        double sampleRate;
        int bits;
        juce::StringArray extra;
        // Must agree with the --tail in `extra`, or with the default of two seconds where `extra`
        // has none; the expected length is computed from it.
        double tailSeconds;
    };
    const Case cases[] {
        { "stereo 48 kHz 24-bit, 1.5 s look-ahead, default tail", 2, 48000.0, 24, {}, 2.0 },
        { "mono 44.1 kHz 16-bit, 250 ms look-ahead, odd blocks", 1, 44100.0, 16,
          { "--bits", "16", "--set", "latencyMode=0", "--block", "100", "--tail", "0.5" }, 0.5 },
        { "stereo 96 kHz float, 600 ms look-ahead, large blocks", 2, 96000.0, 32,
          { "--bits", "32f", "--set", "latencyMode=Medium (600 ms)", "--block", "8192", "--tail", "0" }, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The input is written at the depth the output will have. Otherwise the conversion between
        // depths would round, and the samples could not match exactly.
        writeWav (file ("dry.wav"), drumChannels (c.channels, c.sampleRate, 1.5), c.sampleRate, c.bits);
        // The reference is the file read back, not the generated floats, because writing at 16 or
        // 24 bits has already rounded them.
        const auto input = readWav (file ("dry.wav"));

        juce::StringArray arguments { "dry.wav", "wet.wav", "--set", "rsMix=0", "--set", "vsMix=0" };
        arguments.addArray (c.extra);
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.text;

        const auto output = readWav (file ("wet.wav"));
        EXPECT_EQ (output.sampleRate, c.sampleRate);
        EXPECT_EQ (output.bitsPerSample, c.bits);
        ASSERT_EQ (output.channels.size(), input.channels.size());
        // The mono case has 1.5 s at 44.1 kHz, 66150 samples, and a tail of 0.5 s, 22050 more, so
        // 88200 are expected. The look-ahead must not lengthen the file. This and the channel
        // check are fatal because the loops below index by these sizes.
        ASSERT_EQ (output.length(), input.length() + static_cast<size_t> (std::lround (c.tailSeconds * c.sampleRate)));

        // Sample n of the output is held against sample n of the input, so a look-ahead not fully
        // taken out would fail at once; past the input's end the tail must be exact zeros.
        for (size_t channel = 0; channel < input.channels.size(); ++channel)
            for (size_t n = 0; n < output.length(); ++n)
                ASSERT_EQ (output.channels[channel][n], n < input.length() ? input.channels[channel][n] : 0.0f)
                    << "channel " << channel << ", sample " << n;
    }
}

TEST_F (RenderTool, TheSameSeedGivesIdenticalBytesAndAnotherSeedDoesNot)
{
    writeWav (file ("drums.wav"), drumChannels (2, rate, 2.0), rate);

    // Chance decides which hits fire, how deep, and how the spectral bloom
    // sounds: three random streams the seed must fix.
    auto render = [&] (const char* seed, const char* output) {
        // A probability below 1, full mutation and the Spectral mode bring the random streams into
        // play. With settings that leave nothing to chance, another seed could give the same bytes
        // and the last check would fail.
        const auto result = run ({ "drums.wav", output, "--seed", seed, "--tail", "0.5", "--set", "probability=0.6",
                                   "--set", "mutation=1", "--set", "rsMode=Spectral", "--set", "latencyMode=0" });
        // Not an ASSERT, since those can only leave functions that return nothing and this lambda
        // returns the bytes.
        EXPECT_EQ (result.exitCode, 0) << result.text;
        return bytesOf (file (output));
    };

    const auto first = render ("7", "first.wav");
    // Keeps the comparison below from passing on two empty blocks. A right render is well above
    // the limit: 2.5 s of 24-bit stereo at 48 kHz is 720000 bytes.
    EXPECT_GT (first.getSize(), 100000u);
    EXPECT_EQ (render ("7", "again.wav"), first);
    EXPECT_NE (render ("8", "other.wav"), first);
}

// --bpm is the tempo the host's play head reports: a synced length renders
// byte for byte as the knob at the milliseconds the note comes to, clamped
// to the module's range; without --bpm the tempo is 120.
TEST_F (RenderTool, BpmIsTheTempoASyncedLengthFollows)
{
    writeWav (file ("drums.wav"), drumChannels (2, rate, 2.0), rate);
    auto render = [&] (juce::StringArray settings, const juce::String& output) {
        // The seed is fixed, so any difference in the bytes comes from the settings under test and
        // not from chance.
        juce::StringArray arguments { "drums.wav", output, "--seed", "3", "--tail", "1", "--set", "latencyMode=0",
                                      "--set", "rsDirection=After" };
        arguments.addArray (settings);
        const auto result = run (arguments);
        EXPECT_EQ (result.exitCode, 0) << result.text;
        return bytesOf (file (output));
    };

    struct Case
    {
        const char* name;
        juce::StringArray synced;
        const char* knob; // the same length in milliseconds
    };
    // A quarter note lasts 60000 / BPM milliseconds. At 90 that is 666.7, and dotted 1000; at 144
    // it is 416.7, and a dotted half is three of them, 1250. Two bars at 60 come to 8000 ms and
    // are clamped to 1400; 1/32 at 200 comes to 37.5 ms and is raised to 100. The unclamped cases
    // are chosen to land on whole milliseconds, so that the knob can be set to exactly the same
    // length.
    const std::vector<Case> cases {
        { "an eighth at 120", { "--bpm", "120", "--set", "vsSync=1/8" }, "vsLength=250" },
        { "an eighth at the default tempo", { "--set", "vsSync=1/8" }, "vsLength=250" },
        { "a dotted quarter at 90", { "--bpm=90", "--set", "vsSync=1/4." }, "vsLength=1000" },
        { "a dotted half at 144", { "--bpm", "144", "--set", "rsSync=1/2." }, "rsLength=1250" },
        { "2 bars at 60: the longest swell", { "--bpm", "60", "--set", "rsSync=2 bars" }, "rsLength=1400" },
        { "1/32 at 200: the shortest swell", { "--bpm", "200", "--set", "rsSync=1/32" }, "rsLength=100" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto synced = render (c.synced, "synced.wav");
        EXPECT_GT (synced.getSize(), 100000u);
        // The knob's render is given 77 BPM, a tempo no synced case uses, so it would differ if an
        // unsynced length followed the tempo as well.
        EXPECT_EQ (synced, render ({ "--bpm", "77", "--set", c.knob }, "knob.wav")) << "Off ignores the tempo";
    }
    // An eighth lasts 333 ms at 90 BPM and 250 ms at 120, so the renders must differ; this shows
    // that the length is heard in the output at all, without which the equalities above would
    // prove nothing.
    EXPECT_NE (render ({ "--bpm", "90", "--set", "vsSync=1/8" }, "at90.wav"),
               render ({ "--set", "vsSync=1/8" }, "at120.wav"));

    // One value just under the range, one negative, one that is no number and one just past the
    // top of 999. Each is refused as a command-line mistake, with exit code 2, before an output
    // file exists.
    for (const char* bad : { "0", "-120", "fast", "1000" })
    {
        SCOPED_TRACE (bad);
        const auto result = run ({ "drums.wav", "bad.wav", "--bpm", bad });
        EXPECT_EQ (result.exitCode, 2);
        EXPECT_TRUE (result.text.contains ("--bpm takes beats per minute from 1 to 999")) << result.text;
        EXPECT_FALSE (file ("bad.wav").exists());
    }
}

TEST_F (RenderTool, AStateWithADrawnCurveRendersThatCurve)
{
    // One snare in silence; the Volume Shape alone, 200 ms, at full depth.
    const int hitAt = 24000;
    const auto snare = drums::synthesize (drums::Kind::snare, rate, 3);
    std::vector<float> input (48000, 0.0f);
    // The copy does not check for room: the snare may be at most 24000 samples long, which is what
    // the input holds after the hit position.
    std::copy (snare.begin(), snare.end(), input.begin() + hitAt);
    writeWav (file ("snare.wav"), { input }, rate);

    // With the swell off, probability at 1 and mutation at 0, a single shape of the set length
    // acts on the snare and chance plays no part. Its 200 ms are the 9600 samples that the checks
    // below count, so the two numbers must change together.
    const auto parameters = param ("rsEnable", 0) + param ("vsEnable", 1) + param ("vsPreset", 0)
                          + param ("vsLength", 200) + param ("vsMix", 1) + param ("vsIntensity", 1)
                          + param ("dynamics", 0) + param ("mutation", 0) + param ("probability", 1)
                          + param ("latencyMode", 0);
    // Two points of equal height, one at each end, make a flat curve. The test does not rely on
    // which gain the height 0.25 stands for: it asks that the gain is constant and below 0.95.
    const juce::String flatHalfGain = "vsPoints=\"0.0000,0.2500;1.0000,0.2500\"";

    // The gain the output took at each sample (1 where the input is silent).
    auto gainsWith = [&] (const juce::String& drawnFlag) {
        // The flag is the one thing that differs between the two runs; parameters and point list
        // are the same, so a change in the result comes from the flag.
        const auto state = stateDocument (parameters, "<CustomCurves " + flatHalfGain + " vsDrawn=\"" + drawnFlag + "\"/>");
        file ("curve.orva").replaceWithData (state.getData(), state.getSize());
        // Float output avoids rounding to a fixed depth, which would disturb the division of
        // output by input on quiet samples.
        const auto result = run ({ "snare.wav", "shaped.wav", "--state", "curve.orva", "--bits", "32f", "--tail", "0" });
        EXPECT_EQ (result.exitCode, 0) << result.text;

        const auto output = readWav (file ("shaped.wav"));
        std::vector<float> gains (input.size(), 1.0f);
        // Samples at or below 0.001 keep the gain of 1, as dividing by almost nothing would turn
        // tiny errors into large gains. The second bound covers an output that is too short or
        // could not be read, whose length is 0.
        for (size_t n = 0; n < input.size() && n < output.length(); ++n)
            if (std::abs (input[n]) > 1.0e-3f)
                gains[n] = output.channels[0][n] / input[n];
        return gains;
    };

    // Drawn: one constant gain below 1 over the event's 9600 samples, from
    // where the detector placed the hit (within a hop of its first sample),
    // and untouched before and after.
    const auto drawn = gainsWith ("1");
    // An exact comparison works here because untouched samples come through bit for bit, so that
    // output divided by input is exactly 1.
    const auto firstShaped = std::find_if (drawn.begin(), drawn.end(), [] (float gain) { return gain != 1.0f; });
    // Fatal, because the iterator is dereferenced below and would point past the end if nothing
    // had been shaped.
    ASSERT_NE (firstShaped, drawn.end());
    const auto eventStart = static_cast<int> (firstShaped - drawn.begin());
    // The recorded gain can leave 1 only where the snare sounds, so the start found is the first
    // audible shaped sample. It has to lie within 256 samples of the hit, from 24000 to 24255.
    EXPECT_GE (eventStart, hitAt);
    EXPECT_LT (eventStart, hitAt + 256);

    const float held = *firstShaped;
    EXPECT_LT (held, 0.95f);
    // Quiet samples inside the event were recorded as 1, so they are expected as 1 too. The same
    // loop checks that shaping stops after 9600 samples: every later sample must be back at 1.
    for (int n = 0; n < static_cast<int> (input.size()); ++n)
    {
        const bool inEvent = n >= eventStart && n < eventStart + 9600;
        const bool audible = std::abs (input[static_cast<size_t> (n)]) > 1.0e-3f;
        ASSERT_NEAR (drawn[static_cast<size_t> (n)], inEvent && audible ? held : 1.0f, 1.0e-4f) << "sample " << n;
    }

    // Saved with its template playing, the same list is not what sounds:
    // the "Duck" template dips and recovers.
    const auto templated = gainsWith ("0");
    // The event start found in the drawn run is used again, since input and trigger settings are
    // the same. The latest possible end, 24255 + 9600 = 33855, still lies inside the 48000
    // samples.
    const auto [lowest, highest] = std::minmax_element (templated.begin() + eventStart, templated.begin() + eventStart + 9600);
    EXPECT_GT (*highest - *lowest, 0.3f);
}

TEST_F (RenderTool, EachMistakeGivesOneLineAndItsExitCodeAndLeavesNoFileBehind)
{
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        int exitCode;
        const char* message;
    };
    // Exit code 2 means a mistake in the command line itself, 3 an input or state that cannot be
    // used, and 4 an output that cannot be written. The two overwrite cases reach the input by
    // other routes than its plain name: through "./", and through a batch folder where the output
    // takes the input's name.
    const Case cases[] {
        { "missing input", { "absent.wav", "out.wav" }, 3, "no such file" },
        { "not audio", { "notes.wav", "out.wav" }, 3, "not a format" },
        { "more than two channels", { "surround.wav", "out.wav" }, 3, "3 channels" },
        { "unknown option", { "--louder", "input.wav", "out.wav" }, 2, "unknown option '--louder'" },
        { "option without its value", { "input.wav", "out.wav", "--seed" }, 2, "--seed needs a value" },
        { "unknown parameter ID", { "input.wav", "out.wav", "--set", "rsWidth=1" }, 2, "unknown parameter 'rsWidth'" },
        { "unknown choice name", { "input.wav", "out.wav", "--set", "rsMode=Granular" }, 2, "unknown choice 'Granular'" },
        { "unknown preset", { "input.wav", "out.wav", "--preset", "Lo-Fi Dream" }, 2, "unknown preset 'Lo-Fi Dream'" },
        { "value that is no number", { "input.wav", "out.wav", "--set", "rsLength=long" }, 2, "'long' is not a number" },
        { "value outside its range", { "input.wav", "out.wav", "--set", "rsLength=99999" }, 2, "outside the range of rsLength" },
        { "input that holds no audio", { "empty.wav", "out.wav" }, 3, "holds no audio" },
        { "missing state", { "input.wav", "out.wav", "--state", "absent.orva" }, 3, "cannot read state file" },
        { "damaged state", { "input.wav", "out.wav", "--state", "damaged.orva" }, 3, "not a saved Orva state" },
        { "output folder missing", { "input.wav", "missing/out.wav" }, 4, "folder does not exist" },
        { "output names the input", { "input.wav", "./input.wav" }, 4, "refusing to overwrite the input" },
        { "batch into the inputs' folder", { "--out-dir", ".", "input.wav" }, 4, "refusing to overwrite the input" },
        { "several inputs without a folder", { "input.wav", "notes.wav", "out.wav" }, 2, "--out-dir" },
    };

    writeWav (file ("input.wav"), drumChannels (2, rate, 0.5), rate, 24);
    writeWav (file ("surround.wav"), Channels (3, std::vector<float> (4800, 0.1f)), rate, 24);
    file ("notes.wav").replaceWithText ("not audio at all");
    // Two channels of no samples: a well-formed file with nothing to render, unlike notes.wav,
    // which is not audio at all.
    writeWav (file ("empty.wav"), Channels (2), rate, 24);
    // The state comes from the real processor and is cut in half, so it begins as a true one does
    // and fails only because its content is incomplete.
    OrvaAudioProcessor saver;
    juce::MemoryBlock state;
    saver.getStateInformation (state);
    file ("damaged.orva").replaceWithData (state.getData(), state.getSize() / 2);

    // Both snapshots are taken after the last setup file is written and before the first run. A
    // file added to the setup below this point would make the listing differ in every case.
    const auto inputBytes = bytesOf (file ("input.wav"));
    const auto filesBefore = namesIn (folder);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.exitCode, c.exitCode);
        EXPECT_TRUE (result.text.contains (c.message)) << result.text;
        EXPECT_TRUE (result.text.startsWith ("orva-render: ")) << result.text;
        // Trimming removes the line break that ends the message, so any break still found means a
        // second line.
        EXPECT_EQ (result.text.trim().indexOfChar ('\n'), -1) << "one line: " << result.text;
        // The listing reaches into subfolders, so it catches a partial output, a temporary file or
        // a newly made folder.
        EXPECT_EQ (namesIn (folder), filesBefore);
        // Checked after every case, not just the overwriting ones, as all cases share the same
        // input file and a damaged one would mislead those that follow.
        EXPECT_EQ (bytesOf (file ("input.wav")), inputBytes);
    }
}

TEST_F (RenderTool, ARenderThatFailsMidwayLeavesNeitherAPartialFileNorTheOldOne)
{
    writeWav (file ("input.wav"), drumChannels (2, rate, 3.0), rate);
    // An output from before stands in the way, so the failure has something to destroy. The last
    // checks ask that it is still there with its old text and that nothing has appeared beside it.
    file ("out.wav").replaceWithText ("an earlier render");
    const auto filesBefore = namesIn (folder);

    // A 200 kB file-size limit: the 24-bit stereo output (about 1.2 MB)
    // fails partway through.
    const auto result = runAfter ("ulimit -f 200", { "input.wav", "out.wav" });
    EXPECT_EQ (result.exitCode, 4);
    EXPECT_TRUE (result.text.contains ("cannot write")) << result.text;
    EXPECT_EQ (namesIn (folder), filesBefore) << "no temporary file left";
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "an earlier render");
}

// A value typed outside its parameter's range is refused with the range;
// one at either end is taken as it is. A saved state is the plug-in's own
// and a host clamps what it holds, so its values are not refused.
TEST_F (RenderTool, ASetValueOutsideItsRangeIsRefusedAndTheRangeEndsAreTaken)
{
    // The ranges are read from the plug-in's own parameters, so the cases at the ends follow a
    // changed range. The literal values do not: 40 must stay above the top of outputGain, and
    // -24.01 just below its bottom.
    OrvaAudioProcessor processor;
    auto rangeOf = [&processor] (const char* id) { return processor.getParameterTree().getParameter (id)->getNormalisableRange(); };
    const auto gain = rangeOf ("outputGain");
    const auto length = rangeOf ("rsLength");
    const auto directions = rangeOf ("rsDirection");

    const Channels quiet { std::vector<float> (4800, 0.01f) };
    writeWav (file ("quiet.wav"), quiet, rate);
    // The same 40 that is refused on the command line is put into a state here, to show that it is
    // clamped to the top when it arrives that way.
    const auto loudState = stateDocument (param ("outputGain", 40), {});
    file ("loud.orva").replaceWithData (loudState.getData(), loudState.getSize());

    struct Case
    {
        const char* name;
        juce::StringArray settings;
        int exitCode;
        juce::StringArray says;
        float outputGainDb; // for the renders that run
    };
    // A refusal must repeat the setting as typed and name what is allowed: the two ends for a
    // number, the numbered names for a choice, hence "0 Before". The index past the last choice is
    // built from the range's end, so it stays wrong if choices are added.
    const Case cases[] {
        { "far above the top", { "--set", "rsLength=99999" }, 2,
          { "rsLength=99999", juce::String (length.start, 0) + " .. " + juce::String (length.end, 0) }, 0.0f },
        { "above the top", { "--set", "outputGain=40" }, 2,
          { "outputGain=40", juce::String (gain.start, 0) + " .. " + juce::String (gain.end, 0) }, 0.0f },
        { "just below the bottom", { "--set", "outputGain=-24.01" }, 2, { "outputGain=-24.01" }, 0.0f },
        { "a choice index past the last", { "--set", "rsDirection=" + juce::String (directions.end + 1.0f, 0) }, 2,
          { "rsDirection", "0 Before" }, 0.0f },
        { "the top", { "--set", "outputGain=" + juce::String (gain.end, 0) }, 0, {}, gain.end },
        { "the bottom", { "--set", "outputGain=" + juce::String (gain.start, 0) }, 0, {}, gain.start },
        { "a saved state holding more than the top", { "--state", "loud.orva" }, 0, {}, gain.end },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one output name. A file left by a case that rendered would break the
        // check that a refused case writes nothing.
        file ("out.wav").deleteFile();
        // With both mixes at 0, no tail and float output, the result is the input times the output
        // gain, which is all the last check has to compute.
        juce::StringArray arguments { "quiet.wav", "out.wav", "--bits", "32f", "--tail", "0", "--set", "rsMix=0", "--set", "vsMix=0" };
        arguments.addArray (c.settings);
        const auto result = run (arguments);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.text;
        for (const auto& words : c.says)
            EXPECT_TRUE (result.text.contains (words)) << words << " in: " << result.text;
        if (c.exitCode != 0)
        {
            EXPECT_EQ (result.text.trim().indexOfChar ('\n'), -1) << "one line: " << result.text;
            EXPECT_FALSE (file ("out.wav").exists());
            continue;
        }

        const auto output = readWav (file ("out.wav"));
        ASSERT_EQ (output.length(), quiet[0].size());
        // The input is constant, so one sample speaks for the gain. At -24 dB the factor is about
        // 0.063 and 0.01 becomes about 0.00063, which the tolerance of 0.00001 still tells apart
        // from neighbouring gains.
        EXPECT_NEAR (output.channels[0][100], 0.01f * juce::Decibels::decibelsToGain (c.outputGainDb), 1.0e-5f);
    }
}

TEST_F (RenderTool, PresetsAndChoicesAnswerToTheirNamesAndIndices)
{
    writeWav (file ("drums.wav"), drumChannels (1, rate, 1.5), rate);

    struct Case
    {
        const char* name;
        juce::StringArray byName, byIndex;
    };
    // The preset's name is typed in lower case on purpose, since names must match whatever their
    // case. The indices count from 0 and depend on the order of presets and choices, so reordering
    // either means changing the numbers here.
    const Case cases[] {
        { "preset", { "--preset", "trap snare bloom" }, { "--preset", "1" } },
        { "choice", { "--set", "rsDirection=Both", "--set", "rsHarmony=Octave Down" },
                    { "--set", "rsDirection=2", "--set", "rsHarmony=2" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto render = [&] (const juce::StringArray& settings, const char* output) {
            juce::StringArray arguments { "drums.wav", output, "--seed", "3", "--tail", "0.3", "--set", "latencyMode=0" };
            arguments.addArray (settings);
            EXPECT_EQ (run (arguments).exitCode, 0);
            return bytesOf (file (output));
        };
        const auto named = render (c.byName, "named.wav");
        EXPECT_EQ (render (c.byIndex, "numbered.wav"), named);
        // If the program ignored both spellings, the two renders above would be equal as well;
        // differing from the defaults shows that the setting took effect.
        EXPECT_NE (render ({}, "defaults.wav"), named) << "the setting changes the sound";
    }
}

TEST_F (RenderTool, ListNamesEveryParameterWithItsRangeAndDefaultAndEveryPreset)
{
    const auto result = run ({ "--list" }, juce::ChildProcess::wantStdOut);
    ASSERT_EQ (result.exitCode, 0);

    juce::StringArray lines;
    lines.addLines (result.text);
    // Finds the line that begins with the ID followed by a space. The space keeps an ID from
    // matching a longer one that starts with the same letters. An ID not listed gives an empty
    // string, which the caller treats as a failure.
    auto lineFor = [&lines] (const juce::String& id) {
        for (const auto& line : lines)
            if (line.trimStart().startsWith (id + " "))
                return line;
        return juce::String();
    };

    OrvaAudioProcessor processor;
    // The processor's own parameter list drives the check, so a parameter added to the plug-in is
    // covered without a change here. Choices must show each index and name, numbers their default
    // and range, and switches need only have a line.
    for (auto* base : processor.getParameters())
    {
        const auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base);
        ASSERT_NE (parameter, nullptr);
        const auto line = lineFor (parameter->getParameterID());
        ASSERT_TRUE (line.isNotEmpty()) << parameter->getParameterID();

        if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (parameter))
        {
            for (int i = 0; i < choice->choices.size(); ++i)
                EXPECT_TRUE (line.contains (juce::String (i) + " " + choice->choices[i])) << line;
        }
        else if (dynamic_cast<const juce::AudioParameterBool*> (parameter) == nullptr)
        {
            // "... DEFAULT  START .. END"
            auto words = juce::StringArray::fromTokens (line, false);
            // The words are counted from the end of the line, because text before the numbers may
            // be of any word count: END is the last, START the third from last, DEFAULT the fourth
            // from last. At least five are needed, the ID and these four with the dots.
            words.removeEmptyStrings();
            ASSERT_GE (words.size(), 5) << line;
            const auto& range = parameter->getNormalisableRange();
            EXPECT_FLOAT_EQ (words[words.size() - 3].getFloatValue(), range.start) << line;
            EXPECT_FLOAT_EQ (words[words.size() - 1].getFloatValue(), range.end) << line;
            // The parameter holds its default as 0 to 1, so it is converted to the parameter's own
            // unit first. The tolerance allows for the rounding of the printed number.
            EXPECT_NEAR (words[words.size() - 4].getFloatValue(), parameter->convertFrom0to1 (parameter->getDefaultValue()),
                         1.0e-3f) << line;
        }
    }

    for (const auto& preset : factoryPresets())
        EXPECT_TRUE (result.text.contains (preset.name)) << preset.name;

    const auto help = run ({ "--help" }, juce::ChildProcess::wantStdOut);
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.text.startsWith ("usage: orva-render")) << help.text;
}

TEST_F (RenderTool, ABatchRendersEachInputAsItsOwnRenderWould)
{
    // The two inputs differ in channel count and sample rate, so anything carried over from the
    // first render into the second would change the second one's bytes.
    writeWav (file ("kit.wav"), drumChannels (2, rate, 1.5), rate);
    writeWav (file ("loop.wav"), drumChannels (1, 44100.0, 1.0), 44100.0);
    const juce::StringArray settings { "--seed", "5", "--tail", "0.3", "--set", "latencyMode=0" };

    auto arguments = settings;
    // The test does not create the "rendered" folder: a batch makes its own, whereas a single
    // render into a missing folder is refused.
    arguments.addArray ({ "--out-dir", "rendered", "kit.wav", "loop.wav" });
    const auto batch = run (arguments);
    ASSERT_EQ (batch.exitCode, 0) << batch.text;

    for (const auto* name : { "kit", "loop" })
    {
        SCOPED_TRACE (name);
        auto single = settings;
        single.addArray ({ juce::String (name) + ".wav", juce::String (name) + "-single.wav" });
        ASSERT_EQ (run (single).exitCode, 0);
        // Equal bytes also mean that the seed starts afresh for each file of the batch; a random
        // stream running on from kit.wav would make loop.wav differ from its single render.
        EXPECT_EQ (bytesOf (file ("rendered").getChildFile (juce::String (name) + ".wav")),
                   bytesOf (file (juce::String (name) + "-single.wav")));
    }
}

// A DC bed keyed from a drum file, or from a MIDI file's notes: the shapes
// land where the key's hits (or notes) are, plus nothing of the key in the
// output, which holds the main input's channels alone.
TEST_F (RenderTool, ASidechainOrAMidiFileKeysTheTrigger)
{
    const double seconds = 4.0;
    const auto length = static_cast<size_t> (seconds * rate);
    // A constant signal has no hits of its own between its ends, so any change of level along it
    // is a shape fired by the key.
    writeWav (file ("bed.wav"), Channels (2, std::vector<float> (length, 0.25f)), rate);
    writeWav (file ("drums.wav"), drumChannels (1, rate, seconds), rate);

    // Four quarter notes at 120 BPM: one every half second, from 0.5 s.
    juce::MidiMessageSequence track;
    // The tempo is given in microseconds per quarter note: 500000 is half a second, or 120 BPM.
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    for (int beat = 1; beat <= 4; ++beat)
    {
        // Event times are in ticks, 960 to a quarter note, so the notes start at ticks 960, 1920,
        // 2880 and 3840, which are 0.5, 1.0, 1.5 and 2.0 s. Each ends 240 ticks, or 125 ms, later.
        track.addEvent (juce::MidiMessage::noteOn (1, 36, 0.9f), beat * 960.0);
        track.addEvent (juce::MidiMessage::noteOff (1, 36), beat * 960.0 + 240.0);
    }
    juce::MidiFile midiFile;
    // Must be the same 960 that the event times were computed with, or the notes would land at
    // other moments.
    midiFile.setTicksPerQuarterNote (960);
    midiFile.addTrack (track);
    {
        // The stream lives in a block of its own so that it is flushed and closed before the
        // program opens the file.
        juce::FileOutputStream out (file ("notes.mid"));
        ASSERT_TRUE (out.openedOk());
        out.setPosition (0);
        out.truncate();
        ASSERT_TRUE (midiFile.writeTo (out));
    }

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        int exitCode;
        const char* says;
    };
    // The case without a key has to stay first: its output becomes the reference that the later
    // renders are compared with. When both keys are given, the program refuses to guess and asks
    // for triggerSource; once that is set, the same pair renders.
    const std::vector<Case> cases {
        // The bed's own first and last sample are hits on the input.
        { "no key", {}, 0, "2 onsets" },
        { "the sidechain", { "--sidechain", "drums.wav" }, 0, "" },
        { "the notes", { "--midi", "notes.mid" }, 0, "4 onsets" },
        { "both, unchosen", { "--sidechain", "drums.wav", "--midi", "notes.mid" }, 2, "--set triggerSource" },
        { "both, the notes chosen", { "--sidechain", "drums.wav", "--midi", "notes.mid", "--set", "triggerSource=MIDI" }, 0, "4 onsets" },
        { "a sidechain at another rate", { "--sidechain", "slow.wav" }, 3, "Hz" },
        { "not a MIDI file", { "--midi", "drums.wav" }, 3, "not a Standard MIDI File" },
    };
    writeWav (file ("slow.wav"), drumChannels (1, 44100.0, 1.0), 44100.0);

    std::optional<Audio> unkeyed;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The swells are off, so the shapes alone act on the bed, and the fixed seed leaves the
        // key as the only difference between the renders.
        juce::StringArray arguments { "bed.wav", "out.wav", "--set", "latencyMode=0", "--set", "rsEnable=off", "--seed", "1" };
        arguments.addArray (c.arguments);
        file ("out.wav").deleteFile();
        // Both streams are read because the onset count belongs to the summary on stdout while
        // refusals go to stderr.
        const auto result = run (arguments, juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.text;
        EXPECT_TRUE (result.text.contains (c.says)) << result.text;
        if (c.exitCode != 0)
        {
            EXPECT_FALSE (file ("out.wav").exists());
            continue;
        }

        const auto out = readWav (file ("out.wav"));
        ASSERT_EQ (out.channels.size(), 2u) << "the output holds the main channels alone";
        if (! unkeyed)
        {
            unkeyed = out;
            continue;
        }
        // The key must not change how long the output is. Comparing lengths first also makes sure
        // that the inequality below comes from the samples and not from a longer or shorter file.
        ASSERT_EQ (out.length(), unkeyed->length());
        EXPECT_NE (out.channels[0], unkeyed->channels[0]) << "the key moved the bed where the input alone does not";
    }
}

//==============================================================================
// Each damaged file renders what it holds, warned about when its header
// claims more, or is refused with nothing written. The shell limits the
// output's size and the CPU time to far above what a right render needs and
// far below what rendering a header's claim would take.
TEST_F (RenderTool, ADamagedFileRendersWhatItHoldsOrIsRefused)
{
    const auto good = damaged::goodAudio();
    // The 0.1 s given to --tail, counted at 48 kHz. It is subtracted from the output's length
    // below, so the two must change together.
    const int tailSamples = 4800;

    for (const auto& c : damaged::cases())
    {
        SCOPED_TRACE (c.name);
        // Every case encodes the good audio anew and damages that copy, so no damage carries over
        // to the next case.
        auto bytes = damaged::encode (c.format, good);
        c.damage (bytes);
        const auto name = juce::String ("damaged") + damaged::extensionOf (c.format);
        // The folder is emptied for each case, so that after a refusal the listing can be compared
        // with the one damaged file.
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (file (name).replaceWithData (bytes.getData(), bytes.getSize()));

        const auto result = runAfter ("ulimit -f 8000; ulimit -t 60",
                                      { name, "out.wav", "--bits", "32f", "--tail", "0.1", "--set", "rsMix=0", "--set", "vsMix=0" });
        EXPECT_EQ (result.exitCode, c.exitCode) << result.text;
        for (const auto& words : c.says)
            EXPECT_TRUE (result.text.contains (words)) << words << " in: " << result.text;
        if (c.exitCode != 0)
        {
            EXPECT_EQ (namesIn (folder), juce::StringArray ({ name })) << "nothing written";
            continue;
        }
        // A case that expects no words is one where nothing is missed, so a warning there would be
        // a false alarm.
        if (c.says.isEmpty())
        {
            EXPECT_FALSE (result.text.contains ("warning")) << result.text;
        }

        // With both mixes at 0 the output is the input: the samples the file
        // holds, then the tail's silence.
        const auto output = readWav (file ("out.wav"));
        // Recorded as a failure without leaving the test, so the remaining cases still run; going
        // on with this one would index a channel that may not exist.
        if (output.channels.size() != 2)
        {
            ADD_FAILURE() << "no stereo output";
            continue;
        }
        // What is left without the tail is the number of samples taken from the file. The
        // subtraction is signed, so an output shorter than the tail gives a negative number that
        // fails the lower bound instead of wrapping to a huge one.
        const auto held = static_cast<juce::int64> (output.length()) - tailSamples;
        EXPECT_GE (held, c.heldAtLeast);
        EXPECT_LE (held, c.heldAtMost);
        if (c.format == damaged::Format::ogg)
            continue; // lossy: its samples are not the good file's
        // Limited at both ends: an output longer than the good audio has nothing to be compared
        // with past its end, and a negative count is treated as none.
        const auto compared = static_cast<std::ptrdiff_t> (std::clamp<juce::int64> (held, 0, damaged::goodLength));
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& rendered = output.channels[static_cast<size_t> (channel)];
            // Finds the first sample that is off by more than 0.000001. If there is none, the
            // search stops at `compared`; otherwise the failure message shows the position of the
            // first difference.
            const auto difference = std::mismatch (rendered.begin(), rendered.begin() + compared, good.getReadPointer (channel),
                                                   [] (float a, float b) { return std::abs (a - b) <= 1.0e-6f; });
            EXPECT_EQ (difference.first - rendered.begin(), compared) << "channel " << channel << " is the good file's up to there";
        }
    }
}

// A recorder stopped partway leaves a header that claims the whole take: a
// real kit's loop cut in the middle of a hit renders up to the cut, sample
// for sample, and not one sample of padding after it.
TEST_F (RenderTool, ACutRecordingOfARealKitRendersUpToTheCut)
{
    // Has to come first, as the next step dereferences the installed kit.
    REQUIRE_KIT();
    const auto loop = installedKit()->play (kitloops::rock120());
    writeWav (file ("take.wav"), loop.channels, loop.sampleRate, 24);
    // The reference is read back from the file before it is cut, so it carries the same 24-bit
    // rounding as the samples that will be rendered.
    const auto whole = readWav (file ("take.wav"));

    // Cut at the loudest sample of the fifth snare, where the signal is far
    // from silent.
    const auto cut = static_cast<size_t> (loop.of (kitloops::Instrument::snare).at (4).loudest);
    juce::MemoryBlock bytes = bytesOf (file ("take.wav"));
    // Only the end of the file is removed, so the header goes on claiming the full length. The 8
    // bytes are the data chunk's name and size field, after which the frames begin: 1000 frames of
    // 24-bit stereo would keep 6000 bytes beyond them. bytesPerFrame has to fit the depth and
    // channel count written above.
    bytes.setSize (damaged::wavChunk (bytes, "data") + 8 + cut * damaged::bytesPerFrame);
    file ("take.wav").replaceWithData (bytes.getData(), bytes.getSize());

    const auto result = run ({ "take.wav", "out.wav", "--bits", "32f", "--tail", "0", "--set", "rsMix=0", "--set", "vsMix=0" });
    ASSERT_EQ (result.exitCode, 0) << result.text;
    // The warning must give both numbers, the samples present and the samples claimed, so that the
    // user can see how much is lost.
    EXPECT_TRUE (result.text.contains ("holds " + juce::String (cut) + " samples")) << result.text;
    EXPECT_TRUE (result.text.contains ("claims " + juce::String (whole.length()) + " samples")) << result.text;

    const auto output = readWav (file ("out.wav"));
    ASSERT_EQ (output.length(), cut);
    // The output is shorter than the reference, so comparing over its length covers exactly the
    // samples before the cut. They can be equal bit for bit because a 32-bit float holds every
    // 24-bit value.
    for (size_t channel = 0; channel < 2; ++channel)
        EXPECT_TRUE (std::equal (output.channels[channel].begin(), output.channels[channel].end(), whole.channels[channel].begin()))
            << "channel " << channel;
}

// A batch renders every file it can, names each damaged one, and exits 1.
TEST_F (RenderTool, ABatchGoesOnPastADamagedFileAndExitsOne)
{
    const auto good = damaged::goodAudio();
    // Writes the good audio as a WAV file cut down to its first `framesKept` frames; 0 leaves a
    // file with no audio in it.
    auto saveDamaged = [&] (const char* name, int framesKept) {
        auto bytes = damaged::encode (damaged::Format::wav, good);
        damaged::keepWavFrames (bytes, framesKept);
        file (name).replaceWithData (bytes.getData(), bytes.getSize());
    };
    writeWav (file ("good.wav"), drumChannels (2, rate, 0.5), rate, 24);
    saveDamaged ("empty.wav", 0);
    saveDamaged ("cut.wav", 12000);

    // The file that cannot be rendered comes first, so the batch has to carry on after a failure
    // to reach the others. The cut file counts as rendered, with a warning, which makes it two of
    // three; the empty one alone causes the exit code of 1.
    const auto result = run ({ "--out-dir", "rendered", "--tail", "0", "empty.wav", "good.wav", "cut.wav" },
                             juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut);
    EXPECT_EQ (result.exitCode, 1) << result.text;
    EXPECT_TRUE (result.text.contains ("empty.wav: it holds no audio")) << result.text;
    EXPECT_TRUE (result.text.contains ("warning: cut.wav")) << result.text;
    EXPECT_TRUE (result.text.contains ("2 of 3 files")) << result.text;
    EXPECT_EQ (namesIn (file ("rendered")), juce::StringArray ({ "cut.wav", "good.wav" }));
    EXPECT_EQ (readWav (file ("rendered").getChildFile ("cut.wav")).length(), 12000u);
}

// The sidechain goes through the same reading: a cut one is warned about
// and keys what it holds, an empty one is refused.
TEST_F (RenderTool, ADamagedSidechainIsReadLikeADamagedInput)
{
    const auto good = damaged::goodAudio();
    // The bed is as long as the uncut key, so the key of 12000 frames ends well before it and the
    // output's length shows which of the two decides.
    writeWav (file ("bed.wav"), Channels (2, std::vector<float> (static_cast<size_t> (damaged::goodLength), 0.25f)), rate, 24);
    auto saveKey = [&] (const char* name, int framesKept) {
        auto bytes = damaged::encode (damaged::Format::wav, good);
        damaged::keepWavFrames (bytes, framesKept);
        file (name).replaceWithData (bytes.getData(), bytes.getSize());
    };
    saveKey ("cut-key.wav", 12000);
    saveKey ("empty-key.wav", 0);

    struct Case
    {
        const char* key;
        int exitCode;
        const char* says;
    };
    // A key with some audio left is used with a warning and exit code 0. One with none is refused
    // with 3, the code an unusable main input gives.
    const Case cases[] {
        { "cut-key.wav", 0, "warning: cut-key.wav: its header claims 48000 samples" },
        { "empty-key.wav", 3, "empty-key.wav: it holds no audio" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        // The first case leaves an output behind, and the second must find none after its refusal.
        file ("out.wav").deleteFile();
        const auto result = run ({ "bed.wav", "out.wav", "--sidechain", c.key, "--tail", "0" });
        EXPECT_EQ (result.exitCode, c.exitCode) << result.text;
        EXPECT_TRUE (result.text.contains (c.says)) << result.text;
        EXPECT_EQ (file ("out.wav").exists(), c.exitCode == 0);
        if (c.exitCode == 0)
        {
            // With no tail, the output has the bed's full length even though the key stopped after
            // 12000 samples.
            EXPECT_EQ (readWav (file ("out.wav")).length(), static_cast<size_t> (damaged::goodLength)) << "as long as the input";
        }
    }
}
