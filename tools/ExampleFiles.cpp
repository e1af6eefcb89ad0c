// Writes the example files the sidechain and MIDI examples in
// docs/orva-render.md run on: a drum loop to key from, a sustained bass to be
// keyed, and the loop's kicks as MIDI notes.
#include "offline/Drums.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>

namespace
{
// One list of hits feeds both the rendered drum loop and the MIDI file, so notes and kicks share
// their timing. main makes the folder, builds the hits, then writes the three files in turn; the
// first failure skips the rest and leaves earlier files in place. The constants keep sample rate,
// length and tempo the same across the files.
constexpr double rate = 48000.0;
constexpr double seconds = 8.0;
constexpr double bpm = 120.0;
constexpr int ticksPerQuarter = 960;

bool writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels)
{
    // FileOutputStream opens an existing file at its end, so without this a second run would
    // append to the old one.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, static_cast<unsigned int> (channels.size()), 24, {}, 0));
    if (writer == nullptr)
        return false;
    // A writer that was created owns the stream, so letting go here avoids a double delete. On the
    // failure path above, the unique_ptr still frees it.
    stream.release();

    std::vector<const float*> pointers;
    for (const auto& channel : channels)
        pointers.push_back (channel.data());
    // The first channel sets the length, so there must be at least one channel and none may be
    // shorter.
    return writer->writeFromFloatArrays (pointers.data(), static_cast<int> (pointers.size()),
                                         static_cast<int> (channels[0].size()));
}

// Two detuned saws an octave apart on A1, held for the whole file: a bass
// with nothing of its own that would fire a trigger after its first note.
std::vector<std::vector<float>> sustainedBass (int length)
{
    std::vector<std::vector<float>> channels (2, std::vector<float> (static_cast<size_t> (length)));
    const double fade = 0.05 * rate;
    for (int n = 0; n < length; ++n)
    {
        // The phase comes straight from n, so no rounding error builds up: at 55 Hz, n = 480 gives
        // phase 0.55 and value 0.1.
        auto saw = [n] (double hz) { return 2.0 * std::fmod (hz * n / rate, 1.0) - 1.0; };
        // Ramps over 2400 samples at both ends prevent clicks; n = 1200 gives 0.5.
        const double envelope = std::min ({ 1.0, n / fade, (length - n) / fade });
        const double left = 0.2 * (saw (55.0) + 0.5 * saw (110.3)) * envelope;
        const double right = 0.2 * (saw (55.1) + 0.5 * saw (109.8)) * envelope;
        channels[0][static_cast<size_t> (n)] = static_cast<float> (left);
        channels[1][static_cast<size_t> (n)] = static_cast<float> (right);
    }
    return channels;
}

bool writeNotes (const juce::File& file, const std::vector<drums::Hit>& hits)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (static_cast<int> (60.0e6 / bpm)), 0.0);
    const double ticksPerSecond = ticksPerQuarter * bpm / 60.0;
    for (const auto& hit : hits)
    {
        if (hit.kind != drums::Kind::kick)
            continue;
        // Positions are in samples: 24000 is 0.5 s, which at 1920 ticks per second is tick 960,
        // one quarter note.
        const double tick = std::round (hit.position / rate * ticksPerSecond);
        track.addEvent (juce::MidiMessage::noteOn (1, 36, 0.9f), tick);
        track.addEvent (juce::MidiMessage::noteOff (1, 36), tick + ticksPerQuarter / 4.0);
    }
    track.updateMatchedPairs();

    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote (ticksPerQuarter);
    midiFile.addTrack (track);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    return stream.openedOk() && midiFile.writeTo (stream);
}
} // namespace

int main (int argc, char** argv)
{
    // A leading dash is refused so that a mistyped option doesn't become a folder.
    if (argc != 2 || juce::String (argv[1]).startsWith ("-"))
    {
        std::cerr << "usage: orva_example_files <folder>\n"
                     "Writes drums.wav, bass.wav and notes.mid (the drums' kicks) into <folder>.\n";
        return argc == 2 && juce::String (argv[1]) == "--help" ? 0 : 1;
    }

    // getChildFile returns an absolute path unchanged, so both relative and absolute folders work.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    const int length = static_cast<int> (seconds * rate);
    const auto hits = drums::pattern (rate, seconds);
    const auto drumTrack = drums::render (hits, rate, length);
    const bool written = writeWav (folder.getChildFile ("drums.wav"), { drumTrack, drumTrack })
                         && writeWav (folder.getChildFile ("bass.wav"), sustainedBass (length))
                         && writeNotes (folder.getChildFile ("notes.mid"), hits);
    if (! written)
    {
        std::cerr << "cannot write the example files into " << folder.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
