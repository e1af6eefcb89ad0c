/*
 * Turns the argument list into a RenderOptions, or throws a RenderError with the usage code.
 * parseRenderOptions walks the arguments once and sorts them into flags, options with a value, and
 * plain paths, while small parsers check the form and range of the numbers. The paths are set
 * aside until the walk is over, because their meaning depends on --out-dir. File names, preset
 * names and parameter IDs pass through as text, to be checked by later stages.
 */
#include "RenderOptions.h"

#include "RenderError.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{
// The limits are inclusive, and the error messages print them from here.
constexpr int largestBlock = 65536;
constexpr double longestTailSeconds = 600.0;
constexpr double slowestBpm = 1.0, fastestBpm = 999.0;

// Marked noreturn so that a function such as parseFormat may end with this call and need no return
// value after it.
[[noreturn]] void usageError (const juce::String& message)
{
    throw RenderError (ExitCode::usage, message);
}

// Accepts a sign and surrounding spaces, but the whole text has to be a number: "12abc" and "1.5"
// give nothing.
std::optional<juce::int64> parseWholeNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return {};
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a leftover value would
    // make a good number look out of range.
    errno = 0;
    const long long value = std::strtoll (utf8.c_str(), &end, 10);
    // `end` short of the text's end means trailing characters; ERANGE means the number doesn't fit
    // and was cut to the nearest limit.
    if (end != utf8.c_str() + utf8.size() || errno == ERANGE)
        return {};
    return static_cast<juce::int64> (value);
}

// Matches the exact text, so "32" without the f is refused.
SampleFormat parseFormat (const juce::String& text)
{
    if (text == "16")
        return SampleFormat::int16;
    if (text == "24")
        return SampleFormat::int24;
    if (text == "32f")
        return SampleFormat::float32;
    usageError ("--bits takes 16, 24 or 32f, not '" + text + "'");
}

int parseBlockSize (const juce::String& text)
{
    const auto value = parseWholeNumber (text);
    // The range is checked on the 64-bit value, before the cast to int could cut it down: 65536
    // passes, 0 and 65537 don't.
    if (! value || *value < 1 || *value > largestBlock)
        usageError ("--block takes a whole number of samples from 1 to " + juce::String (largestBlock) + ", not '" + text + "'");
    return static_cast<int> (*value);
}

// 0 is a valid answer and differs from leaving the option out: then tailSeconds stays empty and
// the plug-in's own tail is used.
double parseTail (const juce::String& text)
{
    const auto value = parseNumber (text);
    if (! value || *value < 0.0 || *value > longestTailSeconds)
        usageError ("--tail takes seconds from 0 to " + juce::String (longestTailSeconds) + ", not '" + text + "'");
    return *value;
}

double parseBpm (const juce::String& text)
{
    const auto value = parseNumber (text);
    if (! value || *value < slowestBpm || *value > fastestBpm)
        usageError ("--bpm takes beats per minute from " + juce::String (slowestBpm) + " to " + juce::String (fastestBpm)
                    + ", not '" + text + "'");
    return *value;
}

// Splits at the first "=", so "a=b=c" gives the ID "a" and the value "b=c", with spaces around
// both removed. An empty value passes here.
RenderOptions::ParameterText parseSetting (const juce::String& text)
{
    const auto id = text.upToFirstOccurrenceOf ("=", false, false).trim();
    // Without an "=" the ID would be the whole text, so its presence is tested separately.
    if (! text.contains ("=") || id.isEmpty())
        usageError ("--set takes ID=VALUE, not '" + text + "'");
    return { id, text.fromFirstOccurrenceOf ("=", false, false).trim() };
}

// Must list the same names as takeValueOption. A name added here alone would fall into that
// function's last branch and set the output.
bool takesValue (const juce::String& name)
{
    static const juce::StringArray names { "--preset", "--set", "--state", "--seed", "--block", "--tail",
                                           "--bits", "--plot", "--out-dir", "--output", "-o", "--sidechain", "--midi", "--bpm" };
    return names.contains (name);
}

// Stores one value under its option. A repeated option replaces the earlier value, except --set,
// which adds to the list. The last branch serves both --output and -o, relying on takesValue to
// have refused other names.
void takeValueOption (RenderOptions& options, const juce::String& name, const juce::String& value)
{
    if (name == "--preset")         options.preset = value;
    else if (name == "--set")       options.parameters.push_back (parseSetting (value));
    else if (name == "--state")     options.stateFile = value;
    else if (name == "--sidechain") options.sidechainFile = value;
    else if (name == "--midi")      options.midiFile = value;
    else if (name == "--seed")
    {
        options.seed = parseWholeNumber (value);
        if (! options.seed)
            usageError ("--seed takes a whole number, not '" + value + "'");
    }
    else if (name == "--block")     options.blockSize = parseBlockSize (value);
    else if (name == "--tail")      options.tailSeconds = parseTail (value);
    else if (name == "--bpm")       options.bpm = parseBpm (value);
    else if (name == "--bits")      options.format = parseFormat (value);
    else if (name == "--plot")      options.plot = value;
    else if (name == "--out-dir")   options.outDir = value;
    else                            options.output = value;
}

