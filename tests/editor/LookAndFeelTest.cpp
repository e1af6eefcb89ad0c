/*
 * Checks how the look and feel paints rotary knobs and labels, by drawing real JUCE components
 * into images and reading single pixels back. The knob tests go through a helper that owns a
 * slider and turns a proportion of its travel into a pixel on the arc, so each probe says which
 * part it expects there: value arc, dot, track or nothing. The label tests share a fixture and
 * either look for the most opaque pixel or compare whole images. Components are detached from the
 * look and feel before they are destroyed, as JUCE requires that none still refers to it when it
 * goes.
 */
#include "editor/OrvaLookAndFeel.h"

#include "support/ComponentTesting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Expected colours for exact comparison with drawn pixels. Ink is also what the value arc falls
// back to when the fill is fully transparent.
const juce::Colour ink { 0xff3d2e22 };
const juce::Colour track { 0xffc8b59a };
const juce::Colour labelBrown { 0xff6b5240 };

// A rotary knob with no text box, styled by the look and feel, drawn into an
// image at `scale` pixels per unit.
class Knob
{
public:
    Knob (OrvaLookAndFeel& lookAndFeel, int size, double value)
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // With a range of 0 to 1 the slider's value is also its proportion of travel, so a test
        // can pass the same number to the constructor and to angleAt.
        slider.setRange (0.0, 1.0);
        slider.setValue (value, juce::dontSendNotification);
        slider.setBounds (0, 0, size, size);
        slider.setLookAndFeel (&lookAndFeel);
    }

    // The look and feel belongs to the test and is declared before the knob, so it is still alive
    // when the slider lets go of it here.
    ~Knob() { slider.setLookAndFeel (nullptr); }

    // The knob's arc circle: centred in the box one unit inside the bounds,
    // radius half the box's smaller side less half a unit.
    float radius() const { return (static_cast<float> (slider.getWidth()) - 2.0f) * 0.5f - 0.5f; }
    juce::Point<float> centre() const { return slider.getLocalBounds().toFloat().getCentre(); }

    // Angle of a proportion of the knob's travel, clockwise from twelve o'clock.
    float angleAt (float proportion) const
    {
        // The angles come from the slider itself, so the probes follow its travel. They may pass a
        // full turn, which does no harm since they only go into sine and cosine.
        const auto params = slider.getRotaryParameters();
        return params.startAngleRadians + proportion * (params.endAngleRadians - params.startAngleRadians);
    }

    juce::Colour pixelAt (const juce::Image& image, float angle, float distanceFromCentre, float scale) const
    {
        // Angles run clockwise from the top and image y grows downwards, hence sine for x and
        // minus cosine for y. Scaling comes before the floor, which picks the pixel containing the
        // point. For a 100 unit knob at scale 1, angle 0 and distance 48.5 give (50, 1.5), so
        // pixel (50, 1).
        const auto c = centre();
        const float x = (c.x + distanceFromCentre * std::sin (angle)) * scale;
        const float y = (c.y - distanceFromCentre * std::cos (angle)) * scale;
        return juce::Colour (argbAt (image, static_cast<int> (std::floor (x)), static_cast<int> (std::floor (y))));
    }

    // Public so that tests can set colours on it between construction and rendering.
    juce::Slider slider;
};
} // namespace

