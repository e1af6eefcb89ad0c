/*
 * Checks which curve plays for an effect module: the list drawn by hand or the template its
 * parameter names. Each test changes the processor through drawing, a parameter, a preset or a
 * saved state, then runs a block of silence and compares the resulting table with one computed
 * here. Whether a curve counts as drawn is often asked before that block as well, since the answer
 * must be right as soon as the change is made.
 */
#include "processor/OrvaAudioProcessor.h"
#include "state/FactoryPresets.h"
#include "support/ProcessorRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

// The processor owns each module's curve: what plays follows the drawn list
// or the template parameter by the processor's own rules, with or without an
// editor, and the saved state says which of the two plays.
namespace
{
// Silence is enough because the tests read curve tables and state, not sound. Its 64 samples match
// the single block size that block() asks for.
const Channels silentBlock (2, std::vector<float> (64, 0.0f));

struct CurveOwnership : testing::Test
{
    void SetUp() override { processor.prepareToPlay (48000.0, 512); }
    void set (const char* id, float plainValue) { setPlainValue (processor.getParameterTree(), id, plainValue); }
    void block() { runThrough (processor, silentBlock, { 64 }); }

    // Shows what the processing side has adopted, so call block() after a change before reading
    // it.
    const EnvelopeCurve& shape() { return processor.getCurve (EffectModule::volumeShape); }

    // The engine table a drawn list must give: rendered in order of x, in
    // gain units (editor 0.5 is unity).
    static CurveTable gainTableOf (CurvePoints points)
    {
        // Points arrive in the order they were drawn. The sort is stable, so two points at the
        // same x keep that order, and it works on a copy, leaving the caller's list as it was.
        std::stable_sort (points.begin(), points.end(), [] (auto a, auto b) { return a.x < b.x; });
        auto table = rebuildTable (points);
        // Editor height runs from 0 to 1 and gain from 0 to 2: a height of 0.25 gives gain 0.5,
        // 0.5 gives 1 and 1 gives 2.
        for (auto& value : table)
            value = std::clamp (2.0f * value, 0.0f, 2.0f);
        return table;
    }

    static CurveTable duckTable()
    {
        // A curve nobody has touched serves as the expected table for template 0; the cases that
        // use it restore vsPreset 0.
        EnvelopeCurve fresh (EffectModule::volumeShape);
        return fresh.getTable();
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    // Builds a state by hand, so that attributes can be left out in ways save() would not produce.
    // The curves element is pasted in as raw XML and has to be well formed.
    static juce::MemoryBlock document (const juce::String& curvesElement, int vsPreset = 0)
    {
        const auto text = "<OrvaState><Parameters><PARAM id=\"vsPreset\" value=\"" + juce::String (vsPreset)
                        + "\"/></Parameters>" + curvesElement + "</OrvaState>";
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), block);
        return block;
    }

    void restore (const juce::MemoryBlock& state)
    {
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }

    OrvaAudioProcessor processor;
};

// A flat line at height 0.25, which plays as a constant gain of 0.5.
const CurvePoints halfGain { { 0.0f, 0.25f }, { 1.0f, 0.25f } };
} // namespace

TEST_F (CurveOwnership, ADrawnCurvePlaysUntilATemplateIsChosenEvenOneTheParameterLeavesAgain)
{
    EXPECT_FALSE (processor.isCurveDrawn (EffectModule::volumeShape)) << "a fresh instance plays its template";

    processor.setDrawnCurve (EffectModule::volumeShape, halfGain);
    EXPECT_TRUE (processor.isCurveDrawn (EffectModule::volumeShape)) << "drawn, though not yet adopted";
    block();
    EXPECT_EQ (shape().getTable(), gainTableOf (halfGain));
    EXPECT_TRUE (processor.isCurveDrawn (EffectModule::volumeShape));

    // Away to another template and back: the formula of the first plays.
    set ("vsPreset", 3.0f);
    // This block lets the processor play template 3 before the parameter returns to 0. The end
    // value equals the start value, so only the move in between tells that a template was chosen.
    block();
    set ("vsPreset", 0.0f);
    // Asked before the next block: the drawn curve must already have given way, even though
    // nothing has been processed since.
    EXPECT_FALSE (processor.isCurveDrawn (EffectModule::volumeShape));
    block();
    EXPECT_EQ (shape().getLoadedTemplate(), 0);
    EXPECT_FALSE (processor.isCurveDrawn (EffectModule::volumeShape));

    // A template moved to before any block has run: no longer the drawn curve.
    processor.setDrawnCurve (EffectModule::volumeShape, halfGain);
    // No block runs between drawing and choosing, so both changes are pending together and the
    // later one has to win.
    set ("vsPreset", 5.0f);
    EXPECT_FALSE (processor.isCurveDrawn (EffectModule::volumeShape));
    block();
    EXPECT_EQ (shape().getLoadedTemplate(), 5);
}

