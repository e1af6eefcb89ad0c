#pragma once

// Damaged audio files, made from good ones by cutting bytes off or patching
// a header field, each with what orva-render must make of it. Made here, in
// memory, rather than kept as files: each case shows the one field it breaks.
#include "offline/Drums.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <vector>

namespace damaged
{
inline constexpr double sampleRate = 48000.0;
inline constexpr int numChannels = 2;
inline constexpr int bytesPerFrame = numChannels * 3; // 24-bit
inline constexpr int goodLength = 48000;              // one second

enum class Format { wav, aiff, flac, ogg };

inline const char* extensionOf (Format format)
{
    switch (format)
    {
        case Format::wav: return ".wav";
        case Format::aiff: return ".aiff";
        case Format::flac: return ".flac";
        case Format::ogg: return ".ogg";
    }
    return "";
}

// A second of drums over a quiet tone: no stretch of it is silent, so
// samples padded with zeros show.
inline juce::AudioBuffer<float> goodAudio()
{
    const auto hits = drums::render (drums::pattern (sampleRate, 1.0), sampleRate, goodLength);
    juce::AudioBuffer<float> audio (numChannels, goodLength);
    for (int n = 0; n < goodLength; ++n)
    {
        const auto tone = 0.05f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * 110.0 * n / sampleRate));
        audio.setSample (0, n, 0.5f * hits[static_cast<size_t> (n)] + tone);
        audio.setSample (1, n, 0.25f * hits[static_cast<size_t> (n)] - tone);
    }
    return audio;
}

inline std::unique_ptr<juce::AudioFormat> makeFormat (Format format)
{
    switch (format)
    {
        case Format::wav: return std::make_unique<juce::WavAudioFormat>();
        case Format::aiff: return std::make_unique<juce::AiffAudioFormat>();
        case Format::flac: return std::make_unique<juce::FlacAudioFormat>();
        case Format::ogg: return std::make_unique<juce::OggVorbisAudioFormat>();
    }
    return {};
}

