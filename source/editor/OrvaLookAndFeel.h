#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's styling: JUCE's dark V4 scheme with warm text colours, thin
// arc knobs and labels in one fixed font. The editor installs it on itself,
// so every child inherits it; the curve editor, the module panels' own
// painting and the power button draw themselves and never come here.
class OrvaLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OrvaLookAndFeel();

    void drawLabel (juce::Graphics& g, juce::Label& label) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider& slider) override;

    juce::Label* createSliderTextBox (juce::Slider& slider) override;

    // JUCE draws a selector's "nothing selected" text in the look and feel's
    // own (dark scheme, near-white) colour, which vanishes on the editor's
    // light selectors; this draws it in the selector's own text colour.
    void drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label) override;
};
