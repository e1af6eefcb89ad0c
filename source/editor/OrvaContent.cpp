/*
 * Builds, lays out and animates the plug-in's surface in design coordinates. The constructor
 * creates the children and binds them, then sets the size, which places them, and last starts the
 * timer. Knobs, bypass and the latency and source menus work through parameter attachments, while
 * the preset menu calls the processor directly. Peaks, the onset count and the missing sidechain
 * are polled from timerCallback, which shares one clock among the strip, lamp, meters and panels.
 * Titles, lines, emblem and lamp are painted beneath the children, at offsets that have to agree
 * with those in resized.
 */
#include "editor/OrvaContent.h"

#include "editor/EditorStyle.h"
#include "detection/TriggerParameters.h"
#include "processor/OutputParameters.h"
#include "processor/ParameterLayout.h"
#include "state/FactoryPresets.h"

namespace
{
namespace trigger = TriggerParameters;
namespace output = OutputParameters;

// The knobs of the trigger row, left to right.
enum TriggerColumn
{
    thresholdColumn,
    sensitivityColumn,
    kneeColumn,
    minIntervalColumn,
    loHzColumn,
    hiHzColumn,
    probabilityColumn,
    mutationColumn,
    dynamicsColumn,
    // One past the last knob, so 9. The layout loop in resized runs up to it, and a knob added
    // before it also needs a case in getTriggerKnob.
    triggerColumns
};

// Columns 9 and 10 of the row's grid are left to the bottom row's controls.
constexpr int triggerGridColumns = 11;

const juce::Colour detectionFill = Palette::brown;
const juce::Colour feelFill = Palette::gold;
const juce::Colour gainFill = Palette::ink;

constexpr auto thresholdTip = "Onset detection threshold. Peaks above this trigger swells and shapes.";
constexpr auto sensitivityTip = "Adaptive sensitivity. Higher values catch quieter onsets but risk false fires.";
constexpr auto kneeTip = "Soft-knee trigger. 0 = every detected hit fires at full strength. Higher makes the effect "
                         "ramp in with how hard each transient hits - glancing hits stay subtle, strong hits go full.";
constexpr auto minIntervalTip = "Refractory time. The detector ignores triggers for this long after each fire.";
constexpr auto loHzTip = "Low edge of the trigger band. Only transients with new energy above this fire Orva.";
constexpr auto hiHzTip = "High edge of the trigger band. Set Low/High to e.g. 20-150 Hz to fire on kicks only.";
constexpr auto probabilityTip = "Chance each detected onset actually fires (0-100%). Each module rolls independently.";
constexpr auto mutationTip = "Per-onset depth variation. 0 = exact same shape every time; higher = more organic, "
                             "drummer-like feel.";
constexpr auto dynamicsTip = "How much each hit's own loudness and brightness shape its swell + volume event. 0 = "
                             "every hit identical; higher = louder hits swell bigger, brighter hits stay shorter.";
constexpr auto sourceTip = "What fires Orva: the track it sits on (Input), another track routed to its sidechain input "
                           "(Sidechain), or the notes it receives (MIDI), each a look-ahead early.";
constexpr auto missingSidechainNote = "No sidechain: route a track to Orva's sidechain input in the host.";
// Dims a control without disabling it: a knob at this opacity can still be turned and still sets
// its parameter.
constexpr float unusedControlAlpha = 0.35f;
constexpr auto gainTip = "Master output trim, applied after both modules.";
constexpr auto presetTip = "Factory presets - full plugin states curated per source type. Each preset sets every "
                           "parameter and both curves.";
constexpr auto bypassTip = "Global bypass - passes audio through untouched (latency-compensated).";
constexpr auto latencyTip = "Look-ahead the swells use (= the plugin's latency). Lower = tighter response for "
                            "interactive / MIDI use, but a shorter maximum swell. High keeps the longest swells.";

// Indices into the content's seven-knob arrays.
enum KnobSlot
{
    // Storage order, not screen order: the knee is slot 6 but stands in column 2. getTriggerKnob
    // translates between the two, so a slot must not be used as a column.
    thresholdSlot,
    sensitivitySlot,
    minIntervalSlot,
    probabilitySlot,
    mutationSlot,
    dynamicsSlot,
    kneeSlot
};

// Applied once per lamp tick without a new onset. From 1.0 the flash is about 0.011 after 18 such
// ticks and 0.009 after 19, which is below the floor and becomes 0.
constexpr float onsetFlashDecay = 0.78f;
constexpr float onsetFlashFloor = 0.01f;

//==============================================================================
// The wave emblem, in units of its 40 x 34 design box.
struct Bezier
{
    // A segment starts where the one before it ended, so only its two control points and its end
    // are stored.
    juce::Point<float> control1, control2, end;
};

struct EmblemShape
{
    // One closed, filled outline. Segments are drawn in order from start, and paintEmblem closes
    // the path with a straight line if the last end differs from start.
    juce::Colour fill;
    juce::Point<float> start;
    std::vector<Bezier> segments;
};

const std::vector<EmblemShape>& emblemShapes()
{
    // Built on the first paint and reused after that. The order is the painting order, so the
    // later shapes lie over the navy one. The navy and sky outlines end at their own start; the
    // shadow ends at (30.2, 13.6) and relies on the closing line back to (28.0, 11.73).
    static const std::vector<EmblemShape> shapes {
        { Palette::waveNavy,
          { 0.8f, 29.92f },
          { { { -0.8f, 13.6f }, { 7.2f, 4.76f }, { 18.4f, 5.44f } },
            { { 24.8f, 5.95f }, { 26.4f, 1.7f }, { 32.8f, 3.06f } },
            { { 39.6f, 4.42f }, { 40.0f, 13.6f }, { 32.0f, 16.32f } },
            { { 26.4f, 18.02f }, { 24.0f, 13.6f }, { 28.0f, 11.56f } },
            { { 25.6f, 15.64f }, { 20.0f, 17.68f }, { 16.8f, 23.8f } },
            { { 13.6f, 27.88f }, { 7.2f, 30.6f }, { 0.8f, 29.92f } } } },
        { Palette::waveSky,
          { 6.4f, 25.16f },
          { { { 12.0f, 15.64f }, { 20.0f, 13.6f }, { 26.4f, 14.28f } },
            { { 21.6f, 17.0f }, { 16.0f, 19.04f }, { 13.6f, 26.52f } },
            { { 11.2f, 26.52f }, { 8.8f, 26.18f }, { 6.4f, 25.16f } } } },
        { Palette::waveShadow,
          { 28.0f, 11.73f },
          { { { 24.0f, 13.6f }, { 22.2f, 17.0f }, { 22.4f, 20.4f } },
            { { 25.2f, 17.68f }, { 28.4f, 15.3f }, { 30.2f, 13.6f } } } },
    };
    return shapes;
}

struct SprayDot
{
    // The centre is in the emblem's design box; paintEmblem subtracts half the diameter to get the
    // corner that fillEllipse expects.
    juce::Point<float> centre;
    float diameter;
};

constexpr SprayDot sprayDots[] {
    { { 17.6f, 4.59f }, 4.4f },  { { 22.8f, 2.55f }, 4.4f },  { { 27.6f, 2.55f }, 4.4f },
    { { 32.0f, 3.57f }, 4.4f },  { { 35.4f, 5.61f }, 4.4f },  { { 36.0f, 1.36f }, 2.56f },
    { { 38.6f, 2.55f }, 2.56f }, { { 12.0f, 27.2f }, 2.56f }, { { 6.8f, 28.56f }, 2.56f },
};

const juce::Colour titleColours[] { Palette::swellRed, Palette::gold, Palette::shapeGreen, Palette::ink };
} // namespace

