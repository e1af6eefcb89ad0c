/*
 * Shows one effect module and keeps its controls in step with the processor. A static Description
 * supplies the texts, colours and parameters, so the same code serves both modules. Knobs, the
 * sync box and the swell's selector boxes are bound by JUCE attachments; the template, band, power
 * and mode controls write their parameters by hand inside change gestures. In the other direction
 * tick() polls parameter values, the firing counter and the curve version, and updates the display
 * without notifications, so a host change is not written back as an edit. Drawn curves leave
 * through pushCurveToEngine and come back through showProcessorCurve.
 */
#include "editor/ModulePanel.h"

#include "dsp/NoteValues.h"
#include "editor/EditorStyle.h"
#include "processor/BlockParameters.h"
#include "processor/ParameterLayout.h"
#include "shape/ShapeParameters.h"
#include "swell/SwellParameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr int popupTimeoutMs = 2000;

constexpr double lowestBandHz = 20.0;
constexpr double highestBandHz = 20000.0;
constexpr double bandMidPointHz = 1000.0; // centres the audible decades rather than the linear range
constexpr double bandFollowToleranceHz = 0.5; // the slider's own 1 Hz steps never count as a host change
constexpr float bandTrackAlpha = 0.65f;

constexpr float cornerSize = 8.0f;
constexpr float accentBarHeight = 4.0f;
constexpr float accentBarInset = 12.0f;
constexpr float titleStripHeight = 32.0f;
constexpr float accentBarCornerSize = 2.0f;
constexpr float offAlpha = 0.45f;
constexpr float titleHeight = 17.0f;
constexpr float titleKerning = 0.18f;
constexpr float rowCaptionHeight = 11.0f;

// Layout, in pixels.
constexpr int margin = 8;
constexpr int headerHeight = 32;
constexpr int powerSlotWidth = 24;
constexpr int powerButtonSize = 18;
constexpr int templateRowHeight = 28;
constexpr int templateRowGap = 6;
constexpr int modeButtonWidth = 96;
constexpr int volumeTemplateWidth = 180;
constexpr int rowHeight = 24;
constexpr int splitCaptionWidth = 54;
constexpr int directionCaptionWidth = 72;
constexpr int targetCaptionWidth = 50;
constexpr int readoutWidth = 96;
constexpr int knobCaptionHeight = 14;
constexpr int knobRows = 3;
constexpr int syncBoxHeight = 20;
constexpr float readoutFontHeight = 12.0f;
constexpr float dimmedAlpha = 0.4f;
} // namespace

//==============================================================================
struct ModulePanel::KnobDescription
{
    const char* caption;
    // Held by reference, so the parameter's description must outlive this struct. The structs that
    // setUpSwellControls builds in place last just for the setUpKnob call, which is enough because
    // setUpKnob keeps no pointer to them.
    const ParameterDescription& parameter;
    const char* tooltip;
};

struct ModulePanel::Description
{
    juce::Colour accent;
    const char* title;
    const char* powerTooltip;

    const char* curveTooltip;
    bool curveIsGain; // a gain around unity rather than an amplitude up from silence
    // A pointer to member names which of the processor's counters belongs to this module, so
    // followFiring needs no branch on the module.
    std::atomic<int> OrvaAudioProcessor::*fireCount;

    const ParameterDescription& enable;
    const ParameterDescription& curveTemplate;
    const ParameterDescription& lowEdge;
    const ParameterDescription& highEdge;
    KnobDescription length, second, mix;
    const ParameterDescription& sync; // the length as a note value

    // The engine switch, the COLOR and PITCH knobs and the direction and
    // harmony rows, which take room from the template menu, the curve and the band.
    bool hasSwellControls;
    // In pixels, shared equally by the columns that layOutKnobs works out: 144 for two columns
    // gives 72 each.
    int knobAreaWidth;
};

