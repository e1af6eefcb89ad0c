#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The 31 host parameters, in the order the host sees them. Every parameter
// carries version hint 1.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
