// Loads the built Orva bundles through JUCE's own VST3 and LV2 hosting, the way
// a DAW loads them, and checks what a host sees and hears.
#include "support/AllocationCounter.h"
#include "offline/Drums.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <thread>

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct Format
{
    const char* name;
    const char* bundle;
    const char* bundleOverrideVariable;
};

void PrintTo (const Format& format, std::ostream* stream) { *stream << format.name; }

const Format vst3 { "VST3", ORVA_VST3_BUNDLE, "ORVA_VST3_BUNDLE" };
const Format lv2 { "LV2", ORVA_LV2_BUNDLE, "ORVA_LV2_BUNDLE" };

const std::vector<const char*> expectedParameterNames {
    "Threshold",    "Sensitivity",   "Min Interval",   "Knee",         "Low Freq",      "High Freq",
    "Probability",  "Mutation",      "Dynamics",       "RS Enable",    "RS Shape",      "RS Mode",
    "RS Length",    "RS Reverb",     "RS Mix",         "RS Color",     "RS Direction",  "RS Pitch",
    "RS Harmony",   "RS Target Low", "RS Target High", "VS Enable",    "VS Shape",      "VS Length",
    "VS Intensity", "VS Mix",        "VS Target Low",  "VS Target High", "Output Gain", "Bypass",
    "Latency",
    // Added after the first release, outside the sections.
    "Trigger Source", "RS Sync", "VS Sync",
};

// The section a host shows each parameter in, by its place in the list. Those
// added after the first release sit outside the sections where a section is
// also a run of the host's order (VST3); LV2 parameters have no order, so
// there each sits in its module's section.
juce::String sectionOf (const juce::String& name, bool ordered)
{
    const auto place = std::find (expectedParameterNames.begin(), expectedParameterNames.end(), name)
                       - expectedParameterNames.begin();
    if (place < 9)
        return "Trigger";
    if (place < 21)
        return "Reverse Swell";
    if (place < 28)
        return "Volume Shape";
    if (place < 31)
        return "Output";
    if (ordered)
        return {};
    static const std::map<juce::String, juce::String> added {
        { "Trigger Source", "Trigger" }, { "RS Sync", "Reverse Swell" }, { "VS Sync", "Volume Shape" }
    };
    return added.at (name);
}

juce::String unitOf (const juce::String& name)
{
    static const std::map<juce::String, juce::String> units {
        { "Threshold", "dB" },     { "Min Interval", "ms" },  { "Low Freq", "Hz" },      { "High Freq", "Hz" },
        { "RS Length", "ms" },     { "RS Pitch", "st" },      { "RS Target Low", "Hz" }, { "RS Target High", "Hz" },
        { "VS Length", "ms" },     { "VS Target Low", "Hz" }, { "VS Target High", "Hz" }, { "Output Gain", "dB" },
    };
    const auto found = units.find (name);
    return found != units.end() ? found->second : juce::String();
}

juce::String bundlePath (const Format& format)
{
    if (const char* overridden = std::getenv (format.bundleOverrideVariable))
        return overridden;
    return format.bundle;
}

// The VST3 presets' folder: the build's, or an installed one.
juce::File vst3PresetFolder()
{
    if (const char* overridden = std::getenv ("ORVA_VST3_PRESETS"))
        return juce::File (overridden);
    return juce::File (ORVA_VST3_PRESETS);
}

bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

