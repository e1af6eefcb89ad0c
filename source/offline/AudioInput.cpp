#include "offline/AudioInput.h"

#include <algorithm>
#include <cstring>

namespace offline
{
namespace
{
[[noreturn]] void refuse (const juce::String& reason)
{
    throw AudioInputError (reason.toStdString());
}

void checkReadable (const juce::AudioFormatReader& reader)
{
    if (reader.numChannels < 1 || reader.numChannels > 2)
        refuse ("it has " + juce::String (reader.numChannels) + " channels; Orva takes mono or stereo");
    if (reader.sampleRate < 8000.0 || reader.sampleRate > 768000.0)
        refuse ("its sample rate " + juce::String (reader.sampleRate) + " Hz is not one Orva can run at");
    if (reader.lengthInSamples < 0)
        refuse ("its length is unknown");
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

juce::String describeLength (juce::int64 samples, double sampleRate)
{
    return juce::String (samples) + " samples (" + juce::String (static_cast<double> (samples) / sampleRate, 2) + " s)";
}

AudioInput openAudioInput (const juce::File& file)
{
    if (file.isDirectory())
        refuse ("it is a folder");
    if (! file.existsAsFile())
        refuse ("no such file");

    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
        refuse (stream->getStatus().getErrorMessage());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        refuse ("not a format Orva reads (WAV, AIFF, FLAC or Ogg Vorbis), or damaged");
    checkReadable (*reader);

    const auto claimed = reader->lengthInSamples;
    const auto held = samplesHeld (file, *reader, formats);
    if (held == 0)
        refuse ("it holds no audio" + (claimed > 0 ? "; its header claims " + describeLength (claimed, reader->sampleRate)
                                                   : juce::String()));

    // Whoever reads on (and the reader itself, which reads silence past this
    // length) takes the length from here.
    reader->lengthInSamples = held;
    return { std::move (reader), claimed };
}
} // namespace offline
