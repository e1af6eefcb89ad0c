/*
 * Freezes the spectrum of a captured hit and turns it into a sustained bloom. analyse keeps only
 * the bin magnitudes of the hit, bloom lays them onto a chord and resynthesises them with random
 * phases in overlapping windowed frames. The magnitudes stay until the next analyse or prepare, so
 * analyse must run before the bloom that uses them. The level comes from the value passed to
 * bloom, which targetRms can measure from the same capture. Work arrays are members, so two calls
 * on one instance must not overlap.
 */
#include "swell/SpectralAnalyser.h"

#include <algorithm>
#include <cmath>

SpectralAnalyser::SpectralAnalyser()
{
    prepare (sampleRate, numChannels);
}

void SpectralAnalyser::prepare (double newSampleRate, int channels)
{
    sampleRate = newSampleRate;
    numChannels = std::clamp (channels, 1, maxChannels);

    constexpr float twoPi = 6.2831855f;
    // A Hann window that reaches zero at both ends, used on the captured frame and again on each
    // synthesised one.
    for (int i = 0; i < frameSize; ++i)
        window[static_cast<size_t> (i)] = 0.5f - 0.5f * std::cos (twoPi * static_cast<float> (i) / static_cast<float> (frameSize - 1));
    // Unit vectors evenly spaced round the circle, so that giving a bin a random phase costs a
    // lookup instead of a sine and cosine. renderChannel indexes this with 12 bits, so it needs
    // 4096 entries.
    for (int k = 0; k < phasorCount; ++k)
    {
        const float angle = twoPi * static_cast<float> (k) / static_cast<float> (phasorCount);
        phasors[static_cast<size_t> (k)] = { std::cos (angle), std::sin (angle) };
    }
    for (auto& channel : magnitudes)
        channel.fill (0.0f);
}

// Pools the channels into one level: a steady 0.6 on the left with silence on the right gives
// sqrt(0.36 / 2), about 0.42. An empty capture gives 0.
double SpectralAnalyser::targetRms (const std::array<std::vector<float>, maxChannels>& capture, int numCaptured) const noexcept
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

void SpectralAnalyser::analyse (const std::array<std::vector<float>, maxChannels>& capture, int numCaptured) noexcept
{
    // A capture can only reach up to the newest sample heard when the onset
    // was accepted, so the hit always lies at its newest end; a longer capture
    // is analysed over its newest 2048 samples, where the hit is.
    const int used = std::min (numCaptured, frameSize);
    // With 3000 samples captured, reading starts at 952; with 500 it starts at 0 and the rest of
    // the frame stays zero.
    const int first = numCaptured - used;

    for (int c = 0; c < numChannels; ++c)
    {
        // The transform works in place, so the previous channel's result must be cleared before a
        // short capture is padded.
        analysisWork.fill (0.0f);
        const float* samples = capture[static_cast<size_t> (c)].data() + first;
        for (int j = 0; j < used; ++j)
            analysisWork[static_cast<size_t> (j)] = window[static_cast<size_t> (j)] * samples[j];

        fft.performFrequencyOnlyForwardTransform (analysisWork.data());
        std::copy_n (analysisWork.begin(), numBins, magnitudes[static_cast<size_t> (c)].begin());
    }

    // layOntoChord covers both spectra even in mono, so the second mirrors the first.
    if (numChannels == 1)
        magnitudes[1] = magnitudes[0];
}

// Interpolates linearly: bin 10.25 is 0.75 of bin 10 plus 0.25 of bin 11. The negated comparison
// also sends NaN to 0, before the cast to an index.
float SpectralAnalyser::readBin (const std::array<float, numBins>& spectrum, float bin) noexcept
{
    if (! (bin >= 0.0f) || bin > static_cast<float> (numBins - 1))
        return 0.0f;

    const int i = static_cast<int> (bin);
    const float f = bin - static_cast<float> (i);
    return (1.0f - f) * spectrum[static_cast<size_t> (i)] + f * spectrum[static_cast<size_t> (std::min (i + 1, numBins - 1))];
}

