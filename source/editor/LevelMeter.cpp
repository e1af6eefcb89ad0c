/*
 * Draws a level as a horizontal bar whose colour changes near the top of the scale. tick() polls
 * the source, keeps the larger of the new level and the decayed old one, and asks for a repaint
 * when the change is visible; paint() reads the stored value and does not poll.
 */
#include "editor/LevelMeter.h"

#include "editor/EditorStyle.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr float decayPerTick = 0.85f;

// Smaller movements are not worth a repaint, which also lets a silent meter settle.
constexpr float smallestVisibleStep = 0.001f;

// Below this the bar would be thinner than a thousandth of the track.
constexpr float faintestShownLevel = 0.001f;

constexpr float cornerSize = 2.0f;
constexpr float warmFrom = 0.8f;
constexpr float hotFrom = 0.95f;

juce::Colour colourForLevel (float level) noexcept
{
    // The limits are exclusive: exactly 0.95 still draws warm.
    if (level > hotFrom)
        return Palette::meterHot;
    if (level > warmFrom)
        return Palette::meterWarm;
    return Palette::swellRed;
}
} // namespace

LevelMeter::LevelMeter (std::function<float()> source)
    : levelSource (std::move (source))
{
    // Clicks pass through to whatever lies behind the meter.
    setInterceptsMouseClicks (false, false);
}

void LevelMeter::tick()
{
    const float level = levelSource ? levelSource() : 0.0f;
    // After a peak of 1 followed by silence the display goes 0.85, 0.7225 and so on.
    const float next = std::max (displayLevel * decayPerTick, level);

    if (std::abs (next - displayLevel) > smallestVisibleStep)
    {
        displayLevel = next;
        repaint();
    }
}

void LevelMeter::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> trackArea (0.5f, 0.5f, std::max (0.0f, static_cast<float> (getWidth()) - 1.0f),
                                            std::max (0.0f, static_cast<float> (getHeight()) - 1.0f));
    if (trackArea.getWidth() < 2.0f || trackArea.getHeight() < 2.0f)
        return;

    g.setColour (Palette::track);
    g.fillRoundedRectangle (trackArea, cornerSize);

    if (displayLevel < 0.0f)
        return;

    // A level above 1 fills the track and no more.
    const float shown = std::min (1.0f, displayLevel);
    if (! (shown > faintestShownLevel))
        return;

    g.setColour (colourForLevel (shown));
    g.fillRoundedRectangle (0.5f, 0.5f, std::max (0.0f, trackArea.getWidth() * shown), trackArea.getHeight(),
                            cornerSize);
}
