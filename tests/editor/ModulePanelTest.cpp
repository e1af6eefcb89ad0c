/*
 * Drives the module panel against a real processor, from layout and wording to curve templates,
 * host automation and painting. Changes go two ways: a control on the panel writes parameters and
 * curve points into the processor, while a change from the host, a preset or a restored state
 * reaches the panel through its tick or a control's own binding. The engine's tables are read
 * after a block has been processed, so many tests follow the order change, block, tick, read.
 * Tests with both panels open also compare saved state and playing curves around a tick, to show
 * that displaying something does not alter it.
 */
#include "editor/CurveEditor.h"
#include "editor/EditorStyle.h"
#include "editor/ModulePanel.h"
#include "editor/PowerButton.h"
#include "offline/OfflineRunner.h"
#include "processor/OrvaAudioProcessor.h"
#include "state/FactoryPresets.h"
#include "support/ComponentTesting.h"
#include "support/ProcessorRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr int panelWidth = 352;
constexpr int panelHeight = 256;
constexpr float pi = 3.14159265f;

// Two channels of 512 samples, the block size the fixture prepares the processor for.
const Channels silentBlock (2, std::vector<float> (512, 0.0f));

const char* nameOf (EffectModule module)
{
    return module == EffectModule::reverseSwell ? "Reverse Swell" : "Volume Shape";
}

// Takes its argument by value, so the caller's list keeps its order. The sort is stable, which
// keeps points that share an x in their given sequence.
CurvePoints sortedCopy (CurvePoints points)
{
    std::stable_sort (points.begin(), points.end(), [] (auto a, auto b) { return a.x < b.x; });
    return points;
}

// The drawn curve at x: raised-cosine steps between sorted points, held
// flat outside them.
float drawnLevelAt (const CurvePoints& points, float x)
{
    // Needs at least one point, and points sorted by x. A position before the first point, or
    // exactly on it, takes that point's level.
    if (x <= points.front().x)
        return points.front().y;

    for (size_t i = 1; i < points.size(); ++i)
    {
        if (x <= points[i].x)
        {
            const auto a = points[i - 1];
            const auto b = points[i];
            // Earlier passes have ruled out x <= a.x, so the span is positive here. The floor only
            // matters for points less than a millionth apart.
            const float t = (x - a.x) / std::max (b.x - a.x, 0.000001f);
            // Eases from 0 to 1 with a flat start and end. Between (0.5, 0.5) and (1, 0) at x =
            // 0.625, t is 0.25 and w about 0.146, so the level is about 0.427 where a straight
            // line would give 0.375.
            const float w = 0.5f * (1.0f - std::cos (pi * t));
            return a.y + w * (b.y - a.y);
        }
    }
    return points.back().y;
}

// What the engine plays for a drawn level: the swell's amplitude directly,
// the shape's gain with editor 0.5 as unity.
float engineValueOf (EffectModule module, float editorLevel)
{
    // For the shape, a drawn 0.25 plays as gain 0.5 and a drawn 1.0 as gain 2.0. Levels outside
    // the range are held at its ends.
    return module == EffectModule::reverseSwell ? std::clamp (editorLevel, 0.0f, 1.0f)
                                               : std::clamp (2.0f * editorLevel, 0.0f, 2.0f);
}

float entryX (int entry)
{
    // The table's 1024 entries include both ends, 0 and 1. No entry falls on 0.5: entry 511 is at
    // about 0.4995 and entry 512 at about 0.5005.
    return static_cast<float> (entry) / 1023.0f;
}

testing::AssertionResult samePoints (const CurvePoints& actual, const CurvePoints& expected)
{
    // The size test has to come first, because this form of std::equal reads as many points from
    // the expected list as the actual one holds.
    if (actual.size() == expected.size()
        && std::equal (actual.begin(), actual.end(), expected.begin(),
                       [] (auto a, auto b) { return std::abs (a.x - b.x) < 1.0e-6f && std::abs (a.y - b.y) < 1.0e-6f; }))
        return testing::AssertionSuccess();

    auto failure = testing::AssertionFailure() << "points are";
    for (auto p : actual)
        failure << " (" << p.x << ", " << p.y << ")";
    return failure;
}

// Records what a parameter's listeners see, and what the processor's curve
// was at the moment the value changed.
struct ParameterObserver : juce::AudioProcessorParameter::Listener
{
    ParameterObserver (OrvaAudioProcessor& processorToWatch, EffectModule moduleToWatch)
        : processor (processorToWatch), module (moduleToWatch) {}

    void parameterValueChanged (int, float) override
    {
        events.push_back ("value");
        // Taken inside the notification itself, so it shows whether the curve arrived before the
        // parameter moved. Another change would overwrite it.
        curveWhenChanged = processor.getCurvePoints (module);
    }

    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }

    OrvaAudioProcessor& processor;
    EffectModule module;
    std::vector<std::string> events;
    CurvePoints curveWhenChanged;
};

//==============================================================================
class ModulePanelTest : public testing::Test
{
protected:
    // Prepared before any panel opens, with the block length that processBlock() passes in.
    ModulePanelTest() { processor.prepareToPlay (48000.0, 512); }

    // Destroys any panel opened before, so references to its children must not be used after
    // another call.
    ModulePanel& open (EffectModule module)
    {
        panel = std::make_unique<ModulePanel> (processor, module);
        panel->setSize (panelWidth, panelHeight);
        return *panel;
    }

    // Finds a child by its component ID and type. It throws when the ID is unknown or the type
    // does not match, so the test fails with the ID in the message and no null reference is handed
    // on.
    template <typename ComponentType>
    ComponentType& child (const juce::String& id)
    {
        if (auto* found = dynamic_cast<ComponentType*> (panel->findChildWithID (id)))
            return *found;
        throw std::runtime_error ("the panel has no such child: " + id.toStdString());
    }

    CurveEditor& curve() { return child<CurveEditor> ("curve"); }
    juce::Slider& band() { return child<juce::Slider> ("band"); }
    juce::String readout() { return child<juce::Label> ("bandReadout").getText(); }

