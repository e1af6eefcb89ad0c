/*
 * Computes curve tables from template formulas or point lists and carries them from the writer's
 * thread to the audio thread. A push fills the writer's buffer, stamps it with a sequence number
 * and swaps it in; adoptPushedTable then copies it into the playing table. followTemplateParameter
 * has to run after that, because adoption sets the index it compares with. Two atomics report back
 * which push was adopted and which one plays, and playsLastDrawnPush compares them with the
 * writer's own record.
 */
#include "shape/EnvelopeCurve.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float twoPi = 6.2831855f;
constexpr float pi = 3.1415927f;

// Gives the gain directly, 1 being unity: Duck goes from 1 down to 0 at x = 0.5 and back. Index 6
// and whatever has no case of its own share the default.
float volumeShapeAt (int index, float x) noexcept
{
    switch (index)
    {
        case 0: return 0.5f + 0.5f * std::cos (twoPi * x);  // Duck
        case 1: return 1.5f - 0.5f * std::cos (twoPi * x);  // Pump
        case 2: return std::min (2.0f * x, 1.0f);            // Fade In
        case 3: return std::min (2.0f - 2.0f * x, 1.0f);     // Fade Out
        case 4: return 1.0f + 0.5f * std::sin (pi * x);      // Sine
        case 5: return 1.0f - x;                             // Sawtooth
        default: return x;                                   // Reverse Saw
    }
}

float reverseSwellAt (int index, float x) noexcept
{
    switch (index)
    {
        case 0: return (1.0f - std::cos (pi * x)) * 0.5f;                                  // Bloom
        case 1: return x * x;                                                              // Sigh
        // Subtracting 1 and dividing by the value at x = 1 makes the exponential run from 0 to 1.
        case 2: return (std::exp (3.0f * x) - 1.0f) / (std::exp (3.0f) - 1.0f);            // Ghost
        // Two straight lines that meet at x = 0.7, y = 0.3, so there is no step where the branch
        // changes.
        case 3: return x < 0.7f ? x * 0.3f / 0.7f : (x - 0.7f) * 0.7f / 0.3f + 0.3f;        // Spear
        // Three raised-cosine humps under a rising line; the last peaks at x = 5/6 with about
        // 0.83.
        case 4: return (1.0f - std::cos (twoPi * 3.0f * x)) * 0.5f * x;                    // Wave
        default: return x > 0.5f ? 1.0f : 0.0f;                                            // Pulse
    }
}

float tableX (int entry) noexcept
{
    return static_cast<float> (entry) / curveTableLastIndex;
}

using Point = juce::Point<float>;

// Heights are half the gain, so 0.5 is unity, and the order must match the cases of volumeShapeAt.
const std::vector<CurvePoints> volumeShapePoints {
    { { 0.0f, 0.5f }, { 0.5f, 0.0f }, { 1.0f, 0.5f } },                                           // Duck
    { { 0.0f, 0.5f }, { 0.5f, 1.0f }, { 1.0f, 0.5f } },                                           // Pump
    { { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 1.0f, 0.5f } },                                           // Fade In
    { { 0.0f, 0.5f }, { 0.5f, 0.5f }, { 1.0f, 0.0f } },                                           // Fade Out
    { { 0.0f, 0.5f }, { 0.25f, 0.75f }, { 0.5f, 0.5f }, { 0.75f, 0.25f }, { 1.0f, 0.5f } },       // Sine
    { { 0.0f, 0.5f }, { 1.0f, 0.0f } },                                                           // Sawtooth
    { { 0.0f, 0.0f }, { 1.0f, 0.5f } },                                                           // Reverse Saw
};
const CurvePoints volumeShapeDefault { { 0.0f, 0.5f }, { 1.0f, 0.5f } };

