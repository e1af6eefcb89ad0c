#include "swell/SwellAnalyser.h"

#include <algorithm>
#include <cmath>

SwellAnalyser::SwellAnalyser()
{
    prepare (sampleRate, numChannels, 96000);
}

void SwellAnalyser::prepare (double newSampleRate, int channels, int longestBloom)
{
    sampleRate = newSampleRate;
    numChannels = std::clamp (channels, 1, maxChannels);
    maxLength = std::max (longestBloom, 1);
    phasesPerChannel = static_cast<size_t> ((maxLength + hopSize - 1) / hopSize) * numBins;
    phaseIndices.assign (2 * phasesPerChannel, 0);

    constexpr float twoPi = 6.2831855f;
    for (int i = 0; i < frameSize; ++i)
        window[static_cast<size_t> (i)] = 0.5f - 0.5f * std::cos (twoPi * static_cast<float> (i) / static_cast<float> (frameSize - 1));
    for (int k = 0; k < phasorCount; ++k)
    {
        const float angle = twoPi * static_cast<float> (k) / static_cast<float> (phasorCount);
        phasors[static_cast<size_t> (k)] = { std::cos (angle), std::sin (angle) };
    }
    for (auto& channel : magnitudes)
        channel.fill (0.0f);
}

double SwellAnalyser::targetRms (const std::array<std::vector<float>, maxChannels>& capture, int numCaptured) const noexcept
{
    double sumOfSquares = 0.0;
    long long count = 0;
    for (int c = 0; c < numChannels; ++c)
        for (int j = 0; j < numCaptured; ++j)
        {
            const double x = capture[static_cast<size_t> (c)][static_cast<size_t> (j)];
            sumOfSquares += x * x;
            ++count;
        }
    return count == 0 ? 0.0 : std::sqrt (sumOfSquares / static_cast<double> (count));
}

void SwellAnalyser::analyse (const std::array<std::vector<float>, maxChannels>& capture, int numCaptured) noexcept
{
    // A capture can only reach up to the newest sample heard when the onset
    // was accepted, so the hit always lies at its newest end; a longer capture
    // is analysed over its newest 2048 samples, where the hit is.
    const int used = std::min (numCaptured, frameSize);
    const int first = numCaptured - used;

    for (int c = 0; c < numChannels; ++c)
    {
        analysisWork.fill (0.0f);
        const float* samples = capture[static_cast<size_t> (c)].data() + first;
        for (int j = 0; j < used; ++j)
            analysisWork[static_cast<size_t> (j)] = window[static_cast<size_t> (j)] * samples[j];

        fft.performFrequencyOnlyForwardTransform (analysisWork.data());
        std::copy_n (analysisWork.begin(), numBins, magnitudes[static_cast<size_t> (c)].begin());
    }

    if (numChannels == 1)
        magnitudes[1] = magnitudes[0];
}

float SwellAnalyser::readBin (const std::array<float, numBins>& spectrum, float bin) noexcept
{
    if (! (bin >= 0.0f) || bin > static_cast<float> (numBins - 1))
        return 0.0f;

    const int i = static_cast<int> (bin);
    const float f = bin - static_cast<float> (i);
    return (1.0f - f) * spectrum[static_cast<size_t> (i)] + f * spectrum[static_cast<size_t> (std::min (i + 1, numBins - 1))];
}

void SwellAnalyser::layOntoChord (const Chord& chord) noexcept
{
    const int notes = chord.size > 0 ? std::min (chord.size, maxChordNotes) : 1;
    std::array<float, maxChordNotes> ratios {};
    for (int k = 0; k < notes; ++k)
        ratios[static_cast<size_t> (k)] = std::pow (2.0f, chord.intervals[static_cast<size_t> (k)] / 12.0f);

    // Each note is the captured spectrum stretched by its ratio; the notes add.
    for (int c = 0; c < maxChannels; ++c)
        for (int j = 0; j < numBins; ++j)
        {
            float sum = 0.0f;
            for (int k = 0; k < notes; ++k)
                sum += readBin (magnitudes[static_cast<size_t> (c)], static_cast<float> (j) / ratios[static_cast<size_t> (k)]);
            chordMagnitudes[static_cast<size_t> (c)][static_cast<size_t> (j)] = sum;
        }
}