    void tick() { panel->tick(); }
    // Tests call this between changing a template or curve and reading the engine's table, since
    // the processor takes such changes up while it runs a block.
    void processBlock() { runThrough (processor, silentBlock, { 512 }); }
    void set (const char* id, float plainValue) { setPlainValue (processor.getParameterTree(), id, plainValue); }
    float valueOf (const char* id) { return processor.getParameterTree().getRawParameterValue (id)->load(); }
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.getParameterTree().getParameter (id); }

    // The whole state as bytes, so comparing two of them also notices parameter writes that leave
    // the sound as it was.
    juce::MemoryBlock savedState()
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state;
    }

    // Declared before the panel, so the panel that was built on it goes first.
    OrvaAudioProcessor processor;
    std::unique_ptr<ModulePanel> panel;
};

//==============================================================================
struct ChildBounds
{
    const char* id;
    juce::Rectangle<int> bounds;
};

struct LayoutCase
{
    EffectModule module;
    // Only changes what the swell panel shows; the Volume Shape case leaves it false.
    bool spectral;
    std::vector<ChildBounds> expected;
};

// The part of the swell layout that both engines share, as x, y, width and height. A knob's
// caption begins where the knob ends, as for rsLength at 48 + 20 = 68. The direction row is left
// out because it depends on the mode.
const std::vector<ChildBounds> swellCommon {
    { "rsEnable", { 323, 15, 18, 18 } },        { "curve", { 12, 48, 176, 116 } },
    { "rsLength", { 204, 48, 64, 20 } },        { "rsLengthCaption", { 204, 68, 64, 14 } },
    { "rsReverb", { 204, 90, 64, 20 } },        { "rsReverbCaption", { 204, 110, 64, 14 } },
    { "rsColor", { 204, 132, 64, 20 } },        { "rsColorCaption", { 204, 152, 64, 14 } },
    { "rsSync", { 272, 48, 72, 20 } },          { "rsSyncCaption", { 276, 68, 64, 14 } },
    { "rsPitch", { 276, 90, 64, 20 } },         { "rsPitchCaption", { 276, 110, 64, 14 } },
    { "rsMix", { 276, 132, 64, 20 } },          { "rsMixCaption", { 276, 152, 64, 14 } },
    { "targetCaption", { 16, 174, 50, 20 } },   { "band", { 70, 174, 166, 20 } },
    { "bandReadout", { 240, 174, 96, 20 } },    { "rsPreset", { 16, 226, 216, 22 } },
    { "rsMode", { 240, 226, 96, 22 } },
};

// Works on its own copy of the common list, so the shared table can be extended differently for
// each mode.
std::vector<ChildBounds> withRows (std::vector<ChildBounds> common, const std::vector<ChildBounds>& rows)
{
    common.insert (common.end(), rows.begin(), rows.end());
    return common;
}

// Uses swellCommon while it is being initialised, so that table has to stay above this one. In
// Spectral mode the direction box shrinks from 248 to 102 wide to fit the harmony pair beside it,
// and both variants end at x = 336.
const LayoutCase layoutCases[] {
    { EffectModule::reverseSwell, false,
      withRows (swellCommon, { { "rsDirectionCaption", { 16, 197, 72, 22 } }, { "rsDirection", { 88, 197, 248, 22 } } }) },
    { EffectModule::reverseSwell, true,
      withRows (swellCommon, { { "rsDirectionCaption", { 16, 197, 54, 22 } }, { "rsDirection", { 70, 197, 102, 22 } },
                               { "rsHarmonyCaption", { 180, 197, 54, 22 } }, { "rsHarmony", { 234, 197, 102, 22 } } }) },
    { EffectModule::volumeShape, false,
      { { "vsEnable", { 323, 15, 18, 18 } },      { "curve", { 12, 48, 176, 140 } },
        { "vsLength", { 204, 48, 64, 28 } },      { "vsLengthCaption", { 204, 76, 64, 14 } },
        { "vsIntensity", { 204, 98, 64, 28 } },   { "vsIntensityCaption", { 204, 126, 64, 14 } },
        { "vsMix", { 204, 148, 64, 28 } },        { "vsMixCaption", { 204, 176, 64, 14 } },
        { "vsSync", { 272, 52, 72, 20 } },        { "vsSyncCaption", { 276, 76, 64, 14 } },
        { "targetCaption", { 16, 198, 50, 20 } }, { "band", { 70, 198, 166, 20 } },
        { "bandReadout", { 240, 198, 96, 20 } },  { "vsPreset", { 16, 226, 180, 22 } } } },
};

TEST_F (ModulePanelTest, LaysOutEveryControlAtTheEditorsPanelSize)
{
    for (const auto& layout : layoutCases)
    {
        SCOPED_TRACE (std::string (nameOf (layout.module)) + (layout.spectral ? ", Spectral" : ""));
        // Set before the panel opens, so the layout is checked as first built, without a tick.
        set ("rsMode", layout.spectral ? 1.0f : 0.0f);
        open (layout.module);

        for (const auto& item : layout.expected)
        {
            auto* component = panel->findChildWithID (item.id);
            ASSERT_NE (component, nullptr) << item.id;
            EXPECT_EQ (component->getBounds(), item.bounds) << item.id;
            EXPECT_TRUE (component->isVisible()) << item.id;
        }

        // Whatever the table does not list is not shown: the harmony row
        // outside Spectral mode, the swell's own controls on the Volume Shape panel.
        for (auto* component : panel->getChildren())
        {
            // A child counts as listed by its component ID, so a new visible control fails here
            // until the table gains an entry for it.
            const bool listed = std::any_of (layout.expected.begin(), layout.expected.end(),
                                             [component] (const auto& item) { return component->getComponentID() == item.id; });
            if (! listed)
            {
                EXPECT_FALSE (component->isVisible()) << component->getComponentID();
            }
        }
    }
}

//==============================================================================
struct TemplateCase
{
    EffectModule module;
    // The same number serves as menu index, as the parameter's plain value and as the template
    // number the engine reports.
    int item;
    const char* parameterId;
    CurvePoints points;
    // The template's exact curve in engine units. It differs from what its points give when they
    // are drawn with eased steps, and the two tests below rely on that difference.
    float (*formula) (float x);
    // What the engine reports as its loaded template while a drawn curve plays. It differs between
    // the two modules.
    int customMarker;
};

