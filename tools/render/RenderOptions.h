#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

enum class SampleFormat { int16, int24, float32 };

// The command line as the user typed it: paths unresolved, parameter IDs and
// values still text. Nothing here knows the processor; the settings and the
// render check the words against it.
struct RenderOptions
{
    struct ParameterText
    {
        juce::String id, value;
    };

    juce::StringArray inputs;
    juce::String output;
    juce::String outDir;
    juce::String plot;
    juce::String preset;
    juce::String stateFile;
    juce::String sidechainFile;
    juce::String midiFile;
    std::vector<ParameterText> parameters;
    std::optional<juce::int64> seed;
    int blockSize = 512;
    std::optional<double> tailSeconds;
    double bpm = 120.0;
    SampleFormat format = SampleFormat::int24;
    bool listRequested = false;
    bool helpRequested = false;
};

// Reads argv (without the program name). Throws RenderError (usage) on an
// unknown option, a missing or malformed value, or too many paths.
RenderOptions parseRenderOptions (const juce::StringArray& arguments);

juce::String renderUsage();

// A path as typed, relative to the current folder.
inline juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// The whole text as a finite number, or nothing: "12abc", "" and "nan" are
// not numbers.
std::optional<double> parseNumber (const juce::String& text);
