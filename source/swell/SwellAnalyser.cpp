#include "swell/SwellAnalyser.h"

#include "swell/SwellRumbleCut.h"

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

    constexpr float twoPi = 6.2831855f;
    for (int i = 0; i < frameSize; ++i)
    {
        window[static_cast<size_t> (i)] = 0.5f - 0.5f * std::cos (twoPi * static_cast<float> (i) / static_cast<float> (frameSize - 1));
        synthesisWindow[static_cast<size_t> (i)] = std::sin (0.5f * twoPi * (static_cast<float> (i) + 0.5f) / static_cast<float> (frameSize));
    }
    for (int j = 0; j < numBins; ++j)
    {
        const double hz = j * newSampleRate / frameSize;
        floorWeights[static_cast<size_t> (j)] =
            j == 0 ? 0.0f : static_cast<float> (1.0 / std::sqrt (1.0 + std::pow (SwellRumbleCut::cutoffHz / hz, 8.0)));
    }
    for (int k = 0; k < phasorCount; ++k)
    {
        const float angle = twoPi * static_cast<float> (k) / static_cast<float> (phasorCount);
        phasors[static_cast<size_t> (k)] = { std::cos (angle), std::sin (angle) };
    }
    ownSpectrum = {};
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

void SwellAnalyser::analyse (const std::array<std::vector<float>, maxChannels>& capture, int numCaptured,
                             Spectrum& spectrum) noexcept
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
        std::copy_n (analysisWork.begin(), numBins, spectrum.magnitudes[static_cast<size_t> (c)].begin());
    }

    if (numChannels == 1)
        spectrum.magnitudes[1] = spectrum.magnitudes[0];
}

float SwellAnalyser::readBin (const std::array<float, numBins>& spectrum, float bin) noexcept
{
    if (! (bin >= 0.0f) || bin > static_cast<float> (numBins - 1))
        return 0.0f;

    const int i = static_cast<int> (bin);
    const float f = bin - static_cast<float> (i);
    return (1.0f - f) * spectrum[static_cast<size_t> (i)] + f * spectrum[static_cast<size_t> (std::min (i + 1, numBins - 1))];
}

void SwellAnalyser::layOntoChord (const Chord& chord, Spectrum& spectrum) noexcept
{
    const int notes = chord.size > 0 ? std::min (chord.size, maxChordNotes) : 1;
    std::array<float, maxChordNotes> ratios {};
    for (int k = 0; k < notes; ++k)
        ratios[static_cast<size_t> (k)] = std::pow (2.0f, chord.intervals[static_cast<size_t> (k)] / 12.0f);

    for (int c = 0; c < maxChannels; ++c)
        for (int j = 0; j < numBins; ++j)
        {
            float sum = 0.0f;
            for (int k = 0; k < notes; ++k)
                sum += readBin (spectrum.magnitudes[static_cast<size_t> (c)], static_cast<float> (j) / ratios[static_cast<size_t> (k)]);
            spectrum.chordMagnitudes[static_cast<size_t> (c)][static_cast<size_t> (j)] = sum;
        }
}

namespace
{
// Moves a juce::Random past `draws` draws at once (each draw is one step of
// its 48-bit linear congruential generator), by composing the step with
// itself by repeated squaring.
void skipDraws (juce::Random& random, juce::int64 draws) noexcept
{
    constexpr juce::uint64 mask = 0xffffffffffffULL;
    juce::uint64 multiplier = 0x5deece66dULL, increment = 11;
    juce::uint64 totalMultiplier = 1, totalIncrement = 0;

    for (; draws > 0; draws >>= 1)
    {
        if ((draws & 1) != 0)
        {
            totalMultiplier = (totalMultiplier * multiplier) & mask;
            totalIncrement = (totalIncrement * multiplier + increment) & mask;
        }
        increment = ((multiplier + 1) * increment) & mask;
        multiplier = (multiplier * multiplier) & mask;
    }

    const auto seed = static_cast<juce::uint64> (random.getSeed());
    random.setSeed (static_cast<juce::int64> ((totalMultiplier * seed + totalIncrement) & mask));
}
} // namespace

void SwellAnalyser::startBloom (Bloom& bloom, int length, float targetRmsValue, float fromSemitones,
                                float toSemitones, juce::Random& random, bool fullFromStart) const noexcept
{
    bloom.length = std::clamp (length, 0, maxLength);
    bloom.preRoll = fullFromStart && bloom.length > 0 ? hopSize : 0;
    bloom.hops = (bloom.length + bloom.preRoll + hopSize - 1) / hopSize;
    bloom.hopsDone = 0;
    bloom.zeroedUpTo = 0;
    bloom.finalUpTo = 0;
    bloom.fromSemitones = fromSemitones;
    bloom.toSemitones = toSemitones;
    bloom.targetRms = targetRmsValue;
    bloom.sumsOfSquares = {};
    bloom.gains = {};

    // Each channel draws 1025 phases per hop; channel 1's come after all of
    // channel 0's.
    const auto drawsPerChannel = static_cast<juce::int64> (bloom.hops) * numBins;
    bloom.phases[0].setSeed (random.getSeed());
    skipDraws (random, drawsPerChannel);
    if (numChannels == 2)
    {
        bloom.phases[1].setSeed (random.getSeed());
        skipDraws (random, drawsPerChannel);
    }

    if (bloom.length == 0)
        finishLoudness (bloom);
}

