#pragma once

#include "editor/OrvaContent.h"
#include "editor/OrvaLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's window: the content laid out at its design size and scaled as
// a whole to the window's height, in a host-resizable window that keeps the
// design's ratio.
class OrvaAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    explicit OrvaAudioProcessorEditor (OrvaAudioProcessor& processorToEdit);
    ~OrvaAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    OrvaContent& getContent() noexcept { return content; }

    static constexpr int minimumWidth = 520;
    static constexpr int maximumWidth = 1600;

private:
    // Declaration order is construction order: the look and feel outlives
    // every component that draws with it.
    OrvaLookAndFeel lookAndFeel;
    OrvaContent content;
    juce::TooltipWindow tooltipWindow { this, 700 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaAudioProcessorEditor)
};
