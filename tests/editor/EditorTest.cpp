#include "editor/EditorStyle.h"
#include "editor/OrvaAudioProcessorEditor.h"
#include "editor/OrvaPlugin.h"
#include "state/FactoryPresets.h"
#include "support/ComponentTesting.h"
#include "offline/Drums.h"
#include "support/EditorClock.h"
#include "support/ProcessorRunner.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <thread>

// The plug-in's window as a host opens it: laid out at its design size,
// scaled by the window's height, drawing the processor's state and
// telemetry, and leaving the sound alone.
namespace
{
struct Editor : testing::Test
{
    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 512);
        editor.reset (dynamic_cast<OrvaAudioProcessorEditor*> (processor.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    OrvaContent& content() { return editor->getContent(); }
    float value (const char* id) { return processor.getParameterTree().getRawParameterValue (id)->load(); }

    OrvaPlugin processor;
    std::unique_ptr<OrvaAudioProcessorEditor> editor;
};

void expectBounds (const juce::Component& component, juce::Rectangle<int> expected, const char* name)
{
    EXPECT_EQ (component.getBounds(), expected) << name << " at " << component.getBounds().toString();
}

// Whether any pixel is nearly black: text drawn in 0xff000000 over a light
// control.
bool hasDarkText (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() < 0.25f && image.getPixelAt (x, y).getAlpha() > 200)
                return true;
    return false;
}

// Writes NAME.png into $ORVA_EDITOR_SNAPSHOTS, when it is set, to look at.
void writeSnapshot (const juce::Image& image, const juce::String& name)
{
    if (auto* folder = std::getenv ("ORVA_EDITOR_SNAPSHOTS"))
    {
        juce::FileOutputStream out (juce::File (folder).getChildFile (name + ".png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

} // namespace

TEST_F (Editor, OpensAtTheDesignSizeWithEveryChildWhereTheLayoutPutsIt)
{
    EXPECT_EQ (editor->getWidth(), 760);
    EXPECT_EQ (editor->getHeight(), 634);
    auto& c = content();
    expectBounds (c, { 0, 0, 760, 634 }, "content");

    expectBounds (c.getPresetSelector(), { 556, 21, 180, 26 }, "preset selector");
    expectBounds (c.getBypassButton(), { 474, 21, 74, 26 }, "bypass button");
    expectBounds (*c.getVisualizer(), { 24, 60, 712, 64 }, "onset strip");
    expectBounds (*c.getSwellPanel(), { 24, 134, 352, 256 }, "swell panel");
    expectBounds (*c.getShapePanel(), { 384, 134, 352, 256 }, "shape panel");
    for (int column = 0; column < 9; ++column)
        expectBounds (c.getTriggerKnob (column), { 30 + 64 * column, 484, 52, 72 },
                      ("trigger column " + std::to_string (column)).c_str());
    expectBounds (c.getGainKnob(), { 646, 558, 80, 70 }, "gain knob");
    expectBounds (*c.getInputMeter(), { 550, 567, 80, 6 }, "input meter");
    expectBounds (*c.getOutputMeter(), { 550, 585, 80, 6 }, "output meter");
    expectBounds (c.getLatencyCaption(), { 24, 564, 58, 24 }, "latency caption");
    expectBounds (c.getLatencySelector(), { 84, 564, 150, 24 }, "latency selector");
}

TEST_F (Editor, KnobsAreBoundToTheirParametersInTheirColumns)
{
    struct Column
    {
        const char* parameterId;
        const char* caption;
        const char* suffix;
    };
    const Column columns[] { { "threshold", "THRESHOLD", " dB" }, { "sensitivity", "SENSITIVITY", "" },
                             { "knee", "KNEE", "" },             { "minInterval", "MIN INT", " ms" },
                             { "loHz", "LOW HZ", " Hz" },        { "hiHz", "HIGH HZ", " Hz" },
                             { "probability", "PROBABILITY", "" }, { "mutation", "MUTATION", "" },
                             { "dynamics", "DYNAMICS", "" } };

    for (int column = 0; column < 9; ++column)
    {
        const auto& c = columns[column];
        SCOPED_TRACE (c.parameterId);
        auto& knob = content().getTriggerKnob (column);
        auto* parameter = processor.getParameterTree().getParameter (c.parameterId);

        // A host change moves the knob, a knob move changes the parameter.
        parameter->setValueNotifyingHost (0.25f);
            EXPECT_NEAR (knob.getValue(), parameter->convertFrom0to1 (0.25f), 0.01);
        knob.setValue (knob.getMaximum(), juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (parameter->getValue(), 1.0f);

        EXPECT_EQ (knob.getTextValueSuffix(), c.suffix);
        bool captionFound = false;
        for (auto* child : content().getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                if (label->getAttachedComponent() == &knob)
                    captionFound = label->getText() == c.caption;
        EXPECT_TRUE (captionFound);
    }
}

// Every control that names a parameter names one the plug-in has, and
// follows it: a control attached to an ID the tree does not know would sit
// there unbound, and nothing else would notice.
TEST_F (Editor, EveryControlNamesAParameterThePluginHasAndFollowsIt)
{
    // Component IDs of the editor's own parts, which name no parameter.
    const juce::StringArray partIds { "curve", "band", "bandReadout", "targetCaption", "sourceNote" };
    std::vector<juce::Component*> controls;
    std::function<void (juce::Component&)> collect = [&] (juce::Component& parent) {
        for (auto* child : parent.getChildren())
        {
            const auto id = child->getComponentID();
            if (id.isNotEmpty() && ! id.endsWith ("Caption") && ! partIds.contains (id))
                controls.push_back (child);
            collect (*child);
        }
    };
    collect (content());

    // What a control shows, whatever kind it is.
    auto shown = [] (juce::Component& control) -> juce::String {
        if (auto* slider = dynamic_cast<juce::Slider*> (&control))
            return juce::String (slider->getValue());
        if (auto* box = dynamic_cast<juce::ComboBox*> (&control))
            return juce::String (box->getSelectedItemIndex());
        if (auto* button = dynamic_cast<juce::Button*> (&control))
            return juce::String (static_cast<int> (button->getToggleState())) + button->getButtonText();
        return {};
    };
    auto pollPanels = [this] {
        content().getSwellPanel()->tick();
        content().getShapePanel()->tick();
    };

    juce::StringArray named;
    for (auto* control : controls)
    {
        const auto id = control->getComponentID();
        SCOPED_TRACE (id.toStdString());
        auto* parameter = processor.getParameterTree().getParameter (id);
        ASSERT_NE (parameter, nullptr) << "no parameter has this ID";
        named.addIfNotAlreadyThere (id);

        parameter->setValueNotifyingHost (0.0f);
        pollPanels();
        const auto atStart = shown (*control);
        parameter->setValueNotifyingHost (1.0f);
        pollPanels();
        if (shown (*control) != atStart)
            continue;

        // A menu that did not follow its parameter must at least drive it.
        auto* menu = dynamic_cast<juce::ComboBox*> (control);
        ASSERT_NE (menu, nullptr) << "the control neither follows nor drives its parameter";
        parameter->setValueNotifyingHost (0.0f);
        menu->setSelectedItemIndex (menu->getNumItems() - 1, juce::sendNotificationSync);
        EXPECT_EQ (parameter->getValue(), 1.0f) << "the menu neither follows nor drives its parameter";
    }

    // Each target band's two edges share the band slider; every other
    // parameter has a control of its own.
    EXPECT_EQ (named.size(), processor.getParameters().size() - 4) << named.joinIntoString (", ");
}

TEST_F (Editor, TheWindowKeepsItsRatioAndLimitsWhenTheHostResizesIt)
{
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_NEAR (constrainer->getFixedAspectRatio(), 1.1987382, 1.0e-6);

    struct Request
    {
        int width, height;
    };
    for (const auto& request : { Request { 400, 300 }, Request { 900, 700 }, Request { 1000, 1200 },
                                 Request { 2400, 2000 }, Request { 760, 634 } })
    {
        SCOPED_TRACE (testing::Message() << request.width << " x " << request.height);
        auto bounds = juce::Rectangle<int> (0, 0, request.width, request.height);
        constrainer->checkBounds (bounds, editor->getBounds(), {}, false, false, true, true);
        editor->setBounds (bounds);

        const int w = editor->getWidth(), h = editor->getHeight();
        EXPECT_GE (w, 520);
        EXPECT_LE (w, 1600);
        EXPECT_GE (h, 434);
        EXPECT_LE (h, 1335);
        EXPECT_NEAR (static_cast<double> (w) / h, 760.0 / 634.0, 0.005);

        // The content stays at its design size, scaled by the height.
        expectBounds (content(), { 0, 0, 760, 634 }, "content");
        const auto transform = content().getTransform();
        EXPECT_FLOAT_EQ (transform.mat00, static_cast<float> (h) / 634.0f);
        EXPECT_FLOAT_EQ (transform.mat11, static_cast<float> (h) / 634.0f);
    }

    editor->setSize (520, 434);
    EXPECT_NEAR (content().getTransform().mat00, 0.6845, 0.0001);
    editor->setSize (1600, 1335);
    EXPECT_NEAR (content().getTransform().mat00, 2.1057, 0.0001);
}

TEST_F (Editor, TheOnsetLampFlashesOnNewOnsetsAndFadesByTick)
{
    auto& c = content();
    c.tickLamp();
    EXPECT_EQ (c.getOnsetFlash(), 0.0f);

    processor.onsetCount += 3; // several onsets between two ticks: one flash
    c.tickLamp();
    EXPECT_EQ (c.getOnsetFlash(), 1.0f);

    for (int tick = 1; tick <= 18; ++tick)
    {
        c.tickLamp();
        EXPECT_NEAR (c.getOnsetFlash(), std::pow (0.78f, static_cast<float> (tick)), 1.0e-5f) << tick;
    }
    c.tickLamp();
    EXPECT_EQ (c.getOnsetFlash(), 0.0f) << "0.78^19 is below the floor";

    // Onsets in every tick keep it fully lit.
    for (int tick = 0; tick < 5; ++tick)
    {
        ++processor.onsetCount;
        c.tickLamp();
        EXPECT_EQ (c.getOnsetFlash(), 1.0f);
    }
}

TEST_F (Editor, APresetFromTheSelectorSetsItsValuesButLeavesTheFeelBypassAndLatency)
{
    const std::vector<std::pair<const char*, float>> untouched { { "probability", 0.4f }, { "mutation", 0.6f },
                                                                 { "bypass", 1.0f }, { "latencyMode", 1.0f } };
    for (const auto& [id, plain] : untouched)
        setPlainValue (processor.getParameterTree(), id, plain);

    auto& selector = content().getPresetSelector();
    EXPECT_EQ (selector.getText(), "");
    EXPECT_TRUE (hasDarkText (renderComponent (selector))) << "\"Preset\" in the selector's own black";
    EXPECT_EQ (selector.getTextWhenNothingSelected(), "Preset");
    EXPECT_EQ (selector.getNumItems(), numFactoryPresets);
    EXPECT_EQ (selector.getItemText (3), "Kick Pumper");

    selector.setSelectedItemIndex (3, juce::sendNotificationSync);

    EXPECT_FLOAT_EQ (value ("threshold"), -22.0f);
    EXPECT_FLOAT_EQ (value ("hiHz"), 150.0f);
    EXPECT_EQ (value ("rsEnable"), 0.0f);
    for (const auto& [id, plain] : untouched)
        EXPECT_NEAR (value (id), plain, 0.001f) << id;
    EXPECT_EQ (processor.getCurrentPreset(), 3);
    EXPECT_EQ (selector.findColour (juce::ComboBox::textColourId), juce::Colour (0xff000000))
        << "the chosen name stays in the selector's own black";
    EXPECT_TRUE (hasDarkText (renderComponent (selector))) << "\"Kick Pumper\" in the selector's own black";

    // The bound controls follow: the trigger band's high edge and the latency.
    EXPECT_NEAR (content().getTriggerKnob (5).getValue(), 150.0, 0.5);
    EXPECT_EQ (content().getLatencySelector().getSelectedId(), 2);

    // A newly opened editor starts again from "Preset" in black.
    processor.editorBeingDeleted (editor.get());
    editor.reset (dynamic_cast<OrvaAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    EXPECT_EQ (content().getPresetSelector().getSelectedItemIndex(), -1);
    EXPECT_EQ (content().getPresetSelector().findColour (juce::ComboBox::textColourId), juce::Colour (0xff000000));
}

TEST_F (Editor, TheLatencySelectorAndBypassButtonFollowAndDriveTheirParameters)
{
    auto& latency = content().getLatencySelector();
    EXPECT_EQ (latency.getSelectedId(), 3) << "High is the default";
    latency.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (value ("latencyMode"), 1.0f);

    setPlainValue (processor.getParameterTree(), "latencyMode", 0.0f);
    EXPECT_EQ (latency.getSelectedId(), 1);

    auto& bypass = content().getBypassButton();
    EXPECT_FALSE (bypass.getToggleState());
    bypass.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (value ("bypass"), 1.0f);
}

//==============================================================================
// An open window costs its host's message thread nothing while nothing it
// shows moves: with the processor playing silence, no part of it asks to be
// repainted; a hit moves the onset strip, and once its trace has scrolled out
// the window rests again.
TEST_F (Editor, RestsWhileNothingMovesAndRepaintsTheStripWhenAHitArrives)
{
    auto& log = RepaintLog::attachTo (*editor);
    EditorClock clock (content());

    constexpr int blockSize = 480; // 10 ms at 48 kHz
    const auto kick = drums::synthesize (drums::Kind::kick, 48000.0, 7);
    size_t kickPlayed = kick.size();
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    // The processor plays a block every 10 ms, as an audio thread would:
    // silence, or the kick once it is started.
    const auto playAudio = [&] (int now) {
        if (now % 10 != 0)
            return;
        block.clear();
        for (int i = 0; i < blockSize && kickPlayed < kick.size(); ++i, ++kickPlayed)
            for (int channel = 0; channel < 2; ++channel)
                block.setSample (channel, i, kick[kickPlayed]);
        processor.processBlock (block, midi);
    };
    const auto describeDirtyArea = [&log] {
        juce::String text;
        for (const auto& area : log.getDirtyArea())
            text << area.toString() << "; ";
        return text.toStdString();
    };

    // The first polls settle what the window opened with.
    clock.advance (1000, playAudio);
    log.clear();
    clock.advance (10000, playAudio);
    EXPECT_TRUE (log.isClean()) << "repainted while silent: " << describeDirtyArea();

    const int firings = processor.swellFireCount.load() + processor.shapeFireCount.load();
    kickPlayed = 0;
    int waited = 0;
    while (processor.swellFireCount.load() + processor.shapeFireCount.load() == firings && waited < 5000)
    {
        clock.advance (1, playAudio);
        ++waited;
    }
    ASSERT_LT (waited, 5000) << "the kick never fired a module";

    log.clear();
    clock.advance (OnsetVisualizer::tickIntervalMs, playAudio);
    const auto strip = content().getVisualizer()->getBoundsInParent();
    EXPECT_TRUE (log.getDirtyArea().intersects (strip)) << "the new mark was not drawn: " << describeDirtyArea();

    // The swell's tail fades, its trace scrolls out of the strip, and then
    // nothing moves.
    clock.advance (20000, playAudio);
    log.clear();
    clock.advance (5000, playAudio);
    EXPECT_TRUE (log.isClean()) << "repainted after the hit had passed: " << describeDirtyArea();
}

//==============================================================================
// One timer polls the processor for the whole window, so the host's timer
// thread wakes once per beat for all of it; each part still ticks at its own
// interval: the strip every beat, the lamp and the meters every second one,
// the module panels every eighth.
TEST_F (Editor, TheWindowsClockTicksEveryPartAtItsOwnInterval)
{
    auto& c = content();
    auto* power = dynamic_cast<juce::Button*> (c.getSwellPanel()->findChildWithID ("rsEnable"));
    ASSERT_NE (power, nullptr);
    setPlainValue (processor.getParameterTree(), "rsEnable", 1.0f);
    processor.inputPeak = 1.0f;
    ++processor.onsetCount;

    c.timerCallback(); // the first beat ticks every part
    EXPECT_EQ (c.getInputMeter()->getDisplayLevel(), 1.0f);
    EXPECT_EQ (c.getOnsetFlash(), 1.0f);
    EXPECT_TRUE (power->getToggleState());

    processor.inputPeak = 0.0f;
    setPlainValue (processor.getParameterTree(), "rsEnable", 0.0f);
    for (int beat = 1; beat < 8; ++beat)
    {
        c.timerCallback();
        EXPECT_TRUE (power->getToggleState()) << "the panel polled on beat " << beat;
    }
    c.timerCallback();
    EXPECT_FALSE (power->getToggleState()) << "the panel missed its eighth beat";

    // Beats 2, 4, 6 and 8 were the lamp's and the meters'.
    EXPECT_NEAR (c.getInputMeter()->getDisplayLevel(), std::pow (0.85f, 4.0f), 1.0e-5f);
    EXPECT_NEAR (c.getOnsetFlash(), std::pow (0.78f, 4.0f), 1.0e-5f);
}

// The whole window drawn headless at three sizes, probed where the look is
// fixed: the window, the strip, the panels, the lamp, the meters.
TEST_F (Editor, RendersTheProcessorsStateAtEverySize)
{
    // What the probes should find: the swell module off, an onset shown by
    // the lamp and the strip, the input meter at half scale.
    setPlainValue (processor.getParameterTree(), "rsEnable", 0.0f);
    auto& c = content();
    c.getSwellPanel()->tick();
    processor.onsetCount += 1;
    processor.shapeFireCount += 1;
    processor.inputPeak = 0.5f;
    processor.outputPeak = 0.97f;
    c.tickLamp();
    c.getVisualizer()->tick();
    c.getInputMeter()->tick();
    c.getOutputMeter()->tick();

    struct Probe
    {
        const char* what;
        float x, y; // design units
        juce::Colour expected;
    };
    const Probe probes[] {
        { "window background", 10, 300, Palette::background },
        { "onset strip surface", 300, 75, Palette::surface },
        { "shape firing bar at the strip's right edge", 24 + 712 - 1.5f, 80, paintedOver (Palette::surface, juce::Colour (0x8c638573)) },
        { "swell panel fill", 219, 194, Palette::panelFill },
        { "swell accent bar dimmed (module off)", 100, 137, paintedOver (Palette::panelFill, Palette::swellRed.withMultipliedAlpha (0.45f)) },
        { "shape accent bar lit", 460, 137, Palette::shapeGreen },
        { "onset lamp lit", 715, 449, Palette::gold },
        { "input meter at half scale: red", 560, 570, Palette::swellRed },
        { "input meter's empty track", 620, 570, Palette::track },
        { "output meter near full scale", 600, 588, Palette::meterHot },
    };

    for (const auto& size : { juce::Point<int> { 760, 634 }, juce::Point<int> { 520, 434 }, juce::Point<int> { 1600, 1335 } })
    {
        editor->setSize (size.x, size.y);
        const float scale = static_cast<float> (size.y) / 634.0f;
        const auto image = renderComponent (*editor);
        ASSERT_EQ (image.getWidth(), size.x);

        writeSnapshot (image, "editor-" + juce::String (size.x));

        for (const auto& probe : probes)
        {
            const int x = static_cast<int> (probe.x * scale), y = static_cast<int> (probe.y * scale);
            EXPECT_TRUE (pixelIs (image, x, y, probe.expected, 4)) << probe.what << " at " << size.x << " wide";
        }
    }
}

//==============================================================================
// After a factory preset ("Trap Snare Bloom"), drawn at three sizes: its name
// in the selector is dark on the light selector, and each template menu reads
// "Custom", since the preset's curves are no template's; choosing a template
// names it again.
TEST_F (Editor, AChosenPresetReadsDarkAndTheTemplateMenusReadCustomUntilATemplateIsChosen)
{
    auto& c = content();
    c.getPresetSelector().setSelectedItemIndex (1, juce::sendNotificationSync);
    c.getSwellPanel()->tick();
    c.getShapePanel()->tick();

    std::vector<juce::ComboBox*> templateMenus;
    for (auto* panel : { c.getSwellPanel(), c.getShapePanel() })
        for (auto* id : { "rsPreset", "vsPreset" })
            if (auto* menu = dynamic_cast<juce::ComboBox*> (panel->findChildWithID (id)))
                templateMenus.push_back (menu);
    ASSERT_EQ (templateMenus.size(), 2u);

    // The pixels of a control's text, left of its arrow, in the window's image.
    const auto textArea = [this] (juce::Component& control, float scale) {
        const auto inContent = content().getLocalArea (&control, control.getLocalBounds().withTrimmedRight (24));
        return (inContent.toFloat() * scale).toNearestInt().reduced (2);
    };
    const auto countPixels = [] (const juce::Image& image, juce::Rectangle<int> area, auto&& wanted) {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += wanted (image.getPixelAt (x, y)) ? 1 : 0;
        return count;
    };
    const auto dark = [] (juce::Colour pixel) { return pixel.getBrightness() < 0.5f; };
    const auto nearWhite = [] (juce::Colour pixel) {
        return pixel.getRed() > 240 && pixel.getGreen() > 240 && pixel.getBlue() > 240;
    };

    std::map<int, std::vector<juce::Image>> customMenus; // by window width
    for (const auto& size : { juce::Point<int> { 760, 634 }, juce::Point<int> { 520, 434 }, juce::Point<int> { 1600, 1335 } })
    {
        SCOPED_TRACE (size.x);
        editor->setSize (size.x, size.y);
        const float scale = static_cast<float> (size.y) / 634.0f;
        const auto image = renderComponent (*editor);
        writeSnapshot (image, "editor-preset-" + juce::String (size.x));

        const auto presetText = textArea (c.getPresetSelector(), scale);
        EXPECT_GT (countPixels (image, presetText, dark), 20) << "the preset's name is not drawn dark";
        EXPECT_EQ (countPixels (image, presetText, nearWhite), 0) << "the preset's name is drawn in white";

        for (auto* menu : templateMenus)
        {
            SCOPED_TRACE (menu->getComponentID());
            EXPECT_EQ (menu->getSelectedItemIndex(), -1);
            EXPECT_EQ (menu->getTextWhenNothingSelected(), "Custom");
            const auto area = textArea (*menu, scale);
            EXPECT_GT (countPixels (image, area, dark), 10) << "the menu's text is not drawn dark";
            customMenus[size.x].push_back (image.getClippedImage (area).createCopy());
        }
    }

    // The template the preset left in each parameter, chosen from its menu,
    // is named there in place of "Custom".
    for (auto* menu : templateMenus)
        menu->setSelectedItemIndex (0, juce::sendNotificationSync);

    for (const auto& size : { juce::Point<int> { 760, 634 }, juce::Point<int> { 520, 434 }, juce::Point<int> { 1600, 1335 } })
    {
        SCOPED_TRACE (size.x);
        editor->setSize (size.x, size.y);
        const float scale = static_cast<float> (size.y) / 634.0f;
        const auto image = renderComponent (*editor);

        for (size_t i = 0; i < templateMenus.size(); ++i)
        {
            SCOPED_TRACE (templateMenus[i]->getComponentID());
            EXPECT_EQ (templateMenus[i]->getSelectedItemIndex(), 0);
            const auto area = textArea (*templateMenus[i], scale);
            const auto named = image.getClippedImage (area);
            const auto& custom = customMenus[size.x][i];
            int differing = 0;
            for (int y = 0; y < named.getHeight(); ++y)
                for (int x = 0; x < named.getWidth(); ++x)
                    differing += named.getPixelAt (x, y) != custom.getPixelAt (x, y) ? 1 : 0;
            EXPECT_GT (differing, 20) << "the menu still draws what it drew before the template was chosen";
        }
    }
}

//==============================================================================
TEST (EditorLifetime, OpeningAndClosingWhileAudioRunsLeavesTheSoundAlone)
{
    constexpr int blockSize = 512;
    constexpr int length = 400 * blockSize;
    const auto drumTrack = drums::render (drums::pattern (48000.0, length / 48000.0), 48000.0, length);
    const Channels input (2, drumTrack);
    const auto blockSizes = signals::fixedBlockSizes (length, blockSize);

    // Both engines draw from seeded streams, so two instances sound the same.
    auto makeProcessor = [] {
        auto p = std::make_unique<OrvaPlugin>();
        p->prepareToPlay (48000.0, blockSize);
        setPlainValue (p->getParameterTree(), "latencyMode", 0.0f);
        p->applyFactoryPreset (1);
        p->getVolumeShapeEngine().getRandom().setSeed (11);
        p->getReverseSwellEngine().getRandom().setSeed (12);
        return p;
    };

    auto reference = makeProcessor();
    const auto expected = runThrough (*reference, input, blockSizes);

    auto processor = makeProcessor();
    juce::MemoryBlock stateBefore;
    processor->getStateInformation (stateBefore);

    std::atomic<bool> done { false };
    Channels actual;
    std::thread audio ([&] {
        actual = runThrough (*processor, input, blockSizes);
        done = true;
    });

    int opened = 0;
    while (! done || opened < 20)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        juce::ignoreUnused (renderComponent (*editor));
        processor->editorBeingDeleted (editor.get());
        ++opened;
    }
    audio.join();

    EXPECT_EQ (processor->getActiveEditor(), nullptr);
    juce::MemoryBlock stateAfter;
    processor->getStateInformation (stateAfter);
    EXPECT_EQ (stateAfter, stateBefore) << "opening the editor changes nothing the host saves";
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t channel = 0; channel < expected.size(); ++channel)
        EXPECT_EQ (actual[channel], expected[channel]) << "channel " << channel;
}

// Under "MIDI" the notes fire at their own sample, so what the detector
// hears and how plays no part: its knobs dim. Under "Sidechain" without a
// sidechain from the host nothing fires, and the window says why.
TEST_F (Editor, TheTriggerSourceDimsWhatItDoesNotUseAndSaysWhenTheSidechainIsMissing)
{
    struct Case
    {
        const char* name;
        int source;
        bool detectionDimmed, noteShown;
    };
    const std::vector<Case> cases {
        { "input", 0, false, false },
        { "sidechain, none fed", 1, false, true },
        { "MIDI", 2, true, false },
    };
    const std::vector<int> detectionColumns { 0, 1, 2, 3, 4, 5 }; // threshold .. high Hz
    const std::vector<int> feelColumns { 6, 7, 8 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setPlainValue (*processor.getParameterTree().getParameter ("triggerSource"), static_cast<float> (c.source));
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
        content().followTriggerSource();

        EXPECT_EQ (content().getSourceSelector().getSelectedItemIndex(), c.source);
        for (int column : detectionColumns)
            EXPECT_EQ (content().getTriggerKnob (column).getAlpha() < 1.0f, c.detectionDimmed) << "column " << column;
        for (int column : feelColumns)
            EXPECT_EQ (content().getTriggerKnob (column).getAlpha(), 1.0f) << "column " << column;
        EXPECT_EQ (content().getSourceNote().isVisible(), c.noteShown);
    }
}
