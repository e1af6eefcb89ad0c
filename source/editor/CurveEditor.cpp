/*
 * Edits a list of curve points in the unit square with the mouse and draws the curve they render
 * to. toScreen and toCurve convert through plotArea, so drawing and hit tests follow the
 * component's size. Edits change the list and then call pointsChanged, which rebuilds the table
 * that paintCurve draws, so points and table stay in step. Adding and dragging set pendingChange
 * and leave the report to mouseUp, while a deletion reports from mouseDown. A timer fades the
 * flash that paintCurve mixes into its colours.
 */
#include "editor/CurveEditor.h"

#include "editor/EditorStyle.h"

#include <algorithm>

namespace
{
constexpr float frameInset = 1.0f;
constexpr float plotInset = 9.0f; // the frame's inset plus an 8 px margin for the handles
constexpr float cornerSize = 4.0f;
constexpr float minimumPlotSize = 10.0f;

constexpr float grabRadius = 8.0f;
constexpr float handleRadius = 4.0f;
constexpr float activeHandleRadius = 5.5f;
constexpr float minimumGap = 0.001f; // the closest an inner point may come to a neighbour in x

constexpr int pathStride = 4; // every fourth table entry is plenty for a curve this size
constexpr float gridAlpha = 0.4f;
constexpr float unityAlpha = 0.6f;
constexpr float unityDash[] { 4.0f, 4.0f };

constexpr float flashDecay = 0.8f;
constexpr float flashCutoff = 0.005f;
constexpr int flashIntervalMs = 16;

float clampUnit (float value) noexcept
{
    return std::clamp (value, 0.0f, 1.0f);
}
} // namespace

CurveEditor::CurveEditor()
    : accentColour (Palette::white)
{
    // A flat 0.5 matches the two default points, which both sit at y 0.5.
    table.fill (0.5f);
}

//==============================================================================
void CurveEditor::setPoints (CurvePoints newPoints, juce::NotificationType notification)
{
    // dragPointTo pins the first and last entries to the curve's ends, so a list needs two points.
    // A shorter one leaves the current curve in place and fires nothing.
    if (newPoints.size() < 2)
        return;

    points = std::move (newPoints);
    sortPoints();
    pointsChanged();

    if (notification != juce::dontSendNotification && onChange)
        onChange();
}

void CurveEditor::setAccentColour (juce::Colour newColour)
{
    accentColour = newColour;
    repaint();
}

void CurveEditor::setGainMode (bool shouldShowUnity)
{
    gainMode = shouldShowUnity;
    repaint();
}

void CurveEditor::flash()
{
    flashLevel = 1.0f;
    startTimer (flashIntervalMs);
}

//==============================================================================
juce::Rectangle<float> CurveEditor::plotArea() const noexcept
{
    // The max calls keep a tiny component from giving a negative size. At 200 px wide the frame is
    // 198 px and the plot 182 px, starting at x 9.
    const float frameWidth = std::max (0.0f, static_cast<float> (getWidth()) - 2.0f * frameInset);
    const float frameHeight = std::max (0.0f, static_cast<float> (getHeight()) - 2.0f * frameInset);
    const float margin = plotInset - frameInset;
    return { plotInset, plotInset,
             std::max (0.0f, frameWidth - 2.0f * margin),
             std::max (0.0f, frameHeight - 2.0f * margin) };
}

juce::Point<float> CurveEditor::toScreen (juce::Point<float> curvePoint) const noexcept
{
    const auto plot = plotArea();
    // Screen y grows downwards, hence 1 - y: a curve value of 1 lies on the plot's top edge.
    return { plot.getX() + plot.getWidth() * curvePoint.x,
             plot.getY() + plot.getHeight() * (1.0f - curvePoint.y) };
}

