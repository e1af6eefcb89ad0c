#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>

// The delay line the whole output runs behind, so that events can start
// before the transient that caused them. Its buffer is sized once for the
// longest look-ahead, so a change of look-ahead never allocates, and it
// doubles as the recent-input history from which a hit is captured.
//
// Threads: prepare, process and clear run on host threads that never overlap.
// The current delay is the one field written from elsewhere (the latency
// mode listener); process reads it once per block.
class LookaheadDelay
{
public:
    static constexpr int extraHistorySamples = 8192;
    static constexpr double longestLookaheadSeconds = 1.5;

    void prepare (const juce::dsp::ProcessSpec& spec);
    void setCurrentDelay (int delaySamples) noexcept;
    void process (juce::AudioBuffer<float>& block) noexcept { process (block, currentDelay.load()); }

    // With the look-ahead the caller read at the start of its block, so that
    // everything placed in that block agrees with how far the audio moved.
    void process (juce::AudioBuffer<float>& block, int delaySamples) noexcept;
    void clear() noexcept;

    int getCurrentDelay() const noexcept { return currentDelay.load(); }
    int getMaximumDelay() const noexcept { return maximumDelay; }
    double getSampleRate() const noexcept { return sampleRate; }

    // The history read by the swell capture. Before a block is processed, the
    // newest sample is the last one of the previous block, at
    // (getWritePosition() - 1 + getHistoryLength()) % getHistoryLength().
    const juce::AudioBuffer<float>& getHistory() const noexcept { return buffer; }
    int getHistoryLength() const noexcept { return buffer.getNumSamples(); }
    int getWritePosition() const noexcept { return writePosition; }

private:
    juce::AudioBuffer<float> buffer;
    int writePosition = 0;
    std::atomic<int> currentDelay { 0 };
    int maximumDelay = 0;
    double sampleRate = 48000.0;
};