// The descriptions are function statics, built on the first call and alive until the program ends,
// so a panel can keep the returned reference for its whole life. A module other than reverseSwell
// gets the Volume Shape description.
const ModulePanel::Description& ModulePanel::descriptionOf (EffectModule module)
{
    namespace swell = SwellParameters;
    namespace shape = ShapeParameters;

    static const Description reverseSwell {
        .accent = Palette::swellRed,
        .title = "REVERSE SWELL",
        .powerTooltip = "Enable / bypass the Reverse Swell module.",
        .curveTooltip = "Drawable swell envelope. Click to add points, drag to move, right-click to delete.",
        .curveIsGain = false,
        .fireCount = &OrvaAudioProcessor::swellFireCount,
        .enable = swell::enable,
        .curveTemplate = swell::curveTemplate,
        .lowEdge = swell::targetLoHz,
        .highEdge = swell::targetHiHz,
        .length = { "LENGTH", swell::length,
                    "Duration of each reverse swell. Longer = grander build-up, shorter = tighter." },
        .second = { "REVERB", swell::reverb, "Reverb amount baked into the swell. Higher = more ethereal/washy tail." },
        .mix = { "MIX", swell::mix, "Wet level of the reverse swell mixed into the output." },
        .sync = swell::sync,
        .hasSwellControls = true,
        .knobAreaWidth = 144, // two columns
    };

    static const Description volumeShape {
        .accent = Palette::shapeGreen,
        .title = "VOLUME SHAPE",
        .powerTooltip = "Enable / bypass the Volume Shape module.",
        .curveTooltip = "Drawable gain envelope. Mid line (0.5) = unity, below = duck, above = boost.",
        .curveIsGain = true,
        .fireCount = &OrvaAudioProcessor::shapeFireCount,
        .enable = shape::enable,
        .curveTemplate = shape::curveTemplate,
        .lowEdge = shape::targetLoHz,
        .highEdge = shape::targetHiHz,
        .length = { "LENGTH", shape::length, "Duration of each volume shape, applied after the onset." },
        .second = { "INTENSITY", shape::intensity, "Effect intensity. 0 = no change, 1 = full shape applied." },
        .mix = { "MIX", shape::mix, "Wet/dry blend of the shaped signal against the original." },
        .sync = shape::sync,
        .hasSwellControls = false,
        .knobAreaWidth = 144, // the knobs, then the sync selector
    };

    return module == EffectModule::reverseSwell ? reverseSwell : volumeShape;
}

//==============================================================================
namespace
{
juce::Font rowCaptionFont()
{
    return juce::Font (juce::FontOptions().withHeight (rowCaptionHeight).withStyle ("Medium"));
}

juce::Colour withAlphaScaled (juce::Colour colour, float factor)
{
    // Scales the alpha the colour already has instead of replacing it: an opaque 255 at 0.45
    // becomes 115. The cast selects withAlpha's 0 to 255 overload rather than the 0 to 1 float
    // one, and the min keeps a factor above 1 from wrapping round in eight bits.
    return colour.withAlpha (static_cast<juce::uint8> (std::min (255, juce::roundToInt (colour.getAlpha() * factor))));
}

// "20", "250", "1.5k", "20k", "12.345k": kilohertz keep one decimal below
// 10k so that the readout does not jump in width while the band is dragged.
juce::String formatFrequency (float hz)
{
    if (hz < 1000.0f)
        return juce::String (juce::roundToInt (hz));

    const float khz = hz / 1000.0f;
    if (hz < 10000.0f)
        return juce::String (khz, 1) + "k";

    char text[32];
    // %g drops trailing zeros and keeps six significant digits, so 20000 Hz gives "20" and 12345
    // Hz gives "12.345".
    std::snprintf (text, sizeof (text), "%g", static_cast<double> (khz));
    return juce::String (text) + "k";
}

void styleSelectorBox (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, Palette::surface);
    box.setColour (juce::ComboBox::textColourId, Palette::ink);
    box.setColour (juce::ComboBox::outlineColourId, Palette::outline);
    box.setColour (juce::ComboBox::arrowColourId, Palette::brown);
}

void styleRowCaption (juce::Label& caption, const juce::String& text)
{
    caption.setText (text, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centredLeft);
    caption.setColour (juce::Label::textColourId, Palette::brown);
    caption.setFont (rowCaptionFont());
}

// A choice parameter's names, item i + 1 for index i.
void addItems (juce::ComboBox& box, const ParameterDescription& description)
{
    // JUCE reserves item ID 0 for "nothing selected", so the IDs start at 1. The items must stay
    // in the order of the choices, because the rest of the panel works with item indices as
    // parameter indices.
    int itemId = 1;
    for (auto name : description.choices)
        box.addItem (toJuceString (name), itemId++);
}

template <typename ParameterType>
void setInsideGesture (ParameterType& parameter, float plainValue)
{
    // The gesture marks the change as a user's touch, which hosts rely on to record automation.
    // Begin and end must stay paired around the change. The value is in the parameter's own units,
    // such as Hz or a choice index, not normalised to 0 to 1.
    parameter.beginChangeGesture();
    setPlainValue (parameter, plainValue);
    parameter.endChangeGesture();
}
} // namespace

