#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A module's on/off switch: a ring, with a dot in it while the module is on.
// Clicking toggles it; its owner turns the toggle into a parameter change.
class PowerButton final : public juce::Button
{
public:
    explicit PowerButton (juce::Colour colourWhenOn);

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Colour onColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PowerButton)
};
