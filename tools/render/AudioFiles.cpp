/*
 * Turns audio and MIDI files into readers and buffers for a render, and writes the results so that
 * a target changes only once its new content is complete. Inputs, including the synthesized loop,
 * come out as JUCE readers, and failures become RenderErrors that carry an input or output exit
 * code. On the way out, PendingWav encodes blocks into the temporary file of its PendingFile. Its
 * commit() must come last: it closes the writer, checks the file's size and only then lets
 * PendingFile rename it.
 */
#include "AudioFiles.h"

#include "DemoLoop.h"
#include "RenderError.h"

#include "offline/AudioInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
[[noreturn]] void inputError (const juce::File& file, const juce::String& reason)
{
    throw RenderError (ExitCode::input, "cannot read " + file.getFullPathName() + ": " + reason);
}

[[noreturn]] void outputError (const juce::File& file, const juce::String& reason)
{
    throw RenderError (ExitCode::output, "cannot write " + file.getFullPathName() + ": " + reason);
}

int bitsOf (SampleFormat format)
{
    switch (format)
    {
        case SampleFormat::int16: return 16;
        case SampleFormat::int24: return 24;
        case SampleFormat::float32: return 32; // JUCE's WAV writer stores 32 bits as float
    }
    return 24;
}
} // namespace

std::unique_ptr<juce::AudioFormatReader> openAudioInput (const juce::File& file, juce::StringArray& warnings)
{
    try
    {
        // `reader` is a reference into `input`, so the warning has to be built before the reader
        // is moved out to the caller.
        auto input = offline::openAudioInput (file);
        const auto& reader = *input.reader;
        if (reader.lengthInSamples < input.claimedSamples)
            warnings.add (file.getFileName() + ": its header claims "
                          + offline::describeLength (input.claimedSamples, reader.sampleRate) + " but the file holds "
                          + offline::describeLength (reader.lengthInSamples, reader.sampleRate)
                          + "; rendered what it holds, "
                          + offline::describeLength (input.claimedSamples - reader.lengthInSamples, reader.sampleRate)
                          + " missing");
        return std::move (input.reader);
    }
    catch (const offline::AudioInputError& error)
    {
        // Callers have to deal with one exception type only. inputError never returns, so this
        // path needs no return value.
        inputError (file, error.what());
    }
}

std::unique_ptr<juce::AudioFormatReader> openDemoInput()
{
    // The loop becomes an in-memory float WAV, so the render reads it exactly
    // as it reads a file.
    const auto loop = DemoLoop::render();
    juce::MemoryBlock bytes;
    {
        // The inner scope matters: destroying the writer finishes the WAV header and deletes the
        // stream it owns, which leaves `bytes` complete before the reader below opens it.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), DemoLoop::sampleRate,
                                 static_cast<unsigned int> (loop.getNumChannels()), 32, {}, 0));
        writer->writeFromAudioSampleBuffer (loop, 0, loop.getNumSamples());
    }
    // The first `true` makes the stream copy the bytes, since the reader outlives the local block.
    // The second lets JUCE delete the stream if no reader can be made.
    return std::unique_ptr<juce::AudioFormatReader> (
        juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (bytes, true), true));
}

//==============================================================================
PendingFile::PendingFile (const juce::File& target)
    : temporary (target)
{
    // Constructing the temporary only picks a name, so these checks run before anything is written
    // to disk.
    if (target.isDirectory())
        outputError (target, "it is a folder");
    if (! target.getParentDirectory().isDirectory())
        outputError (target, "its folder does not exist");
}

std::unique_ptr<juce::FileOutputStream> PendingFile::openStream() const
{
    // The caller owns the stream and has to close it before commit(), or the rename may take a
    // file whose last bytes are still buffered.
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
    if (! stream->openedOk())
        outputError (getTarget(), stream->getStatus().getErrorMessage());
    return stream;
}

void PendingFile::commit()
{
    if (! temporary.overwriteTargetFileWithTemporary())
        outputError (getTarget(), "it could not be replaced");
}

//==============================================================================
PendingWav::PendingWav (const juce::File& target, double sampleRate, int numChannels, SampleFormat sampleFormat)
    : file (target),
      format (sampleFormat),
      bytesPerFrame (numChannels * bitsOf (sampleFormat) / 8)
{
    auto stream = file.openStream();
    juce::WavAudioFormat wav;
    // On failure createWriterFor returns null and leaves the stream with its caller. `stream`
    // therefore keeps ownership until the null check has passed, and closes the file if
    // outputError throws.
    writer.reset (wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (numChannels),
                                       bitsOf (sampleFormat), {}, 0));
    if (writer == nullptr)
        outputError (target, "WAV cannot hold " + juce::String (numChannels) + " channels at " + juce::String (sampleRate) + " Hz");
    stream.release(); // the writer owns it now
}