//==============================================================================
ModulePanel::ModulePanel (OrvaAudioProcessor& processorToShow, EffectModule moduleToShow)
    : processor (processorToShow),
      module (moduleToShow),
      description (descriptionOf (moduleToShow)),
      powerButton (description.accent),
      enableParameterId (parameterIdOf (description.enable))
{
    // The order of these steps matters in places. The sync selector borrows the length knob's
    // caption and font, so it comes after setUpKnob; the band captions read their text from the
    // slider, so they come after it too. The swell controls go last because they end in a full
    // layout.
    setUpCurveEditor();
    setUpPowerButton();

    setUpKnob (lengthKnob, description.length);
    setUpKnob (secondKnob, description.second);
    setUpKnob (mixKnob, description.mix);
    setUpSyncSelector();

    setUpTemplateSelector();
    setUpBandSlider();
    setUpBandCaptions();

    if (description.hasSwellControls)
        setUpSwellControls();
}

ModulePanel::~ModulePanel() = default;

//==============================================================================
juce::RangedAudioParameter* ModulePanel::findParameter (const ParameterDescription& parameterDescription) const
{
    // The assertion is gone in release builds and the result can then be null, which is why the
    // callers test it and leave the control unattached.
    auto* parameter = processor.getParameterTree().getParameter (parameterIdOf (parameterDescription));
    jassert (parameter != nullptr); // a control for a parameter the plug-in does not have
    return parameter;
}

void ModulePanel::setUpCurveEditor()
{
    curveEditor.setComponentID ("curve");
    curveEditor.setAccentColour (description.accent);
    curveEditor.setGainMode (description.curveIsGain);
    curveEditor.setTooltip (description.curveTooltip);
    addAndMakeVisible (curveEditor);

    // Shown without handing it back: the processor already plays this curve,
    // and opening the editor must not change what plays.
    showProcessorCurve();
    curveEditor.onChange = [this]
    {
        // The curve is pushed first because followTemplate asks the processor what plays. The
        // other way round the menu would be judged by the curve from before the edit.
        pushCurveToEngine();
        followTemplate();
    };
}

void ModulePanel::setUpPowerButton()
{
    powerButton.setComponentID (enableParameterId);
    powerButton.setTooltip (description.powerTooltip);
    addAndMakeVisible (powerButton);

    // The pointer is kept so that followPower can poll the value without looking it up by name
    // again. It is null for an unknown ID. The value is a float even for a switch, hence the test
    // against 0.5.
    enableValue = processor.getParameterTree().getRawParameterValue (enableParameterId);
    if (enableValue != nullptr)
        powerButton.setToggleState (enableValue->load() > 0.5f, juce::dontSendNotification);

    powerButton.onClick = [this] { powerClicked(); };
}

void ModulePanel::setUpKnob (Knob& knob, const KnobDescription& knobDescription)
{
    const auto id = parameterIdOf (knobDescription.parameter);
    auto& slider = knob.slider;
    slider.setComponentID (id);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // With no text box, the value shows in a popup while the knob is dragged or hovered over. The
    // null parent puts that popup in a desktop window of its own, so the panel's edges do not clip
    // it.
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setPopupDisplayEnabled (true, true, nullptr, popupTimeoutMs);
    slider.setColour (juce::Slider::rotarySliderFillColourId, description.accent);
    slider.setTextValueSuffix (unitSuffixOf (knobDescription.parameter));
    slider.setTooltip (knobDescription.tooltip);
    addAndMakeVisible (slider);

    auto& caption = knob.caption;
    caption.setComponentID (id + "Caption");
    caption.setText (knobDescription.caption, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, Palette::brown);
    addAndMakeVisible (caption);

    // The attachment gives the slider its range and value from the parameter, which is why no
    // range is set above. Without a parameter the slider keeps JUCE's default range and moves
    // nothing.
    if (auto* parameter = findParameter (knobDescription.parameter))
        knob.attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider);
}

void ModulePanel::setUpSyncSelector()
{
    const auto id = parameterIdOf (description.sync);
    auto& box = syncSelector.box;
    box.setComponentID (id);
    styleSelectorBox (box);
    addItems (box, description.sync);
    box.setTooltip ("Length in note values at the host's tempo. Off = the LENGTH knob in milliseconds.");
    addAndMakeVisible (box);

    // Made after addItems, because the attachment selects an item at once and works out which one
    // from the number of items in the box.
    if (auto* parameter = findParameter (description.sync))
        syncSelector.attachment = std::make_unique<juce::ComboBoxParameterAttachment> (*parameter, box);

    auto& caption = syncSelector.caption;
    caption.setComponentID (id + "Caption");
    caption.setText ("SYNC", juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, Palette::brown);
    addAndMakeVisible (caption);

    // The length knob's caption doubles as the synced length's readout.
    knobCaptionFont = lengthKnob.caption.getFont();
    // The synced readout is longer than "LENGTH". Dropping the label's border and letting the text
    // squeeze to 70 % of its width makes room for it before it has to be cut short.
    lengthKnob.caption.setMinimumHorizontalScale (0.7f);
    lengthKnob.caption.setBorderSize ({});
    // Both values are kept as pointers for followSync to poll. The call below it sets the caption
    // and the knob's state straight away, so a panel opened on a synced length does not show the
    // wrong text until the first tick.
    lengthValue = processor.getParameterTree().getRawParameterValue (parameterIdOf (description.length.parameter));
    syncValue = processor.getParameterTree().getRawParameterValue (id);
    followSync();
}