TEST_F (CurveOwnership, APresetPlaysItsOwnCurvesWithoutAnEditor)
{
    for (int index = 0; index < numFactoryPresets; ++index)
    {
        SCOPED_TRACE (index);
        processor.applyFactoryPreset (index);
        block();
        const auto& preset = factoryPresets()[static_cast<size_t> (index)];
        EXPECT_EQ (shape().getTable(), gainTableOf (preset.vsPoints));
        // The loaded index is the same for every preset, 7 here and 6 for the swell, while the
        // table comes from the preset's own points.
        EXPECT_EQ (shape().getLoadedTemplate(), 7);
        EXPECT_EQ (processor.getCurve (EffectModule::reverseSwell).getLoadedTemplate(), 6);
        EXPECT_TRUE (processor.isCurveDrawn (EffectModule::reverseSwell));
        EXPECT_TRUE (processor.isCurveDrawn (EffectModule::volumeShape));
    }
}

TEST_F (CurveOwnership, ARestoredStatePlaysWhatWasPlayingWhenItWasSaved)
{
    const auto unsortedDip = "0.0000,0.5000;1.0000,0.5000;0.5000,0.0000";
    // The same list as the text above, in the same order. Sorted it dips from gain 1 at x 0 to
    // gain 0 at x 0.5 and back to 1 at x 1.
    const CurvePoints unsortedDipPoints { { 0.0f, 0.5f }, { 1.0f, 0.5f }, { 0.5f, 0.0f } };

    struct Case
    {
        const char* name;
        juce::String curves;
        int vsPreset;
        bool drawn;
        CurveTable expected;
    };
    // With a vsDrawn flag the flag decides, provided the list has enough points to draw; one is
    // too few. Without the flag, a filled list counts as drawn and an empty one leaves the
    // template playing.
    const std::vector<Case> cases {
        { "drawn", "<CustomCurves rsPoints=\"\" vsPoints=\"0.0000,0.2500;1.0000,0.2500\" rsDrawn=\"0\" vsDrawn=\"1\"/>",
          0, true, gainTableOf (halfGain) },
        { "drawn, points out of order", juce::String ("<CustomCurves vsPoints=\"") + unsortedDip + "\" vsDrawn=\"1\"/>",
          0, true, gainTableOf (unsortedDipPoints) },
        { "a template with the list it showed", "<CustomCurves vsPoints=\"0.0000,0.2500;1.0000,0.2500\" vsDrawn=\"0\"/>",
          0, false, duckTable() },
        { "from before the flag: a list plays", "<CustomCurves rsPoints=\"\" vsPoints=\"0.0000,0.2500;1.0000,0.2500\"/>",
          4, true, gainTableOf (halfGain) },
        { "from before the flag: no list, the template plays", "<CustomCurves rsPoints=\"\" vsPoints=\"\"/>", 0, false,
          duckTable() },
        { "flagged drawn, but one point", "<CustomCurves vsPoints=\"0.5000,0.2500\" vsDrawn=\"1\"/>", 0, false,
          duckTable() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Whatever played before the restore, the restored state decides:
        // here a drawn curve at the same template index as the state's.
        processor.setDrawnCurve (EffectModule::volumeShape, { { 0.0f, 1.0f }, { 1.0f, 1.0f } });
        set ("vsPreset", static_cast<float> (c.vsPreset));
        block();

        restore (document (c.curves, c.vsPreset));
        // Checked on both sides of the block: the restore itself must settle the answer, and
        // adopting the curve must not change it.
        EXPECT_EQ (processor.isCurveDrawn (EffectModule::volumeShape), c.drawn);
        block();
        EXPECT_EQ (shape().getTable(), c.expected);
        EXPECT_EQ (processor.isCurveDrawn (EffectModule::volumeShape), c.drawn);

        // What was restored saves again as it came.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (save().getData(), static_cast<int> (save().getSize()));
        ASSERT_NE (xml, nullptr);
        // The one-point case came in flagged 1 and is expected to save 0, because the flag records
        // what plays.
        EXPECT_EQ (xml->getChildByName ("CustomCurves")->getBoolAttribute ("vsDrawn"), c.drawn);
    }
}

TEST_F (CurveOwnership, SavingTwiceInARowGivesTheSameBytesInEveryCurveSituation)
{
    // The situations build on each other: they share one processor, so the last starts from what
    // preset 2 left. Only the preset runs a block; the others are saved while their change is
    // still pending.
    const std::vector<std::function<void()>> situations {
        [] {},
        [&] { processor.setDrawnCurve (EffectModule::reverseSwell, { { 0, 0 }, { 0.3f, 0.8f }, { 1, 1 } }); },
        [&] { processor.applyFactoryPreset (2); block(); },
        [&] { processor.setDrawnCurve (EffectModule::volumeShape, halfGain); set ("vsPreset", 2.0f); },
    };

    for (size_t i = 0; i < situations.size(); ++i)
    {
        SCOPED_TRACE (i);
        situations[i]();
        const auto saved = save();

        // The copy is neither prepared nor given a block, so its bytes can come only from the
        // state it was handed.
        OrvaAudioProcessor copy;
        copy.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        juce::MemoryBlock savedAgain;
        copy.getStateInformation (savedAgain);
        EXPECT_EQ (savedAgain, saved);
    }
}
