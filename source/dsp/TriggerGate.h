#pragma once

#include <juce_core/juce_core.h>

// What decides, at an onset, whether a module fires and how strongly: the
// rules the Volume Shape and the Reverse Swell share. An engine builds one
// from its block's settings when it needs it.
//
// The random numbers are the engine's own, drawn only where a setting leaves
// something to chance (probability below 1, mutation above 0), so that a
// seeded render draws the same sequence whatever else the engine does.
//
// Audio thread only.
struct TriggerGate
{
    // A mix below this is heard as off: events are held, not played.
    static constexpr float silentMix = 0.0001f;
    // Mutation 1 moves a hit's depth by up to this fraction either way.
    static constexpr float widestMutation = 0.4f;

    bool enabled = true;
    float mix = 1.0f;
    float probability = 1.0f;
    float mutation = 0.0f;
    float dynamics = 0.0f;

    bool isSilenced() const noexcept { return ! enabled || mix < silentMix; }

    // Rolls the dice for this onset; draws one number, or none at probability 1.
    bool passesChance (juce::Random& random) const noexcept
    {
        return ! (probability < 1.0f && ! (random.nextFloat() < probability));
    }

    // Whether a hit's depth strays at all; only then is a deviation drawn.
    bool mutates() const noexcept { return mutation > 0.0f; }

    // Where in -1..1 this hit's depth strays, before it is scaled by the
    // mutation and widestMutation. Draws one number.
    static float drawDeviation (juce::Random& random) noexcept { return 2.0f * random.nextFloat() - 1.0f; }

    // Bright hits fire shorter events and dark ones longer, as far as the
    // dynamics allow: at dynamics 1, the darkest hit's are 1.4 times as long
    // as set and the brightest's 0.6 times.
    static constexpr float darkestLengthFactor = 1.4f;
    static constexpr float lengthFactorSpan = 0.8f;
    float lengthFactor (float brightness) const noexcept
    {
        return (darkestLengthFactor - lengthFactorSpan * brightness - 1.0f) * dynamics + 1.0f;
    }

    // A hit's own depth before mutation: its level, as far as the dynamics
    // allow, times the detector's strength.
    float depth (float level, float strength) const noexcept { return ((level - 1.0f) * dynamics + 1.0f) * strength; }
};
