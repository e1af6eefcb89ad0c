#pragma once

#include "shape/EnvelopeCurve.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// One module's envelope drawn over a grid, editable with the mouse: a left
// press on empty space adds a point and drags it, a left press on a point
// drags it, a right press deletes an inner point. The end points stay at the
// curve's ends and move only up and down. Every edit re-renders the table, so
// the owner can copy points and table whenever onChange fires, once per
// finished gesture.
//
// Message thread only. It never talks to the processor; its module panel
// reads it after each edit and loads new curves into it.
class CurveEditor : public juce::Component,
                    public juce::SettableTooltipClient,
                    public juce::Timer
{
public:
    CurveEditor();

    // Adopts a list as it is (no clamping), sorted by x; a list of fewer than
    // two points is ignored. dontSendNotification shows a curve that already
    // plays without handing it back to its owner.
    void setPoints (CurvePoints newPoints, juce::NotificationType notification = juce::sendNotification);

    const CurvePoints& getPoints() const noexcept { return points; }
    const CurveTable& getTable() const noexcept { return table; }

    void setAccentColour (juce::Colour newColour);
    juce::Colour getAccentColour() const noexcept { return accentColour; }

    // The Volume Shape curve is a gain; its editor marks unity with a dashed line.
    void setGainMode (bool shouldShowUnity);
    bool isGainMode() const noexcept { return gainMode; }

    // Lights the curve up for a firing and lets it fade over about 0.4 s.
    void flash();
    float getFlashLevel() const noexcept { return flashLevel; }

    std::function<void()> onChange;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void timerCallback() override;

private:
    juce::Rectangle<float> plotArea() const noexcept;
    juce::Point<float> toScreen (juce::Point<float> curvePoint) const noexcept;
    juce::Point<float> toCurve (juce::Point<float> position) const noexcept;
    int pointIndexAt (juce::Point<float> position) const noexcept;

    void sortPoints();
    void pointsChanged();
    void deletePointAt (int index);
    void addPointAt (juce::Point<float> position);
    void dragPointTo (int index, juce::Point<float> position);

    void paintGrid (juce::Graphics& g, juce::Rectangle<float> plot) const;
    void paintUnityLine (juce::Graphics& g, juce::Rectangle<float> plot) const;
    void paintCurve (juce::Graphics& g, juce::Rectangle<float> plot) const;
    void paintHandles (juce::Graphics& g) const;

    CurvePoints points { { 0.0f, 0.5f }, { 1.0f, 0.5f } };
    CurveTable table;
    int dragIndex = -1;
    int hoverIndex = -1;
    bool pendingChange = false;
    float flashLevel = 0.0f;
    juce::Colour accentColour;
    bool gainMode = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveEditor)
};
