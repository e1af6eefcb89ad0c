#include "AudioFiles.h"

#include "DemoLoop.h"
#include "RenderError.h"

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

void checkReadable (const juce::File& file, const juce::AudioFormatReader& reader)
{
    if (reader.numChannels < 1 || reader.numChannels > 2)
        inputError (file, "it has " + juce::String (reader.numChannels)
                              + " channels; orva-render takes mono or stereo, as the plug-in does");
    if (reader.sampleRate < 8000.0 || reader.sampleRate > 768000.0)
        inputError (file, "its sample rate " + juce::String (reader.sampleRate) + " Hz is not one Orva can run at");
    if (reader.lengthInSamples < 0)
        inputError (file, "its length is unknown");
}

juce::String describeLength (juce::int64 samples, double sampleRate)
{
    return juce::String (samples) + " samples (" + juce::String (static_cast<double> (samples) / sampleRate, 2) + " s)";
}

// A FLAC file as it would read if its STREAMINFO block gave no total length,
// as an encoder writing to a pipe leaves it: JUCE's reader then counts the
// length itself by decoding the whole stream. Only for a file that starts
// with STREAMINFO, as the format requires unless a tag comes first.
class FlacWithLengthUnstated : public juce::InputStream
{
public:
    explicit FlacWithLengthUnstated (const juce::File& file) : source (file) {}

    static bool canRead (const juce::File& file)
    {
        juce::FileInputStream stream (file);
        char start[5] {};
        return stream.openedOk() && stream.read (start, 5) == 5 && std::memcmp (start, "fLaC", 4) == 0
               && (start[4] & 0x7f) == 0;
    }

    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64 position) override { return source.setPosition (position); }

    int read (void* destination, int maxBytes) override
    {
        const auto start = source.getPosition();
        const int bytesRead = source.read (destination, maxBytes);
        auto* bytes = static_cast<juce::uint8*> (destination);
        for (auto position = std::max (start, totalSamplesStart); position < std::min (start + bytesRead, totalSamplesEnd); ++position)
        {
            auto& byte = bytes[position - start];
            byte = static_cast<juce::uint8> (position == totalSamplesStart ? byte & 0xf0 : 0);
        }
        return bytesRead;
    }

private:
    // "fLaC", the block header, then STREAMINFO, whose 36-bit sample count
    // takes the low half of its 14th byte and the four bytes after it.
    static constexpr juce::int64 totalSamplesStart = 4 + 4 + 13;
    static constexpr juce::int64 totalSamplesEnd = totalSamplesStart + 5;

    juce::FileInputStream source;
};

juce::int64 decodedFlacLength (const juce::File& file, juce::int64 claimed)
{
    if (! FlacWithLengthUnstated::canRead (file))
        return claimed;
    std::unique_ptr<juce::AudioFormatReader> counted (
        juce::FlacAudioFormat().createReaderFor (new FlacWithLengthUnstated (file), true));
    return counted != nullptr ? counted->lengthInSamples : 0;
}

juce::AudioFormat* formatOf (const juce::AudioFormatReader& reader, juce::AudioFormatManager& formats)
{
    for (auto* format : formats)
        if (format->getFormatName() == reader.getFormatName())
            return format;
    return nullptr;
}

// How much audio the file behind `reader` really holds, at most what its
// header claims (bytes past a chunk's stated end may be another chunk).
juce::int64 samplesHeld (const juce::File& file, const juce::AudioFormatReader& reader, juce::AudioFormatManager& formats)
{
    const auto claimed = reader.lengthInSamples;
    if (claimed <= 0)
        return 0;
    auto* format = formatOf (reader, formats);
    if (format == nullptr)
        return claimed;

    // WAV and AIFF hold plain samples, which JUCE can map from the file: the
    // mapping stops where the file does, and with it the samples it offers.
    if (std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped { format->createMemoryMappedReader (file) })
        return mapped->mapEntireFile() ? std::min (claimed, mapped->getMappedSection().getEnd()) : 0;

    // FLAC states its length in a header a cut file keeps; decoding tells
    // how much is there.
    if (dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr)
        return std::min (claimed, decodedFlacLength (file, claimed));

    // Ogg Vorbis states no length: the reader's comes from the last whole page
    // the file holds.
    return claimed;
}
} // namespace