const std::vector<CurvePoints> reverseSwellPoints {
    { { 0.0f, 0.0f }, { 1.0f, 1.0f } },                                                           // Bloom
    { { 0.0f, 0.0f }, { 0.7f, 0.15f }, { 1.0f, 1.0f } },                                          // Sigh
    { { 0.0f, 0.0f }, { 0.4f, 0.08f }, { 0.8f, 0.55f }, { 1.0f, 1.0f } },                         // Ghost
    { { 0.0f, 0.0f }, { 0.85f, 0.05f }, { 1.0f, 1.0f } },                                         // Spear
    { { 0.0f, 0.0f }, { 0.25f, 0.3f }, { 0.45f, 0.1f }, { 0.65f, 0.5f }, { 0.85f, 0.3f }, { 1.0f, 1.0f } }, // Wave
    { { 0.0f, 0.0f }, { 0.49f, 0.0f }, { 0.51f, 1.0f }, { 1.0f, 1.0f } },                         // Pulse
};
const CurvePoints reverseSwellDefault { { 0.0f, 0.0f }, { 1.0f, 1.0f } };

// Clamping with std::clamp lets NaN through; a table must never hold one.
float clampFinite (float value, float lowest, float highest) noexcept
{
    if (std::isnan (value))
        return lowest;
    return std::clamp (value, lowest, highest);
}
} // namespace

namespace CurveTemplates
{
int countFor (EffectModule module) noexcept
{
    return module == EffectModule::volumeShape ? volumeShapeCount : reverseSwellCount;
}

void fill (EffectModule module, int index, CurveTable& table) noexcept
{
    for (int i = 0; i < curveTableSize; ++i)
    {
        const float x = tableX (i);
        table[static_cast<size_t> (i)] = module == EffectModule::volumeShape
                                             ? volumeShapeAt (index, x)
                                             : std::clamp (reverseSwellAt (index, x), 0.0f, 1.0f);
    }
}

CurvePoints templatePoints (EffectModule module, int index)
{
    const auto& lists = module == EffectModule::volumeShape ? volumeShapePoints : reverseSwellPoints;
    if (index >= 0 && index < static_cast<int> (lists.size()))
        return lists[static_cast<size_t> (index)];
    return module == EffectModule::volumeShape ? volumeShapeDefault : reverseSwellDefault;
}
} // namespace CurveTemplates

// Walks points and table entries forward together, so the points must already be sorted by x:
// segment never steps back.
CurveTable rebuildTable (const CurvePoints& points) noexcept
{
    CurveTable table;
    if (points.size() < 2)
    {
        // For the volume shape, pushDrawn doubles this to a gain of 1, which leaves the signal
        // unchanged.
        table.fill (0.5f);
        return table;
    }

    // Needs the size check above: with fewer than two points the unsigned subtraction would wrap.
    const size_t lastSegment = points.size() - 2;
    size_t segment = 0;
    for (int j = 0; j < curveTableSize; ++j)
    {
        const float x = tableX (j);
        while (segment < lastSegment && x > points[segment + 1].x)
            ++segment;

        const auto p0 = points[segment];
        const auto p1 = points[segment + 1];
        // The minimum width avoids dividing by zero when two points share an x, and the clamp
        // holds the end values. Between x = 0.2 and 0.6, entry x = 0.1 gives t = -0.25, held at 0,
        // while x = 0.3 gives t = 0.25 and w of about 0.15.
        const float t = std::clamp ((x - p0.x) / std::max (p1.x - p0.x, 0.000001f), 0.0f, 1.0f);
        const float w = (1.0f - std::cos (pi * t)) * 0.5f;
        table[static_cast<size_t> (j)] = (1.0f - w) * p0.y + w * p1.y;
    }
    return table;
}

CurvePoints sortedByX (CurvePoints points)
{
    // Among points sharing an x, the order kept here decides which way the vertical edge goes.
    std::stable_sort (points.begin(), points.end(), [] (auto a, auto b) { return a.x < b.x; });
    return points;
}

//==============================================================================
void CurveHandOver::publish() noexcept
{
    // Release: the curve's contents are visible before the reader can see the slot.
    const int previous = middle.exchange (writerIndex | freshFlag, std::memory_order_acq_rel);
    // The writer takes back whatever was in the middle, read or not, so an unread curve is dropped
    // in favour of the newer one. From writer 0, middle 1, reader 2, a publish leaves middle 0
    // with the flag and writer 1; the three indices stay distinct.
    writerIndex = previous & ~freshFlag;
}