void SwellAnalyser::bloom (std::array<std::vector<float>, maxChannels>& render, int length, float targetRmsValue,
                              float fromSemitones, float toSemitones, const Chord& chord, juce::Random& random) noexcept
{
    length = std::min (length, maxLength);
    for (int c = 0; c < numChannels; ++c)
        std::fill_n (render[static_cast<size_t> (c)].begin(), length, 0.0f);

    layOntoChord (chord);
    drawPhases (length, random);

    const bool glide = std::abs (fromSemitones) > 0.0001f || std::abs (toSemitones) > 0.0001f;
    const float span = static_cast<float> (std::max (length - 1, 1));

    for (int hop = 0, hopStart = 0; hopStart < length; ++hop, hopStart += hopSize)
    {
        const float semitones = static_cast<float> (hopStart) / span * (toSemitones - fromSemitones) + fromSemitones;
        const int count = std::min (length - hopStart, frameSize);

        if (numChannels == 2)
        {
            synthesiseHopPair (hop, glide, semitones);
            const float* pair = reinterpret_cast<const float*> (frame.data());
            float* left = render[0].data() + hopStart;
            float* right = render[1].data() + hopStart;
            for (int l = 0; l < count; ++l)
            {
                left[l] += pair[2 * l] * window[static_cast<size_t> (l)];
                right[l] += pair[2 * l + 1] * window[static_cast<size_t> (l)];
            }
        }
        else
        {
            const float* samples = synthesiseHop (hop, glide, semitones);
            float* destination = render[0].data() + hopStart;
            for (int l = 0; l < count; ++l)
                destination[l] += samples[l] * window[static_cast<size_t> (l)];
        }
    }

    for (int c = 0; c < numChannels; ++c)
    {
        matchLoudness (render[static_cast<size_t> (c)], length, targetRmsValue);
        fadeEdges (render[static_cast<size_t> (c)], length);
    }
}

// Every hop takes 1025 phases per channel, channel 0's hops first; they are
// drawn up front so that the two channels can then be synthesised together.
void SwellAnalyser::drawPhases (int length, juce::Random& random) noexcept
{
    const int hops = (length + hopSize - 1) / hopSize;
    for (int c = 0; c < numChannels; ++c)
    {
        auto* indices = phaseIndices.data() + static_cast<size_t> (c) * phasesPerChannel;
        for (int i = 0; i < hops * numBins; ++i)
            indices[i] = static_cast<std::uint16_t> (static_cast<juce::uint32> (random.nextInt()) >> 20);
    }
}

const std::array<float, SwellAnalyser::numBins>& SwellAnalyser::hopSpectrum (int channel, bool glide,
                                                                                     float semitones) noexcept
{
    const auto& chordSpectrum = chordMagnitudes[static_cast<size_t> (channel)];
    if (! glide)
        return chordSpectrum;

    const float stretch = std::pow (2.0f, semitones / 12.0f);
    for (int j = 0; j < numBins; ++j)
        shifted[static_cast<size_t> (j)] = readBin (chordSpectrum, static_cast<float> (j) / stretch);
    return shifted;
}

// Bins 0..1024 of one hop as interleaved re, im: each magnitude turned by its
// drawn phase, no DC, and the Nyquist bin real.
void SwellAnalyser::fillHalfSpectrum (float* half, const std::array<float, numBins>& spectrum,
                                         const std::uint16_t* indices) const noexcept
{
    const float* phasorValues = reinterpret_cast<const float*> (phasors.data());
    for (int j = 0; j < numBins; ++j)
    {
        const float magnitude = spectrum[static_cast<size_t> (j)];
        const int k = indices[j];
        half[2 * j] = magnitude * phasorValues[2 * k];
        half[2 * j + 1] = magnitude * phasorValues[2 * k + 1];
    }
    half[0] = half[1] = 0.0f;
    half[2 * (numBins - 1)] = spectrum[static_cast<size_t> (numBins - 1)];
    half[2 * (numBins - 1) + 1] = 0.0f;
}

