/*
 * Paints an on/off toggle as a ring whose colour and centre dot follow the button's toggle state.
 */
#include "editor/PowerButton.h"

#include "editor/EditorStyle.h"

#include <algorithm>

namespace
{
constexpr float faceInset = 2.0f;
constexpr float ringInset = 1.0f;
constexpr float ringThickness = 1.4f;
constexpr float dotDiameterPerFace = 0.36f;
} // namespace

PowerButton::PowerButton (juce::Colour colourWhenOn)
    : juce::Button ({}),
      onColour (colourWhenOn)
{
    // JUCE now flips the state on a click, and paintButton reads that state.
    setClickingTogglesState (true);
}

// Hover and press are not drawn: the ring and dot already say what a click does.
void PowerButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto bounds = getLocalBounds().toFloat().reduced (faceInset);
    const float side = std::min (bounds.getWidth(), bounds.getHeight());
    // Ring and dot scale with the shorter side: a 30 by 20 button gets a centred 16 pixel face.
    const auto face = bounds.withSizeKeepingCentre (side, side);
    const bool on = getToggleState();

    g.setColour (on ? onColour : Palette::muted);
    g.drawEllipse (face.reduced (ringInset), ringThickness);

    if (on)
    {
        const float dotDiameter = dotDiameterPerFace * side;
        g.fillEllipse (face.withSizeKeepingCentre (dotDiameter, dotDiameter));
    }
}
