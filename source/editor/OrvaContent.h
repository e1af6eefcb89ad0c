#pragma once

#include "dsp/ParameterDescription.h"
#include "editor/LevelMeter.h"
#include "editor/ModulePanel.h"
#include "editor/OnsetVisualizer.h"
#include "processor/OrvaAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

// Everything the window shows, laid out at one fixed design size; the editor
// scales it as a whole. Header with the emblem, title, bypass and presets; the
// onset strip; both module panels; the trigger knobs with the onset lamp; the
// latency selector, meters and output gain.
//
// Message thread only. One timer, the window's clock, polls the processor for
// every part of the window: each part ticks on the clock's beats that fall at
// its own interval, so the host's timer thread wakes once per beat for all of
// them rather than once for each part's own timer.
class OrvaContent final : public juce::Component,
                          private juce::Timer
{
public:
    static constexpr int designWidth = 760;
    static constexpr int designHeight = 634;
    static constexpr int clockIntervalMs = OnsetVisualizer::tickIntervalMs;
    static constexpr int lampIntervalMs = 32;

    explicit OrvaContent (OrvaAudioProcessor& processorToShow);
    ~OrvaContent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // One beat of the clock: every part whose interval has come round ticks.
    void timerCallback() override;

    // One tick of the onset lamp, every lampIntervalMs.
    void tickLamp();

    float getOnsetFlash() const noexcept { return onsetFlash; }

    // For tests and the screenshot tool: the children by role.
    ModulePanel* getSwellPanel() noexcept { return swellPanel.get(); }
    ModulePanel* getShapePanel() noexcept { return shapePanel.get(); }
    OnsetVisualizer* getVisualizer() noexcept { return visualizer.get(); }
    juce::Slider& getTriggerKnob (int column) noexcept;
    juce::Slider& getGainKnob() noexcept { return gainKnob; }
    juce::ComboBox& getPresetSelector() noexcept { return presetSelector; }
    juce::TextButton& getBypassButton() noexcept { return bypassButton; }
    juce::ComboBox& getLatencySelector() noexcept { return latencySelector; }
    juce::ComboBox& getSourceSelector() noexcept { return sourceSelector; }
    juce::Label& getSourceNote() noexcept { return sourceNote; }

    // Dims the controls the chosen trigger source does not use, and says
    // why nothing fires when the sidechain it listens to is missing.
    void followTriggerSource();
    juce::Label& getLatencyCaption() noexcept { return latencyCaption; }
    LevelMeter* getInputMeter() noexcept { return inputMeter.get(); }
    LevelMeter* getOutputMeter() noexcept { return outputMeter.get(); }

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    void setupKnob (juce::Slider& knob, juce::Label& caption, const juce::String& captionText,
                    const ParameterDescription& description, std::unique_ptr<SliderAttachment>& attachment,
                    juce::Colour fill);
    void setupPresetSelector();
    void setupBypassButton();
    void setupLatencySelector();
    void setupParameterMenu (juce::ComboBox& menu, const juce::StringArray& items,
                             const ParameterDescription& description, const char* tooltip,
                             std::unique_ptr<ComboBoxAttachment>& attachment);
    void setupSourceSelector();
    void presetChosen();
    int triggerColumnWidth() const noexcept;
    juce::Rectangle<float> lampArea() const noexcept;

    void paintEmblem (juce::Graphics& g, juce::Point<float> origin) const;
    void paintHeader (juce::Graphics& g) const;
    void paintTriggerSection (juce::Graphics& g) const;

    OrvaAudioProcessor& processor;

    std::unique_ptr<ModulePanel> swellPanel;
    std::unique_ptr<ModulePanel> shapePanel;
    std::unique_ptr<OnsetVisualizer> visualizer;

    // threshold, sensitivity, minInterval, probability, mutation, dynamics, knee
    std::array<juce::Slider, 7> knobs;
    std::array<juce::Label, 7> captions;
    std::array<std::unique_ptr<SliderAttachment>, 7> attachments;

    // loHz, hiHz
    std::array<juce::Slider, 2> bandKnobs;
    std::array<juce::Label, 2> bandCaptions;
    std::array<std::unique_ptr<SliderAttachment>, 2> bandAttachments;

    juce::Slider gainKnob;
    juce::Label gainCaption;
    std::unique_ptr<SliderAttachment> gainAttachment;

    juce::ComboBox presetSelector;

    juce::TextButton bypassButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;

    juce::ComboBox latencySelector;
    juce::Label latencyCaption;
    std::unique_ptr<ComboBoxAttachment> latencyAttachment;

    juce::ComboBox sourceSelector;
    std::unique_ptr<ComboBoxAttachment> sourceAttachment;
    juce::Label sourceNote;

    std::unique_ptr<LevelMeter> inputMeter;
    std::unique_ptr<LevelMeter> outputMeter;

    int lastOnsetCount = 0;
    float onsetFlash = 0.0f;
    int clockBeats = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaContent)
};
