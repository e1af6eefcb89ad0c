/*
 * Holds the processor's parameters to a written table of what a host sees: order, identifiers,
 * names, ranges, defaults, units, groups and choices. The first test walks the table and the
 * processor's own list by the same index, sorts each parameter by its JUCE class and checks
 * floating ones further in a helper. The other two move parameters through normalised values, as a
 * host does, and read back the plain values the processor works with. A change to a parameter in
 * the processor therefore needs the same change in the table, at the same position.
 */
#include "processor/OrvaAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
enum class Kind { floating, choice, boolean };

// One row of the table. The last two members have defaults, so a row can stop after its group when
// it has no choices and belongs to the first set of parameters.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    Kind kind;
    // The first four are compared for floating rows only; a choice row is held to its list and
    // default instead. A skew below 1 gives low values more of the travel: with 20 to 20000 Hz and
    // a skew of 0.25, the middle position is 20 + 19980 * 0.5^4, about 1269 Hz.
    float start, end, step, skew, defaultValue;
    const char* unit; // what a host shows after the value
    const char* group; // empty: outside the sections, after them
    std::vector<const char*> choices = {};
    // JUCE uses the hint to order parameters in Audio Units, so parameters added later carry a
    // higher one and do not disturb the places of the earlier ones.
    int versionHint = 1;
};

// The host's view of every parameter, in the host's order.
const std::vector<ExpectedParameter> expectedParameters {
    { "threshold",   "Threshold",      Kind::floating, -60,     0, 0.1f,   1,    -24, "dB", "Trigger" },
    { "sensitivity", "Sensitivity",    Kind::floating,   0,     1, 0.001f, 1,    0.5f, "", "Trigger" },
    { "minInterval", "Min Interval",   Kind::floating,   1,   500, 0.1f,   0.4f, 100, "ms", "Trigger" },
    { "knee",        "Knee",           Kind::floating,   0,     1, 0.001f, 1,    0, "", "Trigger" },
    { "loHz",        "Low Freq",       Kind::floating,  20, 20000, 1,      0.25f, 20, "Hz", "Trigger" },
    { "hiHz",        "High Freq",      Kind::floating,  20, 20000, 1,      0.25f, 20000, "Hz", "Trigger" },
    { "probability", "Probability",    Kind::floating,   0,     1, 0.001f, 1,    1, "", "Trigger" },
    { "mutation",    "Mutation",       Kind::floating,   0,     1, 0.001f, 1,    0, "", "Trigger" },
    { "dynamics",    "Dynamics",       Kind::floating,   0,     1, 0.001f, 1,    0, "", "Trigger" },
    { "rsEnable",    "RS Enable",      Kind::boolean,    0,     1, 1,      1,    1, "", "Reverse Swell" },
    { "rsPreset",    "RS Shape",       Kind::choice,     0,     5, 1,      1,    0, "", "Reverse Swell", { "Bloom", "Sigh", "Ghost", "Spear", "Wave", "Pulse" } },
    { "rsMode",      "RS Mode",        Kind::choice,     0,     1, 1,      1,    0, "", "Reverse Swell", { "Reverb", "Spectral" } },
    { "rsLength",    "RS Length",      Kind::floating, 100,  1400, 1,      0.4f, 500, "ms", "Reverse Swell" },
    { "rsReverb",    "RS Reverb",      Kind::floating,   0,     1, 0.001f, 1,    0.4f, "", "Reverse Swell" },
    { "rsMix",       "RS Mix",         Kind::floating,   0,     1, 0.001f, 1,    0.5f, "", "Reverse Swell" },
    { "rsColor",     "RS Color",       Kind::floating,   0,     1, 0.001f, 1,    0, "", "Reverse Swell" },
    { "rsDirection", "RS Direction",   Kind::choice,     0,     2, 1,      1,    0, "", "Reverse Swell", { "Before", "After", "Both" } },
    { "rsPitch",     "RS Pitch",       Kind::floating, -24,    24, 0.1f,   1,    0, "st", "Reverse Swell" },
    { "rsHarmony",   "RS Harmony",     Kind::choice,     0,     8, 1,      1,    0, "", "Reverse Swell",
      { "Unison", "Octave", "Octave Down", "Fifth", "Power", "Major", "Minor", "Octave Stack", "Played (MIDI)" } },
    { "rsLoHz",      "RS Target Low",  Kind::floating,  20, 20000, 1,      0.25f, 20, "Hz", "Reverse Swell" },
    { "rsHiHz",      "RS Target High", Kind::floating,  20, 20000, 1,      0.25f, 20000, "Hz", "Reverse Swell" },
    { "vsEnable",    "VS Enable",      Kind::boolean,    0,     1, 1,      1,    1, "", "Volume Shape" },
    { "vsPreset",    "VS Shape",       Kind::choice,     0,     6, 1,      1,    0, "", "Volume Shape",
      { "Duck", "Pump", "Fade In", "Fade Out", "Sine", "Sawtooth", "Reverse Saw" } },
    { "vsLength",    "VS Length",      Kind::floating,  50,  2000, 1,      0.4f, 200, "ms", "Volume Shape" },
    { "vsIntensity", "VS Intensity",   Kind::floating,   0,     1, 0.001f, 1,    1, "", "Volume Shape" },
    { "vsMix",       "VS Mix",         Kind::floating,   0,     1, 0.001f, 1,    1, "", "Volume Shape" },
    { "vsLoHz",      "VS Target Low",  Kind::floating,  20, 20000, 1,      0.25f, 20, "Hz", "Volume Shape" },
    { "vsHiHz",      "VS Target High", Kind::floating,  20, 20000, 1,      0.25f, 20000, "Hz", "Volume Shape" },
    { "outputGain",  "Output Gain",    Kind::floating, -24,    24, 0.1f,   1,    0, "dB", "Output" },
    { "bypass",      "Bypass",         Kind::boolean,    0,     1, 1,      1,    0, "", "Output" },
    { "latencyMode", "Latency",        Kind::choice,     0,     2, 1,      1,    2, "", "Output", { "Low (250 ms)", "Medium (600 ms)", "High (1.5 s)" } },
    // Added later, after the first release's 31.
    { "triggerSource", "Trigger Source", Kind::choice,   0,     2, 1,      1,    0, "", "", { "Input", "Sidechain", "MIDI" }, 2 },
    { "rsSync",      "RS Sync",        Kind::choice,     0,    14, 1,      1,    0, "", "", { "Off", "1/32", "1/16T", "1/16", "1/16.",
      "1/8T", "1/8", "1/8.", "1/4T", "1/4", "1/4.", "1/2", "1/2.", "1 bar", "2 bars" }, 2 },
    { "vsSync",      "VS Sync",        Kind::choice,     0,    14, 1,      1,    0, "", "", { "Off", "1/32", "1/16T", "1/16", "1/16.",
      "1/8T", "1/8", "1/8.", "1/4T", "1/4", "1/4.", "1/2", "1/2.", "1 bar", "2 bars" }, 2 },
};