// This box has no attachment, unlike the sync box. Its selection says which template plays, which
// can be none while the parameter still holds an index, and choosing an item must load the
// template's points as well as set the parameter.
void ModulePanel::setUpTemplateSelector()
{
    templateSelector.setComponentID (parameterIdOf (description.curveTemplate));
    styleSelectorBox (templateSelector);
    addItems (templateSelector, description.curveTemplate);

    templateSelector.setTextWhenNothingSelected ("Custom");
    followTemplate();
    templateSelector.setTooltip ("Starting curve template. You can edit the curve afterward.");
    templateSelector.onChange = [this] { templateChosen(); };
    addAndMakeVisible (templateSelector);
}

// The slider has two thumbs for two parameters, so it is tied to them by hand: bandMoved writes
// both edges and followBand reads them back.
void ModulePanel::setUpBandSlider()
{
    bandSlider.setComponentID ("band");
    bandSlider.setSliderStyle (juce::Slider::TwoValueHorizontal);
    bandSlider.setRange (lowestBandHz, highestBandHz, 1.0);
    // Must follow setRange, as the skew is computed from the range: ln 0.5 / ln (980 / 19980),
    // about 0.23, which puts 1000 Hz at the middle of the track.
    bandSlider.setSkewFactorFromMidPoint (bandMidPointHz);
    bandSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    bandSlider.setColour (juce::Slider::trackColourId, description.accent.withAlpha (bandTrackAlpha));
    bandSlider.setColour (juce::Slider::backgroundColourId, Palette::track);
    bandSlider.setPopupDisplayEnabled (true, true, this, popupTimeoutMs);
    bandSlider.setTooltip ("Multiband target - the band of the spectrum this module affects. Narrow it (e.g. lows "
                           "only) to act on just part of the signal. Full range = whole signal.");

    lowEdgeParameter = dynamic_cast<juce::AudioParameterFloat*> (findParameter (description.lowEdge));
    highEdgeParameter = dynamic_cast<juce::AudioParameterFloat*> (findParameter (description.highEdge));

    if (lowEdgeParameter != nullptr && highEdgeParameter != nullptr)
    {
        // The edges are separate parameters and a host can set the low one above the high one, so
        // they are put in order for the slider.
        const float low = lowEdgeParameter->get();
        const float high = highEdgeParameter->get();
        bandSlider.setMinAndMaxValues (std::min (low, high), std::max (low, high), juce::dontSendNotification);
    }

    bandSlider.onValueChange = [this] { bandMoved(); };
    addAndMakeVisible (bandSlider);
}

void ModulePanel::setUpBandCaptions()
{
    targetCaption.setComponentID ("targetCaption");
    styleRowCaption (targetCaption, "TARGET");
    addAndMakeVisible (targetCaption);

    bandReadout.setComponentID ("bandReadout");
    bandReadout.setJustificationType (juce::Justification::centredRight);
    bandReadout.setColour (juce::Label::textColourId, Palette::ink);
    bandReadout.setFont (rowCaptionFont());
    addAndMakeVisible (bandReadout);

    updateBandReadout();
}

void ModulePanel::setUpSwellControls()
{
    modeButton.setComponentID (parameterIdOf (SwellParameters::mode));
    modeButton.setColour (juce::TextButton::buttonColourId, Palette::surface);
    modeButton.setColour (juce::TextButton::textColourOffId, description.accent);
    modeButton.setTooltip ("Swell engine. Reverb = reverse-reverb of the hit. Spectral = a frozen-spectrum bloom "
                           "from the hit's timbre. Click to switch.");
    // Null when the parameter is absent or is not a choice; the display then falls back to index
    // 0, the Reverb engine, and a click changes nothing.
    modeParameter = dynamic_cast<juce::AudioParameterChoice*> (findParameter (SwellParameters::mode));
    modeButton.onClick = [this] { modeClicked(); };
    addAndMakeVisible (modeButton);

    setUpKnob (colourKnob, { "COLOR", SwellParameters::colour,
                             "Lowpass that opens as the swell rises into the hit, so it brightens into the transient. "
                             "0 = off." });

    setUpSelector (harmonySelector, "HARMONY", SwellParameters::harmony,
                   "Spectral mode: each swell blooms into this chord, built from the hit's own timbre. "
                   "'Played (MIDI)' follows the chord you hold on a MIDI track routed to Orva.");

    setUpKnob (pitchKnob, { "PITCH", SwellParameters::pitch,
                            "Pitch riser, in semitones. Positive sweeps the swell up into the hit (resolving on its "
                            "true pitch); negative dives down. In tail mode the sweep runs outward from the hit. "
                            "0 = off." });

    setUpSelector (directionSelector, "DIR", SwellParameters::direction,
                   "Where the swell sits relative to the hit. Before = builds into the hit (the classic swell). "
                   "After = a tail that decays out of the hit. Both = one onset fires a riser and a tail.");
    // setUpSelector adds its box and caption hidden. The direction row is wanted in both modes, so
    // it is shown here for good, while updateModeDisplay switches the harmony row.
    directionSelector.box.setVisible (true);
    directionSelector.caption.setVisible (true);

    // Shows the engine's text and, in Spectral mode, the harmony row; then lays out.
    updateModeDisplay();
}