void SwellAnalyser::continueBloom (Bloom& bloom, const Spectrum& spectrum, const std::array<float*, maxChannels>& render,
                                   int samples) noexcept
{
    while (! bloom.isComplete() && bloom.finalUpTo < samples)
    {
        addHop (bloom, spectrum, render);

        // A sample is final once the hop after the one that covers it has
        // been added too.
        const int final = bloom.isComplete() ? bloom.length
                                             : std::clamp (bloom.hopsDone * hopSize - bloom.preRoll, 0, bloom.length);
        addToLoudness (bloom, render, final);
        if (bloom.isComplete())
            finishLoudness (bloom);
    }
}

void SwellAnalyser::addHop (Bloom& bloom, const Spectrum& spectrum, const std::array<float*, maxChannels>& render) noexcept
{
    // A pre-rolled first frame starts before sample 0; what falls there is dropped.
    const int hopStart = bloom.hopsDone * hopSize - bloom.preRoll;
    const int first = std::max (-hopStart, 0);
    const int count = std::min (bloom.length - hopStart, frameSize);
    const float span = static_cast<float> (std::max (bloom.length - 1, 1));
    const float semitones = static_cast<float> (std::max (hopStart, 0)) / span * (bloom.toSemitones - bloom.fromSemitones)
                          + bloom.fromSemitones;
    const bool glide = std::abs (bloom.fromSemitones) > 0.0001f || std::abs (bloom.toSemitones) > 0.0001f;

    // The hop adds onto the previous hop's second half and onto silence.
    const int zeroTo = std::max (bloom.zeroedUpTo, hopStart + count);
    for (int c = 0; c < numChannels; ++c)
        std::fill (render[static_cast<size_t> (c)] + bloom.zeroedUpTo, render[static_cast<size_t> (c)] + zeroTo, 0.0f);
    bloom.zeroedUpTo = zeroTo;

    drawHopPhases (bloom);

    if (numChannels == 2)
    {
        synthesiseHopPair (spectrum, glide, semitones);
        const float* pair = reinterpret_cast<const float*> (frame.data());
        float* left = render[0] + hopStart + first;
        float* right = render[1] + hopStart + first;
        for (int l = first; l < count; ++l)
        {
            *left++ += pair[2 * l] * synthesisWindow[static_cast<size_t> (l)];
            *right++ += pair[2 * l + 1] * synthesisWindow[static_cast<size_t> (l)];
        }
    }
    else
    {
        const float* samples = synthesiseHop (spectrum, glide, semitones);
        float* destination = render[0] + hopStart + first;
        for (int l = first; l < count; ++l)
            *destination++ += samples[l] * synthesisWindow[static_cast<size_t> (l)];
    }

    ++bloom.hopsDone;
}

// The sums of squares the loudness match divides by, taken as samples become
// final. Four running sums per channel instead of one, so the additions need
// not wait for each other; samples past the last whole group of four go to
// the first.
void SwellAnalyser::addToLoudness (Bloom& bloom, const std::array<float*, maxChannels>& render, int end) const noexcept
{
    const int grouped = bloom.length - bloom.length % 4;
    for (int c = 0; c < numChannels; ++c)
    {
        auto& sums = bloom.sumsOfSquares[static_cast<size_t> (c)];
        const float* out = render[static_cast<size_t> (c)];
        auto add = [&sums, out] (int index, size_t lane) {
            const double x = out[index];
            sums[lane] += x * x;
        };

        // Whole groups of four in one loop without branches; the same sums
        // in the same order as one sample at a time.
        int index = bloom.finalUpTo;
        for (; index < end && index < grouped && index % 4 != 0; ++index)
            add (index, static_cast<size_t> (index % 4));
        for (const int groupsEnd = std::min (end, grouped); index + 4 <= groupsEnd; index += 4)
            for (size_t lane = 0; lane < 4; ++lane)
                add (index + static_cast<int> (lane), lane);
        for (; index < end; ++index)
            add (index, index < grouped ? static_cast<size_t> (index % 4) : 0);
    }
    bloom.finalUpTo = end;
}

void SwellAnalyser::finishLoudness (Bloom& bloom) const noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        const auto& sums = bloom.sumsOfSquares[static_cast<size_t> (c)];
        const double sumOfSquares = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        const auto rms = static_cast<float> (std::sqrt (sumOfSquares / std::max (bloom.length, 1)));
        bloom.gains[static_cast<size_t> (c)] = rms > 1.0e-9f ? bloom.targetRms / rms : 0.0f;
    }
}