void SpectralAnalyser::layOntoChord (const Chord& chord) noexcept
{
    // An empty chord still sounds one note, at intervals[0]. An interval of 12 gives ratio 2, so
    // bin 200 reads bin 100 and the spectrum moves up an octave.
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

void SpectralAnalyser::bloom (std::array<std::vector<float>, maxChannels>& render, int length, float targetRmsValue,
                              float fromSemitones, float toSemitones, const Chord& chord, juce::Random& random) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        std::fill_n (render[static_cast<size_t> (c)].begin(), length, 0.0f);

    layOntoChord (chord);
    const bool glide = std::abs (fromSemitones) > 0.0001f || std::abs (toSemitones) > 0.0001f;

    // The channels draw from one random stream in turn, so their phases differ, and changing this
    // order changes the output for a given seed.
    for (int c = 0; c < numChannels; ++c)
        renderChannel (render[static_cast<size_t> (c)], c, length, fromSemitones, toSemitones, glide, random);

    for (int c = 0; c < numChannels; ++c)
    {
        matchLoudness (render[static_cast<size_t> (c)], length, targetRmsValue);
        fadeEdges (render[static_cast<size_t> (c)], length);
    }
}

void SpectralAnalyser::renderChannel (std::vector<float>& out, int channel, int length, float fromSemitones,
                                      float toSemitones, bool glide, juce::Random& random) noexcept
{
    const auto& chordSpectrum = chordMagnitudes[static_cast<size_t> (channel)];
    const float span = static_cast<float> (std::max (length - 1, 1));

    for (int hopStart = 0; hopStart < length; hopStart += hopSize)
    {
        const std::array<float, numBins>* spectrum = &chordSpectrum;
        if (glide)
        {
            // The pitch is held for a whole frame at its value where the hop starts: halfway
            // through a glide from 0 to -12 it is -6, a stretch of about 0.71.
            const float semitones = static_cast<float> (hopStart) / span * (toSemitones - fromSemitones) + fromSemitones;
            const float stretch = std::pow (2.0f, semitones / 12.0f);
            for (int j = 0; j < numBins; ++j)
                shifted[static_cast<size_t> (j)] = readBin (chordSpectrum, static_cast<float> (j) / stretch);
            spectrum = &shifted;
        }

        for (int j = 0; j < numBins; ++j)
        {
            // The top 12 bits pick the phase, 0 to 4095. The first and last bins use up a draw
            // too, though they are overwritten below.
            const auto draw = static_cast<juce::uint32> (random.nextInt());
            bins[static_cast<size_t> (j)] = (*spectrum)[static_cast<size_t> (j)] * phasors[draw >> 20];
        }
        bins[0] = { 0.0f, 0.0f }; // no DC
        bins[static_cast<size_t> (numBins - 1)] = { (*spectrum)[static_cast<size_t> (numBins - 1)], 0.0f };

        // The real-only inverse mirrors the negative frequencies itself, so
        // the result is the real part of the Hermitian-completed spectrum's
        // inverse. JUCE's inverse is already scaled by 1 / 2048.
        auto* samples = reinterpret_cast<float*> (bins.data());
        fft.performRealOnlyInverseTransform (samples);

        // Frames near the end are cut off at length, which fadeEdges then smooths.
        const int count = std::min (length - hopStart, frameSize);
        float* destination = out.data() + hopStart;
        for (int l = 0; l < count; ++l)
            destination[l] += samples[l] * window[static_cast<size_t> (l)];
    }
}

void SpectralAnalyser::matchLoudness (std::vector<float>& out, int length, float targetRmsValue) noexcept
{
    double sumOfSquares = 0.0;
    for (int k = 0; k < length; ++k)
        sumOfSquares += static_cast<double> (out[static_cast<size_t> (k)]) * out[static_cast<size_t> (k)];

    const auto rms = static_cast<float> (std::sqrt (sumOfSquares / std::max (length, 1)));
    // A silent render gets gain 0 instead of a division by almost nothing. Otherwise an rms of
    // 0.05 with a target of 0.2 gives a gain of 4.
    const float gain = rms > 1.0e-9f ? targetRmsValue / rms : 0.0f;
    for (int k = 0; k < length; ++k)
        out[static_cast<size_t> (k)] *= gain;
}

void SpectralAnalyser::fadeEdges (std::vector<float>& out, int length) noexcept
{
    // A render of 400 samples fades over 50 at each end; below 8 samples the fade is 0 and the
    // loop is skipped. The two fades never meet, as each takes at most an eighth.
    const int fade = length < 768 ? length / 8 : 96;
    for (int l = 0; l < fade; ++l)
    {
        const float gain = static_cast<float> (l) / static_cast<float> (fade);
        out[static_cast<size_t> (l)] *= gain;
        out[static_cast<size_t> (length - 1 - l)] *= gain;
    }
}