// Added hidden: the harmony row only appears in Spectral mode.
void ModulePanel::setUpSelector (Selector& selector, const juce::String& captionText,
                                 const ParameterDescription& parameterDescription, const juce::String& tooltip)
{
    const auto id = parameterIdOf (parameterDescription);
    selector.box.setComponentID (id);
    styleSelectorBox (selector.box);
    addItems (selector.box, parameterDescription);
    selector.box.setTooltip (tooltip);
    addChildComponent (selector.box);

    if (auto* parameter = findParameter (parameterDescription))
        selector.attachment = std::make_unique<juce::ComboBoxParameterAttachment> (*parameter, selector.box);

    selector.caption.setComponentID (id + "Caption");
    styleRowCaption (selector.caption, captionText);
    addChildComponent (selector.caption);
}

//==============================================================================
void ModulePanel::templateChosen()
{
    // Runs for the user's own choices: followTemplate moves the selection without notification, so
    // following the processor does not come back through here.
    const int index = templateSelector.getSelectedItemIndex();
    if (index < 0)
        return;

    // The template's points become the drawn curve first, so that the
    // template parameter set next is seen as a change that replaces them with
    // the formula; choosing the current template again keeps the drawn
    // rendering.
    curveEditor.setPoints (CurveTemplates::templatePoints (module, index), juce::dontSendNotification);
    // Pushed by hand because setPoints was told not to notify. Its onChange would also run
    // followTemplate, which would compare the new points with the old template index and show
    // "Custom" for a moment.
    pushCurveToEngine();

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (
            findParameter (description.curveTemplate)))
        setInsideGesture (*choice, static_cast<float> (index));

    // With the curve and the parameter both in place, the menu settles on what the processor now
    // reports.
    followTemplate();
}

// The template parameter's index while its formula plays, or while the drawn
// curve is that template's own points (the template chosen again); -1 for any
// other drawn curve.
int ModulePanel::templateThatPlays() const
{
    const int index = processor.getTemplateIndex (module);
    // While the formula plays, the index alone decides and the points are not compared.
    if (! processor.isCurveDrawn (module))
        return index;

    // The comparison is exact, so moving one point by the smallest amount turns the result into -1
    // and the menu to "Custom".
    return processor.getCurvePoints (module) == CurveTemplates::templatePoints (module, index) ? index : -1;
}

void ModulePanel::pushCurveToEngine()
{
    processor.setDrawnCurve (module, curveEditor.getPoints());
}

// The processor's list, or while it has none, the points of the template
// that plays.
void ModulePanel::showProcessorCurve()
{
    auto points = processor.getCurvePoints (module);
    // Fewer than two points cannot be drawn, and the editor would ignore them and keep its old
    // curve, so the template's points take their place.
    if (points.size() < 2)
        points = CurveTemplates::templatePoints (module, processor.getTemplateIndex (module));

    curveEditor.setPoints (std::move (points), juce::dontSendNotification);
}

void ModulePanel::bandMoved()
{
    if (lowEdgeParameter != nullptr && highEdgeParameter != nullptr)
    {
        // Runs on each value change while a thumb is dragged and writes both edges, even if one of
        // them stood still. Each edge has a gesture of its own because they are separate
        // parameters.
        setInsideGesture (*lowEdgeParameter, static_cast<float> (bandSlider.getMinValue()));
        setInsideGesture (*highEdgeParameter, static_cast<float> (bandSlider.getMaxValue()));
    }

    updateBandReadout();
}

void ModulePanel::powerClicked()
{
    // The button's toggle state at the time of the click is taken as the new value; the handler
    // does not flip it.
    if (auto* enable = dynamic_cast<juce::AudioParameterBool*> (
            processor.getParameterTree().getParameter (enableParameterId)))
        setInsideGesture (*enable, powerButton.getToggleState() ? 1.0f : 0.0f);

    repaint(); // the accent bar and the title dim with the module
}

