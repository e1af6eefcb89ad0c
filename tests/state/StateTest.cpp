/*
 * Saves processors to bytes, loads those bytes into the same or a fresh processor, and compares
 * the parameters, curve points and bytes that come back. Hand-built and damaged states go through
 * the same restore path, to show which parts of a processor they may change. The remaining tests
 * pin the text form of curve points and what applying a factory preset does to values, curves, the
 * curve version and listeners. Each test builds its own processors, so the tests don't depend on
 * one another's order.
 */
#include "processor/OrvaAudioProcessor.h"
#include "state/FactoryPresets.h"
#include "state/StateConversion.h"
#include "support/ProcessorRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace
{
juce::MemoryBlock stateOf (OrvaAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (OrvaAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// Passes the string's own size rather than looking for a terminator, so the zero bytes inside an
// envelope's length field and at its end arrive intact.
void restore (OrvaAudioProcessor& processor, const std::string& bytes)
{
    processor.setStateInformation (bytes.data(), static_cast<int> (bytes.size()));
}

// The envelope around text exactly as given, parsed or not.
std::string rawEnvelope (const juce::String& xmlText)
{
    const auto utf8 = xmlText.toStdString();
    juce::MemoryOutputStream out;
    // writeInt stores the low byte first, so this number lands in the block as 56 43 32 21, the
    // characters "VC2!" that the envelope test looks for.
    out.writeInt (0x21324356);
    // The length written here counts the closing zero byte as well as the text.
    out.writeInt (static_cast<int> (utf8.size()) + 1);
    out.write (utf8.data(), utf8.size());
    out.writeByte (0);
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

// The framework's envelope around a document written by hand.
juce::MemoryBlock envelope (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    // Text that does not parse leaves the block empty, and text that does is written out again
    // from the parsed tree. Documents whose exact markup matters, such as those with a comment or
    // crossed tags, therefore go through rawEnvelope instead.
    if (auto xml = juce::parseXML (xmlText))
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// Converts each parameter from its 0 to 1 form into its own units, in the order of
// getParameters(). Parameters that are not ranged are skipped, so positions in the result match
// parameter indices only while all of them are ranged; the restore test relies on that to name a
// failing parameter.
std::vector<float> plainValues (OrvaAudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values.push_back (ranged->convertFrom0to1 (ranged->getValue()));
    return values;
}

// Moves every parameter and draws both curves from a seeded generator, so a failing seed can be
// run again. The draws are taken in parameter order, which means adding or reordering parameters
// changes the values a seed gives.
void randomise (OrvaAudioProcessor& processor, std::uint32_t seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (unit (generator));

    processor.setDrawnCurve (EffectModule::reverseSwell, { { 0.0f, 0.0f }, { unit (generator), unit (generator) }, { 1.0f, 1.0f } });
    // These coordinates have more digits than the four decimals a state keeps. They come back as
    // 0.1235 and 0.9877, off by 0.000044 and 0.000046, just inside the tolerance of
    // expectPointsNear.
    processor.setDrawnCurve (EffectModule::volumeShape, { { 0.0f, 0.5f }, { 0.123456f, 0.987654f }, { 1.0f, 0.25f } });
}

void expectPointsNear (const CurvePoints& actual, const CurvePoints& expected)
{
    // Stops before the loop can index past the shorter list. A failed ASSERT returns only from
    // this helper, so the calling test carries on with its later checks.
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
    {
        // Half a unit in the fourth decimal is the largest error that rounding to four decimals
        // can add.
        EXPECT_NEAR (actual[i].x, expected[i].x, 0.00005f) << i;
        EXPECT_NEAR (actual[i].y, expected[i].y, 0.00005f) << i;
    }
}
} // namespace

TEST (SavedState, RestoresEveryParameterAndBothCurvesIntoAFreshInstance)
{
    for (std::uint32_t seed : { 1u, 2u, 3u })
    {
        OrvaAudioProcessor original;
        randomise (original, seed);
        const auto saved = stateOf (original);

        OrvaAudioProcessor restored;
        restore (restored, saved);

        const auto expected = plainValues (original), actual = plainValues (restored);
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR (actual[i], expected[i], 0.0001f) << original.getParameters()[static_cast<int> (i)]->getName (100);
        for (auto module : { EffectModule::reverseSwell, EffectModule::volumeShape })
        {
            expectPointsNear (restored.getCurvePoints (module), original.getCurvePoints (module));
            EXPECT_EQ (restored.isCurveDrawn (module), original.isCurveDrawn (module));
        }
        // A new processor starts at version 0, and one restore counts as one step even though it
        // replaces both curves.
        EXPECT_EQ (restored.curveVersion.load(), 1);
    }
}

// Saving must settle at once: the first save may round curve points, but loading it and saving
// again has to give identical bytes. For the random setting, 0.123456 is written as 0.1235, which
// then reads and prints as 0.1235 again.
TEST (SavedState, ReadsBackByteForByteForEveryPresetAndARandomSetting)
{
    std::vector<std::function<void (OrvaAudioProcessor&)>> settings;
    // The index is captured by value because the lambdas run after this loop has ended.
    for (int preset = 0; preset < numFactoryPresets; ++preset)
        settings.push_back ([preset] (OrvaAudioProcessor& p) { p.applyFactoryPreset (preset); });
    settings.push_back ([] (OrvaAudioProcessor& p) { randomise (p, 42); });
    settings.push_back ([] (OrvaAudioProcessor&) {}); // a fresh instance

    for (size_t i = 0; i < settings.size(); ++i)
    {
        OrvaAudioProcessor processor;
        settings[i] (processor);
        const auto first = stateOf (processor);
        // Loads the state over the processor that made it, then below into a fresh one, so the
        // result may not depend on what the processor held before.
        restore (processor, first);
        EXPECT_EQ (stateOf (processor), first) << "setting " << i;

        OrvaAudioProcessor other;
        restore (other, first);
        EXPECT_EQ (stateOf (other), first) << "setting " << i;
    }
}

// Pins the layout byte by byte: a four-byte mark, a four-byte length, the text, and one zero byte.
// Other tests only show that the plug-in can read its own output, which would still hold if writer
// and reader changed together.
TEST (SavedState, FollowsTheDocumentedEnvelopeAndDocument)
{
    OrvaAudioProcessor processor;
    processor.applyFactoryPreset (1);
    const auto block = stateOf (processor);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    const auto size = block.getSize();

    // Nine is the eight header bytes plus the closing zero. The check must come first, since the
    // lines below read those bytes and subtract 9 from an unsigned size.
    ASSERT_GT (size, 9u);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    // Puts the length together from its lowest byte up; bytes 2c 01 00 00 would give 44 + 256 =
    // 300. The bytes are read as unsigned, because a signed value of 0x80 or more would spread
    // ones over the higher bits.
    const auto length = static_cast<size_t> (bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24);
    EXPECT_EQ (length, size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    const std::string text (reinterpret_cast<const char*> (bytes + 8), length);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    EXPECT_EQ (text.find ('\n'), std::string::npos) << "one line";

    const auto xml = juce::parseXML (juce::String (text));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "OrvaState");
    EXPECT_EQ (xml->getNumAttributes(), 0);
    ASSERT_EQ (xml->getNumChildElements(), 2);

    const auto* parameters = xml->getChildElement (0);
    EXPECT_EQ (parameters->getTagName(), "Parameters");
    // The first release's 31; one added since only once moved from its default.
    ASSERT_EQ (parameters->getNumChildElements(), 31);
    juce::StringArray ids;
    for (const auto* record : parameters->getChildIterator())
    {
        EXPECT_EQ (record->getTagName(), "PARAM");
        ids.add (record->getStringAttribute ("id"));
    }
    for (auto* parameter : processor.getParameters())
    {
        // Parameters with version hint 1 must have a record whatever their value, and those with
        // another hint must have none here. Giving an existing parameter a different hint would
        // therefore break this expectation.
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        EXPECT_EQ (ids.contains (ranged->getParameterID()), ranged->getVersionHint() == 1) << ranged->getParameterID();
    }
    const auto* threshold = parameters->getChildByAttribute ("id", "threshold");
    ASSERT_NE (threshold, nullptr);
    EXPECT_FLOAT_EQ (static_cast<float> (threshold->getDoubleAttribute ("value")), -28.0f);

    const auto* curves = xml->getChildElement (1);
    EXPECT_EQ (curves->getTagName(), "CustomCurves");
    ASSERT_EQ (curves->getNumAttributes(), 4);
    // The order of the attributes is part of the format, because saved states are compared byte
    // for byte.
    EXPECT_EQ (curves->getAttributeName (0), "rsPoints");
    EXPECT_EQ (curves->getAttributeName (1), "vsPoints");
    EXPECT_EQ (curves->getAttributeName (2), "rsDrawn");
    EXPECT_EQ (curves->getAttributeName (3), "vsDrawn");
    EXPECT_EQ (curves->getAttributeValue (0), "0.0000,0.0000;0.5500,0.1000;0.9200,0.9000;1.0000,1.0000");

    // A fresh instance saves empty curves.
    OrvaAudioProcessor fresh;
    const auto freshXml = juce::AudioProcessor::getXmlFromBinary (stateOf (fresh).getData(), static_cast<int> (stateOf (fresh).getSize()));
    ASSERT_NE (freshXml, nullptr);
    EXPECT_EQ (freshXml->getChildByName ("CustomCurves")->getStringAttribute ("rsPoints"), "");
}

// Runs each odd state against a processor whose curves were already drawn, and checks that only
// the parts the state really holds are replaced. Rejected input must leave the default threshold
// of -24, the default knee of 0, both curves and the version as they were.
TEST (SavedState, OddOrDamagedStatesChangeOnlyWhatTheyHold)
{
    OrvaAudioProcessor reference;
    reference.applyFactoryPreset (3);
    const auto good = stateOf (reference);
    const std::string goodBytes (static_cast<const char*> (good.getData()), good.getSize());

    // Valid in every way but one byte that is not UTF-8 (JUCE's parser would
    // read past the text's end on it).
    std::string invalidText = goodBytes;
    // Index 60 lies beyond the 8 header bytes and the 38 characters of the XML declaration, so the
    // header stays valid and the damage falls in the document itself.
    invalidText[60] = static_cast<char> (0xff);
    std::string brokenSequence = goodBytes; // a four-byte lead followed by plain letters
    brokenSequence[60] = static_cast<char> (0xf3);

    std::string longerLength = goodBytes;
    longerLength[4] = static_cast<char> (static_cast<unsigned char> (longerLength[4]) + 100);

    const juce::String curvesOnly = "<OrvaState><CustomCurves rsPoints=\"0,0;0.5;1,1\" vsPoints=\"\"/></OrvaState>";
    const juce::String parametersOnly = "<OrvaState><Parameters><PARAM id=\"threshold\" value=\"-50\"/></Parameters></OrvaState>";
    const juce::String bareParameters = "<Parameters><PARAM id=\"knee\" value=\"0.75\"/></Parameters>";
    const juce::String otherRoot = "<Something><PARAM id=\"knee\" value=\"0.75\"/></Something>";
    // The middle piece holds characters of two, three and four UTF-8 bytes. It is valid text
    // without a comma, so the state loads and only that piece is dropped. The missing vsPoints
    // attribute is expected to empty the other curve.
    const auto accented = juce::String::fromUTF8 ("<OrvaState><CustomCurves rsPoints=\"0,0;\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5;1,1\"/></OrvaState>");
    const juce::String withComment = "<OrvaState><!-- a comment --><Parameters><PARAM id=\"threshold\" value=\"-50\"/></Parameters></OrvaState>";
    const juce::String mismatchedTags = "<OrvaState><Parameters><PARAM id=\"threshold\" value=\"-50\"/></OrvaState></Parameters>";
    const juce::String strayMarkup = "<OrvaState><Parameters><PARAM id=\"threshold\" value=\"-50\"/><O?></Parameters></OrvaState>";
    // In rsPoints the pieces with nan, 1e999 (too large, so infinite) and inf are dropped, 1.5,-3
    // is kept without clamping, and x,1 becomes 0,1 because unreadable text reads as 0. In
    // vsPoints the three-number piece and the empty one are dropped, leaving 0.4,0.5.
    const juce::String oddPoints = "<OrvaState><CustomCurves rsPoints=\"nan,0.5;0.2,0.3;1e999,2;0.5,inf;1.5,-3;x,1\" vsPoints=\"0.1,0.2,0.3;;0.4,0.5\"/></OrvaState>";

    struct Case
    {
        const char* name;
        std::string bytes;
        // When this is false, rs and vs are not looked at and the curves must equal the untouched
        // ones.
        bool curvesChange;
        int curveVersionStep;
        float threshold, knee;
        CurvePoints rs, vs;
    };
    // Curves drawn before each load, with coordinates far outside 0 to 1 so that a replaced curve
    // stands out.
    const CurvePoints untouchedRs { { 9, 9 }, { 8, 8 } }, untouchedVs { { 7, 7 } };
    auto asBytes = [] (const juce::MemoryBlock& b) { return std::string (static_cast<const char*> (b.getData()), b.getSize()); };

    // The expected values separate three outcomes. An OrvaState document steps the version once
    // even if it holds parameters only, a bare Parameters tree sets its values without a step, and
    // anything refused changes nothing. An overlong length is not refused: preset 3 loads in full,
    // with its threshold of -22. The "not XML" bytes need their count of 14 spelled out, since the
    // literal contains zeros that would otherwise end it early.
    const std::vector<Case> cases {
        { "five bytes", goodBytes.substr (0, 5), false, 0, -24.0f, 0.0f, {}, {} },
        { "another magic", "XXXX" + goodBytes.substr (4, 8), false, 0, -24.0f, 0.0f, {}, {} },
        { "length beyond the data", longerLength, true, 1, -22.0f, 0.0f, factoryPresets()[3].rsPoints, factoryPresets()[3].vsPoints },
        { "curves only, a one-number piece, an empty list", asBytes (envelope (curvesOnly)), true, 1, -24.0f, 0.0f, { { 0, 0 }, { 1, 1 } }, {} },
        { "parameters without curves", asBytes (envelope (parametersOnly)), false, 1, -50.0f, 0.0f, {}, {} },
        { "a bare parameter tree", asBytes (envelope (bareParameters)), false, 0, -24.0f, 0.75f, {}, {} },
        { "another root", asBytes (envelope (otherRoot)), false, 0, -24.0f, 0.0f, {}, {} },
        { "not XML", std::string ("VC2!\x05\0\0\0hello\0", 14), false, 0, -24.0f, 0.0f, {}, {} },
        { "text that is not UTF-8", invalidText, false, 0, -24.0f, 0.0f, {}, {} },
        { "a broken UTF-8 sequence", brokenSequence, false, 0, -24.0f, 0.0f, {}, {} },
        { "markup the plug-in never writes: a comment", rawEnvelope (withComment), false, 0, -24.0f, 0.0f, {}, {} },
        { "tags closed out of order", rawEnvelope (mismatchedTags), false, 0, -24.0f, 0.0f, {}, {} },
        { "a stray \"<O?>\" (once made JUCE's parser loop)", rawEnvelope (strayMarkup), false, 0, -24.0f, 0.0f, {}, {} },
        { "valid text beyond ASCII", asBytes (envelope (accented)), true, 1, -24.0f, 0.0f, { { 0, 0 }, { 1, 1 } }, {} },
        { "non-finite points", asBytes (envelope (oddPoints)), true, 1, -24.0f, 0.0f,
          { { 0.2f, 0.3f }, { 1.5f, -3.0f }, { 0.0f, 1.0f } }, { { 0.4f, 0.5f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrvaAudioProcessor processor;
        processor.setDrawnCurve (EffectModule::reverseSwell, untouchedRs);
        processor.setDrawnCurve (EffectModule::volumeShape, untouchedVs);
        restore (processor, c.bytes);

        auto& tree = processor.getParameterTree();
        EXPECT_FLOAT_EQ (tree.getRawParameterValue ("threshold")->load(), c.threshold);
        EXPECT_FLOAT_EQ (tree.getRawParameterValue ("knee")->load(), c.knee);
        // The two setDrawnCurve calls above do not step the version, so the count seen here comes
        // from the restore alone.
        EXPECT_EQ (processor.curveVersion.load(), c.curveVersionStep);
        if (c.curvesChange)
        {
            expectPointsNear (processor.getCurvePoints (EffectModule::reverseSwell), c.rs);
            expectPointsNear (processor.getCurvePoints (EffectModule::volumeShape), c.vs);
        }
        else
        {
            // Exact equality is right here, as untouched points never pass through the rounded
            // text.
            EXPECT_EQ (processor.getCurvePoints (EffectModule::reverseSwell), untouchedRs);
            EXPECT_EQ (processor.getCurvePoints (EffectModule::volumeShape), untouchedVs);
        }
    }
}

// Writing rounds to the nearest fourth decimal and does not clamp, so 0.123456,-2 becomes
// 0.1235,-2.0000. Reading drops empty pieces, so ";;;" gives no points, but a piece with a comma
// is kept even when its numbers are unreadable.
TEST (SavedState, PointTextRoundTripsToFourDecimals)
{
    using StateConversion::parsePoints;
    using StateConversion::pointsToString;

    EXPECT_EQ (pointsToString ({}), "");
    EXPECT_EQ (pointsToString ({ { 0.0f, 0.5f }, { 0.5f, 0.0f }, { 1.0f, 0.5f } }), "0.0000,0.5000;0.5000,0.0000;1.0000,0.5000");
    EXPECT_EQ (pointsToString ({ { 0.123456f, -2.0f } }), "0.1235,-2.0000");
    EXPECT_TRUE (parsePoints ("").empty());
    EXPECT_TRUE (parsePoints (";;;").empty());
    EXPECT_EQ (parsePoints ("0.25,0.75"), (CurvePoints { { 0.25f, 0.75f } }));
    EXPECT_EQ (parsePoints ("a,b;1,2"), (CurvePoints { { 0.0f, 0.0f }, { 1.0f, 2.0f } })) << "unreadable text reads as 0";
}

// Guards against a reader whose work grows with the square of the list, for example by searching
// from the start of the text for each piece. Small lists would not show that.
TEST (SavedState, AHugeCurveListIsReadInReasonableTime)
{
    // Ten megabytes of point text, about 600000 points.
    juce::String text;
    {
        juce::MemoryOutputStream stream;
        // The separator goes before every point but the first, so the text holds exactly 600000
        // pieces and no empty ones.
        for (int i = 0; i < 600000; ++i)
            stream << (i == 0 ? "" : ";") << "0.5000,0.2500";
        text = stream.toString();
    }
    // A steady clock cannot jump when the system time is adjusted, so the measured span is real.
    const auto start = std::chrono::steady_clock::now();
    const auto points = StateConversion::parsePoints (text);
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ (points.size(), 600000u);
    EXPECT_LT (seconds, 10.0) << "a hang, not a speed figure";
}

// Applies each preset to a processor that was deliberately moved away from its defaults, which
// shows both what a preset resets and what it leaves alone.
TEST (FactoryPresets, EachPresetSetsItsValuesAndTheNeutralConstants)
{
    // The rows below fill these fields by position, so the order here must match the order of the
    // numbers. Switches and choices are written as plain numbers, with 1 for on.
    struct Expected
    {
        float threshold, sensitivity, minInterval, loHz, hiHz, dynamics, outputGain;
        float rsEnable, rsPreset, rsLength, rsReverb, rsMix;
        float vsEnable, vsPreset, vsLength, vsIntensity, vsMix;
    };
    const std::vector<std::pair<const char*, Expected>> table {
        { "Init", { -24, 0.5f, 100, 20, 20000, 0, 0, 1, 0, 500, 0.4f, 0, 1, 0, 200, 1, 0 } },
        { "Trap Snare Bloom", { -28, 0.65f, 80, 150, 8000, 0.6f, 0, 1, 0, 320, 0.5f, 0.95f, 1, 0, 240, 1, 1 } },
        { "Vocal Ghost", { -32, 0.45f, 250, 300, 6000, 0.4f, 0, 1, 2, 1300, 0.9f, 0.85f, 0, 0, 200, 1, 0 } },
        { "Kick Pumper", { -22, 0.55f, 120, 20, 150, 0.5f, 0, 0, 0, 500, 0.4f, 0, 1, 0, 450, 1, 1 } },
        { "Drum Bus Movement", { -26, 0.5f, 90, 20, 20000, 0.7f, 0, 1, 0, 300, 0.45f, 0.6f, 1, 0, 200, 0.9f, 0.8f } },
        { "Ambient Wash", { -36, 0.4f, 400, 20, 20000, 0.3f, 0, 1, 2, 1400, 0.95f, 0.9f, 1, 3, 900, 1, 0.7f } },
        { "Reverse Crash", { -20, 0.7f, 200, 2000, 16000, 0.5f, 0, 1, 3, 1200, 0.7f, 1, 0, 0, 200, 1, 0 } },
        { "Aggressive Beat", { -22, 0.75f, 60, 20, 20000, 0.8f, 0, 1, 5, 240, 0.65f, 0.9f, 1, 0, 170, 1, 1 } },
    };
    // The loop indexes both lists with one counter, so their sizes have to agree before it starts.
    ASSERT_EQ (factoryPresets().size(), table.size());

    for (size_t index = 0; index < table.size(); ++index)
    {
        const auto& [name, e] = table[index];
        SCOPED_TRACE (name);
        EXPECT_STREQ (factoryPresets()[index].name, name);

        OrvaAudioProcessor processor;
        auto& tree = processor.getParameterTree();
        auto value = [&] (const char* id) { return tree.getRawParameterValue (id)->load(); };

        // Values no preset touches, and values every preset resets.
        for (const auto& [id, plain] : std::vector<std::pair<const char*, float>> {
                 { "probability", 0.3f }, { "mutation", 0.7f }, { "bypass", 1.0f }, { "latencyMode", 1.0f },
                 { "knee", 0.5f }, { "rsMode", 1.0f }, { "rsColor", 0.5f }, { "rsHarmony", 5.0f },
                 { "rsDirection", 2.0f }, { "rsPitch", 7.0f }, { "rsLoHz", 500.0f }, { "vsHiHz", 900.0f } })
            setPlainValue (tree, id, plain);

        const int versionBefore = processor.curveVersion.load();
        processor.applyFactoryPreset (static_cast<int> (index));

        // Knee shows a reset, going from 0.5 back to 0, and rsLoHz goes from 500 back to 20. The
        // last four entries must still hold the values set above, because presets do not touch
        // them.
        const std::vector<std::pair<const char*, float>> expected {
            { "threshold", e.threshold }, { "sensitivity", e.sensitivity }, { "minInterval", e.minInterval },
            { "loHz", e.loHz }, { "hiHz", e.hiHz }, { "dynamics", e.dynamics }, { "outputGain", e.outputGain },
            { "rsEnable", e.rsEnable }, { "rsPreset", e.rsPreset }, { "rsLength", e.rsLength },
            { "rsReverb", e.rsReverb }, { "rsMix", e.rsMix }, { "vsEnable", e.vsEnable }, { "vsPreset", e.vsPreset },
            { "vsLength", e.vsLength }, { "vsIntensity", e.vsIntensity }, { "vsMix", e.vsMix },
            { "knee", 0 }, { "rsMode", 0 }, { "rsColor", 0 }, { "rsHarmony", 0 }, { "rsDirection", 0 },
            { "rsPitch", 0 }, { "rsLoHz", 20 }, { "rsHiHz", 20000 }, { "vsLoHz", 20 }, { "vsHiHz", 20000 },
            { "probability", 0.3f }, { "mutation", 0.7f }, { "bypass", 1 }, { "latencyMode", 1 },
        };
        for (const auto& [id, plain] : expected)
            EXPECT_NEAR (value (id), plain, 0.0006f) << id;

        EXPECT_EQ (processor.getCurvePoints (EffectModule::reverseSwell), factoryPresets()[index].rsPoints);
        EXPECT_EQ (processor.getCurvePoints (EffectModule::volumeShape), factoryPresets()[index].vsPoints);
        EXPECT_EQ (processor.getCurrentPreset(), static_cast<int> (index));
        // One preset is one step, although it replaces both curves.
        EXPECT_EQ (processor.curveVersion.load(), versionBefore + 1);
    }
}

TEST (FactoryPresets, PresetsCarryTheirOwnCurves)
{
    EXPECT_EQ (factoryPresets()[1].vsPoints,
               (CurvePoints { { 0, 0.5f }, { 0.04f, 0 }, { 0.35f, 0 }, { 0.7f, 0.45f }, { 1, 0.5f } }));
    EXPECT_EQ (factoryPresets()[5].rsPoints, (CurvePoints { { 0, 0 }, { 0.3f, 0.04f }, { 0.7f, 0.4f }, { 1, 1 } }));
    EXPECT_EQ (factoryPresets()[7].rsPoints, (CurvePoints { { 0, 0 }, { 0.49f, 0 }, { 0.51f, 1 }, { 1, 1 } }));
    // Preset 6 has vsEnable at 0 in the table above, yet it still brings a flat curve at 0.5
    // rather than an empty one.
    EXPECT_EQ (factoryPresets()[6].vsPoints, (CurvePoints { { 0, 0.5f }, { 1, 0.5f } }));
}

TEST (FactoryPresets, IndicesOutsideTheTableChangeNothingAndRepeatsCountTwice)
{
    OrvaAudioProcessor processor;
    const auto before = stateOf (processor);
    // The table runs from 0 to 7, so 8 is the first index past its end. The value -1 is also what
    // getCurrentPreset gives while no preset has been applied.
    for (int index : { -1, 8, 100 })
        processor.applyFactoryPreset (index);
    EXPECT_EQ (stateOf (processor), before);
    EXPECT_EQ (processor.curveVersion.load(), 0);
    EXPECT_EQ (processor.getCurrentPreset(), -1);

    processor.applyFactoryPreset (4);
    // Applying the same preset again still steps the version, so a repeat is not skipped as
    // already loaded.
    processor.applyFactoryPreset (4);
    EXPECT_EQ (processor.curveVersion.load(), 2);
    EXPECT_EQ (processor.getCurrentPreset(), 4);
}

// Listens while preset 2 is applied and compares the whole event list, so a missing, doubled,
// nested or reordered gesture fails. The 29 parameters give 87 events. Knee is expected among them
// although it is already 0, so a set is reported even when the value stays the same.
TEST (FactoryPresets, EveryParameterGetsOneGestureInPresetOrder)
{
    struct Recorder final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { log ("set", index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { log ("begin", index); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { log ("end", index); }
        // Turns a parameter index into its ID, so ids must be filled before the recorder is added
        // as a listener.
        void log (const char* what, int index) { events.push_back (std::string (what) + " " + ids[static_cast<size_t> (index)]); }

        std::vector<std::string> ids, events;
    } recorder;

    OrvaAudioProcessor processor;
    for (auto* parameter : processor.getParameters())
        recorder.ids.push_back (dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID().toStdString());
    processor.addListener (&recorder);
    processor.applyFactoryPreset (2);
    processor.removeListener (&recorder);

    // Probability, mutation, bypass and latencyMode are absent because a preset must not send
    // events for them.
    const std::vector<std::string> order { "threshold", "sensitivity", "minInterval", "loHz", "hiHz", "dynamics",
                                           "rsLoHz", "rsHiHz", "vsLoHz", "vsHiHz", "knee", "rsMode", "rsColor",
                                           "rsHarmony", "rsDirection", "rsPitch", "rsEnable", "rsPreset", "rsSync",
                                           "rsLength", "rsReverb", "rsMix", "vsEnable", "vsPreset", "vsSync", "vsLength",
                                           "vsIntensity", "vsMix", "outputGain" };
    std::vector<std::string> expected;
    for (const auto& id : order)
        for (const char* what : { "begin", "set", "end" })
            expected.push_back (std::string (what) + " " + id);
    EXPECT_EQ (recorder.events, expected);
}