const TemplateCase templateCases[] {
    { EffectModule::volumeShape, 3, "vsPreset", { { 0.0f, 0.5f }, { 0.5f, 0.5f }, { 1.0f, 0.0f } },
      [] (float x) { return std::min (2.0f - 2.0f * x, 1.0f); }, 7 },
    { EffectModule::reverseSwell, 5, "rsPreset", { { 0.0f, 0.0f }, { 0.49f, 0.0f }, { 0.51f, 1.0f }, { 1.0f, 1.0f } },
      [] (float x) { return x > 0.5f ? 1.0f : 0.0f; }, 6 },
};

// Both ends, the quarter points and a cluster around the middle. Entries 505 to 517 lie within the
// swell points' ramp from 0.49 to 0.51: at 511 and 512 the formula gives 0 and 1, while the drawn
// points give about 0.46 and 0.54.
constexpr int probedEntries[] { 0, 255, 505, 511, 512, 517, 767, 1023 };

TEST_F (ModulePanelTest, ChoosingANewTemplateHandsItsPointsOverBeforeItsFormulaTakesOver)
{
    for (const auto& choice : templateCases)
    {
        SCOPED_TRACE (nameOf (choice.module));
        open (choice.module);

        ParameterObserver observer (processor, choice.module);
        parameter (choice.parameterId).addListener (&observer);
        child<juce::ComboBox> (choice.parameterId).setSelectedItemIndex (choice.item, juce::sendNotificationSync);
        // The observer lives only for this pass of the loop, so it must come off the parameter
        // before it is destroyed.
        parameter (choice.parameterId).removeListener (&observer);

        EXPECT_TRUE (samePoints (curve().getPoints(), choice.points));
        EXPECT_EQ (observer.events, (std::vector<std::string> { "begin", "value", "end" }));
        EXPECT_TRUE (samePoints (observer.curveWhenChanged, choice.points))
            << "the drawn curve must reach the processor before the template parameter moves";

        // The parameter has moved, so this block loads the template by its number. The table must
        // then follow the formula, although the same template's points were handed over a moment
        // earlier.
        processBlock();
        const auto& engine = processor.getCurve (choice.module);
        EXPECT_EQ (engine.getLoadedTemplate(), choice.item);
        for (int entry : probedEntries)
            EXPECT_NEAR (engine.getTable()[static_cast<size_t> (entry)], choice.formula (entryX (entry)), 1.0e-5f)
                << "entry " << entry;
        EXPECT_FALSE (processor.isCurveDrawn (choice.module));
    }
}

TEST_F (ModulePanelTest, ChoosingTheTemplateAlreadySetKeepsTheDrawnRendering)
{
    for (const auto& choice : templateCases)
    {
        SCOPED_TRACE (nameOf (choice.module));
        // Puts the parameter on the template first, so that picking the same menu item later does
        // not change its value.
        set (choice.parameterId, static_cast<float> (choice.item));
        processBlock();
        ASSERT_EQ (processor.getCurve (choice.module).getLoadedTemplate(), choice.item);

        // The menu names the template that plays; it offers that template
        // again once something else is drawn.
        open (choice.module);
        curve().setPoints ({ { 0.0f, 0.3f }, { 1.0f, 0.7f } });
        // The parameter already holds this value, so nothing makes the engine load the formula.
        // The template's points arrive as a drawn curve and play with eased steps: the shape at x
        // = 0.625 gives a gain of about 0.854 where the formula gives 0.75.
        child<juce::ComboBox> (choice.parameterId).setSelectedItemIndex (choice.item, juce::sendNotificationSync);
        processBlock();

        const auto& engine = processor.getCurve (choice.module);
        EXPECT_EQ (engine.getLoadedTemplate(), choice.customMarker);
        EXPECT_TRUE (processor.isCurveDrawn (choice.module));
        for (int entry : probedEntries)
            EXPECT_NEAR (engine.getTable()[static_cast<size_t> (entry)],
                         engineValueOf (choice.module, drawnLevelAt (choice.points, entryX (entry))), 1.0e-5f)
                << "entry " << entry;
    }
}

//==============================================================================
TEST_F (ModulePanelTest, FollowsTheHostsEnableWithinOneTick)
{
    open (EffectModule::volumeShape);
    auto& power = child<PowerButton> ("vsEnable");
    ASSERT_TRUE (power.getToggleState());

    set ("vsEnable", 0.0f);
    // The button still shows the old state, because the panel picks up the host's value in its
    // tick.
    EXPECT_TRUE (power.getToggleState());
    tick();
    EXPECT_FALSE (power.getToggleState());
    // Following the host must not write the button's earlier state back.
    EXPECT_EQ (valueOf ("vsEnable"), 0.0f);

    set ("vsEnable", 1.0f);
    tick();
    EXPECT_TRUE (power.getToggleState());
}

// Counts the values a parameter takes while it is watched.
struct ValueCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool) override {}
    int changes = 0;
};