//==============================================================================
OrvaContent::OrvaContent (OrvaAudioProcessor& processorToShow)
    : processor (processorToShow)
{
    // Created before setSize below, because resized skips a panel, strip or meter that does not
    // exist yet, leaving it without bounds.
    swellPanel = std::make_unique<ModulePanel> (processor, EffectModule::reverseSwell);
    shapePanel = std::make_unique<ModulePanel> (processor, EffectModule::volumeShape);
    addAndMakeVisible (*swellPanel);
    addAndMakeVisible (*shapePanel);

    visualizer = std::make_unique<OnsetVisualizer> (processor);
    addAndMakeVisible (*visualizer);

    setupKnob (knobs[thresholdSlot], captions[thresholdSlot], "THRESHOLD", trigger::threshold,
               attachments[thresholdSlot], detectionFill);
    setupKnob (knobs[sensitivitySlot], captions[sensitivitySlot], "SENSITIVITY", trigger::sensitivity,
               attachments[sensitivitySlot], detectionFill);
    setupKnob (knobs[minIntervalSlot], captions[minIntervalSlot], "MIN INT", trigger::minInterval,
               attachments[minIntervalSlot], detectionFill);
    setupKnob (knobs[kneeSlot], captions[kneeSlot], "KNEE", trigger::knee, attachments[kneeSlot], detectionFill);
    knobs[kneeSlot].setTooltip (kneeTip);

    // The two band edges live in arrays of their own, outside KnobSlot, though they share the
    // trigger row with the others as columns 4 and 5.
    setupKnob (bandKnobs[0], bandCaptions[0], "LOW HZ", trigger::loHz, bandAttachments[0], detectionFill);
    setupKnob (bandKnobs[1], bandCaptions[1], "HIGH HZ", trigger::hiHz, bandAttachments[1], detectionFill);
    setupKnob (knobs[probabilitySlot], captions[probabilitySlot], "PROBABILITY", trigger::probability,
               attachments[probabilitySlot], feelFill);
    setupKnob (knobs[mutationSlot], captions[mutationSlot], "MUTATION", trigger::mutation,
               attachments[mutationSlot], feelFill);
    setupKnob (knobs[dynamicsSlot], captions[dynamicsSlot], "DYNAMICS", trigger::dynamics,
               attachments[dynamicsSlot], feelFill);
    knobs[probabilitySlot].setTooltip (probabilityTip);
    knobs[mutationSlot].setTooltip (mutationTip);
    knobs[dynamicsSlot].setTooltip (dynamicsTip);

    setupKnob (gainKnob, gainCaption, "GAIN", output::outputGain, gainAttachment, gainFill);

    setupPresetSelector();
    setupBypassButton();
    setupLatencySelector();
    setupSourceSelector();

    // The meters fetch their level through these callbacks on their own ticks. The lambdas hold a
    // reference to the processor, not to this component, so the processor has to outlive the
    // meters.
    inputMeter = std::make_unique<LevelMeter> ([&p = processor] { return p.inputPeak.load(); });
    outputMeter = std::make_unique<LevelMeter> ([&p = processor] { return p.outputPeak.load(); });
    addAndMakeVisible (*inputMeter);
    addAndMakeVisible (*outputMeter);

    knobs[thresholdSlot].setTooltip (thresholdTip);
    knobs[sensitivitySlot].setTooltip (sensitivityTip);
    knobs[minIntervalSlot].setTooltip (minIntervalTip);
    bandKnobs[0].setTooltip (loHzTip);
    bandKnobs[1].setTooltip (hiHzTip);
    gainKnob.setTooltip (gainTip);
    presetSelector.setTooltip (presetTip);

    // Calls resized at once, now that the children exist. The editor later sets the same design
    // size, which is no size change and so brings no second layout: a child created after this
    // line would stay unplaced.
    setSize (designWidth, designHeight);
    // Last, because timerCallback uses the strip, the panels and the meters without checking for
    // null.
    startTimer (clockIntervalMs);
}

