#pragma once

// Splits one frequency band out of a signal: two cascaded one-pole low-passes
// at the band's upper and lower edges, whose difference is the band. What is
// not in the band is the input minus that difference.
class BandFilter
{
public:
    // Edges closer to the full range than this count as "no band".
    static constexpr double fullRangeLowHz = 25.0;
    static constexpr double fullRangeHighHz = 19000.0;
    // The lowest edge it sets: the parameters stop at 20 Hz, so this only
    // guards against a stray value.
    static constexpr double lowestCutoffHz = 5.0;

    void prepare (double newSampleRate) noexcept;
    void reset() noexcept;

    // Edges in either order; the coefficients follow every call, the states
    // are left running.
    void setBand (double loHz, double hiHz) noexcept;

    // Runs the filter over a block: each sample becomes
    // `combine (input, bandComponent, index)`. The states live in registers
    // for the loop.
    template <typename Combine>
    void process (float* samples, int numSamples, Combine&& combine) noexcept
    {
        float high = stateHigh, low = stateLow;
        const float cHigh = coeffHigh, cLow = coeffLow;
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            high += (x - high) * cHigh;
            low += (high - low) * cLow;
            samples[i] = combine (x, high - low, i);
        }
        stateHigh = high;
        stateLow = low;
    }

    // Runs two filters over their own channels in one loop, each sample as
    // process would make it. Each chain waits on its own previous
    // sample, so two chains side by side take little longer than one.
    template <typename Combine>
    static void processPair (BandFilter& first, BandFilter& second, float* firstSamples, float* secondSamples,
                             int numSamples, Combine&& combine) noexcept
    {
        float highA = first.stateHigh, lowA = first.stateLow;
        float highB = second.stateHigh, lowB = second.stateLow;
        const float cHighA = first.coeffHigh, cLowA = first.coeffLow;
        const float cHighB = second.coeffHigh, cLowB = second.coeffLow;
        for (int i = 0; i < numSamples; ++i)
        {
            const float a = firstSamples[i], b = secondSamples[i];
            highA += (a - highA) * cHighA;
            highB += (b - highB) * cHighB;
            lowA += (highA - lowA) * cLowA;
            lowB += (highB - lowB) * cLowB;
            firstSamples[i] = combine (a, highA - lowA, i);
            secondSamples[i] = combine (b, highB - lowB, i);
        }
        first.stateHigh = highA;
        first.stateLow = lowA;
        second.stateHigh = highB;
        second.stateLow = lowB;
    }

    // A non-finite input leaves the states non-finite for good; they start
    // again from silence instead.
    void recoverFromNonFiniteState() noexcept;

    bool isActive() const noexcept { return active; }

private:
    double sampleRate = 48000.0;
    float coeffHigh = 1.0f;
    float coeffLow = 0.0f;
    float stateHigh = 0.0f;
    float stateLow = 0.0f;
    bool active = false;
};
