/*
 * Draws a finished render as one image: the input and output waves over a common time axis, with
 * the onsets, swells and shapes marked against them. WaveOverview takes the audio in stretches and
 * keeps one low and one high per column, so long files need no full copy for the plot.
 * RenderPlot::draw then paints from back to front, with the layout helpers placing the lanes and
 * rows, and TimeAxis turning sample positions into x coordinates.
 */
#include "RenderPlot.h"

#include "editor/EditorStyle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

// The lows start at the largest float and the highs at the lowest, so the first sample replaces
// both. An empty signal counts as one sample, which keeps the divisions in add() valid.
WaveOverview::WaveOverview (int numColumns, juce::int64 samples)
    : totalSamples (std::max<juce::int64> (1, samples)),
      lows (static_cast<size_t> (numColumns), std::numeric_limits<float>::max()),
      highs (static_cast<size_t> (numColumns), std::numeric_limits<float>::lowest())
{
}

// Folds a stretch of the buffer into the columns; `position` is where its first sample lies in the
// whole signal. Minimum and maximum don't depend on order, so the audio can come in blocks of any
// size. The channels share one outline.
void WaveOverview::add (const juce::AudioBuffer<float>& buffer, int startInBuffer, int numSamples, juce::int64 position)
{
    const auto columns = static_cast<juce::int64> (lows.size());
    for (int i = 0; i < numSamples; ++i)
    {
        // A sample covers at least one column, so a signal shorter than the
        // plot is drawn without gaps.
        const juce::int64 at = position + i;
        // With 10 columns and 4 samples, sample 1 covers columns 2 to 4 (1 * 10 / 4 = 2, and 2 *
        // 10 / 4 = 5 is the exclusive end). With 1000 samples, sample 250 falls in column 2 alone.
        // A position past the end is held in the last column.
        const juce::int64 first = std::min (columns - 1, at * columns / totalSamples);
        const juce::int64 last = std::min (columns, std::max (first + 1, (at + 1) * columns / totalSamples));

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            const float sample = buffer.getSample (channel, startInBuffer + i);
            for (auto column = static_cast<size_t> (first); column < static_cast<size_t> (last); ++column)
            {
                lows[column] = std::min (lows[column], sample);
                highs[column] = std::max (highs[column], sample);
            }
        }
    }
}

namespace
{
// Where everything sits, in pixels.
constexpr int leftMargin = 72;
constexpr int rightMargin = 24;
// From here down the layout follows by addition: the input lane spans y 70 to 260, the output lane
// 270 to 460, and the event rows 466 to 490 and 496 to 520. The time labels end at 542, which the
// image height must leave room for.
constexpr int laneTop = 70;
constexpr int laneHeight = 190;
constexpr int laneGap = 10;
constexpr int rowHeight = 24;
constexpr int rowGap = 6;
// Divides rowHeight evenly: 24 pixels make three sub-rows of 8.
constexpr int maxSubRows = 3;
constexpr float spanAlpha = 0.1f;
constexpr int legendEntryWidth = 86;

// References to the editor's palette, so the plot follows a change of colour there.
const juce::Colour& onsetColour = Palette::gold;
const juce::Colour& swellColour = Palette::swellRed;
const juce::Colour& shapeColour = Palette::shapeGreen;

juce::Font plotFont (float height, bool bold = false)
{
    return juce::Font (juce::FontOptions (height, bold ? juce::Font::bold : juce::Font::plain));
}

// Maps sample positions to x, with sample 0 at `left` and totalSamples at `right`. It doesn't
// clamp: a position past the end lands outside the lane, and spanArea does the trimming for
// events.
struct TimeAxis
{
    juce::int64 totalSamples;
    double sampleRate;
    int left, right;

    float xOf (juce::int64 sample) const
    {
        return static_cast<float> (left) + static_cast<float> (right - left) * static_cast<float> (sample)
                                               / static_cast<float> (std::max<juce::int64> (1, totalSamples));
    }

