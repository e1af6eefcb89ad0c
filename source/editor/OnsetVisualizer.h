#pragma once

#include "processor/OrvaAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The "ONSET ACTIVITY" strip: the output level and the ticks in which either
// module fired, over the last 240 ticks, scrolling from right to left.
// Message thread only; it polls the processor's telemetry on the window's clock
// instead of being told.
// It repaints only while the picture moves: once every tick it shows holds the
// same level and no mark, scrolling would draw the same pixels again.
class OnsetVisualizer final : public juce::Component
{
public:
    static constexpr int historySize = 240;
    static constexpr int tickIntervalMs = 16;

    explicit OnsetVisualizer (OrvaAudioProcessor& processorToShow);

    void paint (juce::Graphics& g) override;

    // One tick of history, every tickIntervalMs.
    void tick();

private:
    void paintMarks (juce::Graphics& g, float columnWidth) const;
    void paintCentreLine (juce::Graphics& g, float centreY) const;
    void paintLevelEnvelope (juce::Graphics& g, float columnWidth, float centreY) const;
    void paintCaption (juce::Graphics& g) const;

    // The slot drawn at column `column`, counted from the left (oldest) edge.
    size_t slotAt (int column) const noexcept;

    OrvaAudioProcessor& processor;

    // One ring of slots shared by the three histories; writeIndex is both the
    // slot the next tick writes and the oldest slot shown.
    std::array<float, historySize> levelHistory {};
    std::array<float, historySize> swellMarks {};
    std::array<float, historySize> shapeMarks {};
    int writeIndex = 0;

    // Ticks in a row that repeated the tick before them, without a mark;
    // counted up to one more than the history holds. A new strip's history is
    // all silence, so it starts at rest.
    int unchangedTicks = historySize + 1;

    // Counts seen at the previous tick. They start at 0, so counts that are
    // already non-zero when the strip opens show as a mark on the first tick.
    int lastSwellCount = 0;
    int lastShapeCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnsetVisualizer)
};