OrvaContent::~OrvaContent()
{
    // Ends the callbacks before the members that timerCallback uses are destroyed.
    stopTimer();
}

void OrvaContent::setupKnob (juce::Slider& knob, juce::Label& caption, const juce::String& captionText,
                             const ParameterDescription& description, std::unique_ptr<SliderAttachment>& attachment,
                             juce::Colour fill)
{
    // The parameter's ID serves twice: as the component ID by which the knob can be found, and as
    // the key of its attachment.
    const auto parameterId = parameterIdOf (description);
    knob.setComponentID (parameterId);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 18);
    knob.setColour (juce::Slider::rotarySliderFillColourId, fill);
    knob.setColour (juce::Slider::textBoxOutlineColourId, Palette::transparent);
    knob.setColour (juce::Slider::textBoxTextColourId, Palette::ink);
    knob.setTextValueSuffix (unitSuffixOf (description));
    addAndMakeVisible (knob);

    caption.setText (captionText, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, Palette::brown);
    // A caption is only as wide as its knob; "SENSITIVITY" or "PROBABILITY"
    // read better narrowed than cut short with an ellipsis.
    caption.setMinimumHorizontalScale (0.5f);
    // Puts the caption above the knob and makes it follow the knob's moves, which is why resized
    // sets no bounds for knob captions.
    caption.attachToComponent (&knob, false);
    addAndMakeVisible (caption);

    // Any earlier binding is dropped first, so that two attachments never drive the same slider.
    // If the tree has no such parameter, the knob is still shown but stays unbound.
    attachment.reset();
    if (processor.getParameterTree().getParameter (parameterId) != nullptr)
        attachment = std::make_unique<SliderAttachment> (processor.getParameterTree(), parameterId, knob);
}

