#include "editor/OnsetVisualizer.h"

#include "editor/EditorStyle.h"

#include <algorithm>

namespace
{
constexpr float cornerSize = 8.0f;
constexpr float markInset = 2.0f;
constexpr float envelopeMargin = 5.0f;
constexpr float markOpacity = 0.55f;
constexpr float centreLineOpacity = 0.45f;
constexpr float envelopeOpacity = 0.85f;
constexpr float visibleMark = 0.004f;

// Below this the envelope is under a tenth of a pixel high even in the largest
// window; a fading level is stored as silence from there on, so the strip
// comes to rest instead of redrawing a tail nobody can see.
constexpr float faintestShownLevel = 0.001f;

float shownLevel (float level) noexcept
{
    return level > faintestShownLevel ? level : 0.0f;
}

// A mark's strength as a colour's alpha byte, clamped to the byte's range.
juce::uint8 alphaByte (float value) noexcept
{
    if (value <= 0.0f)
        return 0;
    if (value >= 1.0f)
        return 255;
    return static_cast<juce::uint8> (juce::roundToInt (value * 255.0f));
}
} // namespace

OnsetVisualizer::OnsetVisualizer (OrvaAudioProcessor& processorToShow)
    : processor (processorToShow)
{
}

void OnsetVisualizer::tick()
{
    const auto slot = static_cast<size_t> (writeIndex);
    const auto previousSlot = static_cast<size_t> ((writeIndex + historySize - 1) % historySize);
    levelHistory[slot] = shownLevel (processor.outputPeak.load());
    swellMarks[slot] = 0.0f;
    shapeMarks[slot] = 0.0f;

    // Compared with the last count seen rather than counted up, so several
    // firings between two ticks make one mark and none is ever missed.
    const int swellCount = processor.swellFireCount.load();
    const int shapeCount = processor.shapeFireCount.load();

    if (swellCount != lastSwellCount)
    {
        swellMarks[slot] = 1.0f;
        lastSwellCount = swellCount;
    }

    if (shapeCount != lastShapeCount)
    {
        shapeMarks[slot] = 1.0f;
        lastShapeCount = shapeCount;
    }

    writeIndex = (writeIndex + 1) % historySize;

    const bool unchanged = levelHistory[slot] == levelHistory[previousSlot] && swellMarks[slot] == 0.0f
                        && shapeMarks[slot] == 0.0f;
    unchangedTicks = unchanged ? std::min (unchangedTicks + 1, historySize + 1) : 0;

    // After historySize such ticks the last change has scrolled out of sight.
    if (unchangedTicks <= historySize)
        repaint();
}

size_t OnsetVisualizer::slotAt (int column) const noexcept
{
    return static_cast<size_t> ((writeIndex + column) % historySize);
}

void OnsetVisualizer::paint (juce::Graphics& g)
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());

    g.setColour (Palette::surface);
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, cornerSize);
    g.setColour (Palette::outline);
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, width - 1.0f), std::max (0.0f, height - 1.0f),
                            cornerSize, 1.0f);

    const float columnWidth = width / static_cast<float> (historySize);
    const float centreY = height * 0.5f;

    paintMarks (g, columnWidth);
    paintCentreLine (g, centreY);
    paintLevelEnvelope (g, columnWidth, centreY);
    paintCaption (g);
}

void OnsetVisualizer::paintMarks (juce::Graphics& g, float columnWidth) const
{
    // Below one pixel per tick the bars stay visible and overlap their neighbours.
    const float barWidth = std::max (columnWidth, 1.0f);
    const float barHeight = static_cast<float> (getHeight()) - 2.0f * markInset;

    for (int column = 0; column < historySize; ++column)
    {
        const auto slot = slotAt (column);
        const juce::Rectangle<float> bar (static_cast<float> (column) * columnWidth, markInset, barWidth, barHeight);

        // The shape bar goes second so that it lies over the swell bar of the same tick.
        if (swellMarks[slot] > visibleMark)
        {
            g.setColour (Palette::swellRed.withAlpha (alphaByte (swellMarks[slot] * markOpacity)));
            g.fillRect (bar);
        }

        if (shapeMarks[slot] > visibleMark)
        {
            g.setColour (Palette::shapeGreen.withAlpha (alphaByte (shapeMarks[slot] * markOpacity)));
            g.fillRect (bar);
        }
    }
}

void OnsetVisualizer::paintCentreLine (juce::Graphics& g, float centreY) const
{
    if (getWidth() - 4 <= 4)
        return;

    g.setColour (Palette::outline.withAlpha (centreLineOpacity));
    g.fillRect (4, static_cast<int> (centreY), getWidth() - 8, 1);
}

void OnsetVisualizer::paintLevelEnvelope (juce::Graphics& g, float columnWidth, float centreY) const
{
    const float amplitude = centreY - envelopeMargin;
    const auto levelAt = [this] (int column) { return std::clamp (levelHistory[slotAt (column)], 0.0f, 1.0f); };

    // Mirrored about the centre line: along the top from old to new, back along the bottom.
    juce::Path envelope;
    envelope.startNewSubPath (0.0f, centreY);

    for (int column = 0; column < historySize; ++column)
        envelope.lineTo (static_cast<float> (column) * columnWidth, centreY - levelAt (column) * amplitude);

    for (int column = historySize - 1; column >= 0; --column)
        envelope.lineTo (static_cast<float> (column) * columnWidth, centreY + levelAt (column) * amplitude);

    envelope.closeSubPath();

    g.setColour (Palette::waveNavy.withAlpha (envelopeOpacity));
    g.fillPath (envelope);
}

void OnsetVisualizer::paintCaption (juce::Graphics& g) const
{
    g.setColour (Palette::muted);
    g.setFont (EditorFonts::avenir ("Heavy", 11.0f));
    g.drawText ("ONSET ACTIVITY", juce::Rectangle<float> (10.0f, 6.0f, 160.0f, 14.0f),
                juce::Justification::topLeft, true);
}