TEST_F (ModulePanelTest, FollowsTheHostsBandWithoutWritingItBack)
{
    open (EffectModule::volumeShape);
    ValueCounter lowWrites, highWrites;

    // Listens only while the panel ticks, so the test's own set() calls are not counted as writes
    // by the panel.
    const auto tickWatchingWrites = [&]
    {
        parameter ("vsLoHz").addListener (&lowWrites);
        parameter ("vsHiHz").addListener (&highWrites);
        tick();
        parameter ("vsLoHz").removeListener (&lowWrites);
        parameter ("vsHiHz").removeListener (&highWrites);
    };

    // The parameter keeps the host's value in its own steps; the panel must not write it.
    const auto& lowEdge = parameter ("vsLoHz");
    // The trip through the normalised range and back gives 20.4 as the parameter itself stores it,
    // which is what must still be there after the tick.
    const float hostLow = lowEdge.convertFrom0to1 (lowEdge.convertTo0to1 (20.4f));

    set ("vsLoHz", 20.4f);
    // The band shows 20 for a host value of 20.4. Moving the slider to that value must not notify
    // the parameter, or the counter would pick it up.
    tickWatchingWrites();
    EXPECT_EQ (band().getMinValue(), 20.0);
    EXPECT_EQ (readout(), "20 - 20k Hz");
    EXPECT_FLOAT_EQ (valueOf ("vsLoHz"), hostLow);

    set ("vsLoHz", 21.0f);
    tickWatchingWrites();
    EXPECT_EQ (band().getMinValue(), 21.0);
    EXPECT_EQ (band().getMaxValue(), 20000.0);
    EXPECT_EQ (readout(), "21 - 20k Hz");

    // Edges crossed by the host show as a band in order, the parameters untouched.
    set ("vsLoHz", 5000.0f);
    set ("vsHiHz", 1000.0f);
    tickWatchingWrites();
    // The slider gets the smaller value as its lower edge, whichever parameter holds it. The
    // parameters stay crossed at 5000 and 1000.
    EXPECT_EQ (band().getMinValue(), 1000.0);
    EXPECT_EQ (band().getMaxValue(), 5000.0);
    EXPECT_FLOAT_EQ (valueOf ("vsLoHz"), 5000.0f);
    EXPECT_FLOAT_EQ (valueOf ("vsHiHz"), 1000.0f);

    EXPECT_EQ (lowWrites.changes, 0);
    EXPECT_EQ (highWrites.changes, 0);
}

TEST_F (ModulePanelTest, MovingTheBandWritesBothEdges)
{
    open (EffectModule::reverseSwell);
    // Sent with a synchronous notification, so the slider's listeners run as they would for a drag
    // and the parameters can be read on the next line.
    band().setMinAndMaxValues (100.0, 1500.0, juce::sendNotificationSync);

    EXPECT_FLOAT_EQ (valueOf ("rsLoHz"), 100.0f);
    EXPECT_FLOAT_EQ (valueOf ("rsHiHz"), 1500.0f);
    EXPECT_EQ (readout(), "100 - 1.5k Hz");
}

TEST_F (ModulePanelTest, ReadsTheBandInHertzAndKilohertz)
{
    struct ReadoutCase
    {
        float low, high;
        const char* text;
    };

    // The unit changes between 999 and 1000. A value of 1000 reads 1.0k and keeps its decimal,
    // 20000 reads 20k without one, and 12345 keeps all its digits.
    const ReadoutCase cases[] {
        { 20.0f, 20000.0f, "20 - 20k Hz" },     { 100.0f, 1500.0f, "100 - 1.5k Hz" },
        { 250.0f, 1000.0f, "250 - 1.0k Hz" },   { 999.0f, 12345.0f, "999 - 12.345k Hz" },
        { 40.0f, 9900.0f, "40 - 9.9k Hz" },
    };

    open (EffectModule::volumeShape);
    EXPECT_EQ (readout(), "20 - 20k Hz");

    for (const auto& c : cases)
    {
        set ("vsLoHz", c.low);
        set ("vsHiHz", c.high);
        tick();
        EXPECT_EQ (readout(), c.text);
    }
}

TEST_F (ModulePanelTest, FollowsTheHostsSwellEngineWithinOneTick)
{
    open (EffectModule::reverseSwell);
    auto& mode = child<juce::TextButton> ("rsMode");
    auto& harmony = child<juce::ComboBox> ("rsHarmony");
    auto& direction = child<juce::ComboBox> ("rsDirection");
    ASSERT_EQ (mode.getButtonText(), "REVERB");

    set ("rsMode", 1.0f);
    tick();
    EXPECT_EQ (mode.getButtonText(), "SPECTRAL");
    EXPECT_TRUE (harmony.isVisible());
    EXPECT_TRUE (child<juce::Label> ("rsHarmonyCaption").isVisible());
    // Direction gives up part of its row to the harmony box, so switching modes has to lay the row
    // out again and not just show or hide a control.
    EXPECT_EQ (direction.getBounds(), juce::Rectangle<int> (70, 197, 102, 22));

    set ("rsMode", 0.0f);
    tick();
    EXPECT_EQ (mode.getButtonText(), "REVERB");
    EXPECT_FALSE (harmony.isVisible());
    EXPECT_FALSE (child<juce::Label> ("rsHarmonyCaption").isVisible());
    EXPECT_EQ (child<juce::Label> ("rsDirectionCaption").getWidth(), 72);
}

TEST_F (ModulePanelTest, ClicksSwitchTheEngineAndTheModule)
{
    open (EffectModule::reverseSwell);

    auto& mode = child<juce::TextButton> ("rsMode");
    SyntheticMouse modeMouse (mode);
    const auto modeCentre = mode.getLocalBounds().getCentre().toFloat();

    // No tick follows the click: the parameter, the button's text and the harmony box must all
    // have changed by the time it returns, unlike a change that comes from the host.
    modeMouse.click (modeCentre);
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (parameter ("rsMode")).getIndex(), 1);
    EXPECT_EQ (mode.getButtonText(), "SPECTRAL");
    EXPECT_TRUE (child<juce::ComboBox> ("rsHarmony").isVisible());

    modeMouse.click (modeCentre);
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (parameter ("rsMode")).getIndex(), 0);
    EXPECT_EQ (mode.getButtonText(), "REVERB");

    auto& power = child<PowerButton> ("rsEnable");
    SyntheticMouse powerMouse (power);
    const auto powerCentre = power.getLocalBounds().getCentre().toFloat();

    ParameterObserver observer (processor, EffectModule::reverseSwell);
    parameter ("rsEnable").addListener (&observer);
    powerMouse.click (powerCentre);
    parameter ("rsEnable").removeListener (&observer);
    EXPECT_EQ (valueOf ("rsEnable"), 0.0f);
    EXPECT_FALSE (power.getToggleState());
    // Hosts record automation between the begin and end of a gesture, so one click has to give
    // exactly one complete gesture with a single change inside it.
    EXPECT_EQ (observer.events, (std::vector<std::string> { "begin", "value", "end" }));

    powerMouse.click (powerCentre);
    EXPECT_EQ (valueOf ("rsEnable"), 1.0f);
}

