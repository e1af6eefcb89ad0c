#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// Draws a component (and its children) into an image without a window, the
// way its peer would paint it, at `scale` image pixels per component unit.
inline juce::Image renderComponent (juce::Component& component, float scale = 1.0f)
{
    const int width = juce::roundToInt (static_cast<float> (component.getWidth()) * scale);
    const int height = juce::roundToInt (static_cast<float> (component.getHeight()) * scale);
    juce::Image image (juce::Image::ARGB, std::max (1, width), std::max (1, height), true,
                       juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paintEntireComponent (g, true);
    }
    return image;
}

// The colour of one image pixel as 0xAARRGGBB, for readable failure messages.
inline juce::uint32 argbAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

// A colour painted with its alpha over an opaque one, channel by channel, as
// the renderer blends it.
inline juce::Colour paintedOver (juce::Colour under, juce::Colour top)
{
    const float alpha = top.getFloatAlpha();
    const auto channel = [alpha] (juce::uint8 below, juce::uint8 above)
    { return static_cast<juce::uint8> (std::lround (above * alpha + below * (1.0f - alpha))); };

    return juce::Colour (channel (under.getRed(), top.getRed()), channel (under.getGreen(), top.getGreen()),
                         channel (under.getBlue(), top.getBlue()));
}

// The renderer blends in 8-bit steps, so blended pixels are compared with a
// small tolerance per channel.
inline testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected,
                                         int tolerance = 2)
{
    const auto actual = image.getPixelAt (x, y);
    const bool close = std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance
                    && std::abs (actual.getRed() - expected.getRed()) <= tolerance
                    && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
                    && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
    if (close)
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is 0x"
                                       << juce::String::toHexString (actual.getARGB()) << ", expected 0x"
                                       << juce::String::toHexString (expected.getARGB());
}


// Drives a component's mouse handlers with the events a peer would send,
// without a window: real juce::MouseEvents from the desktop's main mouse
// source, carrying the held button in their modifiers (a release carries the
// button being released, as JUCE delivers it).
class SyntheticMouse
{
public:
    explicit SyntheticMouse (juce::Component& componentToDrive) : component (componentToDrive) {}

    static juce::ModifierKeys leftButton() { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier); }
    static juce::ModifierKeys rightButton() { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier); }

    void moveTo (juce::Point<float> position)
    {
        component.mouseMove (event (position, {}, position, false));
    }

    void exit (juce::Point<float> position)
    {
        component.mouseExit (event (position, {}, position, false));
    }

    void press (juce::Point<float> position, juce::ModifierKeys button = leftButton())
    {
        held = button;
        downPosition = lastPosition = position;
        dragged = false;
        component.mouseDown (event (position, held, downPosition, false));
    }

    void dragTo (juce::Point<float> position)
    {
        lastPosition = position;
        dragged = true;
        component.mouseDrag (event (position, held, downPosition, true));
    }

    void release()
    {
        component.mouseUp (event (lastPosition, held, downPosition, dragged));
        held = {};
    }

    void click (juce::Point<float> position, juce::ModifierKeys button = leftButton())
    {
        press (position, button);
        release();
    }

    void drag (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys button = leftButton())
    {
        press (from, button);
        dragTo (to);
        release();
    }

private:
    juce::MouseEvent event (juce::Point<float> position, juce::ModifierKeys mods,
                            juce::Point<float> mouseDownPosition, bool wasDragged) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &component, &component, now,
                                 mouseDownPosition, now, 1, wasDragged);
    }

    juce::Component& component;
    juce::ModifierKeys held;
    juce::Point<float> downPosition, lastPosition;
    bool dragged = false;
};