    double seconds() const { return static_cast<double> (totalSamples) / sampleRate; }
};

juce::Rectangle<int> inputLane() { return { leftMargin, laneTop, RenderPlot::waveColumns(), laneHeight }; }
juce::Rectangle<int> outputLane() { return inputLane().translated (0, laneHeight + laneGap); }
juce::Rectangle<int> eventRow (int index)
{
    return { leftMargin, outputLane().getBottom() + rowGap + index * (rowHeight + rowGap), RenderPlot::waveColumns(), rowHeight };
}

// A tick spacing that gives between about 5 and 14 labels.
double tickStep (double seconds)
{
    // Takes the first step that leaves at most 14 intervals. For 10 s, 0.5 would make 20, so the
    // step is 1 s with labels from 0 to 10. Past 8400 s (14 * 600) the list runs out and the step
    // is 1200 s.
    for (double step : { 0.1, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0 })
        if (seconds / step <= 14.0)
            return step;
    return 1200.0;
}

juce::String secondsLabel (double seconds, double step)
{
    // Shows as many decimals as the step needs: two for 0.1 and 0.25, one for 0.5 and none from 1
    // s up.
    return juce::String (seconds, step < 1.0 ? (step < 0.5 ? 2 : 1) : 0) + " s";
}

void drawHeader (juce::Graphics& g, const PlotContent& content)
{
    g.setColour (Palette::ink);
    g.setFont (plotFont (18.0f, true));
    g.drawText (content.title, leftMargin, 12, RenderPlot::width - 2 * leftMargin, 24, juce::Justification::centredLeft);
    g.setColour (Palette::brown);
    g.setFont (plotFont (13.0f));
    g.drawText (content.subtitle, leftMargin, 38, RenderPlot::width - 2 * leftMargin, 20, juce::Justification::centredLeft);
}

void drawLegend (juce::Graphics& g)
{
    struct Entry
    {
        const char* label;
        juce::Colour colour;
        bool isLine;
    };
    const Entry entries[] { { "onset", onsetColour, true }, { "swell", swellColour, false }, { "shape", shapeColour, false } };

    g.setFont (plotFont (13.0f));
    // Starts far enough from the right edge to fit the entries: three of 86 pixels need 258. A
    // further entry moves the start left by itself.
    int x = RenderPlot::width - rightMargin - static_cast<int> (std::size (entries)) * legendEntryWidth;
    for (const auto& entry : entries)
    {
        g.setColour (entry.colour);
        // Onsets get a thin upright line and the others a filled swatch, matching how they are
        // drawn in the plot.
        if (entry.isLine)
            g.fillRect (x + 7, 18, 2, 16);
        else
            g.fillRoundedRectangle (static_cast<float> (x), 20.0f, 16.0f, 12.0f, 2.0f);
        g.setColour (Palette::ink);
        g.drawText (entry.label, x + 22, 16, 60, 20, juce::Justification::centredLeft);
        x += legendEntryWidth;
    }
}

void drawGrid (juce::Graphics& g, const TimeAxis& axis)
{
    const double step = tickStep (axis.seconds());
    const int top = inputLane().getY();
    const int bottom = eventRow (1).getBottom();
    g.setFont (plotFont (12.0f));

    // Multiplying instead of adding up the step keeps rounding errors from growing. The small
    // tolerance saves the last tick: for 0.3 s, 3 * 0.1 comes out slightly above 0.3 in doubles.
    for (int i = 0; i * step <= axis.seconds() + 1.0e-9; ++i)
    {
        const double t = i * step;
        const float x = axis.xOf (static_cast<juce::int64> (std::llround (t * axis.sampleRate)));
        g.setColour (Palette::outline.withAlpha (0.5f));
        g.drawVerticalLine (juce::roundToInt (x), static_cast<float> (top), static_cast<float> (bottom + 4));
        g.setColour (Palette::brown);
        g.drawText (secondsLabel (t, step), juce::roundToInt (x) - 40, bottom + 6, 80, 16, juce::Justification::centred);
    }
}

// The horizontal line marks zero, at the same centre that drawWave measures from. The label sits
// in the left margin and ends 6 pixels before the lane.
void drawLaneBackground (juce::Graphics& g, juce::Rectangle<int> lane, const juce::String& label)
{
    g.setColour (Palette::surface);
    g.fillRect (lane);
    g.setColour (Palette::unityLine);
    g.drawHorizontalLine (lane.getCentreY(), static_cast<float> (lane.getX()), static_cast<float> (lane.getRight()));
    g.setColour (Palette::brown);
    g.setFont (plotFont (12.0f, true));
    g.drawText (label, 8, lane.getY(), leftMargin - 14, 18, juce::Justification::centredRight);
}

void drawWave (juce::Graphics& g, juce::Rectangle<int> lane, const WaveOverview& wave)
{
    // Full scale fills the lane; louder output is cut at its edge.
    const float centre = static_cast<float> (lane.getCentreY());
    // The 2 pixels keep a full-scale wave off the lane's edge: a lane of 190 leaves 93 either way.
    const float halfHeight = static_cast<float> (lane.getHeight()) * 0.5f - 2.0f;
    g.setColour (Palette::waveNavy);
    for (int column = 0; column < wave.getNumColumns(); ++column)
    {
        // A column that received no sample still holds its starting values, which would draw as a
        // full-height bar.
        if (! wave.hasColumn (column))
            continue;
        // y grows downwards, so the highest sample gives the top edge. The bar is at least one
        // pixel high, so silence shows as a line.
        const float top = centre - std::clamp (wave.getHigh (column), -1.0f, 1.0f) * halfHeight;
        const float bottom = centre - std::clamp (wave.getLow (column), -1.0f, 1.0f) * halfHeight;
        g.fillRect (static_cast<float> (lane.getX() + column), top, 1.0f, std::max (1.0f, bottom - top));
    }
}

// The rectangle of an event within a row, trimmed to the row's sides, as a span may run past the
// end of the audio. Very short events keep a width of one pixel.
juce::Rectangle<float> spanArea (const TimeAxis& axis, const EventSpan& span, juce::Rectangle<int> row)
{
    const float from = std::max (axis.xOf (span.start), static_cast<float> (row.getX()));
    const float to = std::min (axis.xOf (span.start + span.length), static_cast<float> (row.getRight()));
    return { from, static_cast<float> (row.getY()), std::max (1.0f, to - from), static_cast<float> (row.getHeight()) };
}

// Tints the output lane during the events. The tint is translucent, so overlapping spans look
// darker.
void shadeSpans (juce::Graphics& g, const TimeAxis& axis, const std::vector<EventSpan>& spans, juce::Colour colour)
{
    g.setColour (colour.withAlpha (spanAlpha));
    for (const auto& span : spans)
        g.fillRect (spanArea (axis, span, outputLane()));
}

// One bar per event; overlapping events stack in up to three sub-rows, so
// each stays visible.
void drawEventRow (juce::Graphics& g, const TimeAxis& axis, std::vector<EventSpan> spans, juce::Rectangle<int> row,
                   juce::Colour colour, const juce::String& label)
{
    g.setColour (Palette::surface.withAlpha (0.6f));
    g.fillRect (row);
    g.setColour (Palette::brown);
    g.setFont (plotFont (11.0f, true));
    g.drawText (label, 8, row.getY(), leftMargin - 14, row.getHeight(), juce::Justification::centredRight);

    // The placement below needs the spans in order of start. They were passed by value, so the
    // caller's list keeps its own order.
    std::sort (spans.begin(), spans.end(), [] (const auto& a, const auto& b) { return a.start < b.start; });
    std::array<juce::int64, maxSubRows> busyUntil {};
    busyUntil.fill (std::numeric_limits<juce::int64>::min());
    const int subHeight = row.getHeight() / maxSubRows;

    for (const auto& span : spans)
    {
        // Takes the first sub-row whose last event is over. For spans 0-100, 50-150, 60-80 and
        // 90-120, the first three fill sub-rows 0, 1 and 2, and the fourth goes to sub-row 2, free
        // since 80. If none is free, it takes the one that ends soonest and covers part of that
        // event.
        const auto free = std::find_if (busyUntil.begin(), busyUntil.end(), [&] (auto end) { return end <= span.start; });
        const auto sub = free != busyUntil.end() ? free : std::min_element (busyUntil.begin(), busyUntil.end());
        *sub = span.start + span.length;

        const auto subRow = row.withY (row.getY() + static_cast<int> (sub - busyUntil.begin()) * subHeight).withHeight (subHeight);
        const auto bar = spanArea (axis, span, subRow).reduced (0.0f, 1.0f);
        g.setColour (colour);
        g.fillRoundedRectangle (bar, 1.5f);
        g.setColour (colour.darker (0.5f));
        g.drawRoundedRectangle (bar, 1.5f, 0.8f);
    }
}

// Each line runs through both lanes, so an onset in the input can be compared with the output at
// the same time. The triangle at the top points down at the exact position.
void drawOnsets (juce::Graphics& g, const TimeAxis& axis, const std::vector<juce::int64>& onsets)
{
    const auto top = static_cast<float> (inputLane().getY());
    const auto bottom = static_cast<float> (outputLane().getBottom());
    for (const auto onset : onsets)
    {
        const float x = axis.xOf (onset);
        g.setColour (onsetColour.withAlpha (0.85f));
        g.fillRect (x - 0.5f, top, 1.5f, bottom - top);

        juce::Path marker;
        marker.addTriangle (x - 5.0f, top, x + 5.0f, top, x, top + 8.0f);
        g.setColour (onsetColour);
        g.fillPath (marker);
    }
}
} // namespace