TEST (OrvaLookAndFeel, SetsTheEditorsDefaultColours)
{
    const OrvaLookAndFeel lookAndFeel;
    const struct
    {
        const char* name;
        int colourId;
        juce::uint32 argb;
    } cases[] {
        { "text box outline", juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { "text box background", juce::Slider::textBoxBackgroundColourId, 0x00000000 },
        { "text box text", juce::Slider::textBoxTextColourId, 0xff3d2e22 },
        { "label text", juce::Label::textColourId, 0xff6b5240 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel.findColour (c.colourId).getARGB(), c.argb) << c.name;
}

TEST (OrvaLookAndFeel, KnobValueArcUsesTheFillColourOrInkWhenTransparent)
{
    OrvaLookAndFeel lookAndFeel;
    const struct
    {
        const char* name;
        juce::uint32 fill;
        juce::uint32 expectedValue;
    } cases[] {
        { "transparent fill falls back to ink", 0x00000000, ink.getARGB() },
        { "opaque fill", 0xff638573, 0xff638573 },
        { "another opaque fill", 0xffd4a04b, 0xffd4a04b },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Knob knob (lookAndFeel, 100, 0.5);
        knob.slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (c.fill));
        const auto image = renderComponent (knob.slider);
        const float r = knob.radius();

        // The value is 0.5, so 0.1 lies on the value arc, 0.5 under the dot, and 0.75 and 0.99 on
        // bare track. The stroke is 7.35 units wide here, enough to cover the probed pixels fully,
        // so exact equality holds.
        EXPECT_EQ (knob.pixelAt (image, knob.angleAt (0.1f), r, 1.0f).getARGB(), c.expectedValue) << "value arc";
        EXPECT_EQ (knob.pixelAt (image, knob.angleAt (0.5f), r, 1.0f).getARGB(), c.expectedValue) << "end dot";
        EXPECT_EQ (knob.pixelAt (image, knob.angleAt (0.75f), r, 1.0f).getARGB(), track.getARGB()) << "track";
        EXPECT_EQ (knob.pixelAt (image, knob.angleAt (0.99f), r, 1.0f).getARGB(), track.getARGB()) << "track end";
        // The stroke reaches about 3.7 units inwards from the arc's circle, so 6 units in is clear
        // of it, and only a pointer would leave colour there.
        EXPECT_EQ (knob.pixelAt (image, knob.angleAt (0.5f), r - 6.0f, 1.0f).getARGB(), 0u) << "no pointer line";
        EXPECT_EQ (knob.pixelAt (image, juce::MathConstants<float>::pi, r, 1.0f).getARGB(), 0u)
            << "the gap below the knob";
    }
}

TEST (OrvaLookAndFeel, ANearlyTransparentFillIsTakenAsItIs)
{
    OrvaLookAndFeel lookAndFeel;
    Knob knob (lookAndFeel, 100, 0.5);
    // White at alpha 1 of 255 moves a track channel by less than one step, so the arc should still
    // look like track. Had the fill been treated as transparent, ink would show instead, with red
    // near 61 rather than 200.
    knob.slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0x01ffffff));
    const auto image = renderComponent (knob.slider);

    const auto valuePixel = knob.pixelAt (image, knob.angleAt (0.1f), knob.radius(), 1.0f);
    EXPECT_NEAR (valuePixel.getRed(), track.getRed(), 2);
    EXPECT_NEAR (valuePixel.getGreen(), track.getGreen(), 2);
    EXPECT_NEAR (valuePixel.getBlue(), track.getBlue(), 2);
}

TEST (OrvaLookAndFeel, AtZeroOnlyTheDotShowsOverTheTrack)
{
    OrvaLookAndFeel lookAndFeel;
    Knob knob (lookAndFeel, 100, 0.0);
    knob.slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xff638573));
    const auto image = renderComponent (knob.slider);
    const float r = knob.radius();

    EXPECT_EQ (knob.pixelAt (image, knob.angleAt (0.0f), r, 1.0f).getARGB(), 0xff638573u);
    // 0.2 rad along the arc is about 10 units, beyond the dot's 3.7 unit radius.
    EXPECT_EQ (knob.pixelAt (image, knob.angleAt (0.0f) + 0.2f, r, 1.0f).getARGB(), track.getARGB());
}

TEST (OrvaLookAndFeel, KnobLineWidthScalesWithSizeButNotBelowThreeAndAHalf)
{
    OrvaLookAndFeel lookAndFeel;
    const struct
    {
        const char* name;
        int size;
        float lineWidth; // 0.075 of the arc box's smaller side, at least 3.5
    } cases[] {
        { "20 unit knob: 1.35 raised to the minimum", 20, 3.5f },
        { "100 unit knob", 100, 0.075f * 98.0f },
    };

    // Enlarged so that probes close to the stroke's edge miss its antialiased pixels. On the 20
    // unit knob the half width is 1.75, and the inner probe at 0.85 of it stops 0.26 units short
    // of the edge, about two pixels at this scale.
    const float scale = 8.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // At zero the whole arc is track. Probed at half past one, where the
        // stroke lies inside the bounds on both sides of the arc.
        Knob knob (lookAndFeel, c.size, 0.0);
        const float angle = juce::MathConstants<float>::pi * 0.25f;
        const auto image = renderComponent (knob.slider, scale);
        const float r = knob.radius();
        const float halfWidth = c.lineWidth * 0.5f;

        // These offsets bracket the width from both sides. Without the minimum, the 20 unit knob's
        // half width would be 0.675 and the probe at 1.49 would find nothing.
        for (const float offset : { -0.85f * halfWidth, 0.0f, 0.85f * halfWidth })
            EXPECT_EQ (knob.pixelAt (image, angle, r + offset, scale).getARGB(), track.getARGB()) << "offset " << offset;
        for (const float offset : { -1.2f * halfWidth, 1.2f * halfWidth })
            EXPECT_EQ (knob.pixelAt (image, angle, r + offset, scale).getAlpha(), 0) << "offset " << offset;
    }
}

