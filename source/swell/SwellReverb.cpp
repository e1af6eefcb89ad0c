#include "swell/SwellReverb.h"

#include <algorithm>
#include <cmath>

namespace
{
// Freeverb's tunings at 44.1 kHz; the second channel is spread by 23 samples.
constexpr int combTunings[SwellReverb::maxChannels][SwellReverb::numCombs] { { 1116, 1188, 1277, 1356 },
                                                                              { 1139, 1211, 1300, 1379 } };
constexpr int allpassTunings[SwellReverb::maxChannels][SwellReverb::numAllpasses] { { 556, 441 }, { 579, 464 } };

constexpr float allpassFeedback = 0.5f;

int scaledLength (int lengthAt44k, double sampleRate)
{
    return std::max (1, static_cast<int> (std::round (lengthAt44k * sampleRate / 44100.0)));
}
} // namespace

void SwellReverb::prepare (double newSampleRate, int channels)
{
    sampleRate = newSampleRate;
    numChannels = std::clamp (channels, 1, maxChannels);

    for (int c = 0; c < numChannels; ++c)
    {
        for (int i = 0; i < numCombs; ++i)
        {
            auto& comb = combs[static_cast<size_t> (c)][static_cast<size_t> (i)];
            comb.line.assign (static_cast<size_t> (scaledLength (combTunings[c][i], sampleRate)), 0.0f);
            comb.index = 0;
            comb.state = 0.0f;
        }
        for (int i = 0; i < numAllpasses; ++i)
        {
            auto& allpass = allpasses[static_cast<size_t> (c)][static_cast<size_t> (i)];
            allpass.line.assign (static_cast<size_t> (scaledLength (allpassTunings[c][i], sampleRate)), 0.0f);
            allpass.index = 0;
        }
    }
    clear();
}

void SwellReverb::setRoomSize (float roomSize) noexcept
{
    const float feedback = std::clamp (roomSize, 0.0f, 1.0f) * 0.25f + 0.7f;
    for (auto& channel : combs)
        for (auto& comb : channel)
            comb.feedback = feedback;
}

void SwellReverb::setDamping (float damping) noexcept
{
    const float value = std::clamp (damping, 0.0f, 1.0f) * 0.55f + 0.05f;
    for (auto& channel : combs)
        for (auto& comb : channel)
            comb.damping = value;
}

void SwellReverb::clear() noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        for (auto& comb : combs[static_cast<size_t> (c)])
        {
            std::fill (comb.line.begin(), comb.line.end(), 0.0f);
            comb.state = 0.0f;
        }
        for (auto& allpass : allpasses[static_cast<size_t> (c)])
            std::fill (allpass.line.begin(), allpass.line.end(), 0.0f);
    }
}

float SwellReverb::processSample (int channel, float input) noexcept
{
    float sample = input;
    processBlock (channel, &sample, 1);
    return sample;
}

void SwellReverb::processBlock (int channel, float* samples, int numSamples) noexcept
{
    if (channel < 0 || channel >= numChannels)
    {
        std::fill_n (samples, numSamples, 0.0f);
        return;
    }

    auto& channelCombs = combs[static_cast<size_t> (channel)];
    auto& channelAllpasses = allpasses[static_cast<size_t> (channel)];

    for (int k = 0; k < numSamples; ++k)
    {
        const float input = samples[k];
        float sum = 0.0f;
        for (auto& comb : channelCombs)
        {
            const float y = comb.line[static_cast<size_t> (comb.index)];
            comb.state = comb.damping * comb.state + (1.0f - comb.damping) * y;
            comb.line[static_cast<size_t> (comb.index)] = comb.state * comb.feedback + input;
            if (++comb.index == static_cast<int> (comb.line.size()))
                comb.index = 0;
            sum += y;
        }

        float s = sum * 0.25f;
        for (auto& allpass : channelAllpasses)
        {
            const float b = allpass.line[static_cast<size_t> (allpass.index)];
            allpass.line[static_cast<size_t> (allpass.index)] = b * allpassFeedback + s;
            s = b - s;
            if (++allpass.index == static_cast<int> (allpass.line.size()))
                allpass.index = 0;
        }
        samples[k] = s;
    }
}

int SwellReverb::getCombLength (int channel, int comb) const noexcept
{
    return static_cast<int> (combs[static_cast<size_t> (channel)][static_cast<size_t> (comb)].line.size());
}

int SwellReverb::getAllpassLength (int channel, int allpass) const noexcept
{
    return static_cast<int> (allpasses[static_cast<size_t> (channel)][static_cast<size_t> (allpass)].line.size());
}
