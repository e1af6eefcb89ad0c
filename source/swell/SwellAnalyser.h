#pragma once

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <complex>
#include <vector>

// The spectral bloom: freezes the magnitude spectrum of a captured hit, lays
// it onto the intervals of a chord, optionally glides it in pitch, and
// resynthesises it with random phases by overlap-add for the whole length of
// a swell, matched in loudness to the capture.
//
// A bloom can be made in pieces, a few hops at a time: its state lives in a
// Spectrum and a Bloom that belong to the caller, while the analyser only
// lends its transform and scratch space.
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

    // The captured spectrum, and the same laid onto a chord.
    struct Spectrum
    {
        std::array<std::array<float, numBins>, maxChannels> magnitudes {};
        std::array<std::array<float, numBins>, maxChannels> chordMagnitudes {};
    };

    // One bloom in the making: where its phases come from and how far it has got.
    struct Bloom
    {
        // Channel 0's phases, and channel 1's (which follow all of channel 0's).
        std::array<juce::Random, maxChannels> phases;
        int length = 0;
        int hops = 0;
        int hopsDone = 0;
        int zeroedUpTo = 0;
        int finalUpTo = 0; // samples every hop has been added to
        int preRoll = 0;   // how far before sample 0 the first frame starts
        float fromSemitones = 0.0f;
        float toSemitones = 0.0f;
        float targetRms = 0.0f;
        std::array<std::array<double, 4>, maxChannels> sumsOfSquares {};
        std::array<float, maxChannels> gains {};

        bool isComplete() const noexcept { return hopsDone == hops; }
    };

    SwellAnalyser();

    // `longestBloom` is the most samples a bloom may be asked for.
    void prepare (double newSampleRate, int channels, int longestBloom);

    // Fills a spectrum's magnitudes from the newest 2048 samples of each
    // channel's capture (K samples each); the second form fills the
    // analyser's own.
    void analyse (const std::array<std::vector<float>, maxChannels>& capture, int numCaptured, Spectrum& spectrum) noexcept;
    void analyse (const std::array<std::vector<float>, maxChannels>& capture, int numCaptured) noexcept
    {
        analyse (capture, numCaptured, ownSpectrum);
    }

    // Each chord note is the captured spectrum stretched by its ratio; the notes add.
    static void layOntoChord (const Chord& chord, Spectrum& spectrum) noexcept;

    // Sets up a bloom of `length` samples. `fromSemitones` and `toSemitones`
    // are the ends of the pitch glide; `random` supplies the phases (1025
    // draws per hop and channel, channel 0's hops first) and is moved on past
    // every draw the whole bloom makes. A bloom that starts at full level
    // (`fullFromStart`) has its first frame begin a hop before sample 0,
    // where a bloom otherwise rises over its first hop.
    void startBloom (Bloom& bloom, int length, float targetRms, float fromSemitones, float toSemitones,
                     juce::Random& random, bool fullFromStart = false) const noexcept;

    // Adds hops to `render` until its first `samples` samples are final, or
    // the bloom is complete; once it is, its loudness gains are known. The
    // samples are left unscaled: scale them with `scaledSample`.
    void continueBloom (Bloom& bloom, const Spectrum& spectrum, const std::array<float*, maxChannels>& render,
                        int samples) noexcept;

    // A complete bloom's sample at `index`: matched in loudness and faded in
    // and out at its edges.
    static float scaledSample (const Bloom& bloom, int channel, float raw, int index) noexcept
    {
        return raw * bloom.gains[static_cast<size_t> (channel)] * edgeFade (index, bloom.length);
    }

    // How many samples a swell fades in and out over.
    static int fadeLength (int length) noexcept { return length < 768 ? length / 8 : 96; }

    // The gain of sample `index` of a swell of `length` samples: a straight
    // fade from 0 over its first and last fadeLength samples, 1 between.
    static float edgeFade (int index, int length) noexcept
    {
        const int fade = fadeLength (length);
        const int fromEdge = std::min (index, length - 1 - index);
        return fromEdge < fade ? static_cast<float> (fromEdge) / static_cast<float> (fade) : 1.0f;
    }

    // Renders a whole bloom of `length` samples per channel into `render`
    // from the analyser's own spectrum, laid onto `chord`.
    void bloom (std::array<std::vector<float>, maxChannels>& render, int length, float targetRms,
                float fromSemitones, float toSemitones, const Chord& chord, juce::Random& random) noexcept;

    // Root-mean-square over every captured sample of every channel.
    double targetRms (const std::array<std::vector<float>, maxChannels>& capture, int numCaptured) const noexcept;

    const std::array<float, numBins>& getMagnitudes (int channel) const noexcept
    {
        return ownSpectrum.magnitudes[static_cast<size_t> (channel)];
    }

    const std::array<float, numBins>& getChordMagnitudes (int channel) const noexcept
    {
        return ownSpectrum.chordMagnitudes[static_cast<size_t> (channel)];
    }


    // A magnitude array read at a fractional bin, silent outside 0..1024.
    static float readBin (const std::array<float, numBins>& spectrum, float bin) noexcept;

private:
    using Complex = juce::dsp::Complex<float>;

    void drawHopPhases (Bloom& bloom) noexcept;
    const std::array<float, numBins>& hopSpectrum (const Spectrum& spectrum, int channel, bool glide,
                                                   float semitones) noexcept;
    // A magnitude turned by a drawn phase (an index into the phasor table).
    Complex turned (float magnitude, std::uint16_t phase) const noexcept
    {
        const auto& phasor = phasors[phase];
        return { magnitude * phasor.real(), magnitude * phasor.imag() };
    }
    void fillHalfSpectrum (float* half, const std::array<float, numBins>& spectrum,
                           const std::uint16_t* indices) const noexcept;
    const float* synthesiseHop (const Spectrum& spectrum, bool glide, float semitones) noexcept;
    void synthesiseHopPair (const Spectrum& spectrum, bool glide, float semitones) noexcept;
    void addHop (Bloom& bloom, const Spectrum& spectrum, const std::array<float*, maxChannels>& render) noexcept;
    void addToLoudness (Bloom& bloom, const std::array<float*, maxChannels>& render, int end) const noexcept;
    void finishLoudness (Bloom& bloom) const noexcept;

    juce::dsp::FFT fft { fftOrder };
    std::array<float, frameSize> window {};
    // The frames overlap-add under a sine window: two overlapping frames carry
    // unrelated phases, so their powers add, and sin^2 + cos^2 keeps the sum
    // steady across each overlap where a Hann window would dip at the hop rate.
    std::array<float, frameSize> synthesisWindow {};
    std::array<Complex, phasorCount> phasors {};
    // The rumble cut's own response per bin: a chord note voiced below the
    // hit, or a glide down, moves energy into the lowest bins, which each
    // frame's window would smear below hearing before any filter after the
    // frames could take it out.
    std::array<float, numBins> floorWeights {};
    Spectrum ownSpectrum;
    Bloom ownBloom;
    std::array<std::array<float, numBins>, maxChannels> shifted {};
    // The spectrum of one hop, bins 0..1024, laid out as the real-only
    // inverse transform takes it (2048 complex slots of room), which turns it
    // into 2048 real samples in place.
    std::array<Complex, frameSize> bins {};
    std::array<Complex, frameSize> spectrumPair {};
    std::array<Complex, frameSize> frame {};
    std::array<float, 2 * frameSize> analysisWork {};
    std::array<std::array<std::uint16_t, numBins>, maxChannels> hopPhases {};
    int maxLength = 1;
    double sampleRate = 48000.0;
    int numChannels = maxChannels;
};