void pumpMessages (int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

class HostedOrva : public testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        formats.addDefaultFormats();
        description = describe();
        ASSERT_FALSE (description.name.isEmpty()) << "no plug-in found in " << bundlePath (GetParam());
        plugin = load();
        ASSERT_NE (plugin, nullptr);
    }

    juce::PluginDescription describe()
    {
        for (auto* format : formats.getFormats())
        {
            if (format->getName() != GetParam().name)
                continue;

            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, bundlePath (GetParam()));
            if (! found.isEmpty())
                return *found.getFirst();
        }
        return {};
    }

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto instance = formats.createPluginInstance (description, rate, blockSize, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        if (instance != nullptr)
        {
            // As a DAW loads it: the main buses on, the sidechain off until
            // a track is routed to it.
            instance->enableAllBuses();
            if (auto* sidechain = instance->getBus (true, 1))
            {
                EXPECT_TRUE (sidechain->enable (false));
            }
            instance->prepareToPlay (rate, blockSize);
        }
        return instance;
    }

    juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (100) == name)
                return parameter;
        ADD_FAILURE() << "no parameter " << name;
        return nullptr;
    }

    // Sets a parameter the way a host's automation does, then runs a block so
    // that the plug-in hears it (an LV2 instance reads changes at its next
    // block) and lets the host take in what the plug-in reported.
    void setAndSettle (juce::AudioPluginInstance& instance, const juce::String& name, float normalised)
    {
        if (auto* parameter = parameterNamed (instance, name))
            parameter->setValueNotifyingHost (normalised);
        processSilence (instance);
        pumpMessages();
        processSilence (instance);
        pumpMessages();
    }

    // Orva's "bypass". In VST3 the host's switch is that parameter; LV2 adds
    // its "enabled" port beside it, also named "Bypass" by JUCE's host.
    juce::AudioProcessorParameter* ownBypassParameter() const
    {
        auto* hostSwitch = plugin->getBypassParameter();
        for (auto* parameter : plugin->getParameters())
            if (parameter != hostSwitch && parameter->getName (100) == "Bypass")
                return parameter;
        return hostSwitch;
    }

    void processSilence (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> buffer (std::max ({ 2, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels() }),
                                         blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
    }

    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace

TEST_P (HostedOrva, IdentifiesItselfAsOrvaByQuonlabs)
{
    EXPECT_EQ (description.name, "Orva");
    EXPECT_EQ (description.manufacturerName, "Quonlabs");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (plugin->getName(), "Orva");

    if (GetParam().name == juce::String ("VST3"))
    {
        EXPECT_EQ (description.version, "1.30.0");
        EXPECT_EQ (description.category, "Fx");
    }

    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
}

TEST_P (HostedOrva, ShowsItsParametersInOrderWithBypassAsTheHostsSwitch)
{
    const auto& parameters = plugin->getParameters();
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");

    juce::StringArray names;
    for (auto* parameter : parameters)
        names.add (parameter->getName (100));

    if (GetParam().name == juce::String ("VST3"))
    {
        ASSERT_EQ (names.size(), static_cast<int> (expectedParameterNames.size()));
        for (int i = 0; i < names.size(); ++i)
            EXPECT_EQ (names[i], expectedParameterNames[static_cast<size_t> (i)]) << "index " << i;

        EXPECT_EQ (bypass, parameters[29]);
        EXPECT_FALSE (parameters[30]->isAutomatable()) << "the latency selector";
        EXPECT_TRUE (parameters[0]->isAutomatable());

        // The unit a host shows after each value (JUCE's LV2 support carries
        // no units either way, so only VST3 can show them).
        for (int i = 0; i < names.size(); ++i)
            EXPECT_EQ (parameters[i]->getLabel(), unitOf (names[i])) << names[i];
    }
    else
    {
        // LV2 parameters have no order of their own (the host lists them by
        // URI), and the format's designated "enabled" port appears beside them
        // as a second, host-side bypass switch.
        juce::StringArray expected;
        for (const auto* name : expectedParameterNames)
            expected.add (name);
        expected.add ("Bypass");
        expected.sort (false);
        names.sort (false);
        EXPECT_EQ (names, expected);
    }

    // Every parameter of Orva's own sits in its section, in either format.
    const auto& tree = plugin->getParameterTree();
    for (auto* parameter : parameters)
    {
        if (parameter == bypass && GetParam().name != juce::String ("VST3"))
            continue; // LV2's "enabled" port belongs to the host, not to a section
        const auto name = parameter->getName (100);
        const auto groups = tree.getGroupsForParameter (parameter);
        const auto section = sectionOf (name, GetParam().name == juce::String ("VST3"));
        if (section.isEmpty())
        {
            EXPECT_TRUE (groups.isEmpty()) << name;
            continue;
        }
        ASSERT_EQ (groups.size(), 1) << name;
        EXPECT_EQ (groups[0]->getName(), section) << name;
    }
}

TEST_P (HostedOrva, ReportsTheLookAheadOfEachModeAsLatency)
{
    processSilence (*plugin);
    pumpMessages();
    EXPECT_EQ (plugin->getLatencySamples(), 72000);

    const std::vector<std::pair<float, int>> modes { { 0.0f, 12000 }, { 0.5f, 28800 }, { 1.0f, 72000 }, { 0.0f, 12000 } };
    for (const auto& [normalised, latency] : modes)
    {
        setAndSettle (*plugin, "Latency", normalised);
        EXPECT_EQ (plugin->getLatencySamples(), latency) << "mode " << normalised;
    }
}

TEST_P (HostedOrva, AudioComesOutDelayedByTheReportedLatency)
{
    for (float mode : { 0.0f, 0.5f, 1.0f })
    {
        setAndSettle (*plugin, "Latency", mode);
        const int latency = plugin->getLatencySamples();
        SCOPED_TRACE (testing::Message() << "latency " << latency);

        // Blocks of silence first flush whatever an earlier mode left behind.
        for (int i = 0; i < 200; ++i)
            processSilence (*plugin);

        constexpr int impulseAt = 1000;
        const int total = latency + 4 * blockSize;
        int found = -1;
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int start = 0; start < total && found < 0; start += blockSize)
        {
            buffer.clear();
            if (impulseAt >= start && impulseAt < start + blockSize)
                for (int channel = 0; channel < 2; ++channel)
                    buffer.setSample (channel, impulseAt - start, 1.0f);

            plugin->processBlock (buffer, midi);

            for (int i = 0; i < blockSize && found < 0; ++i)
                if (std::abs (buffer.getSample (0, i)) > 0.5f)
                    found = start + i;
        }
        EXPECT_EQ (found, impulseAt + latency);
    }
}