void OrvaContent::setupPresetSelector()
{
    presetSelector.setColour (juce::ComboBox::backgroundColourId, Palette::surface);
    presetSelector.setColour (juce::ComboBox::textColourId, Palette::black);
    presetSelector.setColour (juce::ComboBox::outlineColourId, Palette::outline);
    presetSelector.setColour (juce::ComboBox::arrowColourId, Palette::brown);
    presetSelector.setColour (juce::PopupMenu::textColourId, Palette::white);

    // IDs start at 1 because a ComboBox uses 0 for no selection. Items are added in the order of
    // factoryPresets, and presetChosen depends on that: the third preset has ID 3 and index 2.
    int itemId = 1;
    for (const auto& preset : factoryPresets())
        presetSelector.addItem (preset.name, itemId++);

    // No parameter stands behind this menu, so it opens on this text and does not follow the
    // processor's state.
    presetSelector.setTextWhenNothingSelected ("Preset");
    presetSelector.onChange = [this] { presetChosen(); };
    addAndMakeVisible (presetSelector);
}

void OrvaContent::presetChosen()
{
    // The index is -1 while nothing is selected. Otherwise it is the preset's position in
    // factoryPresets, which is what the processor is given. The controls here then follow through
    // their attachments, and the panels through their polling.
    const int index = presetSelector.getSelectedItemIndex();
    if (index < 0)
        return;

    processor.applyFactoryPreset (index);
}

void OrvaContent::setupBypassButton()
{
    bypassButton.setButtonText ("BYPASS");
    // The attachment passes on the button's toggle state, so without this a click would leave the
    // bypass parameter as it was.
    bypassButton.setClickingTogglesState (true);
    bypassButton.setColour (juce::TextButton::buttonColourId, Palette::surface);
    bypassButton.setColour (juce::TextButton::buttonOnColourId, Palette::swellRed);
    bypassButton.setColour (juce::TextButton::textColourOffId, Palette::brown);
    bypassButton.setColour (juce::TextButton::textColourOnId, Palette::white);
    bypassButton.setTooltip (bypassTip);
    addAndMakeVisible (bypassButton);

    const auto bypassId = parameterIdOf (output::bypass);
    bypassButton.setComponentID (bypassId);
    if (processor.getParameterTree().getParameter (bypassId) != nullptr)
        bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            processor.getParameterTree(), bypassId, bypassButton);
}

