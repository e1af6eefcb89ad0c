#pragma once

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <complex>
#include <vector>

// The spectral bloom: freezes the magnitude spectrum of a captured hit, lays
// it onto the intervals of a chord, optionally glides it in pitch, and
// resynthesises it with random phases by overlap-add for the whole length of
// a swell, matched in loudness to the capture.
//
// Audio thread only; every table and buffer is sized at construction or in
// prepare.
class SwellAnalyser
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int frameSize = 1 << fftOrder;   // 2048
    static constexpr int hopSize = frameSize / 2;      // 1024
    static constexpr int numBins = frameSize / 2 + 1;  // 1025
    static constexpr int phasorCount = 4096;
    static constexpr int maxChannels = 2;
    static constexpr int maxChordNotes = 8;

    struct Chord
    {
        std::array<float, maxChordNotes> intervals {};
        int size = 1;
    };

    SwellAnalyser();

    // `longestBloom` is the most samples a bloom may be asked for.
    void prepare (double newSampleRate, int channels, int longestBloom);

    // Fills the captured spectrum from the first 2048 samples of each
    // channel's capture (K samples each).
    void analyse (const std::array<std::vector<float>, maxChannels>& capture, int numCaptured) noexcept;

    // Renders `length` samples per channel into `render`. `fromSemitones` and
    // `toSemitones` are the ends of the pitch glide; `random` supplies the
    // phases (1025 draws per hop and channel, channel 0 first).
    void bloom (std::array<std::vector<float>, maxChannels>& render, int length, float targetRms,
                float fromSemitones, float toSemitones, const Chord& chord, juce::Random& random) noexcept;

    // Root-mean-square over every captured sample of every channel.
    double targetRms (const std::array<std::vector<float>, maxChannels>& capture, int numCaptured) const noexcept;

    const std::array<float, numBins>& getMagnitudes (int channel) const noexcept
    {
        return magnitudes[static_cast<size_t> (channel)];
    }

    const std::array<float, numBins>& getChordMagnitudes (int channel) const noexcept
    {
        return chordMagnitudes[static_cast<size_t> (channel)];
    }

    // A magnitude array read at a fractional bin, silent outside 0..1024.
    static float readBin (const std::array<float, numBins>& spectrum, float bin) noexcept;

private:
    using Complex = juce::dsp::Complex<float>;

    void layOntoChord (const Chord& chord) noexcept;
    void drawPhases (int length, juce::Random& random) noexcept;
    const std::array<float, numBins>& hopSpectrum (int channel, bool glide, float semitones) noexcept;
    void fillHalfSpectrum (float* half, const std::array<float, numBins>& spectrum,
                           const std::uint16_t* indices) const noexcept;
    const float* synthesiseHop (int hop, bool glide, float semitones) noexcept;
    void synthesiseHopPair (int hop, bool glide, float semitones) noexcept;
    static void matchLoudness (std::vector<float>& out, int length, float targetRms) noexcept;
    static void fadeEdges (std::vector<float>& out, int length) noexcept;

    juce::dsp::FFT fft { fftOrder };
    std::array<float, frameSize> window {};
    std::array<Complex, phasorCount> phasors {};
    std::array<std::array<float, numBins>, maxChannels> magnitudes {};
    std::array<std::array<float, numBins>, maxChannels> chordMagnitudes {};
    std::array<float, numBins> shifted {};
    // The spectrum of one hop, bins 0..1024, laid out as the real-only
    // inverse transform takes it (2048 complex slots of room), which turns it
    // into 2048 real samples in place.
    std::array<Complex, frameSize> bins {};
    std::array<Complex, numBins> pairedBins {};
    std::array<Complex, frameSize> spectrumPair {};
    std::array<Complex, frameSize> frame {};
    std::array<float, 2 * frameSize> analysisWork {};
    std::vector<std::uint16_t> phaseIndices; // per channel, per hop, per bin
    size_t phasesPerChannel = 0;
    int maxLength = 1;
    double sampleRate = 48000.0;
    int numChannels = maxChannels;
};
