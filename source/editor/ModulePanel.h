#pragma once

#include "editor/CurveEditor.h"
#include "editor/PowerButton.h"
#include "dsp/ParameterDescription.h"
#include "processor/OrvaAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

// The editor's face of one effect module: its title and power switch, its
// drawable envelope, its knobs, the band it acts on and its curve templates.
// The Reverse Swell panel adds the swell engine switch, the direction and the
// harmony.
//
// The processor owns the curve. The panel shows the processor's curve, hands
// every edit back to it and reloads the curve when the processor replaces it
// (a preset, a restored state); opening or closing the panel never changes
// what plays.
//
// The template menu names the template the module plays, and shows "Custom"
// while it plays a drawn curve (drawn here, or from a preset or a saved state)
// that is not simply a template's own points.
//
// Message thread only. Hand-driven controls follow the processor by polling
// every 125 ms rather than by listening.
//
// Children carry component IDs, for tests and tools: a control bound to one
// parameter carries that parameter's ID ("rsLength", "vsEnable", "rsMode",
// "rsPreset" for the template selector, "rsSync" for the length's sync ...),
// its caption that ID followed by "Caption"; the others are "curve", "band",
// "bandReadout" and "targetCaption". While a module's length is synced, its
// length knob's caption reads the note value and the milliseconds it comes to.
class ModulePanel final : public juce::Component
{
public:
    static constexpr int pollIntervalMs = 128;

    ModulePanel (OrvaAudioProcessor& processorToShow, EffectModule moduleToShow);
    ~ModulePanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // One poll of the processor, every pollIntervalMs.
    void tick();

private:
    // All that sets one module's panel apart from the other's, one constant
    // for each module; everything else the two panels share.
    struct Description;
    struct KnobDescription;

    struct Knob
    {
        juce::Slider slider;
        juce::Label caption;
        std::unique_ptr<juce::SliderParameterAttachment> attachment;
    };

    struct Selector
    {
        juce::ComboBox box;
        juce::Label caption;
        std::unique_ptr<juce::ComboBoxParameterAttachment> attachment;
    };

    static const Description& descriptionOf (EffectModule module);
    juce::RangedAudioParameter* findParameter (const ParameterDescription& parameterDescription) const;

    void setUpCurveEditor();
    void setUpPowerButton();
    void setUpKnob (Knob& knob, const KnobDescription& knobDescription);
    void setUpSyncSelector();
    void setUpTemplateSelector();
    void setUpBandSlider();
    void setUpBandCaptions();
    void setUpSwellControls();
    void setUpSelector (Selector& selector, const juce::String& captionText,
                        const ParameterDescription& parameterDescription, const juce::String& tooltip);

    void templateChosen();
    int templateThatPlays() const;
    void pushCurveToEngine();
    void showProcessorCurve();
    void bandMoved();
    void powerClicked();
    void modeClicked();
    void updateModeDisplay();
    void updateBandReadout();

    void followPower();
    void followBand();
    void followMode();
    void followFiring();
    void followCurve();
    void followTemplate();
    void followSync();

    void paintTitle (juce::Graphics& g, juce::Rectangle<float> strip, float alphaFactor) const;
    void layOutSwellRows (juce::Rectangle<int>& area);
    void layOutKnobs (juce::Rectangle<int> knobArea);

    OrvaAudioProcessor& processor;
    const EffectModule module;
    const Description& description;

    CurveEditor curveEditor;
    PowerButton powerButton;
    Knob lengthKnob, secondKnob, mixKnob;
    Selector syncSelector;
    juce::Font knobCaptionFont { juce::FontOptions() };
    juce::ComboBox templateSelector;
    juce::Slider bandSlider;
    juce::Label targetCaption, bandReadout;

    // Reverse Swell only; a Volume Shape panel never configures or shows them.
    juce::TextButton modeButton;
    Knob colourKnob, pitchKnob;
    Selector directionSelector, harmonySelector;

    juce::AudioParameterChoice* modeParameter = nullptr;
    juce::AudioParameterFloat* lowEdgeParameter = nullptr;
    juce::AudioParameterFloat* highEdgeParameter = nullptr;
    const juce::String enableParameterId;
    std::atomic<float>* enableValue = nullptr;
    std::atomic<float>* lengthValue = nullptr;
    std::atomic<float>* syncValue = nullptr;

    int lastModeIndex = -1;
    int lastFireCount = 0;
    int lastCurveVersion = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulePanel)
};