void OrvaContent::setupLatencySelector()
{
    latencyCaption.setText ("LATENCY", juce::dontSendNotification);
    latencyCaption.setJustificationType (juce::Justification::centredLeft);
    latencyCaption.setColour (juce::Label::textColourId, Palette::brown);
    addAndMakeVisible (latencyCaption);

    // The menu's order is that of output::latencyModes, and the attachment links items to the
    // parameter by position, so this list must keep the order of the parameter's choices.
    juce::StringArray modes;
    for (const auto& mode : output::latencyModes)
        modes.add (toJuceString (mode.menuItem));
    setupParameterMenu (latencySelector, modes, output::latencyMode, latencyTip, latencyAttachment);
}

void OrvaContent::setupParameterMenu (juce::ComboBox& menu, const juce::StringArray& items,
                                      const ParameterDescription& description, const char* tooltip,
                                      std::unique_ptr<ComboBoxAttachment>& attachment)
{
    // The items have to be in place before the attachment is made, because it converts between
    // position and parameter value using the number of items: with three items, the second stands
    // for the normalised value 0.5. It also selects the current item as soon as it is created.
    menu.addItemList (items, 1);
    menu.setColour (juce::ComboBox::backgroundColourId, Palette::surface);
    menu.setColour (juce::ComboBox::textColourId, Palette::ink);
    menu.setColour (juce::ComboBox::outlineColourId, Palette::outline);
    menu.setColour (juce::ComboBox::arrowColourId, Palette::brown);
    menu.setJustificationType (juce::Justification::centredLeft);
    menu.setTooltip (tooltip);
    addAndMakeVisible (menu);

    const auto id = parameterIdOf (description);
    menu.setComponentID (id);
    if (processor.getParameterTree().getParameter (id) != nullptr)
        attachment = std::make_unique<ComboBoxAttachment> (processor.getParameterTree(), id, menu);
}

void OrvaContent::setupSourceSelector()
{
    // Positions matter here as well: followTriggerSource compares the parameter's index with
    // trigger::fromInput, fromSidechain and fromMidi.
    juce::StringArray sources;
    for (auto name : trigger::sourceNames)
        sources.add (toJuceString (name));
    setupParameterMenu (sourceSelector, sources, trigger::source, sourceTip, sourceAttachment);

    sourceNote.setComponentID ("sourceNote");
    sourceNote.setText (missingSidechainNote, juce::dontSendNotification);
    sourceNote.setJustificationType (juce::Justification::centredLeft);
    sourceNote.setColour (juce::Label::textColourId, Palette::swellRed);
    sourceNote.setFont (EditorFonts::avenir ("Medium", 12.0f));
    // Added hidden; followTriggerSource alone decides when it shows.
    addChildComponent (sourceNote);

    // Run once now, so that the first picture already matches the chosen source instead of waiting
    // for a timer beat.
    followTriggerSource();
}

void OrvaContent::followTriggerSource()
{
    // The raw value is the choice's index held as a float, not a normalised value. It is limited
    // to the range up to fromMidi, and a missing parameter counts as fromInput.
    const auto* raw = processor.getParameterTree().getRawParameterValue (parameterIdOf (trigger::source));
    const int source = raw != nullptr ? juce::jlimit (0, static_cast<int> (trigger::fromMidi), static_cast<int> (raw->load())) : trigger::fromInput;

    // Notes fire at their own sample: what the detector hears, and how, plays no part.
    const float detectionAlpha = source == trigger::fromMidi ? unusedControlAlpha : 1.0f;
    // Probability, mutation and dynamics are left out because they still act on hits fired by
    // notes. Knobs and captions are separate children, so each group needs its own loop.
    for (int column : { thresholdColumn, sensitivityColumn, kneeColumn, minIntervalColumn, loHzColumn, hiHzColumn })
        getTriggerKnob (column).setAlpha (detectionAlpha);
    for (auto* caption : { &captions[thresholdSlot], &captions[sensitivitySlot], &captions[kneeSlot],
                           &captions[minIntervalSlot], &bandCaptions[0], &bandCaptions[1] })
        caption->setAlpha (detectionAlpha);

    // Both conditions are needed: a missing sidechain does not matter while the input or notes do
    // the firing. The flag is read anew on each call, so the note disappears once the flag clears.
    sourceNote.setVisible (source == trigger::fromSidechain && processor.sidechainMissing.load());
}

