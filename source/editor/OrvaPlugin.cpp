/*
 * Hands the host a new processor, and that processor a new editor on itself.
 */
#include "editor/OrvaPlugin.h"

#include "editor/OrvaAudioProcessorEditor.h"

juce::AudioProcessorEditor* OrvaPlugin::createEditor()
{
    return new OrvaAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvaPlugin();
}
