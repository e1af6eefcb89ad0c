/*
 * Turns a dry signal into a reverberant one, one channel at a time and in place. Each sample feeds
 * four damped combs side by side, and their average then passes through two allpasses in series.
 * The delay lines need sizing by prepare before audio runs, while room size and damping are stored
 * in the combs apart from the line contents, so they survive both prepare and clear. Channels
 * share no delay memory, so they can be processed in either order.
 */
#include "swell/SwellReverb.h"

#include <algorithm>
#include <cmath>

namespace
{
// Freeverb's tunings at 44.1 kHz; the second channel is spread by 23 samples.
constexpr int combTunings[SwellReverb::maxChannels][SwellReverb::numCombs] { { 1116, 1188, 1277, 1356 },
                                                                              { 1139, 1211, 1300, 1379 } };
constexpr int allpassTunings[SwellReverb::maxChannels][SwellReverb::numAllpasses] { { 556, 441 }, { 579, 464 } };

constexpr float allpassFeedback = 0.5f;

// Freeverb's ranges: room size 0..1 spans comb feedback 0.7..0.95 and damping
// 0..1 spans 0.05..0.6; the feedback stays short of 1, so that no comb rings
// for ever.
constexpr float smallestFeedback = 0.7f;
constexpr float feedbackSpan = 0.25f;
constexpr float lightestDamping = 0.05f;
constexpr float dampingSpan = 0.55f;

// Keeps a delay's duration the same at any rate: 1116 samples at 44.1 kHz become 1215 at 48 kHz
// (1214.69 rounded). The floor of 1 keeps a line from being empty, as process reads an element
// before it checks for the wrap.
int scaledLength (int lengthAt44k, double sampleRate)
{
    return std::max (1, static_cast<int> (std::round (lengthAt44k * sampleRate / 44100.0)));
}
} // namespace

void SwellReverb::prepare (double newSampleRate, int channels)
{
    sampleRate = newSampleRate;
    numChannels = std::clamp (channels, 1, maxChannels);

    for (int c = 0; c < numChannels; ++c)
    {
        for (int i = 0; i < numCombs; ++i)
        {
            auto& comb = combs[static_cast<size_t> (c)][static_cast<size_t> (i)];
            comb.line.assign (static_cast<size_t> (scaledLength (combTunings[c][i], sampleRate)), 0.0f);
            // A new line may be shorter than the old one, so an index kept from before could point
            // past its end.
            comb.index = 0;
            comb.state = 0.0f;
        }
        for (int i = 0; i < numAllpasses; ++i)
        {
            auto& allpass = allpasses[static_cast<size_t> (c)][static_cast<size_t> (i)];
            allpass.line.assign (static_cast<size_t> (scaledLength (allpassTunings[c][i], sampleRate)), 0.0f);
            allpass.index = 0;
        }
    }
    clear();
}

void SwellReverb::setRoomSize (float roomSize) noexcept
{
    // Room size 0.5 gives 0.825. Every comb is set, even in a channel not in use, so a later
    // prepare with more channels finds the same value there.
    const float feedback = std::clamp (roomSize, 0.0f, 1.0f) * feedbackSpan + smallestFeedback;
    for (auto& channel : combs)
        for (auto& comb : channel)
            comb.feedback = feedback;
}

void SwellReverb::setDamping (float damping) noexcept
{
    const float value = std::clamp (damping, 0.0f, 1.0f) * dampingSpan + lightestDamping;
    for (auto& channel : combs)
        for (auto& comb : channel)
            comb.damping = value;
}

void SwellReverb::clear() noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        for (auto& comb : combs[static_cast<size_t> (c)])
        {
            std::fill (comb.line.begin(), comb.line.end(), 0.0f);
            // The damping filter's memory feeds the line, so leaving it would put a remnant of the
            // old sound back into the silence.
            comb.state = 0.0f;
        }
        for (auto& allpass : allpasses[static_cast<size_t> (c)])
            std::fill (allpass.line.begin(), allpass.line.end(), 0.0f);
    }
}

float SwellReverb::processSample (int channel, float input) noexcept
{
    float sample = input;
    process (channel, &sample, 1);
    return sample;
}

