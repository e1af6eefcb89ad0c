#pragma once

#include <array>
#include <vector>

// The small reverb a reverse swell is rendered with: Freeverb's structure
// (damped parallel combs, then series allpasses, 23 samples of stereo
// spread) reduced to four combs and two allpasses per channel.
//
// Audio thread only; delay lines are sized in prepare.
class SwellReverb
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int numCombs = 4;
    static constexpr int numAllpasses = 2;

    void prepare (double newSampleRate, int channels);

    // Comb feedback 0.7..0.95 for r in 0..1.
    void setRoomSize (float roomSize) noexcept;
    // Comb damping 0.05..0.6 for d in 0..1.
    void setDamping (float damping) noexcept;

    // Silences every line; the indices stay where they are.
    void clear() noexcept;

    // One output sample of channel `channel` for one input sample; 0 for a
    // channel that was not prepared.
    float processSample (int channel, float input) noexcept;

    // Processes `numSamples` of one channel in place (the same as calling
    // processSample for each sample in turn).
    void process (int channel, float* samples, int numSamples) noexcept;

    int getNumChannels() const noexcept { return numChannels; }
    int getCombLength (int channel, int comb) const noexcept;
    int getAllpassLength (int channel, int allpass) const noexcept;
    float getCombFeedback() const noexcept { return combs[0][0].feedback; }
    float getCombDamping() const noexcept { return combs[0][0].damping; }

private:
    struct CombFilter
    {
        std::vector<float> line;
        int index = 0;
        float feedback = 0.0f;
        float damping = 0.0f;
        float state = 0.0f;
    };

    struct AllpassFilter
    {
        std::vector<float> line;
        int index = 0;
    };

    std::array<std::array<CombFilter, numCombs>, maxChannels> combs;
    std::array<std::array<AllpassFilter, numAllpasses>, maxChannels> allpasses;
    double sampleRate = 48000.0;
    int numChannels = maxChannels;
};
