#include "swell/SwellTriggerPolicy.h"

#include "swell/SwellShaper.h"

#include <algorithm>
#include <cmath>

namespace
{
// The harmony choices, in the order of "rsHarmony".
struct ChordShape
{
    int size;
    std::array<float, 3> intervals;
};
constexpr std::array<ChordShape, 8> chordShapes { {
    { 1, { 0, 0, 0 } },    // Unison
    { 2, { 0, 12, 0 } },   // Octave
    { 2, { 0, -12, 0 } },  // Octave Down
    { 2, { 0, 7, 0 } },    // Fifth
    { 3, { 0, 7, 12 } },   // Power
    { 3, { 0, 4, 7 } },    // Major
    { 3, { 0, 3, 7 } },    // Minor
    { 3, { 0, 12, 24 } },  // Octave Stack
} };
constexpr int playedHarmony = 8;
} // namespace

void SwellTriggerPolicy::prepare (double newSampleRate, int newSlotCapacity) noexcept
{
    sampleRate = newSampleRate;
    slotCapacity = newSlotCapacity;
}

SwellTriggerPolicy::Plan SwellTriggerPolicy::plan (const OnsetSettings& settings, int roomBeforeHit, float level,
                                                   float brightness, float strength, juce::Random& random) const noexcept
{
    const auto& gate = settings.gate;
    if (gate.isSilenced() || ! gate.passesChance (random))
        return {};

    const float variation = gate.mutates()
                                ? TriggerGate::drawDeviation (random) * gate.mutation * TriggerGate::widestMutation + 1.0f
                                : 1.0f;
    const float lengthFactor = gate.lengthFactor (brightness);
    const float depth = gate.depth (level, strength) * variation;
    const float lengthMs = settings.lengthMs;

    auto request = [&] (Direction direction, int sourceLength, bool sharesSource) {
        return Request { direction, swellLength (direction, roomBeforeHit, lengthMs, lengthFactor), sourceLength, sharesSource };
    };

    if (settings.direction != both)
    {
        const auto only = settings.direction == before ? before : after;
        return { { request (only, renderLengthFor (settings, only, roomBeforeHit, lengthFactor), false) }, 1, depth };
    }

    // Both swells hear the same capture through the same freshly cleared
    // reverb, so in reverb mode the shorter render is the start of the longer
    // one: render once, as long as the longer swell needs.
    const int beforeLength = renderLengthFor (settings, before, roomBeforeHit, lengthFactor);
    const int afterLength = renderLengthFor (settings, after, roomBeforeHit, lengthFactor);
    const bool shareRender = settings.mode == reverb
                          && captureLengthFor (swellLength (before, roomBeforeHit, lengthMs, lengthFactor))
                                 == captureLengthFor (swellLength (after, roomBeforeHit, lengthMs, lengthFactor));

    return { { request (before, shareRender ? std::max (beforeLength, afterLength) : beforeLength, false),
               request (after, afterLength, shareRender) },
             2,
             depth };
}

int SwellTriggerPolicy::renderLengthFor (const OnsetSettings& settings, Direction direction, int roomBeforeHit,
                                         float lengthFactor) const noexcept
{
    const int playable = std::min (slotCapacity, swellLength (direction, roomBeforeHit, settings.lengthMs, lengthFactor));
    if (settings.mode != reverb)
        return playable;
    // Before: from -pitch up to the hit's own pitch; After: from it to +pitch.
    return direction == before ? SwellShaper::sourceLengthFor (playable, -settings.pitch, 0.0f)
                               : SwellShaper::sourceLengthFor (playable, 0.0f, settings.pitch);
}

int SwellTriggerPolicy::captureLengthFor (int length) const noexcept
{
    return std::min (static_cast<int> (std::round (captureMs * sampleRate * 0.001)), length);
}

int SwellTriggerPolicy::swellLength (Direction direction, int roomBeforeHit, float lengthMs, float lengthFactor) const noexcept
{
    const double exact = std::round (static_cast<double> (lengthMs) * sampleRate * 0.001 * lengthFactor);
    const double longest = static_cast<double> (static_cast<int> (slotSeconds * sampleRate));
    int length = exact < 1.0 ? 1 : static_cast<int> (std::min (exact, longest));

    // A Before swell has to fit in front of its hit to end on it.
    if (direction == before)
        length = std::min (length, std::max (roomBeforeHit, 1));
    return length;
}

void SwellTriggerPolicy::updateChord (int harmony, const std::array<bool, 128>& heldNotes) noexcept
{
    chord = {};

    if (harmony >= 0 && harmony < static_cast<int> (chordShapes.size()))
    {
        const auto& shape = chordShapes[static_cast<size_t> (harmony)];
        chord.size = shape.size;
        std::copy (shape.intervals.begin(), shape.intervals.end(), chord.intervals.begin());
        return;
    }

    if (harmony != playedHarmony)
        return;

    // The held notes relative to the lowest, lowest first, at most eight.
    const auto lowest = std::find (heldNotes.begin(), heldNotes.end(), true);
    if (lowest == heldNotes.end())
        return;

    const int base = static_cast<int> (lowest - heldNotes.begin());
    chord.size = 0;
    for (int note = base; note < 128 && chord.size < SwellAnalyser::maxChordNotes; ++note)
        if (heldNotes[static_cast<size_t> (note)])
            chord.intervals[static_cast<size_t> (chord.size++)] = static_cast<float> (note - base);
}