TEST_F (ModulePanelTest, KnobsAndSelectorsFollowTheirParameters)
{
    const std::pair<EffectModule, const char*> bound[] {
        { EffectModule::reverseSwell, "rsLength" },    { EffectModule::reverseSwell, "rsReverb" },
        { EffectModule::reverseSwell, "rsMix" },       { EffectModule::reverseSwell, "rsColor" },
        { EffectModule::reverseSwell, "rsPitch" },     { EffectModule::volumeShape, "vsLength" },
        { EffectModule::volumeShape, "vsIntensity" },  { EffectModule::volumeShape, "vsMix" },
    };

    for (const auto& [module, id] : bound)
    {
        open (module);
        auto& knob = child<juce::Slider> (id);
        // Takes a normalised value, so the knob is compared with the same 0.25 converted to the
        // parameter's own range. The knob has to follow without a tick.
        parameter (id).setValueNotifyingHost (0.25f);
        EXPECT_NEAR (knob.getValue(), parameter (id).convertFrom0to1 (0.25f), 1.0e-3) << id;
    }

    open (EffectModule::reverseSwell);
    // For a choice parameter the plain value is the index of the choice.
    set ("rsDirection", 2.0f);
    set ("rsHarmony", 8.0f);
    EXPECT_EQ (child<juce::ComboBox> ("rsDirection").getText(), "Both");
    EXPECT_EQ (child<juce::ComboBox> ("rsHarmony").getText(), "Played (MIDI)");
}

// Synced, a length knob has no say: it dims and stops taking drags, and its
// caption reads the note value and the milliseconds the engine plays, at the
// tempo the host last reported, inside the module's range.
TEST_F (ModulePanelTest, ASyncedLengthDimsItsKnobAndReadsTheNoteAndItsMilliseconds)
{
    offline::TempoPlayHead transport (90.0);
    processor.setPlayHead (&transport);

    struct Case
    {
        EffectModule module;
        float sync; // the choice's index
        double bpm;
        const char* caption;
    };
    // A beat lasts 60000 / bpm ms. At 90 bpm that is 666.7, so an eighth takes 333, and a quarter
    // at 140 rounds to 429. Two bars of four beats at 60 bpm would be 8000 ms and are held at
    // 2000. A 1/32 at 200 bpm would be 37.5 ms and is raised to 100.
    const Case cases[] {
        { EffectModule::volumeShape, 6.0f, 90.0, "1/8 \u00b7 333 ms" },
        { EffectModule::volumeShape, 6.0f, 120.0, "1/8 \u00b7 250 ms" },
        { EffectModule::volumeShape, 14.0f, 60.0, "2 bars \u00b7 2000 ms" },  // its longest
        { EffectModule::reverseSwell, 9.0f, 140.0, "1/4 \u00b7 429 ms" },
        { EffectModule::reverseSwell, 1.0f, 200.0, "1/32 \u00b7 100 ms" },    // its shortest
        { EffectModule::reverseSwell, 0.0f, 140.0, "LENGTH" },
        { EffectModule::volumeShape, 0.0f, 140.0, "LENGTH" },
    };
    for (const auto& c : cases)
    {
        const bool swell = c.module == EffectModule::reverseSwell;
        const juce::String length = swell ? "rsLength" : "vsLength";
        SCOPED_TRACE (c.caption);
        open (c.module);
        set (swell ? "rsSync" : "vsSync", c.sync);
        // The order matters: the processor picks the new tempo up from the play head while it runs
        // a block, and the panel's tick then shows it.
        transport.setBpm (c.bpm);
        processBlock();
        tick();

        // The caption holds a middle dot, which is outside ASCII, so it has to be decoded as
        // UTF-8.
        EXPECT_EQ (child<juce::Label> (length + "Caption").getText(), juce::String::fromUTF8 (c.caption));
        auto& knob = child<juce::Slider> (length);
        EXPECT_EQ (knob.isEnabled(), c.sync == 0.0f);
        EXPECT_EQ (knob.getAlpha() < 1.0f, c.sync != 0.0f);
        EXPECT_EQ (child<juce::ComboBox> (swell ? "rsSync" : "vsSync").getSelectedItemIndex(), static_cast<int> (c.sync));
    }
    // The processor belongs to the fixture and outlives the local transport, so it must let go of
    // the pointer before this test ends.
    processor.setPlayHead (nullptr);
}

// Both modules' panels are one class, so a slip there would show one
// module's words, or its kind of curve, on the other's panel.
struct WordsCase
{
    EffectModule module;
    bool gainCurve;
    std::vector<std::pair<const char*, const char*>> captions; // caption ID, text
    std::vector<std::pair<const char*, const char*>> tooltips; // control ID, text
};

const WordsCase wordsCases[] {
    { EffectModule::reverseSwell, false,
      { { "rsLengthCaption", "LENGTH" }, { "rsReverbCaption", "REVERB" }, { "rsMixCaption", "MIX" } },
      { { "curve", "Drawable swell envelope. Click to add points, drag to move, right-click to delete." },
        { "rsEnable", "Enable / bypass the Reverse Swell module." },
        { "rsLength", "Duration of each reverse swell. Longer = grander build-up, shorter = tighter." },
        { "rsReverb", "Reverb amount baked into the swell. Higher = more ethereal/washy tail." },
        { "rsMix", "Wet level of the reverse swell mixed into the output." } } },
    { EffectModule::volumeShape, true,
      { { "vsLengthCaption", "LENGTH" }, { "vsIntensityCaption", "INTENSITY" }, { "vsMixCaption", "MIX" } },
      { { "curve", "Drawable gain envelope. Mid line (0.5) = unity, below = duck, above = boost." },
        { "vsEnable", "Enable / bypass the Volume Shape module." },
        { "vsLength", "Duration of each volume shape, applied after the onset." },
        { "vsIntensity", "Effect intensity. 0 = no change, 1 = full shape applied." },
        { "vsMix", "Wet/dry blend of the shaped signal against the original." } } },
};