TEST_P (HostedOrva, StateSavedByOneInstanceRestoresAnother)
{
    const std::vector<std::pair<const char*, float>> changes { { "Threshold", 0.25f }, { "RS Mode", 1.0f },
                                                               { "VS Length", 0.7f }, { "Latency", 0.5f },
                                                               { "Output Gain", 0.8f }, { "RS Enable", 0.0f } };
    for (const auto& [name, value] : changes)
        setAndSettle (*plugin, name, value);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 0u);

    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    processSilence (*restored);
    pumpMessages();

    const auto& original = plugin->getParameters();
    const auto& copy = restored->getParameters();
    ASSERT_EQ (original.size(), copy.size());
    for (int i = 0; i < original.size(); ++i)
    {
        // The host keeps the value it sent; the plug-in snapped it to the step.
        EXPECT_EQ (copy[i]->getCurrentValueAsText(), original[i]->getCurrentValueAsText()) << original[i]->getName (100);
        EXPECT_NEAR (copy[i]->getValue(), original[i]->getValue(), 1.0e-3f) << original[i]->getName (100);
    }

    EXPECT_EQ (restored->getLatencySamples(), 28800);

    juce::MemoryBlock savedAgain;
    restored->getStateInformation (savedAgain);
    EXPECT_EQ (savedAgain, saved) << "a restored state reads back byte for byte";
}

// JUCE's VST3 host keeps a plug-in's state as an XML document holding the
// component's own state in base64; the component state is Orva's saved state
// followed by the wrapper's private section.
juce::MemoryBlock asVst3HostState (const juce::MemoryBlock& orvaState)
{
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (orvaState.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (hostState, block);
    return block;
}

std::unique_ptr<juce::XmlElement> orvaDocumentIn (const juce::MemoryBlock& hostState)
{
    const auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    if (hostXml == nullptr || hostXml->getChildByName ("IComponent") == nullptr)
        return {};
    juce::MemoryBlock component;
    component.fromBase64Encoding (hostXml->getChildByName ("IComponent")->getAllSubText());
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize()));
}

TEST_P (HostedOrva, DrawnCurvesTravelWithTheStateThroughTheHost)
{
    if (GetParam().name != juce::String ("VST3"))
        GTEST_SKIP() << "JUCE's LV2 host keeps state in its own text form; the parameter round trip covers LV2";

    // A project saved with drawn curves, as the product writes it.
    const juce::String document = "<OrvaState><Parameters><PARAM id=\"threshold\" value=\"-31.5\"/></Parameters>"
                                  "<CustomCurves rsPoints=\"0.0000,0.0000;0.4000,0.2500;1.0000,1.0000\" "
                                  "vsPoints=\"0.0000,0.5000;0.5000,0.1000;1.0000,0.5000\"/></OrvaState>";
    juce::MemoryBlock project;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (document), project);

    const auto hostProject = asVst3HostState (project);
    plugin->setStateInformation (hostProject.getData(), static_cast<int> (hostProject.getSize()));
    processSilence (*plugin);
    pumpMessages();
    EXPECT_EQ (parameterNamed (*plugin, "Threshold")->getCurrentValueAsText(), "-31.5");

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    const auto xml = orvaDocumentIn (saved);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "OrvaState");
    const auto* curves = xml->getChildByName ("CustomCurves");
    ASSERT_NE (curves, nullptr);
    EXPECT_EQ (curves->getStringAttribute ("rsPoints"), "0.0000,0.0000;0.4000,0.2500;1.0000,1.0000");
    EXPECT_EQ (curves->getStringAttribute ("vsPoints"), "0.0000,0.5000;0.5000,0.1000;1.0000,0.5000");

    auto reopened = load();
    ASSERT_NE (reopened, nullptr);
    reopened->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    juce::MemoryBlock savedAgain;
    reopened->getStateInformation (savedAgain);
    EXPECT_EQ (savedAgain, saved);
}