std::unique_ptr<juce::AudioFormatReader> openAudioInput (const juce::File& file, juce::StringArray& warnings)
{
    if (file.isDirectory())
        inputError (file, "it is a folder");
    if (! file.existsAsFile())
        inputError (file, "no such file");

    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
        inputError (file, stream->getStatus().getErrorMessage());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        inputError (file, "not a format orva-render reads (WAV, AIFF, FLAC or Ogg Vorbis), or damaged");
    checkReadable (file, *reader);

    const auto claimed = reader->lengthInSamples;
    const auto held = samplesHeld (file, *reader, formats);
    if (held == 0)
        inputError (file, "it holds no audio" + (claimed > 0 ? "; its header claims " + describeLength (claimed, reader->sampleRate)
                                                             : juce::String()));
    if (held < claimed)
        warnings.add (file.getFileName() + ": its header claims " + describeLength (claimed, reader->sampleRate)
                      + " but the file holds " + describeLength (held, reader->sampleRate) + "; rendered what it holds, "
                      + describeLength (claimed - held, reader->sampleRate) + " missing");

    // The render, its summary and the reader itself (which reads silence past
    // this length) all take the length from here.
    reader->lengthInSamples = held;
    return reader;
}

std::unique_ptr<juce::AudioFormatReader> openDemoInput()
{
    // The loop becomes an in-memory float WAV, so the render reads it exactly
    // as it reads a file.
    const auto loop = DemoLoop::render();
    juce::MemoryBlock bytes;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), DemoLoop::sampleRate,
                                 static_cast<unsigned int> (loop.getNumChannels()), 32, {}, 0));
        writer->writeFromAudioSampleBuffer (loop, 0, loop.getNumSamples());
    }
    return std::unique_ptr<juce::AudioFormatReader> (
        juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (bytes, true), true));
}

//==============================================================================
PendingFile::PendingFile (const juce::File& target)
    : temporary (target)
{
    if (target.isDirectory())
        outputError (target, "it is a folder");
    if (! target.getParentDirectory().isDirectory())
        outputError (target, "its folder does not exist");
}

std::unique_ptr<juce::FileOutputStream> PendingFile::openStream() const
{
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
    writer.reset (wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (numChannels),
                                       bitsOf (sampleFormat), {}, 0));
    if (writer == nullptr)
        outputError (target, "WAV cannot hold " + juce::String (numChannels) + " channels at " + juce::String (sampleRate) + " Hz");
    stream.release(); // the writer owns it now
}

PendingWav::~PendingWav() = default;

void PendingWav::write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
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
    const double scale = std::ldexp (1.0, bits - 1);
    const int shift = 32 - bits;

    integers.resize (static_cast<size_t> (buffer.getNumChannels()));
    std::vector<const int*> channels;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto& samples = integers[static_cast<size_t> (channel)];
        samples.resize (static_cast<size_t> (numSamples));
        const float* source = buffer.getReadPointer (channel, startSample);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto step = std::clamp (std::llround (source[i] * scale), static_cast<long long> (-scale),
                                          static_cast<long long> (scale) - 1);
            samples[static_cast<size_t> (i)] = static_cast<int> (static_cast<juce::uint32> (step) << shift);
        }
        channels.push_back (samples.data());
    }
    channels.push_back (nullptr);
    return writer->write (channels.data(), numSamples);
}

void PendingWav::commit()
{
    // A failed write can show only when the last bytes go out, so the closed
    // file must also be at least as long as the samples written into it.
    const bool flushed = writer->flush();
    writer.reset();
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
    midiFile.convertTimestampTicksToSeconds();

    juce::MidiBuffer notes;
    for (int track = 0; track < midiFile.getNumTracks(); ++track)
        for (const auto* event : *midiFile.getTrack (track))
        {
            const auto& message = event->message;
            const auto sample = std::llround (message.getTimeStamp() * sampleRate);
            if (message.getChannel() > 0 && sample >= 0 && sample < std::numeric_limits<int>::max())
                notes.addEvent (message, static_cast<int> (sample));
        }
    return notes;
}
