/*
 * Draws rotary knobs, labels and empty combo boxes in the editor's own style. The constructor sets
 * default colours, which the drawing methods look up through the component, so a colour set on one
 * component takes precedence over them. A slider's number box is an ordinary label:
 * createSliderTextBox prepares it and drawLabel later paints its text. No state is kept between
 * paint calls, so each draw depends only on its arguments, the component and the shared style
 * helpers.
 */
#include "editor/OrvaLookAndFeel.h"

#include "editor/EditorStyle.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float labelFontHeight = 13.0f;
constexpr float labelKerning = 0.06f;
constexpr float textBoxFontHeight = 13.0f;

constexpr float minimumKnobLineWidth = 3.5f;
// Line width grows with the knob until the minimum takes over: a diameter of 80 gives 6, while 40
// would give 3 and is raised to 3.5.
constexpr float knobLineWidthPerDiameter = 0.075f;

juce::Font labelFont()
{
    return EditorFonts::avenir ("Medium", labelFontHeight, labelKerning);
}

// Angles are in radians, clockwise from twelve o'clock, as JUCE passes them to drawRotarySlider.
void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float fromAngle, float toAngle,
                float lineWidth, juce::Colour colour)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, fromAngle, toAngle, true);
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

OrvaLookAndFeel::OrvaLookAndFeel()
{
    setColour (juce::Slider::textBoxOutlineColourId, Palette::transparent);
    setColour (juce::Slider::textBoxBackgroundColourId, Palette::transparent);
    setColour (juce::Slider::textBoxTextColourId, Palette::ink);
    setColour (juce::Label::textColourId, Palette::brown);
}

// Text is drawn in the shared label font, so a font set on the label itself has no effect here.
void OrvaLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    // While the text is typed in, the label's editor shows it; drawing it
    // here as well would double it.
    if (label.isBeingEdited())
        return;

    const float alpha = label.isEnabled() ? 1.0f : 0.5f;
    const auto font = labelFont();

    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
    g.setFont (font);

    const auto textArea = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    // Whole lines that fit, but at least one: with a font height of 13, an area 30 high allows 2
    // lines, and one 10 high still gets 1.
    const int maxLines = std::max (1, static_cast<int> (static_cast<float> (textArea.getHeight()) / font.getHeight()));
    g.drawFittedText (label.getText(), textArea, label.getJustificationType(), maxLines,
                      label.getMinimumHorizontalScale());
}

void OrvaLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                        juce::Slider& slider)
{
    // Inset by one pixel on each side; the clamp keeps a tiny component from producing a negative
    // size.
    const juce::Rectangle<float> box (static_cast<float> (x + 1), static_cast<float> (y + 1),
                                      static_cast<float> (std::max (0, width - 2)),
                                      static_cast<float> (std::max (0, height - 2)));
    const float diameter = std::min (box.getWidth(), box.getHeight());
    const auto centre = box.getCentre();
    const float radius = diameter * 0.5f - 0.5f;
    const float lineWidth = std::max (knobLineWidthPerDiameter * diameter, minimumKnobLineWidth);

    strokeArc (g, centre, radius, rotaryStartAngle, rotaryEndAngle, lineWidth, Palette::track);

    // Components that leave the fill fully transparent get the default ink
    // rather than an invisible value.
    auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    if (fill == Palette::transparent)
        fill = Palette::ink;

    // Linear between the end angles: from 4 to 8 radians, a position of 0.25 gives 5.
    const float valueAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    // Drawn after the track so that it covers the part already passed.
    strokeArc (g, centre, radius, rotaryStartAngle, valueAngle, lineWidth, fill);

    // Sine for x and negated cosine for y match angles measured from the top with y pointing down:
    // angle 0 puts the dot straight above the centre. It still marks the value at position 0,
    // where the value arc has no length.
    const juce::Point<float> dotCentre (centre.x + radius * std::sin (valueAngle),
                                        centre.y - radius * std::cos (valueAngle));
    g.setColour (fill);
    g.fillEllipse (juce::Rectangle<float> (lineWidth, lineWidth).withCentre (dotCentre));
}

juce::Label* OrvaLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* textBox = juce::LookAndFeel_V4::createSliderTextBox (slider);
    // The box's number is drawn by drawLabel; this font is for the editor
    // that opens when a value is typed in, which takes the label's own font.
    textBox->setFont (EditorFonts::menlo (textBoxFontHeight));
    return textBox;
}

void OrvaLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    g.setColour (box.findColour (juce::ComboBox::textColourId));

    // The font comes from the label's look and feel rather than from labelFont, so this text can
    // differ from what drawLabel paints.
    const auto font = label.getLookAndFeel().getLabelFont (label);
    g.setFont (font);

    const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    g.drawFittedText (box.getTextWhenNothingSelected(), textArea, label.getJustificationType(),
                      std::max (1, static_cast<int> (static_cast<float> (textArea.getHeight()) / font.getHeight())),
                      label.getMinimumHorizontalScale());
}
