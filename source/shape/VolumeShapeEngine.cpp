#include "shape/VolumeShapeEngine.h"

#include <algorithm>
#include <cmath>

void VolumeShapeEngine::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    sampleRate = spec.sampleRate;
    for (auto& filter : bandFilters)
        filter.prepare (sampleRate);

    const double swingSamples = fastestSwingSeconds * sampleRate;
    largestGainStep = static_cast<float> (1.0 / swingSamples);
    leadInSamples = std::max (1, static_cast<int> (std::ceil (swingSamples)));
    mix.prepare (sampleRate, glideSeconds);
    intensity.prepare (sampleRate, glideSeconds);
    reset();
}

void VolumeShapeEngine::reset() noexcept
{
    for (auto& event : events)
        event = ShapeEvent {};
    for (auto& filter : bandFilters)
        filter.reset();
    appliedGain = 1.0f;
    mix.finish();
    intensity.finish();
}

void VolumeShapeEngine::setParameters (const Settings& settings) noexcept
{
    gate = settings.gate;
    lengthMs = settings.lengthMs;

    // Switching off is a mix of 0: the shaping fades out instead of stopping.
    mix.glideTo (gate.isSilenced() ? 0.0f : gate.mix);
    intensity.glideTo (settings.intensity);

    for (auto& filter : bandFilters)
        filter.setBand (settings.loHz, settings.hiHz);
    bandActive = bandFilters[0].isActive();
}

int VolumeShapeEngine::eventLength (float brightness) const noexcept
{
    const float lengthFactor = gate.lengthFactor (brightness);
    const double samples = std::round (static_cast<double> (lengthMs) * sampleRate * 0.001 * lengthFactor);
    return std::max (1, static_cast<int> (samples));
}

VolumeShapeEngine::Scheduled VolumeShapeEngine::trigger (int dueIn, float level, float brightness, float strength) noexcept
{
    if (gate.isSilenced() || ! gate.passesChance (random))
        return {};

    auto& event = events[static_cast<size_t> (EventPool::slotForNew (events))];
    event.active = false;
    event.startDelay = dueIn;
    event.played = 0;
    event.length = eventLength (brightness);

    // The mutation's span is multiplied out before the deviation (the swell
    // multiplies the other way round): each order is the one its renders
    // were made with, and float products do not reassociate.
    const float base = gate.depth (level, strength);
    event.depth = gate.mutates()
                      ? base * (TriggerGate::drawDeviation (random) * (gate.mutation * TriggerGate::widestMutation) + 1.0f)
                      : base;
    return { event.startDelay, event.length };
}

void VolumeShapeEngine::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numSamples = buffer.getNumSamples();

    if (isResting())
    {
        EventPool::holdWhileSilenced (events, numSamples);
        return;
    }

    for (int start = 0; start < numSamples; start += chunkSize)
        processChunk (buffer, start, std::min (chunkSize, numSamples - start));

    for (auto& filter : bandFilters)
        filter.recoverFromNonFiniteState();
}

void VolumeShapeEngine::processChunk (juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept
{
    std::fill_n (gains.begin(), numSamples, 1.0f);
    for (int i = 0; i < numSamples; ++i)
    {
        intensities[static_cast<size_t> (i)] = intensity.getNextValue();
        mixes[static_cast<size_t> (i)] = mix.getNextValue();
    }

    // Lead-ins first: they belong to events still waiting, which the curves'
    // pass may start.
    multiplyLeadIns (numSamples);
    multiplyEvents (numSamples);
    limitSlew (numSamples);
    applyGains (buffer, start, numSamples);
}

void VolumeShapeEngine::multiplyEvents (int numSamples) noexcept
{
    for (auto& event : events)
    {
        int i = EventPool::startInBlock (event, numSamples);
        if (i < 0)
            continue;

        const float length = static_cast<float> (event.length);
        for (; i < numSamples && event.played < event.length; ++i, ++event.played)
        {
            const float curveValue = curve.read (static_cast<float> (event.played) / length * curveTableLastIndex);
            const float shaped = (curveValue - 1.0f) * event.depth + 1.0f;
            gains[static_cast<size_t> (i)] *= (shaped - 1.0f) * intensities[static_cast<size_t> (i)] + 1.0f;
        }

        if (event.played >= event.length)
            event.release();
    }
}

// Over the samples just before a waiting event starts, its gain glides from
// 1 towards its curve's first value, which it reaches as it starts.
void VolumeShapeEngine::multiplyLeadIns (int numSamples) noexcept
{
    const float steps = static_cast<float> (leadInSamples + 1);

    for (const auto& event : events)
    {
        if (event.isFree() || event.active || event.startDelay - leadInSamples >= numSamples)
            continue;

        const int end = std::min (event.startDelay, numSamples);
        for (int i = std::max (event.startDelay - leadInSamples, 0); i < end; ++i)
        {
            const float toStart = static_cast<float> (event.startDelay - i);
            const float first = firstGainOf (event, intensities[static_cast<size_t> (i)]);
            gains[static_cast<size_t> (i)] *= (first - 1.0f) * (steps - toStart) / steps + 1.0f;
        }
    }
}

float VolumeShapeEngine::firstGainOf (const ShapeEvent& event, float eventIntensity) const noexcept
{
    const float shaped = (curve.read (0.0f) - 1.0f) * event.depth + 1.0f;
    return (shaped - 1.0f) * eventIntensity + 1.0f;
}

// The gain the events ask for, at the mix, followed no faster than a full
// swing per millisecond: an event that starts, ends or is stolen, a vertical
// edge in a curve or a jump of intensity all become short ramps.
void VolumeShapeEngine::limitSlew (int numSamples) noexcept
{
    float applied = appliedGain;
    for (int i = 0; i < numSamples; ++i)
    {
        auto& gain = gains[static_cast<size_t> (i)];
        const float wanted = (gain - 1.0f) * mixes[static_cast<size_t> (i)] + 1.0f;
        applied += std::clamp (wanted - applied, -largestGainStep, largestGainStep);
        gain = applied;
    }
    appliedGain = applied;
}

void VolumeShapeEngine::applyGains (juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept
{
    const float* g = gains.data();

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        float* samples = buffer.getWritePointer (channel, start);

        if (bandActive)
        {
            // Only the band is shaped: the gain's departure from 1 applies to it.
            auto& filter = bandFilters[static_cast<size_t> (std::min (channel, 1))];
            filter.process (samples, numSamples, [g] (float x, float band, int i) { return (g[i] - 1.0f) * band + x; });
        }
        else
        {
            juce::FloatVectorOperations::multiply (samples, g, numSamples);
        }
    }
}
