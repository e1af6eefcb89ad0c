#include "shape/VolumeShapeEngine.h"

#include "shape/ShapeParameters.h"

#include <algorithm>
#include <cmath>

void VolumeShapeEngine::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    for (auto& filter : bandFilters)
        filter.prepare (newSampleRate);
    reset();
}

void VolumeShapeEngine::reset() noexcept
{
    for (auto& event : events)
        event = ShapeEvent {};
    for (auto& filter : bandFilters)
        filter.reset();
}

void VolumeShapeEngine::setParameters (const Settings& settings) noexcept
{
    gate = settings.gate.clamped();
    lengthMs = ShapeParameters::length.clamp (settings.lengthMs);
    intensity = ShapeParameters::intensity.clamp (settings.intensity);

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

    if (isSilenced())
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
            gains[static_cast<size_t> (i)] *= (shaped - 1.0f) * intensity + 1.0f;
        }

        if (event.played >= event.length)
            event.release();
    }

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        float* samples = buffer.getWritePointer (channel, start);

        if (bandActive)
        {
            auto& filter = bandFilters[static_cast<size_t> (std::min (channel, 1))];
            const float* g = gains.data();
            const float amount = gate.mix;
            filter.processBlock (samples, numSamples, [g, amount] (float x, float band, int i) {
                return (g[i] - 1.0f) * amount * band + x;
            });
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const float x = samples[i];
                samples[i] = x * gains[static_cast<size_t> (i)] * gate.mix + x * (1.0f - gate.mix);
            }
        }
    }
}