// Sorts a parameter by trying its concrete JUCE class. A type that is none of the three records a
// failure and still counts as floating, because a gtest ASSERT cannot be used in a function that
// returns a value.
Kind kindOf (juce::AudioProcessorParameter* parameter)
{
    if (dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr)
        return Kind::choice;
    if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        return Kind::boolean;
    EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr);
    return Kind::floating;
}

void expectFloatLayout (const ExpectedParameter& expected, juce::AudioParameterFloat& floating)
{
    // AudioParameterFloat overrides getText as a private method, so the call further down has to
    // go through the base class, where it is public.
    juce::AudioProcessorParameter& parameter = floating;
    const auto& range = floating.getNormalisableRange();
    EXPECT_FLOAT_EQ (range.start, expected.start);
    EXPECT_FLOAT_EQ (range.end, expected.end);
    EXPECT_FLOAT_EQ (range.interval, expected.step);
    EXPECT_FLOAT_EQ (range.skew, expected.skew);
    EXPECT_FALSE (range.symmetricSkew);

    // The normalised position follows ((x - start) / (end - start)) ^ skew.
    const float midpoint = expected.start + 0.5f * (expected.end - expected.start);
    // At the midpoint the ratio is 0.5, so the expected position is 0.5 ^ skew: 0.5 for a linear
    // range, about 0.758 for a skew of 0.4 and about 0.841 for 0.25.
    EXPECT_NEAR (floating.convertTo0to1 (midpoint), std::pow (0.5f, expected.skew), 1.0e-4f);

    // The host shows as many decimals as the step has.
    const int decimals = expected.step < 0.01f ? 3 : expected.step < 1.0f ? 1 : 0;
    // The text holds the number alone, since the unit is checked separately as the label. A
    // threshold of -24 with a step of 0.1 reads "-24.0", and a sensitivity of 0.5 with a step of
    // 0.001 reads "0.500".
    EXPECT_EQ (parameter.getText (floating.convertTo0to1 (expected.defaultValue), 100),
               juce::String (expected.defaultValue, decimals));
}
} // namespace