void ModulePanel::modeClicked()
{
    if (modeParameter != nullptr)
    {
        // Steps to the next engine and wraps: with two choices, 0 goes to 1 and 1 back to 0. The
        // max keeps an empty list from causing a remainder by zero.
        const int count = std::max (1, modeParameter->choices.size());
        setInsideGesture (*modeParameter, static_cast<float> ((modeParameter->getIndex() + 1) % count));
    }

    // Updates the display without waiting for the next tick. lastModeIndex is left alone, so
    // followMode then sees a change and runs the same update once more, with the same result.
    updateModeDisplay();
}

void ModulePanel::updateModeDisplay()
{
    const int index = modeParameter != nullptr ? modeParameter->getIndex() : 0;
    const juce::String text = index == 1 ? "SPECTRAL" : "REVERB";

    if (modeButton.getButtonText() != text)
        modeButton.setButtonText (text);

    // Index 1 is the mode with a harmony row. The layout has to run again after the switch,
    // because the direction row takes either half the width or all of it depending on the mode.
    harmonySelector.box.setVisible (index == 1);
    harmonySelector.caption.setVisible (index == 1);
    resized();
}

void ModulePanel::updateBandReadout()
{
    // Read from the slider rather than the parameters, so the text matches the thumbs. The full
    // range reads "20 - 20k Hz".
    bandReadout.setText (formatFrequency (static_cast<float> (bandSlider.getMinValue())) + " - "
                             + formatFrequency (static_cast<float> (bandSlider.getMaxValue())) + " Hz",
                         juce::dontSendNotification);
}

//==============================================================================
void ModulePanel::tick()
{
    // Called repeatedly while the panel is open. The power, band, mode, firing, curve and template
    // steps compare with what is shown or was last seen and do nothing while it matches, so an
    // idle panel does not repaint for them.
    followPower();
    followBand();
    followMode();
    followFiring();
    followCurve();
    followTemplate();
    followSync();
}

// Synced, the knob has no say: it dims, and its caption reads the note value
// and the length it comes to at the host's tempo, as the engine plays it; the
// tooltip adds the tempo and a tenth of a millisecond.
void ModulePanel::followSync()
{
    if (lengthValue == nullptr || syncValue == nullptr)
        return;

    // The raw value arrives as a float; the last two arguments give the range of valid indices, 0
    // to the last choice.
    const int syncIndex = ParameterValues::toIndex (syncValue->load(), 0, description.sync.lastIndex());
    const auto* note = NoteValues::forSync (syncIndex);
    auto& caption = lengthKnob.caption;
    auto& knob = lengthKnob.slider;
    // A null note means that sync is off. The knob then works again and gets back its own caption,
    // font and tooltip, all of which the synced state replaces.
    knob.setEnabled (note == nullptr);
    knob.setAlpha (note == nullptr ? 1.0f : dimmedAlpha);
    // The knob captions' own font, or a smaller one that fits "2 bars · 2000 ms".
    caption.setFont (note == nullptr ? knobCaptionFont : knobCaptionFont.withHeight (readoutFontHeight));
    if (note == nullptr)
    {
        caption.setText (description.length.caption, juce::dontSendNotification);
        knob.setTooltip (description.length.tooltip);
        return;
    }

    // Loaded once, so the length and the tempo in the tooltip agree even if the host changes tempo
    // meanwhile.
    const double bpm = processor.tempoBpm.load();
    const float ms = ParameterValues::lengthMs (description.length.parameter, lengthValue->load(), syncIndex, bpm);
    const auto noteName = toJuceString (note->name);
    // The separator is a middle dot, which takes two bytes in UTF-8. It goes through fromUTF8
    // because juce::String's plain constructor expects ASCII.
    caption.setText (noteName + juce::String::fromUTF8 (" \xc2\xb7 ") + juce::String (juce::roundToInt (ms)) + " ms",
                     juce::dontSendNotification);
    // A whole tempo is shown bare, as 120, and a fractional one with two decimals, as 120.50.
    knob.setTooltip (noteName + " at " + juce::String (bpm, bpm == std::round (bpm) ? 0 : 2)
                     + " BPM = " + juce::String (ms, 1) + " ms. Set SYNC to Off to use this knob.");
}

void ModulePanel::followPower()
{
    if (enableValue == nullptr)
        return;

    const bool on = enableValue->load() > 0.5f;
    if (powerButton.getToggleState() != on)
    {
        // Without the notification setting, a change made by the host could be taken for a click
        // and sent back to it as a new gesture.
        powerButton.setToggleState (on, juce::dontSendNotification);
        repaint(); // the accent bar and the title dim with the module
    }
}