juce::Point<float> CurveEditor::toCurve (juce::Point<float> position) const noexcept
{
    const auto plot = plotArea();
    // A plot without width or height would mean a division by zero below, so the middle of the
    // curve stands in.
    if (plot.getWidth() < 1.0f || plot.getHeight() < 1.0f)
        return { 0.5f, 0.5f };

    return { (position.x - plot.getX()) / plot.getWidth(),
             1.0f - (position.y - plot.getY()) / plot.getHeight() };
}

int CurveEditor::pointIndexAt (juce::Point<float> position) const noexcept
{
    // Distances are in pixels, so the grab area stays round whatever the plot's shape. Where two
    // points overlap, the lower index wins.
    for (size_t k = 0; k < points.size(); ++k)
        if (toScreen (points[k]).getDistanceFrom (position) <= grabRadius)
            return static_cast<int> (k);

    return -1;
}

//==============================================================================
void CurveEditor::sortPoints()
{
    // The processor renders a list in the same order, so both tables agree.
    points = sortedByX (std::move (points));
}

void CurveEditor::pointsChanged()
{
    table = rebuildTable (points);
    repaint();
}

void CurveEditor::deletePointAt (int index)
{
    points.erase (points.begin() + index);
    pendingChange = true;
    pointsChanged();
}

void CurveEditor::addPointAt (juce::Point<float> position)
{
    const auto mapped = toCurve (position);
    const juce::Point<float> added (clampUnit (mapped.x), clampUnit (mapped.y));
    points.push_back (added);
    sortPoints();

    // Sorting may have moved the new point, so it is found again by value. Storing its index in
    // dragIndex lets the same press carry on as a drag.
    const auto found = std::find (points.begin(), points.end(), added);
    dragIndex = static_cast<int> (found - points.begin());
    pendingChange = true;
    pointsChanged();
}

void CurveEditor::dragPointTo (int index, juce::Point<float> position)
{
    const auto mapped = toCurve (position);
    const auto k = static_cast<size_t> (index);
    const size_t last = points.size() - 1;

    // The first point keeps x 0 and the last x 1, however far the mouse moves sideways.
    float x = 0.0f;
    if (k == last)
        x = 1.0f;
    else if (k > 0)
    {
        const float lo = points[k - 1].x + minimumGap;
        const float hi = points[k + 1].x - minimumGap;
        // Between neighbours at 0.2 and 0.6 an inner point can move from 0.201 to 0.599, so the
        // list stays sorted and dragIndex keeps naming the same point. Neighbours less than 0.002
        // apart put lo above hi, where std::clamp would be undefined; this form still gives lo or
        // hi.
        x = mapped.x < lo ? lo : std::min (hi, mapped.x);
    }

    points[k] = { x, clampUnit (mapped.y) };
    pendingChange = true;
    pointsChanged();
}

//==============================================================================
void CurveEditor::mouseMove (const juce::MouseEvent& e)
{
    const int hovered = pointIndexAt (e.position);
    if (hovered != hoverIndex)
    {
        hoverIndex = hovered;
        repaint();
    }
}

void CurveEditor::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex != -1)
    {
        hoverIndex = -1;
        repaint();
    }
}

void CurveEditor::mouseDown (const juce::MouseEvent& e)
{
    const int hit = pointIndexAt (e.position);

    if (e.mods.isRightButtonDown())
    {
        // False for a miss (-1) and for both ends. With two points left nothing qualifies, so
        // deletion cannot shrink the list below two.
        const bool isInnerPoint = hit > 0 && hit < static_cast<int> (points.size()) - 1;
        if (! isInnerPoint)
            return;

        deletePointAt (hit);
        // The owner hears of a deletion at once: there is no drag to wait for.
        if (onChange)
            onChange();
        return;
    }

    if (hit >= 0)
        dragIndex = hit;
    else
        addPointAt (e.position);
}

void CurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    // setPoints may load a shorter list in mid-drag, and dragIndex is -1 when no point is held, so
    // the index is checked before use.
    if (juce::isPositiveAndBelow (dragIndex, static_cast<int> (points.size())))
        dragPointTo (dragIndex, e.position);
}

