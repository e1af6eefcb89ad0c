#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

// Each column's lowest and highest sample over all channels: a signal reduced
// to the width it is drawn at, gathered block by block while it renders.
class WaveOverview
{
public:
    WaveOverview (int numColumns, juce::int64 totalSamples);

    // `numSamples` of `buffer` from `startInBuffer`, which sit at `position`
    // on the time line.
    void add (const juce::AudioBuffer<float>& buffer, int startInBuffer, int numSamples, juce::int64 position);

    int getNumColumns() const noexcept { return static_cast<int> (lows.size()); }
    bool hasColumn (int column) const noexcept { return lows[static_cast<size_t> (column)] <= highs[static_cast<size_t> (column)]; }
    float getLow (int column) const noexcept { return lows[static_cast<size_t> (column)]; }
    float getHigh (int column) const noexcept { return highs[static_cast<size_t> (column)]; }

private:
    juce::int64 totalSamples;
    std::vector<float> lows, highs;
};

// A stretch of the output time line where an event sounds, in samples.
struct EventSpan
{
    juce::int64 start = 0;
    juce::int64 length = 0;
};

struct PlotContent
{
    juce::String title, subtitle;
    double sampleRate = 48000.0;
    juce::int64 totalSamples = 0;
    WaveOverview input, output;
    std::vector<juce::int64> onsets;
    std::vector<EventSpan> swells, shapes;
};

// The picture --plot writes: input above output on one time axis, each onset
// a marker, each swell and Volume Shape event a span where it sounds.
namespace RenderPlot
{
inline constexpr int width = 1400;
inline constexpr int height = 560;

// How many columns the waveforms are drawn with: one per pixel.
int waveColumns();

juce::Image draw (const PlotContent& content);
} // namespace RenderPlot