TEST (ParameterLayout, HostSeesEveryParameterInOrderWithItsRangeDefaultAndChoices)
{
    OrvaAudioProcessor processor;
    // This method hides the one of the same name in juce::AudioProcessor, which returns the
    // parameter groups. The group check below therefore casts to the base class first.
    auto& tree = processor.getParameterTree();
    const auto& parameters = processor.getParameters();
    // Stops the test on a wrong count, because the loop indexes both lists together and one
    // parameter missing or added would make every later row fail as well.
    ASSERT_EQ (parameters.size(), static_cast<int> (expectedParameters.size()));

    for (size_t index = 0; index < expectedParameters.size(); ++index)
    {
        const auto& expected = expectedParameters[index];
        // Names the parameter in each failure of this round, including those reported from inside
        // the helper functions.
        SCOPED_TRACE (expected.id);

        // Only a RangedAudioParameter offers the identifier and the conversion to plain values
        // used below, so the test cannot go on with any other type.
        auto* hosted = dynamic_cast<juce::RangedAudioParameter*> (parameters[static_cast<int> (index)]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), expected.id);
        EXPECT_EQ (hosted->getVersionHint(), expected.versionHint);
        EXPECT_EQ (hosted->getName (100), expected.name);
        EXPECT_EQ (hosted->getLabel(), expected.unit);

        // One level of sections, which hosts show as folders or units; a
        // parameter added later sits outside them, after all of them.
        const auto groups = static_cast<juce::AudioProcessor&> (processor).getParameterTree().getGroupsForParameter (hosted);
        // The group is a plain character pointer; wrapping it in a string tests its text. The
        // identifier is wrapped below for the same reason, as == on two pointers would compare
        // addresses.
        if (std::string (expected.group).empty())
        {
            EXPECT_TRUE (groups.isEmpty());
        }
        else
        {
            ASSERT_EQ (groups.size(), 1);
            EXPECT_EQ (groups[0]->getName(), expected.group);
        }
        EXPECT_EQ (hosted->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_FALSE (hosted->isOrientationInverted());
        // The latency is the one parameter that a host must not automate.
        EXPECT_EQ (hosted->isAutomatable(), std::string (expected.id) != "latencyMode");
        EXPECT_EQ (kindOf (hosted), expected.kind);

        // The processor reads plain values: a choice as its index, a switch as 0 or 1.
        EXPECT_FLOAT_EQ (tree.getRawParameterValue (expected.id)->load(), expected.defaultValue);
        // getDefaultValue is normalised and has to be converted back. The latency default is 1.0
        // on that scale, which is index 2 of 0 to 2.
        EXPECT_FLOAT_EQ (hosted->convertFrom0to1 (hosted->getDefaultValue()), expected.defaultValue);

        if (auto* floating = dynamic_cast<juce::AudioParameterFloat*> (hosted))
            expectFloatLayout (expected, *floating);

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (hosted))
        {
            // The sizes must agree before the names are compared one by one. Order counts too,
            // because the processor reads a choice as its index.
            ASSERT_EQ (choice->choices.size(), static_cast<int> (expected.choices.size()));
            for (size_t c = 0; c < expected.choices.size(); ++c)
                EXPECT_EQ (choice->choices[static_cast<int> (c)], expected.choices[c]);
        }
    }
}

// Sweeps each choice in steps of about 0.01, so values that fall between two entries are tried as
// well as those that hit one.
TEST (ParameterLayout, ChoiceSetByAnyNormalisedValueReadsAsAWholeIndexWithinItsList)
{
    OrvaAudioProcessor processor;
    auto& tree = processor.getParameterTree();

    for (const auto& expected : expectedParameters)
    {
        if (expected.kind != Kind::choice)
            continue;

        SCOPED_TRACE (expected.id);
        auto* parameter = tree.getParameter (expected.id);
        // The travel is divided by the last index, not by the number of entries: 15 sync choices
        // give 0 to 14.
        const int last = static_cast<int> (expected.choices.size()) - 1;

        for (float normalised = 0.0f; normalised <= 1.0f; normalised += 0.01f)
        {
            parameter->setValueNotifyingHost (normalised);
            const float raw = tree.getRawParameterValue (expected.id)->load();
            // For six shapes the last index is 5, so 0.33 becomes 1.65 and must read as 2. Exact
            // comparison works because small whole numbers have exact float values.
            EXPECT_EQ (raw, std::round (normalised * static_cast<float> (last))) << "normalised " << normalised;
        }
    }
}

TEST (ParameterLayout, TimeParametersStayPositiveAtTheBottomOfTheirTravel)
{
    OrvaAudioProcessor processor;
    auto& tree = processor.getParameterTree();

    // These repeat the start values of the same three rows in the table, in milliseconds, so a
    // change to one of those ranges has to be made here too.
    const std::vector<std::pair<const char*, float>> lowestTimes { { "minInterval", 1.0f },
                                                                   { "rsLength", 100.0f },
                                                                   { "vsLength", 50.0f } };
    for (const auto& [id, lowest] : lowestTimes)
    {
        // Normalised 0 is the lowest position a host can send, and it must give the start of the
        // range rather than a time of zero.
        tree.getParameter (id)->setValueNotifyingHost (0.0f);
        EXPECT_FLOAT_EQ (tree.getRawParameterValue (id)->load(), lowest) << id;
    }
}
