#pragma once

#include "processor/OrvaAudioProcessor.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Orva outside a host: made, laid out, set up, prepared and seeded the same
// way for orva-render, orva-soundcheck and the tests, and streamed block by
// block as a host would stream it.
namespace offline
{
using Channels = std::vector<std::vector<float>>;

// How an offline Orva is made.
struct Setup
{
    double sampleRate = 48000.0;
    int blockSize = 512; // the largest block it will be given
    int numChannels = 2; // 1 or 2, input and output alike
    int sidechainChannels = 0; // 0 (its bus off), 1 or 2

    // Runs before prepareToPlay, so the look-ahead follows the
    // "latencyMode" it leaves.
    std::function<void (OrvaAudioProcessor&)> configure;

    // After prepareToPlay the Volume Shape's generator gets the seed and the
    // Reverse Swell's the seed + 1, so their decisions stay independent as
    // they are in a host; without one they are left as a host leaves them.
    std::optional<juce::int64> seed;

    // The host's transport, which the processor reads before each block; it
    // must outlive the processor. None, as in a host without a transport:
    // synced lengths follow 120 BPM.
    juce::AudioPlayHead* playHead = nullptr;
};

// A transport that reports a tempo and nothing else, as a host reports its
// tempo map: change it between blocks to change the tempo there. Without a
// tempo it reports a position that carries none, as some hosts do.
class TempoPlayHead final : public juce::AudioPlayHead
{
public:
    explicit TempoPlayHead (std::optional<double> initialBpm) noexcept : bpm (initialBpm) {}

    void setBpm (std::optional<double> newBpm) noexcept { bpm = newBpm; }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    std::optional<double> bpm;
};

// A prepared processor as `setup` describes it, in non-real-time mode; nullptr
// when it does not take that many channels.
std::unique_ptr<OrvaAudioProcessor> prepareOrva (const Setup& setup);

// Lays out the main input and output with `numChannels` each and the
// sidechain with `sidechainChannels` (0: off), as a host would; false when
// the processor refuses it. Blocks then carry the main channels first and
// the sidechain's after them.
bool setLayout (juce::AudioProcessor& processor, int numChannels, int sidechainChannels = 0);

void seedEngines (OrvaAudioProcessor& processor, juce::int64 seed);

// A stretch of the stream: where it starts, in samples from the stream's
// start, and how many samples it lasts.
struct Span
{
    juce::int64 start = 0;
    int length = 0;
};

// One accepted onset and what it set off, on the stream's time line: the
// onset where its hit came in, the events where they sound (the look-ahead
// after the input they belong to). A length of 0: not fired.
struct LoggedOnset
{
    juce::int64 position = 0;
    Span shape;
    int swellCount = 0;
    std::array<Span, 2> swells;
};

// Every onset the processor reports while it is watched. It grows inside
// processBlock, so it is for offline runs only.
class EventLog final : public OrvaAudioProcessor::EventObserver
{
public:
    // The stream position of the block about to be processed.
    void startBlock (juce::int64 streamPosition) noexcept { blockStart = streamPosition; }

    void onsetHandled (const OrvaAudioProcessor::OnsetEvents& events) noexcept override;

    const std::vector<LoggedOnset>& getOnsets() const noexcept { return onsets; }

private:
    juce::int64 blockStart = 0;
    std::vector<LoggedOnset> onsets;
};

// What runs around each block of a loop. `beforeBlock` may set parameters
// and fill the block's MIDI (positions within the block), which is cleared
// again after the block; `afterBlock` sees the processed block.
struct BlockHooks
{
    std::function<void (int blockIndex, juce::int64 start, juce::MidiBuffer& midi)> beforeBlock;
    std::function<void (int blockIndex, juce::int64 start, int numSamples)> afterBlock;

    // MIDI on the stream's time line (positions in samples from its start):
    // each block gets its share, before `beforeBlock` runs.
    const juce::MidiBuffer* midi = nullptr;
};

// Feeds a processor one block after another, as a host would: the hooks
// around each block, the event log told where each block starts.
class BlockStream
{
public:
    explicit BlockStream (juce::AudioProcessor& processor, BlockHooks hooks = {}, EventLog* log = nullptr);

    // Processes the next block in place.
    void process (juce::AudioBuffer<float>& block);

    juce::int64 getPosition() const noexcept { return position; }

private:
    juce::AudioProcessor& processor;
    const BlockHooks hooks;
    EventLog* const log;
    juce::MidiBuffer midi;
    juce::int64 position = 0;
    int blockIndex = 0;
};

// Blocks of `blockSize` up to `length`, the last one shorter.
std::vector<int> blocksOf (juce::int64 length, int blockSize);

// Streams `signal` through `processor` in place, block after block of the
// given sizes (together no longer than the signal).
void streamInBlocks (juce::AudioProcessor& processor, Channels& signal, const std::vector<int>& blockSizes,
                     const BlockHooks& hooks = {}, EventLog* log = nullptr);

// One run of an offline Orva over a whole signal.
struct Render
{
    Channels output; // on the processor's time line: the input comes out `latency` later
    std::vector<LoggedOnset> onsets;
    int latency = 0;
};

// The input, then silence for the look-ahead and `tailSamples`, streamed in
// blocks of the setup's size with the events logged.
Render render (const Setup& setup, const Channels& input, juce::int64 tailSamples, const BlockHooks& hooks = {});
} // namespace offline
