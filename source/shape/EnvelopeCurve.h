#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

// A module's envelope in the two forms the plug-in keeps: the point list the
// editor draws (x and y in 0..1) and the 1024-entry table an engine reads on
// the audio thread (entry i holds the curve at x = i / 1023).
using CurvePoints = std::vector<juce::Point<float>>;

inline constexpr int curveTableSize = 1024;
using CurveTable = std::array<float, curveTableSize>;

enum class CurveModule
{
    reverseSwell, // table holds an amplitude factor 0..1
    volumeShape   // table holds a gain 0..2, 1 being unity
};

namespace CurveTemplates
{
inline constexpr int volumeShapeCount = 7;  // "vsPreset" indices 0..6
inline constexpr int reverseSwellCount = 6; // "rsPreset" indices 0..5

int countFor (CurveModule module) noexcept;

// The marker a table carries when it was drawn rather than computed: one past
// the module's last template, so it can never come from the parameter.
inline int customMarkerFor (CurveModule module) noexcept { return countFor (module); }

// Fills a table from a template's formula, in the engine's units.
void fill (CurveModule module, int index, CurveTable& table) noexcept;

// The point list the editor shows for a template (editor units); an index
// outside the list gives the module's flat default.
CurvePoints templatePoints (CurveModule module, int index);
} // namespace CurveTemplates

// Linear interpolation into a table; position is in table units, 0..1023.
// Inline: the engines call it once per sample and event.
inline float readCurve (const CurveTable& table, float position) noexcept
{
    // Bounded first, so that no position can make the conversion undefined.
    const float bounded = position > -1.0f ? (position < 1024.0f ? position : 1024.0f) : -1.0f;
    const int i = std::clamp (static_cast<int> (bounded), 0, curveTableSize - 1);
    const float f = position - static_cast<float> (i);
    const int next = std::min (i + 1, curveTableSize - 1);
    return (1.0f - f) * table[static_cast<size_t> (i)] + f * table[static_cast<size_t> (next)];
}

// Renders a point list into a table in editor units: raised-cosine segments
// between the points, the end values held outside them. Fewer than two points
// render as 0.5 everywhere.
CurveTable rebuildTable (const CurvePoints& points) noexcept;

// Hands tables from the message thread to the audio thread through three
// buffers: the writer fills its own buffer and swaps it into the middle slot,
// the reader swaps the middle slot out when it is marked new. Neither side
// ever waits, and the reader only ever sees a table that was completely
// written. One writer thread and one reader thread.
class CurveHandOver
{
public:
    // Message thread.
    void publish (const CurveTable& table) noexcept;

    // Audio thread: the newest completely published table, if one arrived
    // since the last call.
    const CurveTable* takeNewest() noexcept;

private:
    static constexpr int freshFlag = 4;

    std::array<CurveTable, 3> buffers {};
    int writerIndex = 0;
    std::atomic<int> middle { 1 };
    int readerIndex = 2;
};

// An engine's curve: the table it plays, which template filled it, and the
// hand-over through which the editor replaces it.
class EnvelopeCurve
{
public:
    explicit EnvelopeCurve (CurveModule moduleToUse);

    CurveModule getModule() const noexcept { return module; }

    // Audio thread: fills the table from a template's formula.
    void loadTemplate (int index) noexcept;

    // Audio thread, once per block before the template rule: a table pushed
    // from the editor since the last block takes over, with the custom marker.
    void adoptPushedTable() noexcept;

    // Audio thread, once per block: loads the template when the template
    // parameter's index differs from the one found in the previous block, and
    // otherwise leaves the table (possibly a drawn one) alone.
    void followTemplateParameter (int index) noexcept;

    // Message thread: converts an editor table (editor units) into the
    // engine's units and hands it over; the engine plays it from its next
    // block on.
    void push (const CurveTable& editorTable) noexcept;

    float read (float position) const noexcept { return readCurve (curveTable, position); }
    const CurveTable& getTable() const noexcept { return curveTable; }
    int getLoadedTemplate() const noexcept { return loadedTemplate; }

private:
    CurveModule module;
    CurveTable curveTable {};
    int loadedTemplate = 0;
    int templateIndexSeen = 0;
    CurveHandOver handOver;
};