// A project reopened with its window closed plays the curve that was drawn:
// the Volume Shape gain follows the restored curve, not its template.
TEST_P (HostedOrva, ARestoredDrawnCurvePlaysWithoutTheEditorEverOpening)
{
    if (GetParam().name != juce::String ("VST3"))
        GTEST_SKIP() << "JUCE's LV2 host keeps state in its own text form; the in-process tests cover the rule";

    // A flat curve at a quarter of the editor's height: gain 0.5 for the
    // whole event, where the "Duck" template would swing from 1 to 0 and back.
    struct Case
    {
        const char* name;
        const char* curveAttributes;
        bool drawnPlays;
    };
    const Case cases[] {
        { "saved as drawn", "vsPoints=\"0.0000,0.2500;1.0000,0.2500\" vsDrawn=\"1\"", true },
        { "saved before the flag existed", "vsPoints=\"0.0000,0.2500;1.0000,0.2500\"", true },
        { "saved with the template playing", "vsPoints=\"0.0000,0.2500;1.0000,0.2500\" vsDrawn=\"0\"", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto instance = load();
        ASSERT_NE (instance, nullptr);

        const auto document = juce::String ("<OrvaState><Parameters>")
                            + "<PARAM id=\"latencyMode\" value=\"0\"/><PARAM id=\"rsEnable\" value=\"0\"/>"
                            + "<PARAM id=\"vsEnable\" value=\"1\"/><PARAM id=\"vsPreset\" value=\"0\"/>"
                            + "<PARAM id=\"vsLength\" value=\"200\"/><PARAM id=\"vsMix\" value=\"1\"/>"
                            + "<PARAM id=\"vsIntensity\" value=\"1\"/><PARAM id=\"mutation\" value=\"0\"/>"
                            + "<PARAM id=\"dynamics\" value=\"0\"/><PARAM id=\"probability\" value=\"1\"/>"
                            + "<PARAM id=\"threshold\" value=\"-40\"/></Parameters>"
                            + "<CustomCurves rsPoints=\"\" " + c.curveAttributes + "/></OrvaState>";
        juce::MemoryBlock project;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (document), project);
        const auto hostProject = asVst3HostState (project);
        instance->setStateInformation (hostProject.getData(), static_cast<int> (hostProject.getSize()));
        processSilence (*instance);
        pumpMessages();
        const int latency = instance->getLatencySamples();
        ASSERT_EQ (latency, 12000);

        // Silence, then a steady 1 kHz tone that starts abruptly: one onset.
        constexpr int toneStart = 24000;
        const int total = toneStart + latency + 24000;
        std::vector<float> input (static_cast<size_t> (total), 0.0f), output (input.size());
        for (int n = toneStart; n < total; ++n)
            input[static_cast<size_t> (n)] = 0.5f * std::sin (2.0f * 3.14159265f * 1000.0f * static_cast<float> (n - toneStart) / 48000.0f);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int start = 0; start + blockSize <= total; start += blockSize)
        {
            for (int channel = 0; channel < 2; ++channel)
                buffer.copyFrom (channel, 0, input.data() + start, blockSize);
            instance->processBlock (buffer, midi);
            std::copy_n (buffer.getReadPointer (0), blockSize, output.begin() + start);
        }

        // 25 to 150 ms into the 200 ms event: the drawn curve holds the gain
        // at 0.5; the template passes through silence at 100 ms.
        float lowest = 2.0f, highest = 0.0f;
        for (int n = toneStart + 1200; n < toneStart + 7200; ++n)
        {
            const float in = input[static_cast<size_t> (n)];
            if (std::abs (in) < 0.25f)
                continue;
            const float gain = output[static_cast<size_t> (n + latency)] / in;
            lowest = std::min (lowest, gain);
            highest = std::max (highest, gain);
        }
        if (c.drawnPlays)
        {
            EXPECT_NEAR (lowest, 0.5f, 0.01f);
            EXPECT_NEAR (highest, 0.5f, 0.01f);
        }
        else
        {
            EXPECT_LT (lowest, 0.05f);
            EXPECT_GT (highest, 0.5f);
        }
    }
}

// Switching bypass either way fades between the processed signal and the
// delayed input, through the parameter and through the host's switch, in
// every format: with the output gain at the bottom of its range the two are
// far apart, and still the output moves no faster than the tone itself.
TEST_P (HostedOrva, SwitchingBypassFadesWithoutAStep)
{
    auto* hostSwitch = plugin->getBypassParameter();
    ASSERT_NE (hostSwitch, nullptr);
    auto* ownBypass = ownBypassParameter();

    setAndSettle (*plugin, "Latency", 0.0f);
    setAndSettle (*plugin, "RS Enable", 0.0f);
    setAndSettle (*plugin, "Output Gain", 0.0f);

    constexpr float amplitude = 0.4f;
    const float toneStep = amplitude * static_cast<float> (2.0 * juce::MathConstants<double>::pi * 220.0 / rate);
    long long n = 0;
    float last = 0.0f;
    auto play = [&] (int blocks) {
        float largestStep = 0.0f;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i, ++n)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * static_cast<double> (n) / rate)));
            plugin->processBlock (buffer, midi);
            for (int i = 0; i < blockSize; ++i)
            {
                largestStep = std::max (largestStep, std::abs (buffer.getSample (0, i) - last));
                last = buffer.getSample (0, i);
            }
        }
        return largestStep;
    };

    play (40); // the tone comes out of the look-ahead, processed
    for (auto* bypassSwitch : { ownBypass, hostSwitch })
    {
        SCOPED_TRACE (bypassSwitch == ownBypass ? "the bypass parameter" : "the host's switch");
        bypassSwitch->setValueNotifyingHost (1.0f);
        EXPECT_LE (play (10), 1.1f * toneStep) << "into bypass";
        bypassSwitch->setValueNotifyingHost (0.0f);
        EXPECT_LE (play (10), 1.1f * toneStep) << "out of bypass";
    }
}