namespace RenderPlot
{
// One column per pixel. A WaveOverview for this plot should be built with this count, as drawWave
// puts column i at the lane's left edge plus i and doesn't scale.
int waveColumns()
{
    return width - leftMargin - rightMargin;
}

juce::Image draw (const PlotContent& content)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (Palette::panelFill);

    // Input, output and events share this one axis, so equal times line up vertically.
    const TimeAxis axis { content.totalSamples, content.sampleRate, inputLane().getX(), inputLane().getRight() };

    drawHeader (g, content);
    drawLegend (g);
    drawLaneBackground (g, inputLane(), "INPUT");
    drawLaneBackground (g, outputLane(), "OUTPUT");
    // The order from here on is the stacking order: the tints go over the lane backgrounds but
    // under the grid and the waves, and the onsets come last so that nothing hides them.
    shadeSpans (g, axis, content.swells, swellColour);
    shadeSpans (g, axis, content.shapes, shapeColour);
    drawGrid (g, axis);
    drawWave (g, inputLane(), content.input);
    drawWave (g, outputLane(), content.output);
    drawEventRow (g, axis, content.swells, eventRow (0), swellColour, "SWELLS");
    drawEventRow (g, axis, content.shapes, eventRow (1), shapeColour, "SHAPES");
    drawOnsets (g, axis, content.onsets);
    return image;
}
} // namespace RenderPlot