TEST_F (ModulePanelTest, EachPanelShowsItsOwnModulesWordsAndKindOfCurve)
{
    for (const auto& words : wordsCases)
    {
        SCOPED_TRACE (nameOf (words.module));
        open (words.module);

        // In gain mode the middle line stands for unity, which suits the volume curve. The swell
        // draws a plain amplitude.
        EXPECT_EQ (curve().isGainMode(), words.gainCurve);
        for (const auto& [id, text] : words.captions)
            EXPECT_EQ (child<juce::Label> (id).getText(), text) << id;
        // The tooltip interface is not a Component, but the dynamic_cast in child() can cross over
        // to it from any control that also derives from it.
        for (const auto& [id, text] : words.tooltips)
            EXPECT_EQ (child<juce::SettableTooltipClient> (id).getTooltip(), text) << id;
    }
}

//==============================================================================
struct Playing
{
    bool drawn;
    CurveTable table;
    int loadedTemplate;

    // Compares the drawn flag, the table and the template number exactly, with no tolerance, so
    // even a tiny change in what plays counts as a difference.
    bool operator== (const Playing&) const = default;
};

class ModulePanelCurves : public ModulePanelTest
{
protected:
    // Snapshot arrays in these tests follow the same order, with the swell at 0 and the shape at
    // 1.
    static constexpr EffectModule modules[] { EffectModule::reverseSwell, EffectModule::volumeShape };

    // The panels get no size, since these tests read points and menus and paint nothing.
    void openBoth()
    {
        swellPanel = std::make_unique<ModulePanel> (processor, EffectModule::reverseSwell);
        shapePanel = std::make_unique<ModulePanel> (processor, EffectModule::volumeShape);
    }

    void tickBoth()
    {
        swellPanel->tick();
        shapePanel->tick();
    }

    // Needs openBoth() first, because it dereferences the panel.
    CurveEditor& curveOf (EffectModule module)
    {
        auto& shown = module == EffectModule::reverseSwell ? *swellPanel : *shapePanel;
        return *dynamic_cast<CurveEditor*> (shown.findChildWithID ("curve"));
    }

    // Reflects a change only after a block has taken it up, so callers run processBlock() first.
    Playing playing (EffectModule module)
    {
        const auto& engine = processor.getCurve (module);
        return { processor.isCurveDrawn (module), engine.getTable(), engine.getLoadedTemplate() };
    }

    // The curves the processor plays must be the same before and after the
    // panels' tick; the panels must show the processor's lists.
    void expectReloadWithoutChange (const char* what)
    {
        SCOPED_TRACE (what);
        // Lets the engine load whatever the caller just changed, so the snapshot below holds the
        // new curves and any later difference comes from the panels.
        processBlock();
        const Playing before[] { playing (EffectModule::reverseSwell), playing (EffectModule::volumeShape) };
        const auto stateBefore = savedState();

        tickBoth();
        // Gives anything the panels may have written during their tick the chance to reach the
        // engine, where the comparison would show it.
        processBlock();

        for (auto module : modules)
        {
            SCOPED_TRACE (nameOf (module));
            EXPECT_TRUE (playing (module) == before[module == EffectModule::reverseSwell ? 0 : 1]);
            // The editor lists its points by x, while the processor's list may be in another
            // order.
            EXPECT_TRUE (samePoints (curveOf (module).getPoints(), sortedCopy (processor.getCurvePoints (module))));
        }
        EXPECT_EQ (savedState(), stateBefore);
    }

    // "Ghost" and "Sawtooth", with no drawn lists.
    void restoreTemplateState()
    {
        // A separate processor produces the state, so nothing drawn earlier in the one under test
        // can get into it.
        OrvaAudioProcessor source;
        setPlainValue (source.getParameterTree(), "rsPreset", 2.0f);
        setPlainValue (source.getParameterTree(), "vsPreset", 5.0f);
        juce::MemoryBlock state;
        source.getStateInformation (state);
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }

    std::unique_ptr<ModulePanel> swellPanel, shapePanel;
};

TEST_F (ModulePanelCurves, AFactoryPresetShowsOnTheNextTickWithoutChangingWhatPlays)
{
    openBoth();

    // The presets follow one another on the same open panels, so each tick must also replace the
    // curves of the preset before.
    for (int i = 0; i < numFactoryPresets; ++i)
    {
        processor.applyFactoryPreset (i);
        expectReloadWithoutChange (factoryPresets()[static_cast<size_t> (i)].name);
    }
}

TEST_F (ModulePanelCurves, ARestoredStateShowsOnTheNextTickWithoutChangingWhatPlays)
{
    const CurvePoints drawnSwell { { 0.0f, 0.2f }, { 0.3f, 0.9f }, { 1.0f, 0.6f } };
    const CurvePoints drawnShape { { 0.0f, 0.5f }, { 0.6f, 1.0f }, { 0.8f, 0.1f }, { 1.0f, 0.5f } };

    // One state with drawn curves, one whose curves are templates ("Sigh", "Sine").
    OrvaAudioProcessor drawnSource, templateSource;
    drawnSource.setDrawnCurve (EffectModule::reverseSwell, drawnSwell);
    drawnSource.setDrawnCurve (EffectModule::volumeShape, drawnShape);
    setPlainValue (templateSource.getParameterTree(), "rsPreset", 1.0f);
    setPlainValue (templateSource.getParameterTree(), "vsPreset", 4.0f);

    juce::MemoryBlock drawnState, templateState;
    drawnSource.getStateInformation (drawnState);
    templateSource.getStateInformation (templateState);

    openBoth();

    processor.setStateInformation (drawnState.getData(), static_cast<int> (drawnState.getSize()));
    expectReloadWithoutChange ("drawn curves");
    EXPECT_TRUE (samePoints (curveOf (EffectModule::reverseSwell).getPoints(), drawnSwell));
    EXPECT_TRUE (samePoints (curveOf (EffectModule::volumeShape).getPoints(), drawnShape));

    processor.setStateInformation (templateState.getData(), static_cast<int> (templateState.getSize()));
    // Does not use expectReloadWithoutChange, because this state has no drawn lists to compare the
    // editors with. They must show the template's own points, while the engine goes on playing the
    // template and not those points as a drawn curve.
    processBlock();
    const Playing before[] { playing (EffectModule::reverseSwell), playing (EffectModule::volumeShape) };
    tickBoth();
    processBlock();
    EXPECT_TRUE (playing (EffectModule::reverseSwell) == before[0]);
    EXPECT_TRUE (playing (EffectModule::volumeShape) == before[1]);
    EXPECT_FALSE (processor.isCurveDrawn (EffectModule::volumeShape));
    EXPECT_TRUE (samePoints (curveOf (EffectModule::reverseSwell).getPoints(),
                             { { 0.0f, 0.0f }, { 0.7f, 0.15f }, { 1.0f, 1.0f } }));
    EXPECT_TRUE (samePoints (curveOf (EffectModule::volumeShape).getPoints(),
                             { { 0.0f, 0.5f }, { 0.25f, 0.75f }, { 0.5f, 0.5f }, { 0.75f, 0.25f }, { 1.0f, 0.5f } }));
}