// Orva's own "bypass" parameter and the host's bypass switch both bypass, in
// every format: an impulse comes out a look-ahead later at full level, where
// the processed path would take the output gain off it.
TEST_P (HostedOrva, BypassWorksThroughTheParameterAndThroughTheHostsSwitch)
{
    auto* hostSwitch = plugin->getBypassParameter();
    ASSERT_NE (hostSwitch, nullptr);
    auto* ownBypass = ownBypassParameter();

    setAndSettle (*plugin, "Latency", 0.0f);
    setAndSettle (*plugin, "Output Gain", 0.0f); // the bottom of its range, well below unity

    auto peakOfDelayedImpulse = [&] {
        for (int i = 0; i < 60; ++i)
            processSilence (*plugin);
        const int latency = plugin->getLatencySamples();
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        float peak = 0.0f;
        for (int start = 0; start <= latency + blockSize; start += blockSize)
        {
            buffer.clear();
            if (start == 0)
                for (int channel = 0; channel < 2; ++channel)
                    buffer.setSample (channel, 100, 1.0f);
            plugin->processBlock (buffer, midi);
            peak = std::max (peak, buffer.getMagnitude (0, 0, blockSize));
        }
        return peak;
    };

    EXPECT_LT (peakOfDelayedImpulse(), 0.1f) << "processed: the output gain applies";

    // JUCE's LV2 host shows the "enabled" port as a bypass switch: 1 bypasses.
    for (auto* bypassSwitch : { ownBypass, hostSwitch })
    {
        SCOPED_TRACE (bypassSwitch == ownBypass ? "the bypass parameter" : "the host's switch");
        bypassSwitch->setValueNotifyingHost (1.0f);
        pumpMessages();
        EXPECT_FLOAT_EQ (peakOfDelayedImpulse(), 1.0f);
        bypassSwitch->setValueNotifyingHost (0.0f);
        pumpMessages();
        EXPECT_LT (peakOfDelayedImpulse(), 0.1f) << "processing again";
    }
}

// A host plays the plug-in on its audio thread, and asks it around each block
// what it needs (its bypass switch among them): none of it may allocate, in
// Orva or in the JUCE code linked into it. Drums make both effects fire, and
// the host's switch moves between blocks as automation would. The host's
// allocations on this thread are counted too, so a count here is someone's.
TEST_P (HostedOrva, PlayingDrumsAllocatesNothingOnTheAudioThread)
{
    const int length = static_cast<int> (4.0 * rate);
    const auto drumLoop = drums::render (drums::pattern (rate, 4.0), rate, length);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    auto* hostSwitch = plugin->getBypassParameter();
    ASSERT_NE (hostSwitch, nullptr);

    auto playLoop = [&] (bool moveTheSwitch) {
        std::size_t allocations = 0;
        for (int start = 0, block = 0; start + blockSize <= length; start += blockSize, ++block)
        {
            for (int channel = 0; channel < 2; ++channel)
                buffer.copyFrom (channel, 0, drumLoop.data() + start, blockSize);
            if (moveTheSwitch && block % 50 == 49)
                hostSwitch->setValue (hostSwitch->getValue() < 0.5f ? 1.0f : 0.0f);

            const ScopedAllocationCounter counter;
            plugin->processBlock (buffer, midi);
            allocations += counter.getCount();
        }
        return allocations;
    };

    playLoop (false); // whatever the first blocks set up once
    EXPECT_EQ (playLoop (false), 0u);
    EXPECT_EQ (playLoop (true), 0u) << "with the host's bypass switch moving";
}

