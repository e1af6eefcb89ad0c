#pragma once

#include "dsp/ParameterDescription.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string_view>

// The host parameters, in the host's order: the first release's in their four
// sections, then those added since, each with the version that added it.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// One parameter object as the layout makes it.
std::unique_ptr<juce::RangedAudioParameter> createParameter (const ParameterDescription& description);

// The ID by which the tree, the state and the editor's attachments know a
// parameter.
juce::String parameterIdOf (const ParameterDescription& description);

juce::String toJuceString (std::string_view text);

// Sets a parameter to a value in its own units (ms, dB, a choice's index),
// telling the host as its own automation would. Orva's window, presets,
// tools and tests all set a parameter by value through here.
void setPlainValue (juce::RangedAudioParameter& parameter, float plainValue);

// What follows a value shown with its unit, as hosts show it: " ms" for
// "500 ms"; nothing for a plain amount.
juce::String unitSuffixOf (const ParameterDescription& description);