juce::Slider& OrvaContent::getTriggerKnob (int column) noexcept
{
    // Columns 0 to 8 are valid. The default stands for dynamicsColumn, but would also return that
    // knob for any number outside the range.
    switch (column)
    {
        case thresholdColumn: return knobs[thresholdSlot];
        case sensitivityColumn: return knobs[sensitivitySlot];
        case kneeColumn: return knobs[kneeSlot];
        case minIntervalColumn: return knobs[minIntervalSlot];
        case loHzColumn: return bandKnobs[0];
        case hiHzColumn: return bandKnobs[1];
        case probabilityColumn: return knobs[probabilitySlot];
        case mutationColumn: return knobs[mutationSlot];
        default: return knobs[dynamicsSlot];
    }
}

//==============================================================================
void OrvaContent::timerCallback()
{
    // The panels' interval is the longest and a multiple of the others, so
    // the beat count wraps there without any part skipping a beat.
    static_assert (LevelMeter::tickIntervalMs % clockIntervalMs == 0 && lampIntervalMs % clockIntervalMs == 0
                   && ModulePanel::pollIntervalMs % LevelMeter::tickIntervalMs == 0
                   && ModulePanel::pollIntervalMs % lampIntervalMs == 0);
    // Turns an interval into a number of beats: 128 ms on a 16 ms clock is due every 8th beat. The
    // beat is copied when the lambda is made, so the checks in one callback agree, and on beat 0
    // every part is due.
    auto due = [beat = clockBeats] (int intervalMs) { return beat % (intervalMs / clockIntervalMs) == 0; };

    visualizer->tick();
    if (due (lampIntervalMs))
        tickLamp();
    // Polled rather than tied to the menu, so a source set by automation or a preset is followed
    // too.
    if (due (LevelMeter::tickIntervalMs))
        followTriggerSource();
    if (due (LevelMeter::tickIntervalMs))
    {
        inputMeter->tick();
        outputMeter->tick();
    }
    if (due (ModulePanel::pollIntervalMs))
    {
        swellPanel->tick();
        shapePanel->tick();
    }
    clockBeats = (clockBeats + 1) % (ModulePanel::pollIntervalMs / clockIntervalMs);
}

void OrvaContent::tickLamp()
{
    // Kept so that the end of the method can tell whether the lamp's look changed; a dark lamp
    // with no new onset causes no repaint.
    const float shownFlash = onsetFlash;
    const int count = processor.onsetCount.load();
    // Only a difference from the last count matters, so several onsets between two ticks give one
    // full flash, and a new onset during the fade starts it again at 1.0.
    if (count != lastOnsetCount)
    {
        lastOnsetCount = count;
        onsetFlash = 1.0f;
    }
    else
    {
        onsetFlash *= onsetFlashDecay;
        if (onsetFlash < onsetFlashFloor)
            onsetFlash = 0.0f;
    }

    // Only the lamp changes from tick to tick; repainting the whole window
    // 31 times a second would cost the host's message thread for nothing.
    if (onsetFlash != shownFlash)
        repaint (lampArea().getSmallestIntegerContainer().expanded (1));
}

juce::Rectangle<float> OrvaContent::lampArea() const noexcept
{
    // Measured from the right and bottom edges. tickLamp repaints this area, grown by a pixel for
    // the smoothed edge, and paintTriggerSection fills it, so both must take it from here.
    return { static_cast<float> (getWidth()) - 50.0f, static_cast<float> (getHeight()) - 190.0f, 10.0f, 10.0f };
}

