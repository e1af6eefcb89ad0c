#include "processor/ParameterLayout.h"

#include "processor/ParameterIds.h"

namespace
{
namespace ids = ParameterIds;

constexpr int parameterVersionHint = 1;

struct FloatParameter
{
    const char* id;
    const char* name;
    float start, end, step, skew, defaultValue;
};

// The continuous controls; switches and choices are made inline in
// createParameterLayout, which fixes the host's order.
constexpr FloatParameter threshold   { ids::threshold,   "Threshold",      -60.0f,     0.0f, 0.1f,   1.0f,   -24.0f };
constexpr FloatParameter sensitivity { ids::sensitivity, "Sensitivity",      0.0f,     1.0f, 0.001f, 1.0f,     0.5f };
constexpr FloatParameter minInterval { ids::minInterval, "Min Interval",     1.0f,   500.0f, 0.1f,   0.4f,   100.0f };
constexpr FloatParameter knee        { ids::knee,        "Knee",             0.0f,     1.0f, 0.001f, 1.0f,     0.0f };
constexpr FloatParameter loHz        { ids::loHz,        "Low Freq",        20.0f, 20000.0f, 1.0f,   0.25f,   20.0f };
constexpr FloatParameter hiHz        { ids::hiHz,        "High Freq",       20.0f, 20000.0f, 1.0f,   0.25f, 20000.0f };
constexpr FloatParameter probability { ids::probability, "Probability",      0.0f,     1.0f, 0.001f, 1.0f,     1.0f };
constexpr FloatParameter mutation    { ids::mutation,    "Mutation",         0.0f,     1.0f, 0.001f, 1.0f,     0.0f };
constexpr FloatParameter dynamics    { ids::dynamics,    "Dynamics",         0.0f,     1.0f, 0.001f, 1.0f,     0.0f };
constexpr FloatParameter rsLength    { ids::rsLength,    "RS Length",      100.0f,  1400.0f, 1.0f,   0.4f,   500.0f };
constexpr FloatParameter rsReverb    { ids::rsReverb,    "RS Reverb",        0.0f,     1.0f, 0.001f, 1.0f,     0.4f };
constexpr FloatParameter rsMix       { ids::rsMix,       "RS Mix",           0.0f,     1.0f, 0.001f, 1.0f,     0.5f };
constexpr FloatParameter rsColor     { ids::rsColor,     "RS Color",         0.0f,     1.0f, 0.001f, 1.0f,     0.0f };
constexpr FloatParameter rsPitch     { ids::rsPitch,     "RS Pitch",       -24.0f,    24.0f, 0.1f,   1.0f,     0.0f };
constexpr FloatParameter rsLoHz      { ids::rsLoHz,      "RS Target Low",   20.0f, 20000.0f, 1.0f,   0.25f,   20.0f };
constexpr FloatParameter rsHiHz      { ids::rsHiHz,      "RS Target High",  20.0f, 20000.0f, 1.0f,   0.25f, 20000.0f };
constexpr FloatParameter vsLength    { ids::vsLength,    "VS Length",       50.0f,  2000.0f, 1.0f,   0.4f,   200.0f };
constexpr FloatParameter vsIntensity { ids::vsIntensity, "VS Intensity",     0.0f,     1.0f, 0.001f, 1.0f,     1.0f };
constexpr FloatParameter vsMix       { ids::vsMix,       "VS Mix",           0.0f,     1.0f, 0.001f, 1.0f,     1.0f };
constexpr FloatParameter vsLoHz      { ids::vsLoHz,      "VS Target Low",   20.0f, 20000.0f, 1.0f,   0.25f,   20.0f };
constexpr FloatParameter vsHiHz      { ids::vsHiHz,      "VS Target High",  20.0f, 20000.0f, 1.0f,   0.25f, 20000.0f };
constexpr FloatParameter outputGain  { ids::outputGain,  "Output Gain",    -24.0f,    24.0f, 0.1f,   1.0f,     0.0f };

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const FloatParameter& p)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { p.id, parameterVersionHint },
                                                        p.name,
                                                        juce::NormalisableRange<float> { p.start, p.end, p.step, p.skew },
                                                        p.defaultValue);
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice (const char* id, const char* name,
                                                        const juce::StringArray& choices, int defaultIndex,
                                                        const juce::AudioParameterChoiceAttributes& attributes = {})
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, parameterVersionHint },
                                                         name, choices, defaultIndex, attributes);
}

std::unique_ptr<juce::AudioParameterBool> makeBool (const char* id, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, parameterVersionHint },
                                                       name, defaultValue);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeFloat (threshold),
                makeFloat (sensitivity),
                makeFloat (minInterval),
                makeFloat (knee),
                makeFloat (loHz),
                makeFloat (hiHz),
                makeFloat (probability),
                makeFloat (mutation),
                makeFloat (dynamics));

    layout.add (makeBool (ids::rsEnable, "RS Enable", true),
                makeChoice (ids::rsPreset, "RS Shape", { "Bloom", "Sigh", "Ghost", "Spear", "Wave", "Pulse" }, 0),
                makeChoice (ids::rsMode, "RS Mode", { "Reverb", "Spectral" }, 0),
                makeFloat (rsLength),
                makeFloat (rsReverb),
                makeFloat (rsMix),
                makeFloat (rsColor),
                makeChoice (ids::rsDirection, "RS Direction", { "Before", "After", "Both" }, 0),
                makeFloat (rsPitch),
                makeChoice (ids::rsHarmony, "RS Harmony",
                            { "Unison", "Octave", "Octave Down", "Fifth", "Power",
                              "Major", "Minor", "Octave Stack", "Played (MIDI)" }, 0),
                makeFloat (rsLoHz),
                makeFloat (rsHiHz));

    layout.add (makeBool (ids::vsEnable, "VS Enable", true),
                makeChoice (ids::vsPreset, "VS Shape",
                            { "Duck", "Pump", "Fade In", "Fade Out", "Sine", "Sawtooth", "Reverse Saw" }, 0),
                makeFloat (vsLength),
                makeFloat (vsIntensity),
                makeFloat (vsMix),
                makeFloat (vsLoHz),
                makeFloat (vsHiHz));

    // The look-ahead changes the plug-in's latency, which hosts cannot follow
    // under automation, so it is the one parameter the host may not automate.
    layout.add (makeFloat (outputGain),
                makeBool (ids::bypass, "Bypass", false),
                makeChoice (ids::latencyMode, "Latency", { "Low (250 ms)", "Medium (600 ms)", "High (1.5 s)" }, 2,
                            juce::AudioParameterChoiceAttributes().withAutomatable (false)));

    return layout;
}