// What a strict validator does to a plug-in: many instances made and
// destroyed, the editor opened and closed while audio runs, the state set
// while audio runs, and every parameter moved from the audio thread through
// the host's own parameter interface. Nothing may crash, the output stays
// finite, and the state reads back byte for byte once things are quiet.
TEST_P (HostedOrva, SurvivesWhatAStrictValidatorDoesToIt)
{
    for (int i = 0; i < 50; ++i)
    {
        auto instance = load();
        ASSERT_NE (instance, nullptr) << "instance " << i;
        processSilence (*instance);
        instance->releaseResources();
    }

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    std::atomic<bool> stop { false };
    std::atomic<int> nonFinite { 0 };
    std::thread audio ([&] {
        juce::Random random (5);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto& parameters = plugin->getParameters();
        for (int block = 0; ! stop; ++block)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (channel, i, i % 4800 == 0 ? 0.9f : 0.0f);

            // Automation from the audio thread, as hosts do it; never the
            // look-ahead (not automatable) or a bypass switch.
            auto* parameter = parameters[block % parameters.size()];
            if (parameter->isAutomatable() && parameter != plugin->getBypassParameter()
                && parameter->getName (100) != "Bypass")
                parameter->setValueNotifyingHost (random.nextFloat());

            plugin->processBlock (buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                if (! std::isfinite (buffer.getMagnitude (channel, 0, blockSize)))
                    ++nonFinite;
        }
    });

    // JUCE's LV2 host embeds the plug-in's window through X11 and cannot
    // make one without a display; the VST3 host can.
    const bool canOpenEditor = plugin->hasEditor()
                            && (GetParam().name == juce::String ("VST3") || hasDisplay());

    for (int round = 0; round < 10; ++round)
    {
        if (canOpenEditor)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
            pumpMessages (20);
            if (editor != nullptr)
                plugin->editorBeingDeleted (editor.get());
        }
        plugin->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        pumpMessages (20);
    }

    stop = true;
    audio.join();
    EXPECT_EQ (nonFinite.load(), 0);

    plugin->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    processSilence (*plugin);
    pumpMessages();
    juce::MemoryBlock savedAgain;
    plugin->getStateInformation (savedAgain);
    if (GetParam().name == juce::String ("VST3"))
    {
        EXPECT_EQ (savedAgain, saved);
    }
}

namespace
{
// JUCE's window code looks a window manager's atoms ("WM_PROTOCOLS",
// "_NET_WM_STATE" ...) up only if they already exist, once, when it first
// connects. On an X server that no window manager has ever talked to they do
// not, the windows JUCE then makes are refused (BadAtom) and Xlib ends the
// process. A desktop always has them; a bare test server is given them here,
// before JUCE connects, by a connection kept open so that the server does not
// reset and forget them.
[[maybe_unused]] const bool windowManagerAtomsGiven = [] {
   #if JUCE_LINUX
    if (std::getenv ("DISPLAY") != nullptr)
    {
        if (static auto* display = XOpenDisplay (nullptr); display != nullptr)
        {
            const char* names[] { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                  "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                                  "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                                  "_NET_FRAME_EXTENTS", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_MOVERESIZE", "_NET_WORKAREA",
                                  "_MOTIF_WM_HINTS", "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "KWM_WIN_DECORATION", "_WIN_HINTS" };
            Atom atoms[std::size (names)];
            XInternAtoms (display, const_cast<char**> (names), static_cast<int> (std::size (names)), False, atoms);
            XSync (display, False);
        }
    }
   #endif
    return true;
}();
} // namespace

// On a real display (ctest runs this one under xvfb-run): the editor opened
// as a window, shown and closed again, three times, while another thread
// processes audio. In LV2 the host embeds the plug-in's own window.
TEST_P (HostedOrva, EditorOpensAsAWindowWhileAudioRuns)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display; ctest runs it under xvfb-run";
    ASSERT_TRUE (plugin->hasEditor());

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, nonFinite { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        while (! stop)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (channel, i, i % 4800 == 0 ? 0.9f : 0.0f);
            plugin->processBlock (buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                if (! std::isfinite (buffer.getMagnitude (channel, 0, blockSize)))
                    ++nonFinite;
            ++blocks;
        }
    });

    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        if (editor == nullptr)
        {
            ADD_FAILURE() << "no editor in round " << round;
            break;
        }
        if (! editor->isOnDesktop())
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        pumpMessages (200);

        EXPECT_NE (editor->getPeer(), nullptr) << "round " << round;
        EXPECT_GT (editor->getWidth(), 100) << "round " << round;
        EXPECT_GT (editor->getHeight(), 100) << "round " << round;

        // JUCE's XEmbed host answers a window's configure event with an
        // asynchronous call on its own raw pointer; deleting the editor while
        // one is queued crashes the host. Hidden first, with the queue run,
        // the editor goes with nothing of it pending.
        editor->setVisible (false);
        pumpMessages (100);
        editor.reset();
        pumpMessages (50);
    }

    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (nonFinite.load(), 0);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedOrva, testing::Values (vst3, lv2),
                          [] (const testing::TestParamInfo<Format>& param) { return std::string (param.param.name); });