TEST_F (ModulePanelCurves, OpeningPanelsChangesNothingInTheProcessor)
{
    struct Setting
    {
        const char* name;
        std::function<void()> prepare;
    };

    // The settings run one after another on the same processor, so each starts from what the one
    // before left behind.
    const Setting settings[] {
        { "fresh", [] {} },
        { "templates chosen by the host", [this] { set ("rsPreset", 3.0f); set ("vsPreset", 4.0f); } },
        { "a restored state whose curves are templates", [this] { restoreTemplateState(); } },
        { "a factory preset", [this] { processor.applyFactoryPreset (2); } },
    };

    for (const auto& setting : settings)
    {
        SCOPED_TRACE (setting.name);
        setting.prepare();
        // The baseline is taken with no panel open, so it catches changes made by the constructor
        // as well as by the first tick.
        processBlock();
        const auto stateBefore = savedState();
        const Playing before[] { playing (EffectModule::reverseSwell), playing (EffectModule::volumeShape) };

        openBoth();
        tickBoth();
        processBlock();

        EXPECT_EQ (savedState(), stateBefore);
        EXPECT_TRUE (playing (EffectModule::reverseSwell) == before[0]);
        EXPECT_TRUE (playing (EffectModule::volumeShape) == before[1]);

        // What the panel shows is what plays: the list, or the template's points.
        for (auto module : modules)
        {
            auto expected = sortedCopy (processor.getCurvePoints (module));
            // Fewer than two points means that the processor holds no drawn curve, so the editor
            // falls back to the points of the chosen template.
            if (expected.size() < 2)
                expected = CurveTemplates::templatePoints (module, processor.getTemplateIndex (module));
            EXPECT_TRUE (samePoints (curveOf (module).getPoints(), expected)) << nameOf (module);
        }
        // Closes both panels, so the next setting is prepared without a panel watching the
        // processor.
        swellPanel.reset();
        shapePanel.reset();
    }
}