// The good file's bytes: 24-bit where the format has bits, else Vorbis at
// a middling quality.
inline juce::MemoryBlock encode (Format format, const juce::AudioBuffer<float>& audio)
{
    juce::MemoryBlock bytes;
    {
        auto codec = makeFormat (format);
        const int bits = format == Format::ogg ? 16 : 24;
        const int quality = format == Format::ogg ? 5 : 0;
        std::unique_ptr<juce::AudioFormatWriter> writer (codec->createWriterFor (
            new juce::MemoryOutputStream (bytes, false), sampleRate, numChannels, bits, {}, quality));
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    return bytes;
}

//==============================================================================
// Where the header of chunk `id` starts: RIFF (WAV) sizes are little-endian,
// FORM (AIFF) sizes big-endian; both put their first chunk at byte 12.
inline size_t chunkOffset (const juce::MemoryBlock& bytes, const char* id, bool bigEndian)
{
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    for (size_t offset = 12; offset + 8 <= bytes.getSize();)
    {
        if (std::memcmp (data + offset, id, 4) == 0)
            return offset;
        const auto size = bigEndian ? juce::ByteOrder::bigEndianInt (data + offset + 4)
                                    : juce::ByteOrder::littleEndianInt (data + offset + 4);
        offset += 8 + size + (size & 1);
    }
    return bytes.getSize();
}

inline size_t wavChunk (const juce::MemoryBlock& bytes, const char* id) { return chunkOffset (bytes, id, false); }

inline void putLittleEndian (juce::MemoryBlock& bytes, size_t offset, juce::uint32 value, int numBytes = 4)
{
    for (int i = 0; i < numBytes; ++i)
        bytes[offset + static_cast<size_t> (i)] = static_cast<char> ((value >> (8 * i)) & 0xff);
}

// What the file holds of the first `frames` frames of a WAV's audio, and
// `extraBytes` of the next frame.
inline void keepWavFrames (juce::MemoryBlock& bytes, int frames, int extraBytes = 0)
{
    bytes.setSize (wavChunk (bytes, "data") + 8 + static_cast<size_t> (frames * bytesPerFrame + extraBytes));
}

//==============================================================================
struct Case
{
    const char* name;
    Format format;
    std::function<void (juce::MemoryBlock&)> damage;
    int exitCode;
    juce::int64 heldAtLeast, heldAtMost; // the input samples a render reads
    juce::StringArray says;              // in its messages
};

inline std::vector<Case> cases()
{
    constexpr juce::uint32 unfinished = 0xffffffff; // what a streaming recorder writes first
    constexpr juce::int64 half = goodLength / 2;
    const juce::int64 streamedClaim = unfinished / bytesPerFrame;

    return {
        { "a streaming recorder's 4 GB sizes over 4000 bytes", Format::wav,
          [=] (auto& bytes) {
              putLittleEndian (bytes, 4, unfinished);
              putLittleEndian (bytes, wavChunk (bytes, "data") + 4, unfinished);
              keepWavFrames (bytes, 666, 4);
          },
          0, 666, 666, { "warning", "claims " + juce::String (streamedClaim) + " samples", "holds 666 samples" } },
        { "the header of a 16 s WAV and no audio after it", Format::wav,
          [] (auto& bytes) {
              putLittleEndian (bytes, wavChunk (bytes, "data") + 4, 16 * 48000 * bytesPerFrame);
              keepWavFrames (bytes, 0);
          },
          3, 0, 0, { "holds no audio", "claims 768000 samples" } },
        { "a WAV cut in the middle of a frame", Format::wav, [] (auto& bytes) { keepWavFrames (bytes, half, 5); },
          0, half, half, { "warning", "claims 48000 samples", "holds 24000 samples" } },
        { "a RIFF size past the end of the file", Format::wav, [] (auto& bytes) { putLittleEndian (bytes, 4, unfinished); },
          0, goodLength, goodLength, {} },
        { "a RIFF size that ends before the format", Format::wav, [] (auto& bytes) { putLittleEndian (bytes, 4, 4); },
          3, 0, 0, { "not a format" } },
        { "a format chunk whose size runs past the end", Format::wav,
          [] (auto& bytes) { putLittleEndian (bytes, wavChunk (bytes, "fmt ") + 4, 0x7ffffff0); },
          3, 0, 0, { "holds no audio" } },
        { "zero channels", Format::wav, [] (auto& bytes) { putLittleEndian (bytes, wavChunk (bytes, "fmt ") + 10, 0, 2); },
          3, 0, 0, { "not a format" } },
        { "a sample rate of 2^31 - 1 Hz", Format::wav,
          [] (auto& bytes) { putLittleEndian (bytes, wavChunk (bytes, "fmt ") + 12, 0x7fffffff); },
          3, 0, 0, { "sample rate" } },
        { "an AIFF cut in the middle of a frame", Format::aiff,
          [] (auto& bytes) { bytes.setSize (chunkOffset (bytes, "SSND", true) + 16 + half * bytesPerFrame + 2); },
          0, half, half, { "warning", "claims 48000 samples", "holds 24000 samples" } },
        // FLAC and Vorbis pack frames of varying size: half the bytes hold
        // about half the audio, in whole frames.
        { "a FLAC cut in half", Format::flac, [] (auto& bytes) { bytes.setSize (bytes.getSize() / 2); },
          0, goodLength / 4, goodLength * 3 / 4, { "warning", "claims 48000 samples", "missing" } },
        { "a FLAC cut inside its stream header", Format::flac, [] (auto& bytes) { bytes.setSize (20); },
          3, 0, 0, { "not a format" } },
        // The good Vorbis file is a header, a page of 28800 samples and a
        // last page of 19200, in about 4 kB each.
        { "an Ogg Vorbis cut inside its last page", Format::ogg, [] (auto& bytes) { bytes.setSize (bytes.getSize() * 3 / 4); },
          0, 28800, 28800, {} },
        { "an Ogg Vorbis cut inside its first page of audio", Format::ogg, [] (auto& bytes) { bytes.setSize (bytes.getSize() / 2); },
          3, 0, 0, { "holds no audio" } },
    };
}
} // namespace damaged