void SwellAnalyser::bloom (std::array<std::vector<float>, maxChannels>& render, int length, float targetRmsValue,
                           float fromSemitones, float toSemitones, const Chord& chord, juce::Random& random) noexcept
{
    layOntoChord (chord, ownSpectrum);
    startBloom (ownBloom, length, targetRmsValue, fromSemitones, toSemitones, random);
    const std::array<float*, maxChannels> out { render[0].data(), render[1].data() };
    continueBloom (ownBloom, ownSpectrum, out, ownBloom.length);

    for (int c = 0; c < numChannels; ++c)
        for (int k = 0; k < ownBloom.length; ++k)
            out[static_cast<size_t> (c)][k] = scaledSample (ownBloom, c, out[static_cast<size_t> (c)][k], k);
}

// Every hop takes 1025 phases per channel, each channel from its own stream.
// The steps are juce::Random's own (seed' = seed * 0x5deece66d + 11, 48 bits;
// nextInt() is bits 16..47), taken inline here because this loop runs
// 2050 times a hop; a phase is a draw's top 12 bits.
void SwellAnalyser::drawHopPhases (Bloom& bloom) noexcept
{
    constexpr juce::uint64 mask = 0xffffffffffffULL;
    for (int c = 0; c < numChannels; ++c)
    {
        auto& stream = bloom.phases[static_cast<size_t> (c)];
        auto seed = static_cast<juce::uint64> (stream.getSeed());
        for (auto& index : hopPhases[static_cast<size_t> (c)])
        {
            seed = (seed * 0x5deece66dULL + 11) & mask;
            index = static_cast<std::uint16_t> (static_cast<juce::uint32> (seed >> 16) >> 20);
        }
        stream.setSeed (static_cast<juce::int64> (seed));
    }
}

const std::array<float, SwellAnalyser::numBins>& SwellAnalyser::hopSpectrum (const Spectrum& spectrum, int channel,
                                                                             bool glide, float semitones) noexcept
{
    const auto& chordSpectrum = spectrum.chordMagnitudes[static_cast<size_t> (channel)];
    if (! glide)
        return chordSpectrum;

    const float stretch = std::pow (2.0f, semitones / 12.0f);
    for (int j = 0; j < numBins; ++j)
        shifted[static_cast<size_t> (channel)][static_cast<size_t> (j)] = readBin (chordSpectrum, static_cast<float> (j) / stretch);
    return shifted[static_cast<size_t> (channel)];
}

// Bins 0..1024 of one hop as interleaved re, im: each magnitude turned by its
// drawn phase, no DC, and the Nyquist bin real.
void SwellAnalyser::fillHalfSpectrum (float* half, const std::array<float, numBins>& spectrum,
                                         const std::uint16_t* indices) const noexcept
{
    for (int j = 0; j < numBins; ++j)
    {
        const auto bin = turned (spectrum[static_cast<size_t> (j)] * floorWeights[static_cast<size_t> (j)], indices[j]);
        half[2 * j] = bin.real();
        half[2 * j + 1] = bin.imag();
    }
    half[0] = half[1] = 0.0f;
    half[2 * (numBins - 1)] = spectrum[static_cast<size_t> (numBins - 1)];
    half[2 * (numBins - 1) + 1] = 0.0f;
}

const float* SwellAnalyser::synthesiseHop (const Spectrum& spectrum, bool glide, float semitones) noexcept
{
    fillHalfSpectrum (reinterpret_cast<float*> (bins.data()), hopSpectrum (spectrum, 0, glide, semitones), hopPhases[0].data());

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
void SwellAnalyser::synthesiseHopPair (const Spectrum& spectrum, bool glide, float semitones) noexcept
{
    const auto& magnitudes0 = hopSpectrum (spectrum, 0, glide, semitones);
    const auto& magnitudes1 = hopSpectrum (spectrum, 1, glide, semitones);
    const auto* phases0 = hopPhases[0].data();
    const auto* phases1 = hopPhases[1].data();
    float* z = reinterpret_cast<float*> (spectrumPair.data());

    // X0 + i X1, written out on the interleaved floats (complex arithmetic
    // through std::complex is slow here), each bin turned by its drawn phase
    // as it is written; the mirrored half of each spectrum is its conjugate,
    // so there the sum is conj (X0) + i conj (X1). No DC; the Nyquist bin is
    // real.
    z[0] = 0.0f - 0.0f;
    z[1] = 0.0f + 0.0f;
    for (int k = 1; k < numBins - 1; ++k)
    {
        const float weight = floorWeights[static_cast<size_t> (k)];
        const auto bin0 = turned (magnitudes0[static_cast<size_t> (k)] * weight, phases0[k]);
        const auto bin1 = turned (magnitudes1[static_cast<size_t> (k)] * weight, phases1[k]);
        const float re0 = bin0.real(), im0 = bin0.imag();
        const float re1 = bin1.real(), im1 = bin1.imag();
        z[2 * k] = re0 - im1;
        z[2 * k + 1] = im0 + re1;
        z[2 * (frameSize - k)] = re0 + im1;
        z[2 * (frameSize - k) + 1] = re1 - im0;
    }
    z[2 * (numBins - 1)] = magnitudes0[numBins - 1] - 0.0f;
    z[2 * (numBins - 1) + 1] = 0.0f + magnitudes1[numBins - 1];

    fft.perform (spectrumPair.data(), frame.data(), true);
}
