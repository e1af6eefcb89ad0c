#pragma once

#include "dsp/CurveTable.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// A module's envelope in the two forms the plug-in keeps: the point list the
// editor draws (x and y in 0..1) and the CurveTable an engine reads on the
// audio thread.
using CurvePoints = std::vector<juce::Point<float>>;

// Which of the two effects a curve, a panel or a table belongs to.
enum class EffectModule
{
    reverseSwell, // table holds an amplitude factor 0..1
    volumeShape   // table holds a gain 0..2, 1 being unity
};

namespace CurveTemplates
{
inline constexpr int volumeShapeCount = 7;  // "vsPreset" indices 0..6
inline constexpr int reverseSwellCount = 6; // "rsPreset" indices 0..5

int countFor (EffectModule module) noexcept;

// The marker a table carries when it was drawn rather than computed: one past
// the module's last template, so it can never come from the parameter.
inline int customMarkerFor (EffectModule module) noexcept { return countFor (module); }

// Fills a table from a template's formula, in the engine's units.
void fill (EffectModule module, int index, CurveTable& table) noexcept;

// The point list the editor shows for a template (editor units); an index
// outside the list gives the module's flat default.
CurvePoints templatePoints (EffectModule module, int index);
} // namespace CurveTemplates

// Renders a point list into a table in editor units: raised-cosine segments
// between the points, the end values held outside them. Fewer than two points
// render as 0.5 everywhere.
CurveTable rebuildTable (const CurvePoints& points) noexcept;

// The stable order the editor keeps its points in: by x only, equal x in
// the order given.
CurvePoints sortedByX (CurvePoints points);

// What travels from the message thread to the audio thread: a whole table in
// the engine's units, what it is (a template index or the custom marker), and
// the template parameter's index at the time of the push, so that a template
// chosen after the push replaces it while one chosen before does not.
struct PushedCurve
{
    CurveTable table {};
    int loadedTemplate = 0;
    int templateIndex = 0;
    std::uint32_t sequence = 0;
};

// Hands curves from the message thread to the audio thread through three
// buffers: the writer fills its own buffer and swaps it into the middle slot,
// the reader swaps the middle slot out when it is marked new. Neither side
// ever waits, and the reader only ever sees a curve that was completely
// written. One writer at a time (the callers serialise their threads) and one
// reader thread.
class CurveHandOver
{
public:
    // Writer side: the buffer to fill before publishing it.
    PushedCurve& writeBuffer() noexcept { return buffers[static_cast<size_t> (writerIndex)]; }
    void publish() noexcept;

    // Audio thread: the newest completely published curve, if one arrived
    // since the last call.
    const PushedCurve* takeNewest() noexcept;

private:
    static constexpr int freshFlag = 4;

    std::array<PushedCurve, 3> buffers {};
    int writerIndex = 0;
    std::atomic<int> middle { 1 };
    int readerIndex = 2;
};

// An engine's curve: the table it plays, which template filled it, and the
// hand-over through which the processor replaces it.
class EnvelopeCurve
{
public:
    explicit EnvelopeCurve (EffectModule moduleToUse);

    EffectModule getModule() const noexcept { return module; }

    // Audio thread: fills the table from a template's formula.
    void loadTemplate (int index) noexcept;

    // Audio thread, once per block before the template rule: a curve pushed
    // since the last block takes over, and the template index it was pushed
    // with becomes the one the rule compares against.
    void adoptPushedTable() noexcept;

    // Audio thread, once per block: loads the template when the template
    // parameter's index differs from the one found in the previous block (or
    // pushed with the last curve), and otherwise leaves the table (possibly a
    // drawn one) alone.
    void followTemplateParameter (int index) noexcept;

    // Writer side (one thread at a time): converts an editor table (editor
    // units) into the engine's units and hands it over with the custom marker.
    // templateIndex is the template parameter's index now.
    void pushDrawn (const CurveTable& editorTable, int templateIndex) noexcept;

    // Writer side: hands over a template's formula, so that it plays from the
    // next block whatever the engine played before.
    void pushTemplate (int index) noexcept;

    // Writer side: whether the engine plays, or will play at its next block,
    // the last drawn push, given the template parameter's index now. False
    // once a template has replaced it, even one the parameter has left again.
    bool playsLastDrawnPush (int templateIndexNow) const noexcept;

    float read (float position) const noexcept { return readCurve (curveTable, position); }
    const CurveTable& getTable() const noexcept { return curveTable; }
    int getLoadedTemplate() const noexcept { return loadedTemplate; }

private:
    static constexpr std::uint32_t formulaPlaying = 0;

    void publish (int loadedTemplateToSend, int templateIndex) noexcept;

    EffectModule module;

    // Audio thread
    CurveTable curveTable {};
    int loadedTemplate = 0;
    int templateIndexSeen = 0;

    // Writer side
    struct LastPush
    {
        bool drawn = false;
        int templateIndex = 0;
        std::uint32_t sequence = formulaPlaying;
    } lastPush;

    // Written by the audio thread, read by the writer: which push was adopted
    // last, and which one the table holds (formulaPlaying after a template).
    std::atomic<std::uint32_t> adoptedSequence { formulaPlaying };
    std::atomic<std::uint32_t> playingSequence { formulaPlaying };

    CurveHandOver handOver;
};