//==============================================================================
int OrvaContent::triggerColumnWidth() const noexcept
{
    // The 48 is the 24-pixel margin on both sides. Division drops the remainder: a width of 1000
    // gives 952 / 11 = 86, with 6 pixels left over at the right.
    return (getWidth() - 48) / triggerGridColumns;
}

void OrvaContent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // Many positions below are offsets from the right or bottom edge and would turn negative in a
    // tiny area, so the children keep the bounds they had.
    if (w < 100 || h < 100)
        return;

    presetSelector.setBounds (w - 204, 21, 180, 26);
    bypassButton.setBounds (w - 286, 21, 74, 26);

    // With the 36 pixels taken off next, the work area starts at y = 60, just below the header
    // that paintHeader draws.
    auto work = getLocalBounds().reduced (24);
    work.removeFromTop (36);

    if (visualizer != nullptr)
        visualizer->setBounds (work.removeFromTop (64));

    if (swellPanel != nullptr && shapePanel != nullptr)
    {
        work.removeFromTop (10);
        // Keeps 220 pixels free for the trigger and bottom rows, but gives the panels at least 180
        // where that much is left. At a height of 800, 642 pixels remain here, so the row is 422
        // high and ends at y = 556, above the section line at 600.
        const int rowHeight = std::min (work.getHeight(), std::max (180, work.getHeight() - 220));
        auto row = work.removeFromTop (rowHeight);
        // Half the row less 4 pixels, then a gap of 8: a row 952 wide gives two panels of 472.
        swellPanel->setBounds (row.removeFromLeft (std::min (row.getWidth(), row.getWidth() / 2 - 4)));
        row.removeFromLeft (8);
        shapePanel->setBounds (row);
    }

    const int c = triggerColumnWidth();
    // Column starts lie at 24 + column * c, and a knob is inset by 6 pixels on either side, which
    // leaves 12 pixels between neighbours.
    for (int column = 0; column < triggerColumns; ++column)
        getTriggerKnob (column).setBounds (30 + column * c, h - 150, c - 12, 72);

    gainKnob.setBounds (w - 114, h - 76, 80, 70);

    if (inputMeter != nullptr)
        inputMeter->setBounds (w - 210, h - 67, 80, 6);
    if (outputMeter != nullptr)
        outputMeter->setBounds (w - 210, h - 49, 80, 6);

    sourceSelector.setBounds (130, h - 195, 120, 22);
    sourceNote.setBounds (260, h - 195, w - 284, 22);

    latencyCaption.setBounds (24, h - 70, 58, 24);
    latencySelector.setBounds (84, h - 70, 150, 24);
}

//==============================================================================
void OrvaContent::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background);
    paintHeader (g);
    paintTriggerSection (g);
}

void OrvaContent::paintHeader (juce::Graphics& g) const
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    const float bandWidth = std::max (0.0f, w - 48.0f);
    // Full height gives a band of 44 pixels starting at y = 8. The 40 x 34 emblem is centred in a
    // 44 x 44 square there, so its origin is (26, 13). The limits at 0 keep the sizes from going
    // negative in a small component.
    const float bandHeight = std::max (0.0f, std::min (60.0f, h) - 16.0f);
    const float emblemWidth = std::min (44.0f, bandWidth);
    paintEmblem (g, { 24.0f + (emblemWidth - 40.0f) / 2.0f, 8.0f + (bandHeight - 34.0f) / 2.0f });

    const float gap = std::min (10.0f, bandWidth - emblemWidth);
    const float textX = 24.0f + emblemWidth + gap;
    const float textWidth = bandWidth - emblemWidth - gap;

    const auto titleFont = EditorFonts::avenir ("Heavy", 32.0f, 0.18f);
    g.setFont (titleFont);
    const juce::String title ("ORVA");
    float x = textX;
    // Letters are drawn one by one because each has its own colour. Only the drawn position is
    // rounded; x keeps its fraction, so rounding errors do not add up along the word.
    for (int i = 0; i < title.length(); ++i)
    {
        const auto letter = title.substring (i, i + 1);
        g.setColour (titleColours[i % 4]);
        g.drawText (letter, juce::Rectangle<float> (static_cast<float> (juce::roundToInt (x)), 8.0f, textWidth, bandHeight),
                    juce::Justification::centredLeft, true);
        x += juce::GlyphArrangement::getStringWidth (titleFont, letter);
    }

    g.setColour (Palette::black);
    g.setFont (EditorFonts::avenir ("Medium", 13.0f, 0.08f));
    // The middle dot is not ASCII, hence fromUTF8. Taking 295 off the width ends the text at w -
    // 319, which clears the bypass button that starts at w - 286.
    g.drawText (juce::String::fromUTF8 ("Quonlabs  \xc2\xb7  v1.3"),
                juce::Rectangle<float> (textX, 8.0f, textWidth - std::min (textWidth, 295.0f), bandHeight),
                juce::Justification::centredRight, true);
}