// Returns false for anything that isn't a flag, and the caller then tries it as an option with a
// value.
bool takeFlag (RenderOptions& options, const juce::String& name)
{
    if (name == "--help" || name == "-h")   options.helpRequested = true;
    else if (name == "--list")              options.listRequested = true;
    else return false;
    return true;
}

// With --out-dir every path is an input; without it, a second path is the
// output, as in `orva-render loop.wav loop-orva.wav`.
void assignPaths (RenderOptions& options, const juce::StringArray& paths)
{
    if (options.outDir.isNotEmpty())
    {
        if (options.output.isNotEmpty())
            usageError ("--out-dir names the outputs itself; leave out --output");
        // The list may be empty, in which case the demo is rendered into the folder.
        options.inputs = paths;
        return;
    }

    if (paths.size() > 2)
        usageError ("several inputs need --out-dir DIR (got " + juce::String (paths.size()) + " paths)");
    // One path together with --output is fine: the path is then the input.
    if (paths.size() == 2 && options.output.isNotEmpty())
        usageError ("the output is given twice: as a path and with --output");

    if (! paths.isEmpty())
        options.inputs.add (paths[0]);
    if (paths.size() == 2)
        options.output = paths[1];
}
} // namespace

std::optional<double> parseNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return {};
    // strtod also reads "inf" and "nan", and turns "1e999" into infinity; the isfinite test
    // refuses all three.
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return {};
    return value;
}

RenderOptions parseRenderOptions (const juce::StringArray& arguments)
{
    RenderOptions options;
    juce::StringArray paths;
    bool onlyPathsFollow = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // A lone "-" counts as a path, and so does whatever follows "--", which lets a file name
        // begin with a dash.
        if (onlyPathsFollow || ! argument.startsWith ("-") || argument == "-")
        {
            paths.add (argument);
            continue;
        }
        if (argument == "--")
        {
            onlyPathsFollow = true;
            continue;
        }
        if (takeFlag (options, argument))
            continue;

        // "--name=value" or "--name value".
        const bool inlineValue = argument.startsWith ("--") && argument.contains ("=");
        // Just the double-dash names can carry their value after "=". "-o=x.wav" is looked up
        // whole and refused as unknown.
        const auto name = inlineValue ? argument.upToFirstOccurrenceOf ("=", false, false) : argument;
        if (! takesValue (name))
            usageError ("unknown option '" + name + "' (orva-render --help lists them)");
        // The next argument is taken as the value whatever it looks like, so "--seed -3" works.
        if (! inlineValue && i + 1 >= arguments.size())
            usageError (name + " needs a value");

        // The ++i steps over the value, or the loop would read it again as a path.
        takeValueOption (options, name, inlineValue ? argument.fromFirstOccurrenceOf ("=", false, false)
                                                    : arguments[++i]);
    }

    // Has to wait for the end of the loop, since --out-dir may come after the paths it applies to.
    assignPaths (options, paths);
    return options;
}

// The defaults quoted here (block 512, tempo 120, 24 bits) repeat the initial values in
// RenderOptions and must change with them. The raw string prints its line breaks and spaces as
// they stand.
juce::String renderUsage()
{
    return R"(usage: orva-render [options] [input] [output]
       orva-render [options] --out-dir DIR input...

Renders audio files through Orva's processor, as a host would play them:
latency-compensated (output sample t lines up with input sample t) and with
the tail kept. With no input it renders a built-in 8-second drum loop through
"Trap Snare Bloom" to demo-output.wav and demo.png in the current folder.

Input: WAV, AIFF, FLAC or Ogg Vorbis, mono or stereo. Output: WAV at the
input's sample rate; by default NAME-orva.wav in the current folder. A file
whose header claims more audio than it holds (a cut or unfinished recording)
renders what it holds, with a warning; one that holds none is refused.

Options:
  --preset NAME|INDEX   apply a factory preset, curves included
  --set ID=VALUE        set a parameter in plain units, within its range
                        (--list); a choice by index or name (repeatable;
                        applied after --state and --preset)
  --state FILE          load a state saved by the plug-in
  --sidechain FILE      key the trigger from this audio (mono or stereo, at
                        the input's sample rate; silence past its end)
  --midi FILE.mid       fire on the notes of this Standard MIDI File (its own
                        tempo map); --sidechain and --midi each choose their
                        trigger source unless --set triggerSource= says
                        otherwise
  --bpm N               the tempo the host reports, which lengths synced to
                        note values follow (rsSync, vsSync; default 120)
  --list                print every parameter (range, default) and preset
  --seed N              make the random streams repeatable: same seed and
                        settings give identical output bytes
  --block N             block size in samples (default 512)
  --tail SECONDS        audio kept after the input ends (default: the
                        plug-in's tail, 2 s)
  --bits 16|24|32f      output sample format (default 24)
  --plot FILE.png       draw input, output, onsets, swells and shapes
  --out-dir DIR         render every input into DIR, one WAV each, one per core
  -o, --output FILE     the output (instead of the second path)
  -h, --help            print this help

Exit codes: 0 done, 1 some files of a batch failed, 2 bad option or value,
3 unreadable or empty input, or unreadable state, 4 output cannot be written.
)";
}