// The menu names the template that plays, and "Custom" while a drawn curve
// that is not a template's own points plays, whoever set it.
TEST_F (ModulePanelCurves, TheTemplateMenuNamesTheTemplateThatPlaysOrReadsCustom)
{
    openBoth();

    auto menuOf = [this] (EffectModule module) -> juce::ComboBox& {
        auto& shown = module == EffectModule::reverseSwell ? *swellPanel : *shapePanel;
        return *dynamic_cast<juce::ComboBox*> (
            shown.findChildWithID (module == EffectModule::reverseSwell ? "rsPreset" : "vsPreset"));
    };
    // With no item selected a ComboBox paints its placeholder text, which getText() does not
    // return, so it has to be asked for separately.
    auto shownIn = [] (const juce::ComboBox& menu) {
        return menu.getSelectedItemIndex() < 0 ? menu.getTextWhenNothingSelected() : menu.getText();
    };
    auto templateName = [this] (const char* id, int index) {
        return dynamic_cast<juce::AudioParameterChoice&> (parameter (id)).choices[index];
    };
    const juce::String custom ("Custom");

    struct Step
    {
        const char* what;
        std::function<void()> act;
        std::function<juce::String()> swellShows, shapeShows;
    };
    // Each step builds on the ones before, so a module that a step leaves alone must keep its
    // earlier name. The swell, for example, still reads as template 5 from factory preset 7 while
    // the shape's template is being chosen.
    const Step steps[] {
        { "fresh", [] {}, [&] { return templateName ("rsPreset", 0); }, [&] { return templateName ("vsPreset", 0); } },
        { "a factory preset whose curves are no template's", [this] { processor.applyFactoryPreset (1); },
          [&] { return custom; }, [&] { return custom; } },
        { "a factory preset whose swell curve is a template's points", [this] { processor.applyFactoryPreset (7); },
          [&] { return templateName ("rsPreset", 5); }, [&] { return custom; } },
        { "the template the parameter already names, chosen from the menu",
          [&] { menuOf (EffectModule::volumeShape).setSelectedItemIndex (0, juce::sendNotificationSync); },
          [&] { return templateName ("rsPreset", 5); }, [&] { return templateName ("vsPreset", 0); } },
        { "another template chosen from the menu",
          [&] { menuOf (EffectModule::reverseSwell).setSelectedItemIndex (4, juce::sendNotificationSync); },
          [&] { return templateName ("rsPreset", 4); }, [&] { return templateName ("vsPreset", 0); } },
        { "a curve edited in the panel",
          [&] { curveOf (EffectModule::volumeShape).setPoints ({ { 0.0f, 0.1f }, { 1.0f, 0.9f } }); },
          [&] { return templateName ("rsPreset", 4); }, [&] { return custom; } },
        { "a template the host automates", [this] { set ("vsPreset", 6.0f); },
          [&] { return templateName ("rsPreset", 4); }, [&] { return templateName ("vsPreset", 6); } },
        { "a restored state with drawn curves",
          [this] {
              OrvaAudioProcessor source;
              source.setDrawnCurve (EffectModule::reverseSwell, { { 0.0f, 0.2f }, { 1.0f, 0.6f } });
              source.setDrawnCurve (EffectModule::volumeShape, { { 0.0f, 0.5f }, { 1.0f, 0.2f } });
              juce::MemoryBlock state;
              source.getStateInformation (state);
              processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
          },
          [&] { return custom; }, [&] { return custom; } },
        { "a restored state whose curves are templates", [this] { restoreTemplateState(); },
          [&] { return templateName ("rsPreset", 2); }, [&] { return templateName ("vsPreset", 5); } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.act();
        // The block lets the engine take up the change, and the tick after it lets the menus
        // follow, whether the change came from the panel or from outside.
        processBlock();
        tickBoth();
        EXPECT_EQ (shownIn (menuOf (EffectModule::reverseSwell)), step.swellShows());
        EXPECT_EQ (shownIn (menuOf (EffectModule::volumeShape)), step.shapeShows());
    }
}

//==============================================================================
TEST_F (ModulePanelTest, FlashesOncePerTickInWhichItsModuleFired)
{
    for (auto module : { EffectModule::reverseSwell, EffectModule::volumeShape })
    {
        SCOPED_TRACE (nameOf (module));
        auto& own = module == EffectModule::reverseSwell ? processor.swellFireCount : processor.shapeFireCount;
        auto& other = module == EffectModule::reverseSwell ? processor.shapeFireCount : processor.swellFireCount;

        open (module);
        tick(); // takes in firings from before the panel opened
        // One animation step takes a flash from the first tick below 1.0, so a second flash for
        // the same firings would show. This matters on the second pass, where the shape count is
        // already 1 from the first.
        curve().timerCallback();
        const float settled = curve().getFlashLevel();
        tick();
        EXPECT_EQ (curve().getFlashLevel(), settled);

        own += 3;
        tick();
        EXPECT_EQ (curve().getFlashLevel(), 1.0f);
        // Each animation step keeps 80 % of the level, so two leave 0.8 * 0.8 = 0.64. A second
        // flash on the next tick would put it back to 1.0.
        curve().timerCallback();
        curve().timerCallback();
        tick(); // the three firings made one flash, not three
        EXPECT_FLOAT_EQ (curve().getFlashLevel(), 0.64f);

        // A firing of the other module must neither restart the fading flash nor change its level.
        other += 1;
        tick();
        EXPECT_FLOAT_EQ (curve().getFlashLevel(), 0.64f);

        own += 1;
        tick();
        EXPECT_EQ (curve().getFlashLevel(), 1.0f);
    }
}

//==============================================================================
TEST_F (ModulePanelTest, PaintsItsFillAndAnAccentBarThatDimsWhenTheModuleIsOff)
{
    const juce::Colour panelFill { 0xffe8dbc4 };

    for (auto [module, accent] : { std::pair { EffectModule::reverseSwell, juce::Colour (0xffa14848) },
                                   std::pair { EffectModule::volumeShape, juce::Colour (0xff638573) } })
    {
        SCOPED_TRACE (nameOf (module));
        const char* enable = module == EffectModule::reverseSwell ? "rsEnable" : "vsEnable";
        set (enable, 1.0f);
        open (module);

        auto on = renderComponent (*panel);
        // A spot left of the curve editor, which begins at x = 12, so only the panel's own fill
        // shows. The fill is opaque and has to match without tolerance.
        EXPECT_TRUE (pixelIs (on, 6, 100, panelFill, 0));
        EXPECT_TRUE (pixelIs (on, 176, 3, accent));
        EXPECT_TRUE (pixelIs (on, 20, 3, accent));

        set (enable, 0.0f);
        // The panel learns of the host's switch here; without the tick it could still paint the
        // full accent.
        tick();
        auto off = renderComponent (*panel);
        const auto dimmedAccent = accent.withAlpha (static_cast<juce::uint8> (115)); // 45 % of 255, rounded
        EXPECT_TRUE (pixelIs (off, 6, 100, panelFill, 0));
        EXPECT_TRUE (pixelIs (off, 176, 3, paintedOver (panelFill, dimmedAccent)));
    }
}

TEST_F (ModulePanelTest, PaintsNothingBelowSixPixels)
{
    open (EffectModule::volumeShape);

    const auto paintedPixels = [this] (int width, int height)
    {
        panel->setSize (width, height);
        // Starts cleared to transparent, so every pixel that is not zero afterwards was painted by
        // the panel.
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            // Calls paint directly, so the child controls are not drawn and cannot add to the
            // count. The inner scope ends the drawing context before the pixels are read.
            panel->paint (g);
        }
        int count = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                count += argbAt (image, x, y) != 0 ? 1 : 0;
        return count;
    };

    // Either side being 5 is enough to suppress painting, and 6 by 6 is the smallest size that has
    // to show something.
    EXPECT_EQ (paintedPixels (5, 200), 0);
    EXPECT_EQ (paintedPixels (200, 5), 0);
    EXPECT_GT (paintedPixels (6, 6), 0);
}

TEST_F (ModulePanelTest, PowerButtonShowsARingAndADotWhenOn)
{
    const juce::Colour onColour { 0xff638573 };
    const juce::Colour offColour { 0xff9a8775 };
    PowerButton button (onColour);

    // 30 x 31: the face is 26 across, centred at (15, 15.5); its ring of
    // radius 12 fully covers pixel (14, 3), its dot of radius 4.68 pixel (14, 15).
    button.setSize (30, 31);

    button.setToggleState (true, juce::dontSendNotification);
    const auto on = renderComponent (button);
    EXPECT_TRUE (pixelIs (on, 14, 3, onColour, 4));
    EXPECT_TRUE (pixelIs (on, 14, 15, onColour, 4));
    // The centre of this pixel is about 7 from the button's centre, beyond the dot's 4.68 and well
    // short of the ring, so it must stay transparent.
    EXPECT_EQ (argbAt (on, 15, 8), 0u) << "between the ring and the dot";

    button.setToggleState (false, juce::dontSendNotification);
    const auto off = renderComponent (button);
    EXPECT_TRUE (pixelIs (off, 14, 3, offColour, 4));
    // When off, the ring stays in the other colour and the dot is gone, leaving the middle
    // transparent.
    EXPECT_EQ (argbAt (off, 14, 15), 0u);

    button.setVisible (true); // a hidden button ignores the mouse
    // The state is off at this point, so one click has to turn it on.
    SyntheticMouse (button).click ({ 15.0f, 15.0f });
    EXPECT_TRUE (button.getToggleState());
}
} // namespace