const PushedCurve* CurveHandOver::takeNewest() noexcept
{
    // Relaxed is enough for this peek: only the reader clears the flag, and the exchange below
    // does the acquiring before the buffer is read.
    if ((middle.load (std::memory_order_relaxed) & freshFlag) == 0)
        return nullptr;

    // The old read buffer goes back without the flag, so the next call returns null unless
    // something was published meanwhile. The returned pointer is good until a later call swaps
    // that buffer away.
    const int previous = middle.exchange (readerIndex, std::memory_order_acq_rel);
    readerIndex = previous & ~freshFlag;
    return &buffers[static_cast<size_t> (readerIndex)];
}

//==============================================================================
EnvelopeCurve::EnvelopeCurve (EffectModule moduleToUse)
    : module (moduleToUse)
{
    // Matches the initial templateIndexSeen of 0, so a parameter at 0 causes no reload.
    loadTemplate (0);
}

void EnvelopeCurve::loadTemplate (int index) noexcept
{
    loadedTemplate = index;
    CurveTemplates::fill (module, index, curveTable);
    // adoptedSequence stays as it is; the difference between the two tells the writer that its
    // push was adopted and then replaced.
    playingSequence.store (formulaPlaying);
}

void EnvelopeCurve::adoptPushedTable() noexcept
{
    if (const auto* pushed = handOver.takeNewest())
    {
        curveTable = pushed->table;
        loadedTemplate = pushed->loadedTemplate;
        templateIndexSeen = pushed->templateIndex;
        // Playing before adopted: a writer that sees the adoption also sees
        // what it played.
        playingSequence.store (pushed->sequence);
        adoptedSequence.store (pushed->sequence);
    }
}

void EnvelopeCurve::followTemplateParameter (int index) noexcept
{
    // A curve pushed at index 3 survives while the parameter stays at 3. Moving to 4 loads
    // template 4, and returning to 3 loads template 3, not the drawn curve.
    if (index == templateIndexSeen)
        return;

    templateIndexSeen = index;
    loadTemplate (index);
}

void EnvelopeCurve::pushDrawn (const CurveTable& editorTable, int templateIndex) noexcept
{
    auto& converted = handOver.writeBuffer().table;
    // Editor heights of 0.5 and 0.75 become volume gains of 1 and 1.5; swell values keep their
    // scale.
    for (size_t i = 0; i < converted.size(); ++i)
        converted[i] = module == EffectModule::volumeShape ? clampFinite (2.0f * editorTable[i], 0.0f, 2.0f)
                                                          : clampFinite (editorTable[i], 0.0f, 1.0f);
    publish (CurveTemplates::customMarkerFor (module), templateIndex);
    lastPush.drawn = true;
}

void EnvelopeCurve::pushTemplate (int index) noexcept
{
    CurveTemplates::fill (module, index, handOver.writeBuffer().table);
    // Sending the index also as the parameter's index keeps followTemplateParameter from loading
    // the same template again.
    publish (index, index);
    lastPush.drawn = false;
}

void EnvelopeCurve::publish (int loadedTemplateToSend, int templateIndex) noexcept
{
    // Zero means "a template plays", so the count skips it when it wraps.
    if (++lastPush.sequence == formulaPlaying)
        ++lastPush.sequence;
    lastPush.templateIndex = templateIndex;

    auto& pushed = handOver.writeBuffer();
    pushed.loadedTemplate = loadedTemplateToSend;
    pushed.templateIndex = templateIndex;
    pushed.sequence = lastPush.sequence;
    // Must come last: the swap gives this buffer up, and the audio thread may read it from then
    // on.
    handOver.publish();
}

bool EnvelopeCurve::playsLastDrawnPush (int templateIndexNow) const noexcept
{
    // A different index means followTemplateParameter will replace the drawn curve, even if it has
    // not run yet.
    if (! lastPush.drawn || templateIndexNow != lastPush.templateIndex)
        return false;

    // Adopted, then replaced by a template the parameter passed through.
    const bool adopted = adoptedSequence.load() == lastPush.sequence;
    // With last push 7: not yet adopted counts as playing, since the next block takes it; adopted
    // 7 and playing 7 is true; adopted 7 and playing 0 is false.
    return ! adopted || playingSequence.load() == lastPush.sequence;
}
