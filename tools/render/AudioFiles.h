#pragma once

#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

// A reader for an input file the processor can take (mono or stereo, any
// format JUCE reads). Its lengthInSamples is what the file holds, never more
// than its header claims; a header that claims more adds a line to
// `warnings`. Throws RenderError (input) with the reason otherwise, and for a
// file that holds no audio.
std::unique_ptr<juce::AudioFormatReader> openAudioInput (const juce::File& file, juce::StringArray& warnings);

// The built-in demo loop, read like any input.
std::unique_ptr<juce::AudioFormatReader> openDemoInput();

// The channel messages of a Standard MIDI File on a stream at `sampleRate`:
// each at its own sample, by the file's own tempo map. Throws RenderError
// (input) for a file that is no MIDI file.
juce::MidiBuffer readMidiFile (const juce::File& file, double sampleRate);

// A file written beside its target under a temporary name and renamed onto
// the target only by commit(): a render that stops early, for whatever
// reason, leaves the target as it was and no half-written file behind.
class PendingFile
{
public:
    explicit PendingFile (const juce::File& target);

    // The stream to write into; throws RenderError (output) when the folder
    // cannot take a file.
    std::unique_ptr<juce::FileOutputStream> openStream() const;
    void commit();
    const juce::File& getTarget() const noexcept { return temporary.getTargetFile(); }
    const juce::File& getTemporary() const noexcept { return temporary.getFile(); }

private:
    juce::TemporaryFile temporary;
};

// A WAV output written block by block through a PendingFile.
class PendingWav
{
public:
    PendingWav (const juce::File& target, double sampleRate, int numChannels, SampleFormat format);
    ~PendingWav();

    void write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    // Completes the file and puts it in place of the target.
    void commit();

private:
    bool writeAsIntegers (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    PendingFile file;
    SampleFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::vector<std::vector<int>> integers;
    juce::int64 framesWritten = 0;
    int bytesPerFrame = 0;
};