// Members are destroyed in reverse order, so the writer closes its stream before `file` deletes
// the temporary. The other order would fail on systems that refuse to delete an open file.
PendingWav::~PendingWav() = default;

void PendingWav::write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    // Float output goes through unscaled, so peaks above 1.0 survive. The integer formats clamp
    // them.
    const bool written = format == SampleFormat::float32 ? writer->writeFromAudioSampleBuffer (buffer, startSample, numSamples)
                                                         : writeAsIntegers (buffer, startSample, numSamples);
    if (! written)
        outputError (file.getTarget(), "writing failed (disk full or file too large?)");
    framesWritten += numSamples;
}

// JUCE reads an n-bit sample k as k / 2^(n-1) but writes x as x * (2^(n-1) - 1),
// so a file read and written back would move by one step here and there.
// Scaling by 2^(n-1) and rounding here instead gives every sample read from
// an n-bit file back exactly. The writer takes 32-bit integers and keeps
// their top n bits.
bool PendingWav::writeAsIntegers (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    const int bits = bitsOf (format);
    // For 16 bits the scale is 32768 and the shift 16; for 24 bits they are 8388608 and 8.
    const double scale = std::ldexp (1.0, bits - 1);
    const int shift = 32 - bits;

    // The sample storage is a member so that its memory is reused from block to block.
    integers.resize (static_cast<size_t> (buffer.getNumChannels()));
    std::vector<const int*> channels;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto& samples = integers[static_cast<size_t> (channel)];
        samples.resize (static_cast<size_t> (numSamples));
        const float* source = buffer.getReadPointer (channel, startSample);
        for (int i = 0; i < numSamples; ++i)
        {
            // The range is lopsided, as in two's complement. At 16 bits, 1.0 scales to 32768 and
            // is clamped to 32767, while -1.0 gives -32768 and fits.
            const auto step = std::clamp (std::llround (source[i] * scale), static_cast<long long> (-scale),
                                          static_cast<long long> (scale) - 1);
            // The shift is done unsigned, so a negative step keeps its bit pattern: at 16 bits,
            // step -1 becomes -65536, whose top 16 bits are again -1.
            samples[static_cast<size_t> (i)] = static_cast<int> (static_cast<juce::uint32> (step) << shift);
        }
        channels.push_back (samples.data());
    }
    // The writer expects the list of channel pointers to end with a null.
    channels.push_back (nullptr);
    return writer->write (channels.data(), numSamples);
}

void PendingWav::commit()
{
    // A failed write can show only when the last bytes go out, so the closed
    // file must also be at least as long as the samples written into it.
    const bool flushed = writer->flush();
    // Destroying the writer closes the stream, so the size read next is that of the finished file.
    // The flush result has to be taken before this, while the writer still exists.
    writer.reset();
    // The header makes a good file longer than its samples, hence a lower bound and not equality.
    // 48000 stereo frames at 24 bits need at least 48000 * 6 = 288000 bytes.
    if (! flushed || file.getTemporary().getSize() < framesWritten * bytesPerFrame)
        outputError (file.getTarget(), "writing failed (disk full or file too large?)");
    file.commit();
}

juce::MidiBuffer readMidiFile (const juce::File& file, double sampleRate)
{
    juce::FileInputStream stream (file);
    juce::MidiFile midiFile;
    if (! stream.openedOk() || ! midiFile.readFrom (stream))
        throw RenderError (ExitCode::input, "cannot read " + file.getFullPathName() + ": not a Standard MIDI File");
    // Event times are in ticks until this call applies the tempo events. Afterwards 1.5 s at 48000
    // Hz lands on sample 72000.
    midiFile.convertTimestampTicksToSeconds();

    juce::MidiBuffer notes;
    // The tracks are added one after another. MidiBuffer sorts events by position, so they come
    // out merged in time order.
    for (int track = 0; track < midiFile.getNumTracks(); ++track)
        for (const auto* event : *midiFile.getTrack (track))
        {
            const auto& message = event->message;
            const auto sample = std::llround (message.getTimeStamp() * sampleRate);
            // Meta events and SysEx have channel 0 and are dropped. Positions are ints in a
            // MidiBuffer, so events beyond that range, about 12.4 hours at 48000 Hz, are left out
            // too.
            if (message.getChannel() > 0 && sample >= 0 && sample < std::numeric_limits<int>::max())
                notes.addEvent (message, static_cast<int> (sample));
        }
    return notes;
}
