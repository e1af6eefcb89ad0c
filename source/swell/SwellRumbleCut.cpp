#include "swell/SwellRumbleCut.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <numbers>

void SwellRumbleCut::prepare (double sampleRate)
{
    rate = sampleRate;
    const auto designed = juce::dsp::FilterDesign<float>::designIIRHighpassHighOrderButterworthMethod (
        static_cast<float> (cutoffHz), sampleRate, 2 * numSections);
    jassert (designed.size() == numSections);

    // JUCE keeps a second-order section as b0, b1, b2, a1, a2, divided by a0.
    for (int i = 0; i < numSections; ++i)
    {
        const float* c = designed[i]->getRawCoefficients();
        sections[static_cast<size_t> (i)] = { c[0], c[1], c[2], c[3], c[4] };
    }
    reset();
}

void SwellRumbleCut::process (int channel, float* samples, int count) noexcept
{
    auto state = states[static_cast<size_t> (channel)];
    for (int i = 0; i < count; ++i)
        samples[i] = step (sections[1], state[1], step (sections[0], state[0], samples[i]));
    states[static_cast<size_t> (channel)] = state;
}

// The two channels' chains do not wait for each other, so running them in
// one loop overlaps their work.
void SwellRumbleCut::processPair (float* left, float* right, int count) noexcept
{
    auto l = states[0], r = states[1];
    for (int i = 0; i < count; ++i)
    {
        left[i] = step (sections[1], l[1], step (sections[0], l[0], left[i]));
        right[i] = step (sections[1], r[1], step (sections[0], r[0], right[i]));
    }
    states[0] = l;
    states[1] = r;
}

// The bilinear transform of the same fourth-order Butterworth: two
// second-order high-passes at one corner, with the quality factors of its
// two pole pairs.
void SwellRumbleCut::setCutoff (double hz) noexcept
{
    const double w0 = 2.0 * std::numbers::pi * std::min (hz, 0.45 * rate) / rate;
    const double cosine = std::cos (w0), sine = std::sin (w0);
    static constexpr std::array<double, numSections> qualities { 0.54119610014619690, 1.30656296487637660 };
    for (int i = 0; i < numSections; ++i)
    {
        const double alpha = sine / (2.0 * qualities[static_cast<size_t> (i)]);
        const double a0 = 1.0 + alpha;
        const double b = (1.0 + cosine) / 2.0 / a0;
        sections[static_cast<size_t> (i)] = { static_cast<float> (b), static_cast<float> (-2.0 * b), static_cast<float> (b),
                                              static_cast<float> (-2.0 * cosine / a0), static_cast<float> ((1.0 - alpha) / a0) };
    }
}