void ModulePanel::followBand()
{
    if (lowEdgeParameter == nullptr || highEdgeParameter == nullptr)
        return;

    const float low = lowEdgeParameter->get();
    const float high = highEdgeParameter->get();

    // The slider rounds to whole hertz, so a parameter at 440.4 sits against a thumb at 440 and
    // the 0.4 is ignored. A host moving it to 441 exceeds the tolerance and the thumbs follow.
    if (std::abs (bandSlider.getMinValue() - low) > bandFollowToleranceHz
        || std::abs (bandSlider.getMaxValue() - high) > bandFollowToleranceHz)
    {
        bandSlider.setMinAndMaxValues (std::min (low, high), std::max (low, high), juce::dontSendNotification);
        updateBandReadout();
    }
}

void ModulePanel::followMode()
{
    if (modeParameter == nullptr || modeParameter->getIndex() == lastModeIndex)
        return;

    // Remembered before the update so that the same mode does not lay the panel out again on the
    // next tick.
    lastModeIndex = modeParameter->getIndex();
    updateModeDisplay();
}

void ModulePanel::followFiring()
{
    // The parentheses are needed: the call to load() would otherwise bind to fireCount itself
    // before the pointer to member is applied to the processor.
    const int count = (processor.*description.fireCount).load();

    // Compared with the last count seen, not counted up: several firings
    // between two polls make one flash.
    if (count != lastFireCount)
    {
        lastFireCount = count;
        curveEditor.flash();
        // Paints the flash at full strength now. The editor's timer fades the level before it
        // repaints, so its first frame is already down to 0.8.
        curveEditor.repaint();
    }
}

void ModulePanel::followCurve()
{
    const int version = processor.curveVersion.load();
    if (version == lastCurveVersion)
        return;

    // The version was read before the curve. If the processor counts another change in between,
    // the next tick sees a different version and loads the curve again, so the latest one is not
    // missed.
    lastCurveVersion = version;
    showProcessorCurve();
}

// Nothing selected shows "Custom".
void ModulePanel::followTemplate()
{
    const int shown = templateThatPlays();
    if (templateSelector.getSelectedItemIndex() != shown)
        templateSelector.setSelectedItemIndex (shown, juce::dontSendNotification);
}

//==============================================================================
void ModulePanel::paint (juce::Graphics& g)
{
    // Pulled in by a pixel so that the outline is not cut off at the component's edge.
    auto bounds = getLocalBounds().toFloat().reduced (1.0f);
    if (bounds.getWidth() < 4.0f || bounds.getHeight() < 4.0f)
        return;

    // Dims the accent bar and the title when the module is off; the panel's fill and outline keep
    // their full colour.
    const float alphaFactor = powerButton.getToggleState() ? 1.0f : offAlpha;

    g.setColour (Palette::panelFill);
    g.fillRoundedRectangle (bounds, cornerSize);
    g.setColour (Palette::outline);
    g.drawRoundedRectangle (bounds, cornerSize, 1.0f);

    // removeFromTop also shortens bounds, so the title strip taken below starts under the bar: the
    // bar covers y 1 to 5 and the title 5 to 37.
    const auto accentBar = bounds.removeFromTop (accentBarHeight).reduced (accentBarInset, 0.0f);
    g.setColour (withAlphaScaled (description.accent, alphaFactor));
    g.fillRoundedRectangle (accentBar, accentBarCornerSize);

    paintTitle (g, bounds.removeFromTop (titleStripHeight), alphaFactor);
}

void ModulePanel::paintTitle (juce::Graphics& g, juce::Rectangle<float> strip, float alphaFactor) const
{
    // The 28 px cut from the right keep a long title clear of the power button. Text that still
    // does not fit ends in an ellipsis.
    const auto box = strip.reduced (16.0f, 4.0f).withTrimmedRight (28.0f);

    g.setColour (withAlphaScaled (Palette::ink, alphaFactor));
    g.setFont (EditorFonts::avenir ("Heavy", titleHeight, titleKerning));
    g.drawText (description.title, box.toNearestInt(), juce::Justification::centredLeft, true);
}

