#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

// A steep high-pass at the bottom of hearing, run over a swell's source as
// it is rendered: a reverb's combs pile up whatever a capture holds near
// 0 Hz, and a bloom's frames smear their lowest bins down there, content
// the hit itself does not have and speakers only push air with.
//
// Coefficients are made in prepare; reset and process do not allocate.
class SwellRumbleCut
{
public:
    static constexpr int maxChannels = 2;
    // Low enough to leave a kick's fundamental (40 Hz loses 0.4 dB), high
    // enough that 15 Hz is 24 dB down.
    static constexpr double cutoffHz = 30.0;

    void prepare (double sampleRate)
    {
        const auto designed = juce::dsp::FilterDesign<float>::designIIRHighpassHighOrderButterworthMethod (
            static_cast<float> (cutoffHz), sampleRate, order);
        jassert (designed.size() == sections);
        for (auto& channel : filters)
            for (int section = 0; section < sections; ++section)
                channel[static_cast<size_t> (section)].coefficients = designed[section];
        reset();
    }

    void reset() noexcept
    {
        for (auto& channel : filters)
            for (auto& filter : channel)
                filter.reset();
    }

    // Filters `count` samples of `channel` in place, carrying on from the
    // last call.
    void process (int channel, float* samples, int count) noexcept
    {
        for (auto& filter : filters[static_cast<size_t> (channel)])
            for (int i = 0; i < count; ++i)
                samples[i] = filter.processSample (samples[i]);
    }

private:
    // A fourth-order Butterworth: two second-order sections.
    static constexpr int order = 4;
    static constexpr int sections = order / 2;

    std::array<std::array<juce::dsp::IIR::Filter<float>, sections>, maxChannels> filters;
};