void CurveEditor::mouseUp (const juce::MouseEvent&)
{
    dragIndex = -1;
    // Pressing and releasing a point without moving it leaves pendingChange false, so the owner is
    // not called.
    if (pendingChange && onChange)
        onChange();
    pendingChange = false;
}

void CurveEditor::timerCallback()
{
    // From 1, 24 ticks of 16 ms bring the level to about 0.0047, below the cutoff: some 384 ms.
    // The cutoff is what ends the fade and stops the timer, as the product only creeps towards
    // zero.
    flashLevel *= flashDecay;
    if (flashLevel < flashCutoff)
    {
        flashLevel = 0.0f;
        stopTimer();
    }
    repaint();
}

//==============================================================================
void CurveEditor::paint (juce::Graphics& g)
{
    const auto frame = getLocalBounds().toFloat().reduced (frameInset);
    g.setColour (Palette::surface);
    g.fillRoundedRectangle (frame, cornerSize);
    g.setColour (Palette::outline);
    g.drawRoundedRectangle (frame, cornerSize, 1.0f);

    const auto plot = plotArea();
    if (plot.getWidth() < minimumPlotSize || plot.getHeight() < minimumPlotSize)
        return;

    paintGrid (g, plot);
    if (gainMode)
        paintUnityLine (g, plot);
    paintCurve (g, plot);
    paintHandles (g);
}

void CurveEditor::paintGrid (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    g.setColour (Palette::outline.withAlpha (gridAlpha));
    for (int k = 1; k <= 3; ++k)
    {
        const float fraction = static_cast<float> (k) / 4.0f;
        const float x = plot.getX() + plot.getWidth() * fraction;
        const float y = plot.getY() + plot.getHeight() * fraction;
        g.drawLine (x, plot.getY(), x, plot.getBottom(), 0.5f);
        g.drawLine (plot.getX(), y, plot.getRight(), y, 0.5f);
    }
}

void CurveEditor::paintUnityLine (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    const float y = plot.getCentreY();
    g.setColour (Palette::unityLine.withAlpha (unityAlpha));
    g.drawDashedLine ({ plot.getX(), y, plot.getRight(), y }, unityDash, juce::numElementsInArray (unityDash), 1.0f);
}

void CurveEditor::paintCurve (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    juce::Path curve;
    for (int j = 0; j < curveTableSize; j += pathStride)
    {
        const juce::Point<float> vertex (plot.getX() + plot.getWidth() * static_cast<float> (j) / curveTableLastIndex,
                                         plot.getY() + plot.getHeight() * (1.0f - table[static_cast<size_t> (j)]));
        if (j == 0)
            curve.startNewSubPath (vertex);
        else
            curve.lineTo (vertex);
    }

    // The fill uses a copy closed along the bottom edge; closing the curve itself would make the
    // stroke run down the sides and along the base too.
    auto area = curve;
    area.lineTo (plot.getBottomRight());
    area.lineTo (plot.getBottomLeft());
    area.closeSubPath();
    // A full flash raises the fill's alpha from 0.1 to 0.28 and the stroke below from 1.6 to 3 px.
    g.setColour (accentColour.withAlpha (clampUnit (0.1f + 0.18f * flashLevel)));
    g.fillPath (area);

    g.setColour (accentColour.brighter (0.4f * flashLevel).withAlpha (0.9f));
    g.strokePath (curve, juce::PathStrokeType (1.6f + 1.4f * flashLevel, juce::PathStrokeType::curved,
                                               juce::PathStrokeType::rounded));
}

void CurveEditor::paintHandles (juce::Graphics& g) const
{
    for (size_t k = 0; k < points.size(); ++k)
    {
        const int index = static_cast<int> (k);
        // The dragged point is tested as well, because an end point stays behind when the mouse
        // moves sideways.
        const bool isActive = index == dragIndex || index == hoverIndex;
        const float radius = isActive ? activeHandleRadius : handleRadius;
        g.setColour (isActive ? Palette::ink : accentColour);
        g.fillEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (toScreen (points[k])));
    }
}
