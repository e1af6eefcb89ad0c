#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <random>
#include <vector>

namespace signals
{
// One channel of `length` samples with a single 1.0 at `position`.
inline std::vector<float> impulse (int length, int position)
{
    std::vector<float> samples (static_cast<size_t> (length), 0.0f);
    samples[static_cast<size_t> (position)] = 1.0f;
    return samples;
}

// Sample i holds the value i + 1, so any output sample names the input
// sample it came from (exact in single precision up to 2^24).
inline std::vector<float> ramp (int length)
{
    std::vector<float> samples (static_cast<size_t> (length));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float> (i + 1);
    return samples;
}

inline std::vector<float> noise (int length, std::uint32_t seed, float amplitude = 0.5f)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
    std::vector<float> samples (static_cast<size_t> (length));
    for (auto& sample : samples)
        sample = distribution (generator);
    return samples;
}

// Block sizes that add up to `total`, drawn uniformly from 0..largest with a
// fixed seed, zero-length blocks included.
inline std::vector<int> randomBlockSizes (int total, int largest, std::uint32_t seed)
{
    std::mt19937 generator (seed);
    std::uniform_int_distribution<int> distribution (0, largest);
    std::vector<int> sizes;
    for (int done = 0; done < total;)
    {
        const int size = std::min (distribution (generator), total - done);
        sizes.push_back (size);
        done += size;
    }
    return sizes;
}

inline std::vector<int> fixedBlockSizes (int total, int blockSize)
{
    std::vector<int> sizes;
    for (int done = 0; done < total; done += blockSize)
        sizes.push_back (std::min (blockSize, total - done));
    return sizes;
}

// A steep (eighth-order Butterworth) high-pass, run forwards and then
// backwards so that nothing moves in time.
inline std::vector<float> highPassed (std::vector<float> samples, double cutoffHz, double sampleRate)
{
    const auto sections = juce::dsp::FilterDesign<float>::designIIRHighpassHighOrderButterworthMethod (
        static_cast<float> (cutoffHz), sampleRate, 8);
    for (bool backwards : { false, true })
        for (auto* coefficients : sections)
        {
            juce::dsp::IIR::Filter<float> filter (coefficients);
            if (backwards)
                std::reverse (samples.begin(), samples.end());
            for (auto& sample : samples)
                sample = filter.processSample (sample);
            if (backwards)
                std::reverse (samples.begin(), samples.end());
        }
    return samples;
}
} // namespace signals