const float* SwellAnalyser::synthesiseHop (int hop, bool glide, float semitones) noexcept
{
    const auto& spectrum = hopSpectrum (0, glide, semitones);
    const auto* indices = phaseIndices.data() + static_cast<size_t> (hop) * numBins;

    fillHalfSpectrum (reinterpret_cast<float*> (bins.data()), spectrum, indices);

    // The real-only inverse mirrors the negative frequencies itself: the
    // result is the inverse of the Hermitian-completed spectrum. JUCE's
    // inverse is already scaled by 1 / 2048.
    auto* samples = reinterpret_cast<float*> (bins.data());
    fft.performRealOnlyInverseTransform (samples);
    return samples;
}

// Two real signals from one complex inverse: with both spectra Hermitian,
// the inverse of X0 + i X1 is x0 + i x1, so the real part is channel 0 and the
// imaginary part channel 1.
void SwellAnalyser::synthesiseHopPair (int hop, bool glide, float semitones) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        const auto& spectrum = hopSpectrum (c, glide, semitones);
        const auto* indices = phaseIndices.data() + static_cast<size_t> (c) * phasesPerChannel + static_cast<size_t> (hop) * numBins;
        fillHalfSpectrum (reinterpret_cast<float*> (c == 0 ? bins.data() : pairedBins.data()), spectrum, indices);
    }

    // X0 + i X1, written out on the interleaved floats (complex arithmetic
    // through std::complex is slow here); the mirrored half of each spectrum
    // is its conjugate, so there the sum is conj (X0) + i conj (X1).
    const float* x0 = reinterpret_cast<const float*> (bins.data());
    const float* x1 = reinterpret_cast<const float*> (pairedBins.data());
    float* z = reinterpret_cast<float*> (spectrumPair.data());

    for (int k = 0; k < numBins; ++k)
    {
        const float re0 = x0[2 * k], im0 = x0[2 * k + 1];
        const float re1 = x1[2 * k], im1 = x1[2 * k + 1];
        z[2 * k] = re0 - im1;
        z[2 * k + 1] = im0 + re1;
    }
    for (int k = 1; k < numBins - 1; ++k)
    {
        const float re0 = x0[2 * k], im0 = x0[2 * k + 1];
        const float re1 = x1[2 * k], im1 = x1[2 * k + 1];
        z[2 * (frameSize - k)] = re0 + im1;
        z[2 * (frameSize - k) + 1] = re1 - im0;
    }

    fft.perform (spectrumPair.data(), frame.data(), true);
}

void SwellAnalyser::matchLoudness (std::vector<float>& out, int length, float targetRmsValue) noexcept
{
    // Four running sums instead of one, so the additions need not wait for
    // each other; in double precision the order makes no audible difference.
    std::array<double, 4> sums {};
    int index = 0;
    for (; index + 4 <= length; index += 4)
        for (int lane = 0; lane < 4; ++lane)
        {
            const double x = out[static_cast<size_t> (index + lane)];
            sums[static_cast<size_t> (lane)] += x * x;
        }
    for (; index < length; ++index)
        sums[0] += static_cast<double> (out[static_cast<size_t> (index)]) * out[static_cast<size_t> (index)];
    const double sumOfSquares = (sums[0] + sums[1]) + (sums[2] + sums[3]);

    const auto rms = static_cast<float> (std::sqrt (sumOfSquares / std::max (length, 1)));
    const float gain = rms > 1.0e-9f ? targetRmsValue / rms : 0.0f;
    for (int k = 0; k < length; ++k)
        out[static_cast<size_t> (k)] *= gain;
}

void SwellAnalyser::fadeEdges (std::vector<float>& out, int length) noexcept
{
    const int fade = length < 768 ? length / 8 : 96;
    for (int l = 0; l < fade; ++l)
    {
        const float gain = static_cast<float> (l) / static_cast<float> (fade);
        out[static_cast<size_t> (l)] *= gain;
        out[static_cast<size_t> (length - 1 - l)] *= gain;
    }
}