void ModulePanel::resized()
{
    // Strips are cut off one after another and the curve gets what is left, so the order of the
    // cuts is the layout. A 400 x 300 swell panel starts with 384 x 284 inside the margins; the
    // header, template, direction and target rows leave a height of 176, the knobs take 144 of the
    // width, and the curve ends up 224 x 160.
    auto area = getLocalBounds().reduced (margin, margin);

    auto header = area.removeFromTop (headerHeight);
    powerButton.setBounds (header.removeFromRight (powerSlotWidth).withSizeKeepingCentre (powerButtonSize,
                                                                                          powerButtonSize));

    auto templateRow = area.removeFromBottom (templateRowHeight);
    templateRow.removeFromTop (templateRowGap);
    templateRow = templateRow.reduced (margin, 0);

    if (description.hasSwellControls)
    {
        modeButton.setBounds (templateRow.removeFromRight (modeButtonWidth));
        templateRow.removeFromRight (margin);
        templateSelector.setBounds (templateRow);
        // Takes area by reference and cuts its row off the bottom, which places the target row
        // above it. The Volume Shape panel has no such row and gives the height to the curve and
        // the knobs.
        layOutSwellRows (area);
    }
    else
    {
        templateSelector.setBounds (templateRow.removeFromLeft (volumeTemplateWidth));
    }

    auto targetRow = area.removeFromBottom (rowHeight).reduced (margin, 2);
    targetCaption.setBounds (targetRow.removeFromLeft (targetCaptionWidth));
    bandReadout.setBounds (targetRow.removeFromRight (readoutWidth));
    bandSlider.setBounds (targetRow.reduced (4, 0));

    layOutKnobs (area.removeFromRight (description.knobAreaWidth));

    area.removeFromRight (margin);
    curveEditor.setBounds (area.reduced (4, 8));
}

// The direction row, split with the harmony row in Spectral mode.
void ModulePanel::layOutSwellRows (juce::Rectangle<int>& area)
{
    auto row = area.removeFromBottom (rowHeight).reduced (margin, 1);

    if (modeParameter != nullptr && modeParameter->getIndex() == 1)
    {
        // The 4 is half the gap between the halves, which makes them equal: of 368 px, the left
        // half gets 180, the gap 8 and the right half 180.
        auto left = row.removeFromLeft (row.getWidth() / 2 - 4);
        directionSelector.caption.setBounds (left.removeFromLeft (splitCaptionWidth));
        directionSelector.box.setBounds (left);
        row.removeFromLeft (margin);
        harmonySelector.caption.setBounds (row.removeFromLeft (splitCaptionWidth));
        harmonySelector.box.setBounds (row);
    }
    else
    {
        directionSelector.caption.setBounds (row.removeFromLeft (directionCaptionWidth));
        directionSelector.box.setBounds (row);
    }
}

// The controls fill the columns top to bottom, the sync selector at the top
// of the second, beside the length knob; the Reverse Swell's second column
// goes on with PITCH and MIX.
void ModulePanel::layOutKnobs (juce::Rectangle<int> knobArea)
{
    knobArea.removeFromTop (4);

    struct Cell
    {
        juce::Component* control;
        juce::Label* caption;
    };
    // The cells point at the panel's own members and are dropped when this method returns.
    auto knobCell = [] (Knob& knob) { return Cell { &knob.slider, &knob.caption }; };
    const Cell sync { &syncSelector.box, &syncSelector.caption };
    std::vector<Cell> cells { knobCell (lengthKnob), knobCell (secondKnob), knobCell (mixKnob), sync };
    // The order decides the places, three to a column. Here the second column holds sync, PITCH
    // and MIX; with the four cells above, it holds sync alone.
    if (description.hasSwellControls)
        cells = { knobCell (lengthKnob), knobCell (secondKnob), knobCell (colourKnob),
                  sync, knobCell (pitchKnob), knobCell (mixKnob) };

    // Rounds up, so a part-filled column still counts: four cells give (4 + 2) / 3 = 2 columns,
    // and six give 8 / 3 = 2 as well.
    const int columns = static_cast<int> ((cells.size() + knobRows - 1) / knobRows);
    const int columnWidth = knobArea.getWidth() / columns;
    // Divided by the fixed number of rows, not by the cells in a column, so a lone sync box still
    // lines up with the length knob beside it.
    const int rowHeightNow = knobArea.getHeight() / knobRows;

    for (size_t first = 0; first < cells.size(); first += knobRows)
    {
        auto column = knobArea.removeFromLeft (columnWidth);

        // The min stops a short last column at the end of the list.
        for (size_t n = first; n < std::min (cells.size(), first + knobRows); ++n)
        {
            // With 172 px of height a row is 57, the cell inside its margins 49, and the control
            // 35 once the caption has taken 14 from the bottom.
            auto cell = column.removeFromTop (rowHeightNow).reduced (4, 4);
            cells[n].caption->setBounds (cell.removeFromBottom (knobCaptionHeight));
            // The selector takes the column's whole width, so "2 bars" fits.
            if (cells[n].control == &syncSelector.box)
                cell = cell.withSizeKeepingCentre (columnWidth, std::min (cell.getHeight(), syncBoxHeight));
            cells[n].control->setBounds (cell);
        }
    }
}
