// The damaged files through the reader orva-render opens every input with
// (offline::openAudioInput), here in process, so that the sanitizer builds
// watch JUCE's parsers and decoders take them apart. tests/tools/RenderToolTest.cpp
// runs the same files through the built program.
#include "support/DamagedAudio.h"
#include "offline/AudioInput.h"

#include <gtest/gtest.h>

class AudioInput : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("orva-input-test", "", false);
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};

TEST_F (AudioInput, ADamagedFileOpensAtTheLengthItHoldsAndReadsToThatEnd)
{
    const auto good = damaged::goodAudio();

    for (const auto& c : damaged::cases())
    {
        SCOPED_TRACE (c.name);
        auto bytes = damaged::encode (c.format, good);
        c.damage (bytes);
        const auto input = folder.getChildFile (juce::String ("damaged") + damaged::extensionOf (c.format));
        ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

        try
        {
            const auto opened = offline::openAudioInput (input);
            const auto& reader = opened.reader;
            EXPECT_EQ (c.exitCode, 0);
            EXPECT_GE (reader->lengthInSamples, c.heldAtLeast);
            EXPECT_LE (reader->lengthInSamples, c.heldAtMost);
            if (reader->lengthInSamples > c.heldAtMost)
                continue; // reading all of it could take gigabytes
            EXPECT_EQ (opened.claimedSamples > reader->lengthInSamples, c.says.contains ("warning"));

            juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
            EXPECT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));
            if (audio.getNumSamples() >= 100)
            {
                EXPECT_GT (audio.getMagnitude (audio.getNumSamples() - 100, 100), 0.0f) << "the last samples are audio, not padding";
            }
        }
        catch (const offline::AudioInputError& error)
        {
            EXPECT_EQ (c.exitCode, 3) << error.what();
        }
    }
}
