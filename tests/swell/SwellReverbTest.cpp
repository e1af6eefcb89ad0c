/*
 * Checks a reverb of four combs and two allpasses per channel: delay lengths, parameter mapping,
 * silence, clearing and mono use. Each test calls prepare with a rate and channel count, then
 * reads derived values back or runs samples through the reverb in place. Delay lines keep their
 * contents between calls, so tests that compare responses clear them or use two instances set up
 * alike.
 */
#include "swell/SwellReverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

TEST (SwellReverb, DelayLinesFollowFreeverbsTuningsAtEveryRate)
{
    struct Case
    {
        double rate;
        std::array<std::array<int, 6>, 2> lengths; // four combs, then two allpasses
    };
    // Lengths scale from the 44100 Hz row and round to nearest: 1116 * 48000 / 44100 = 1214.7
    // gives 1215. At 96000 Hz the same comb is 2429, not twice 1215, so scaling must start from
    // the base value. Channel 1 is 23 samples longer at 44100 Hz, and that spread scales as well.
    const std::vector<Case> cases {
        { 44100.0, { { { 1116, 1188, 1277, 1356, 556, 441 }, { 1139, 1211, 1300, 1379, 579, 464 } } } },
        { 48000.0, { { { 1215, 1293, 1390, 1476, 605, 480 }, { 1240, 1318, 1415, 1501, 630, 505 } } } },
        { 96000.0, { { { 2429, 2586, 2780, 2952, 1210, 960 }, { 2479, 2636, 2830, 3002, 1260, 1010 } } } },
    };
    for (const auto& c : cases)
    {
        SwellReverb reverb;
        reverb.prepare (c.rate, 2);
        for (int channel = 0; channel < 2; ++channel)
        {
            for (int comb = 0; comb < 4; ++comb)
                EXPECT_EQ (reverb.getCombLength (channel, comb), c.lengths[static_cast<size_t> (channel)][static_cast<size_t> (comb)])
                    << c.rate << " Hz, channel " << channel << ", comb " << comb;
            for (int allpass = 0; allpass < 2; ++allpass)
                EXPECT_EQ (reverb.getAllpassLength (channel, allpass),
                           c.lengths[static_cast<size_t> (channel)][static_cast<size_t> (4 + allpass)])
                    << c.rate << " Hz, channel " << channel << ", allpass " << allpass;
        }
    }
}

TEST (SwellReverb, RoomSizeAndDampingMapOntoCombFeedbackAndDamping)
{
    SwellReverb reverb;
    reverb.prepare (48000.0, 2);

    struct Case
    {
        float roomSize, feedback;
    };
    // Feedback is 0.7 + 0.25 * room size, with the size clamped to 0..1: 0.6 gives 0.85, and 2.0
    // gives the same 0.95 as 1.0. Staying below 1 is what lets the comb loops decay.
    for (const auto& c : std::vector<Case> { { 0.0f, 0.7f }, { 0.6f, 0.85f }, { 0.85f, 0.9125f }, { 0.95f, 0.9375f },
                                             { 1.0f, 0.95f }, { 2.0f, 0.95f }, { -1.0f, 0.7f } })
    {
        reverb.setRoomSize (c.roomSize);
        EXPECT_FLOAT_EQ (reverb.getCombFeedback(), c.feedback) << c.roomSize;
    }

    reverb.setDamping (0.3f);
    EXPECT_FLOAT_EQ (reverb.getCombDamping(), 0.215f);
}

TEST (SwellReverb, SilenceInGivesSilenceOutAndClearForgetsTheTail)
{
    SwellReverb reverb;
    reverb.prepare (48000.0, 2);
    reverb.setRoomSize (0.85f);
    reverb.setDamping (0.3f);

    std::vector<float> silence (48000, 0.0f);
    reverb.process (0, silence.data(), static_cast<int> (silence.size()));
    EXPECT_TRUE (std::all_of (silence.begin(), silence.end(), [] (float s) { return s == 0.0f; }));

    // An impulse rings for a long time; after clear the next response starts
    // from silence again, exactly as the first did.
    auto responseToImpulse = [&] {
        std::vector<float> samples (24000, 0.0f);
        samples[0] = 1.0f;
        reverb.process (1, samples.data(), static_cast<int> (samples.size()));
        return samples;
    };
    // Channel 1 has not been fed yet, so this first response starts from empty delay lines.
    const auto first = responseToImpulse();
    EXPECT_GT (std::abs (first.back()), 0.0f) << "a tail after half a second";

    // Delay lines of the same lengths, all silent: wherever their indices
    // stand, the response is the same.
    reverb.clear();
    // Exact equality also requires clear to keep the room size and damping, as they are not set
    // again.
    EXPECT_EQ (responseToImpulse(), first);
}

TEST (SwellReverb, SampleBySampleAndBlockProcessingAgree)
{
    SwellReverb a, b;
    for (auto* reverb : { &a, &b })
    {
        reverb->prepare (44100.0, 2);
        reverb->setRoomSize (0.9f);
        reverb->setDamping (0.3f);
    }

    std::mt19937 generator (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    // Longer than the longest delay line at this rate, 1379 samples, so feedback takes part in the
    // comparison.
    std::vector<float> input (5000);
    for (auto& sample : input)
        sample = noise (generator);

    // process overwrites its buffer, so the input is copied and stays intact for the second
    // reverb.
    std::vector<float> block = input;
    a.process (1, block.data(), static_cast<int> (block.size()));
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (b.processSample (1, input[i]), block[i]) << i;
}

TEST (SwellReverb, AMonoReverbRendersChannelZeroOnly)
{
    SwellReverb reverb;
    reverb.prepare (48000.0, 1);
    EXPECT_EQ (reverb.getNumChannels(), 1);

    // The 4000 samples outlast channel 0's longest comb at this rate, 1476.
    std::vector<float> left (4000, 0.0f), right (4000, 0.0f);
    left[0] = right[0] = 1.0f;
    reverb.process (0, left.data(), 4000);
    reverb.process (1, right.data(), 4000);
    EXPECT_GT (*std::max_element (left.begin(), left.end()), 0.0f);
    // The impulse at sample 0 must be gone too: a channel that was not prepared is written with
    // zeros, not passed through.
    EXPECT_TRUE (std::all_of (right.begin(), right.end(), [] (float s) { return s == 0.0f; }));
}
