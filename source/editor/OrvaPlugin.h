#pragma once

#include "processor/OrvaAudioProcessor.h"

// What a host loads: Orva's processor with its window.
class OrvaPlugin final : public OrvaAudioProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
};
