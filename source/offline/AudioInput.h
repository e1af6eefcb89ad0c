#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <stdexcept>

namespace offline
{
// An audio file opened for what it holds rather than what its header
// claims: a recorder that crashed, or one that streams, leaves a header whose
// length is more than the file holds (up to 4 GB of nothing).
struct AudioInput
{
    // Its lengthInSamples is what the file holds, never more than the header
    // claims.
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 claimedSamples = 0; // what the header claims
};

// Why a file cannot be read, in words, without the file's name.
struct AudioInputError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Opens a file the processor can take: mono or stereo, WAV, AIFF, FLAC or Ogg
// Vorbis, at a rate Orva runs at, holding some audio. Throws AudioInputError
// otherwise.
AudioInput openAudioInput (const juce::File& file);

// "48000 samples (1.00 s)".
juce::String describeLength (juce::int64 samples, double sampleRate);
} // namespace offline