void OrvaContent::paintEmblem (juce::Graphics& g, juce::Point<float> origin) const
{
    // Moves a point from the emblem's design box to its place in the component; nothing is scaled
    // here, as the editor's transform does that for the whole content.
    const auto at = [origin] (juce::Point<float> p) { return origin + p; };

    for (const auto& shape : emblemShapes())
    {
        juce::Path path;
        path.startNewSubPath (at (shape.start));
        for (const auto& segment : shape.segments)
            path.cubicTo (at (segment.control1), at (segment.control2), at (segment.end));
        path.closeSubPath();
        g.setColour (shape.fill);
        g.fillPath (path);
    }

    g.setColour (Palette::foam);
    // Drawn after the shapes, so the foam lies on top of the wave.
    for (const auto& dot : sprayDots)
    {
        const auto centre = at (dot.centre);
        g.fillEllipse (centre.x - dot.diameter / 2.0f, centre.y - dot.diameter / 2.0f, dot.diameter, dot.diameter);
    }
}

void OrvaContent::paintTriggerSection (juce::Graphics& g) const
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    g.setColour (Palette::outline);
    g.drawLine (24.0f, h - 200.0f, w - 24.0f, h - 200.0f, 1.0f);

    g.setColour (Palette::muted);
    g.setFont (EditorFonts::avenir ("Heavy", 13.0f, 0.15f));
    g.drawText ("TRIGGER", juce::Rectangle<float> (24.0f, h - 192.0f, 120.0f, 18.0f), juce::Justification::topLeft,
                true);

    // Separates the six detection knobs from the three that shape the feel.
    const float dividerX = 24.0f + 6.0f * static_cast<float> (triggerColumnWidth());
    g.setColour (Palette::brown);
    // With c as the column width, the sixth knob ends at 18 + 6c and the seventh starts at 30 +
    // 6c, so the line at 24 + 6c runs midway between them. It has to change with the knob
    // positions in resized.
    g.drawLine (dividerX, h - 166.0f, dividerX, h - 74.0f, 2.5f);

    // A flash of 0 shows the plain track colour and 1 pure gold; one tick after an onset the lamp
    // is 78% of the way to gold.
    g.setColour (Palette::track.interpolatedWith (Palette::gold, onsetFlash));
    g.fillEllipse (lampArea());

    g.setColour (Palette::muted);
    g.setFont (EditorFonts::avenir ("Medium", 11.0f));
    // Right-aligned to end at w - 214, 4 pixels before the meters that resized places at w - 210.
    g.drawText ("IN", juce::Rectangle<float> (w - 242.0f, h - 73.0f, 28.0f, 14.0f), juce::Justification::centredRight,
                true);
    g.drawText ("OUT", juce::Rectangle<float> (w - 242.0f, h - 55.0f, 28.0f, 14.0f), juce::Justification::centredRight,
                true);
}