//==============================================================================
namespace
{
struct LabelPicture
{
    int maximumAlpha = 0;
    juce::Colour opaquest;
};

// Labels drawn at four times their size so that glyph stems cover whole pixels.
LabelPicture drawLabel (juce::Label& label)
{
    const auto image = renderComponent (label, 4.0f);
    LabelPicture picture;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto colour = juce::Colour (argbAt (image, x, y));
            // Strictly greater, so the first of equally opaque pixels is kept. A blank image
            // leaves the alpha at 0.
            if (colour.getAlpha() > picture.maximumAlpha)
            {
                picture.maximumAlpha = colour.getAlpha();
                picture.opaquest = colour;
            }
        }
    return picture;
}

class LabelDrawing : public testing::Test
{
protected:
    LabelDrawing()
    {
        label.setLookAndFeel (&lookAndFeel);
        label.setText ("THRESHOLD", juce::dontSendNotification);
        label.setBounds (0, 0, 120, 24);
    }

    ~LabelDrawing() override { label.setLookAndFeel (nullptr); }

    OrvaLookAndFeel lookAndFeel;
    juce::Label label;
};
} // namespace

TEST_F (LabelDrawing, TextIsDrawnInTheLabelColourAtHalfAlphaWhenDisabled)
{
    label.setColour (juce::Label::outlineColourId, juce::Colours::red);
    const auto corner = renderComponent (label).getPixelAt (0, 0);
    EXPECT_EQ (corner.getARGB(), 0u) << "labels have no outline, even when one is set";

    const auto enabled = drawLabel (label);
    EXPECT_EQ (enabled.maximumAlpha, 255);
    EXPECT_EQ (enabled.opaquest.getARGB(), labelBrown.getARGB());

    label.setEnabled (false);
    const auto disabled = drawLabel (label);
    // Half of 255 is 127.5, expected here as 128.
    EXPECT_EQ (disabled.maximumAlpha, 128);
    // Colours come back from a premultiplied image, so allow for its rounding.
    EXPECT_NEAR (disabled.opaquest.getRed(), labelBrown.getRed(), 2);
    EXPECT_NEAR (disabled.opaquest.getGreen(), labelBrown.getGreen(), 2);
    EXPECT_NEAR (disabled.opaquest.getBlue(), labelBrown.getBlue(), 2);
}

TEST_F (LabelDrawing, TheLabelsOwnFontIsNotUsed)
{
    label.setFont (juce::FontOptions (11.0f));
    const auto small = renderComponent (label);
    label.setFont (juce::FontOptions (30.0f, juce::Font::bold));
    const auto large = renderComponent (label);

    // Checked first because the loop reads both images using the first one's size.
    ASSERT_EQ (small.getBounds(), large.getBounds());
    for (int y = 0; y < small.getHeight(); ++y)
        for (int x = 0; x < small.getWidth(); ++x)
            ASSERT_EQ (argbAt (small, x, y), argbAt (large, x, y)) << x << ", " << y;
}

TEST_F (LabelDrawing, ALabelBeingEditedShowsOnlyItsBackground)
{
    const juce::Colour background { 0xff204060 };
    label.setColour (juce::Label::backgroundColourId, background);
    // Red would show at the edges if the outline were drawn, and the text colour inside if the
    // text were, so comparing every pixel with the background rules out both.
    label.setColour (juce::Label::outlineColourId, juce::Colours::red);
    label.showEditor();
    ASSERT_TRUE (label.isBeingEdited());

    // Only the label's own drawing: its text editor child draws the text.
    juce::Image image (juce::Image::ARGB, label.getWidth(), label.getHeight(), true, juce::SoftwareImageType());
    {
        // The inner scope ends the graphics context before the pixels are read.
        juce::Graphics g (image);
        lookAndFeel.drawLabel (g, label);
    }
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (argbAt (image, x, y), background.getARGB()) << x << ", " << y;

    label.hideEditor (true);
}

TEST (OrvaLookAndFeel, SliderTextBoxTypesInMenlo)
{
    OrvaLookAndFeel lookAndFeel;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setLookAndFeel (&lookAndFeel);
    slider.setBounds (0, 0, 80, 100);

    juce::Label* textBox = nullptr;
    // The slider keeps its text box as a child and gives no direct access to it, so it is found by
    // type. Look only after the look and feel is set, as that makes the slider build its text box
    // anew.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            textBox = label;

    ASSERT_NE (textBox, nullptr);
    // This compares the name the font asks for, so it does not depend on the typeface being
    // installed.
    EXPECT_EQ (textBox->getFont().getTypefaceName(), "Menlo");
    EXPECT_FLOAT_EQ (textBox->getFont().getHeight(), 13.0f);
    EXPECT_EQ (textBox->getJustificationType(), juce::Justification::centred) << "the rest as JUCE makes it";

    slider.setLookAndFeel (nullptr);
}