// Keyed from elsewhere, through the host: a note on the MIDI input in both
// formats, and in VST3 a burst on the sidechain bus the host turns on. JUCE's
// LV2 wrapper has no optional buses (it would give every LV2 host two more
// inputs), so there Orva offers no sidechain. On a DC bed the shape shows
// where it lands: nowhere before the key's time plus the latency, and there.
// The factory presets in the host's own browser: the LV2 bundle lists them
// (JUCE's LV2 host offers them as programs), the VST3 ones are .vstpreset
// files. Loading one leaves the plug-in in exactly the state the window's
// menu gives a fresh instance: the state Orva saves is byte for byte the one
// kept for that preset in tests/state/saved.
TEST_P (HostedOrva, EachFactoryPresetFromTheHostsBrowserLoadsItsWholeSound)
{
    const bool isVst3 = GetParam().name == juce::String ("VST3");
    const juce::StringArray names { "Init", "Trap Snare Bloom", "Vocal Ghost", "Kick Pumper",
                                    "Drum Bus Movement", "Ambient Wash", "Reverse Crash", "Aggressive Beat" };

    // Orva's own state inside what the host saves for the instance.
    auto orvaState = [&] {
        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        juce::MemoryBlock state;
        if (isVst3)
        {
            // The host's document holds the component's state, which JUCE's
            // wrapper follows with a marked private section.
            const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
            if (xml != nullptr)
                state.fromBase64Encoding (xml->getChildElementAllSubText ("IComponent", {}));
            const juce::String marker ("JUCEPrivateData");
            const auto trailer = static_cast<size_t> (marker.length()) + 2 * sizeof (juce::int64);
            if (state.getSize() > trailer)
                state.setSize (state.getSize() - trailer);
        }
        else
        {
            // lilv's Turtle: the string JUCE's wrapper stores under its key.
            const auto text = saved.toString().fromFirstOccurrenceOf ("StateString>", false, false);
            state.fromBase64Encoding (text.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false));
        }
        return state;
    };

    if (! isVst3)
    {
        juce::StringArray listed;
        for (int program = 0; program < plugin->getNumPrograms(); ++program)
            listed.add (plugin->getProgramName (program));
        EXPECT_EQ (listed.size(), names.size()) << listed.joinIntoString (", ");
        for (const auto& name : names)
            EXPECT_TRUE (listed.contains (name)) << name;
    }

    for (int index = 0; index < names.size(); ++index)
    {
        const auto& name = names[index];
        SCOPED_TRACE (name);
        juce::MemoryBlock expected;
        ASSERT_TRUE (juce::File (ORVA_SAVED_STATES).getChildFile ("preset-" + juce::String (index) + ".state").loadFileAsData (expected));

        if (isVst3)
        {
            juce::MemoryBlock file;
            ASSERT_TRUE (vst3PresetFolder().getChildFile (name + ".vstpreset").loadFileAsData (file));
            struct PresetLoader final : juce::ExtensionsVisitor
            {
                void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (file); }
                juce::MemoryBlock file;
                bool loaded = false;
            } loader;
            loader.file = file;
            plugin->getExtensions (loader);
            ASSERT_TRUE (loader.loaded);
        }
        else
        {
            int program = 0;
            while (program < plugin->getNumPrograms() && plugin->getProgramName (program) != name)
                ++program;
            ASSERT_LT (program, plugin->getNumPrograms());
            plugin->setCurrentProgram (program);
        }
        processSilence (*plugin);
        pumpMessages();

        const auto state = orvaState();
        EXPECT_EQ (state.getSize(), expected.getSize());
        EXPECT_TRUE (state == expected) << "the loaded preset's state differs from the window's " << name;
    }
}

