#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test runs with JUCE initialised and a message manager on this thread,
// as the plug-in has in a host.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