void SwellReverb::process (int channel, float* samples, int numSamples) noexcept
{
    // An unprepared channel may have empty lines, which the loop below would index out of bounds.
    if (channel < 0 || channel >= numChannels)
    {
        std::fill_n (samples, numSamples, 0.0f);
        return;
    }

    // The filters' states and indices are held in locals for the loop, so
    // that writing the output never forces them back to memory.
    auto& channelCombs = combs[static_cast<size_t> (channel)];
    auto& channelAllpasses = allpasses[static_cast<size_t> (channel)];

    // Feedback and damping are read once here, so they hold for the whole call; only indices and
    // states change and are written back at the end.
    std::array<float*, numCombs> combLines;
    std::array<int, numCombs> combIndex, combLength;
    std::array<float, numCombs> combState, combFeedback, combDamping;
    for (int i = 0; i < numCombs; ++i)
    {
        auto& comb = channelCombs[static_cast<size_t> (i)];
        combLines[static_cast<size_t> (i)] = comb.line.data();
        combIndex[static_cast<size_t> (i)] = comb.index;
        combLength[static_cast<size_t> (i)] = static_cast<int> (comb.line.size());
        combState[static_cast<size_t> (i)] = comb.state;
        combFeedback[static_cast<size_t> (i)] = comb.feedback;
        combDamping[static_cast<size_t> (i)] = comb.damping;
    }

    std::array<float*, numAllpasses> allpassLines;
    std::array<int, numAllpasses> allpassIndex, allpassLength;
    for (int i = 0; i < numAllpasses; ++i)
    {
        auto& allpass = channelAllpasses[static_cast<size_t> (i)];
        allpassLines[static_cast<size_t> (i)] = allpass.line.data();
        allpassIndex[static_cast<size_t> (i)] = allpass.index;
        allpassLength[static_cast<size_t> (i)] = static_cast<int> (allpass.line.size());
    }

    for (int k = 0; k < numSamples; ++k)
    {
        const float input = samples[k];
        float sum = 0.0f;
        for (size_t i = 0; i < numCombs; ++i)
        {
            float* line = combLines[i];
            const int index = combIndex[i];
            // The slot about to be overwritten holds the oldest sample, so reading before writing
            // makes the delay exactly the line's length.
            const float y = line[index];
            // A one-pole low-pass inside the loop, so highs die away faster than lows with each
            // pass. With damping 0.325 and feedback 0.825, a first echo of 1 leaves a state of
            // 0.675 and sends 0.557 round again.
            combState[i] = combDamping[i] * combState[i] + (1.0f - combDamping[i]) * y;
            line[index] = combState[i] * combFeedback[i] + input;
            combIndex[i] = index + 1 == combLength[i] ? 0 : index + 1;
            // The undamped echo is what is heard, and the input itself is not added, so nothing
            // comes out until the shortest comb has gone round once.
            sum += y;
        }

        float s = sum * 0.25f;
        for (size_t i = 0; i < numAllpasses; ++i)
        {
            float* line = allpassLines[i];
            const int index = allpassIndex[i];
            const float b = line[index];
            // The line must take `s` before the next statement replaces it with the output. A lone
            // 1 leaves at once as -1, then returns as 1 after one line length and as 0.5 after
            // two.
            line[index] = b * allpassFeedback + s;
            s = b - s;
            allpassIndex[i] = index + 1 == allpassLength[i] ? 0 : index + 1;
        }
        samples[k] = s;
    }

    // Storing the positions and states lets the next call carry on exactly here, so splitting a
    // signal into blocks of any size gives the same output.
    for (int i = 0; i < numCombs; ++i)
    {
        channelCombs[static_cast<size_t> (i)].index = combIndex[static_cast<size_t> (i)];
        channelCombs[static_cast<size_t> (i)].state = combState[static_cast<size_t> (i)];
    }
    for (int i = 0; i < numAllpasses; ++i)
        channelAllpasses[static_cast<size_t> (i)].index = allpassIndex[static_cast<size_t> (i)];
}

// Neither index is checked, so both must be in range; a channel never prepared reports 0.
int SwellReverb::getCombLength (int channel, int comb) const noexcept
{
    return static_cast<int> (combs[static_cast<size_t> (channel)][static_cast<size_t> (comb)].line.size());
}

int SwellReverb::getAllpassLength (int channel, int allpass) const noexcept
{
    return static_cast<int> (allpasses[static_cast<size_t> (channel)][static_cast<size_t> (allpass)].line.size());
}