// The host's play head reports a tempo, and a Volume Shape synced to a note
// value lasts that value at it: a quarter at 120 BPM plays exactly as an
// eighth at 60, and an eighth at 120 is half as long.
TEST_P (HostedOrva, ASyncedShapeLastsItsNoteValueAtTheTempoTheHostReports)
{
    struct Transport final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo position;
            position.setBpm (bpm);
            position.setIsPlaying (true);
            return position;
        }
        double bpm = 120.0;
    } transport;
    plugin->setPlayHead (&transport);

    setAndSettle (*plugin, "Latency", 0.0f);
    setAndSettle (*plugin, "RS Enable", 0.0f);
    setAndSettle (*plugin, "Trigger Source", 1.0f); // MIDI
    constexpr float lastSyncChoice = 14.0f;
    constexpr float quarter = 9.0f, eighth = 6.0f; // "1/4", "1/8"
    constexpr int noteAt = 3000;
    constexpr float bed = 0.25f;

    // The bed's first sample (input time) that the shape moved, and how
    // many samples it kept moving it.
    auto shapeAt = [&] (double bpm, float syncChoice) {
        transport.bpm = bpm;
        setAndSettle (*plugin, "VS Sync", syncChoice / lastSyncChoice);
        const int channels = std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        std::vector<float> output;
        // The bed fills the look-ahead first, so only the shape moves it.
        for (int start = -40 * blockSize; start < 120 * blockSize; start += blockSize)
        {
            buffer.clear();
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), bed, blockSize);
            juce::MidiBuffer midi;
            if (noteAt >= start && noteAt < start + blockSize)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36, 0.9f), noteAt - start);
            plugin->processBlock (buffer, midi);
            if (start >= 0)
                output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }
        return output;
    };
    auto movedSpan = [bed] (const std::vector<float>& output) {
        const auto moved = [bed] (float sample) { return std::abs (sample - bed) > 1.0e-4f; };
        const auto first = std::find_if (output.begin(), output.end(), moved);
        const auto last = std::find_if (output.rbegin(), output.rend(), moved);
        return first == output.end() ? 0 : static_cast<int> (output.rend() - last - (first - output.begin()));
    };

    const auto quarterAt120 = shapeAt (120.0, quarter);
    const auto eighthAt60 = shapeAt (60.0, eighth);
    const auto eighthAt120 = shapeAt (120.0, eighth);
    EXPECT_EQ (quarterAt120, eighthAt60);
    // Duck rises back to unity towards its end, so the bed moves for a
    // little less than the whole event.
    EXPECT_GT (movedSpan (quarterAt120), 24000 * 9 / 10);
    EXPECT_LE (movedSpan (quarterAt120), 24000);
    EXPECT_GT (movedSpan (eighthAt120), 12000 * 9 / 10);
    EXPECT_LE (movedSpan (eighthAt120), 12000);
    plugin->setPlayHead (nullptr);
}

TEST_P (HostedOrva, ANoteOrTheSidechainKeysTheShapeALatencyLater)
{
    const bool isVst3 = GetParam().name == juce::String ("VST3");
    ASSERT_EQ (plugin->getBusCount (true), isVst3 ? 2 : 1);
    if (isVst3)
    {
        EXPECT_EQ (plugin->getBus (true, 1)->getName(), "Sidechain");
        plugin->releaseResources();
        ASSERT_TRUE (plugin->setChannelLayoutOfBus (true, 1, juce::AudioChannelSet::stereo()));
        plugin->prepareToPlay (rate, blockSize);
        EXPECT_EQ (plugin->getTotalNumInputChannels(), 4);
    }

    struct Case
    {
        const char* name;
        float source; // normalised: Sidechain 0.5, MIDI 1
        bool viaSidechain;
    };
    std::vector<Case> cases { { "a note", 1.0f, false } };
    if (isVst3)
        cases.push_back ({ "the sidechain", 0.5f, true });

    constexpr int keyAt = 3000;
    constexpr float bed = 0.25f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setAndSettle (*plugin, "Latency", 0.0f);
        setAndSettle (*plugin, "RS Enable", 0.0f);
        setAndSettle (*plugin, "Trigger Source", c.source);
        const int latency = plugin->getLatencySamples();
        ASSERT_EQ (latency, 12000);

        const int channels = std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        for (int i = 0; i < 100; ++i)
        {
            buffer.clear();
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), bed, blockSize);
            juce::MidiBuffer none;
            plugin->processBlock (buffer, none);
        }

        int firstMoved = -1;
        const int total = latency + 40 * blockSize;
        for (int start = 0; start < total; start += blockSize)
        {
            buffer.clear();
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), bed, blockSize);
            juce::MidiBuffer midi;
            if (keyAt >= start && keyAt < start + blockSize)
            {
                if (c.viaSidechain)
                {
                    for (int channel = 2; channel < channels; ++channel)
                        for (int i = keyAt - start; i < blockSize; ++i)
                            buffer.setSample (channel, i, 0.9f * std::sin (0.02f * static_cast<float> (i)));
                }
                else
                {
                    midi.addEvent (juce::MidiMessage::noteOn (1, 36, 0.9f), keyAt - start);
                }
            }
            plugin->processBlock (buffer, midi);
            for (int i = 0; i < blockSize && firstMoved < 0; ++i)
                if (std::abs (buffer.getSample (0, i) - bed) > 1.0e-4f)
                    firstMoved = start + i;
        }
        ASSERT_GE (firstMoved, 0) << "the shape never moved the bed";
        EXPECT_GE (firstMoved, keyAt + latency) << "moved before the key came out of the look-ahead";
        if (! c.viaSidechain)
        {
            EXPECT_LT (firstMoved, keyAt + latency + 480) << "a note's shape starts on the note";
        }
        setAndSettle (*plugin, "Trigger Source", 0.0f);
    }
}
