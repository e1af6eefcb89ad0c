/*
 * Builds an Orva processor without a host and pushes whole signals through it block by block.
 * prepareOrva makes the processor, render sizes one buffer for input, latency and tail, and
 * streamInBlocks hands slices of that buffer to a BlockStream, which runs MIDI, hooks and
 * processBlock in a fixed order. The stream's position is the shared clock: it places each slice,
 * selects the MIDI for it and, through startBlock, lets EventLog turn block offsets into stream
 * positions.
 */
#include "offline/OfflineRunner.h"

#include <algorithm>

namespace offline
{
std::unique_ptr<OrvaAudioProcessor> prepareOrva (const Setup& setup)
{
    auto processor = std::make_unique<OrvaAudioProcessor>();
    if (! setLayout (*processor, setup.numChannels, setup.sidechainChannels))
        return nullptr;

    if (setup.configure)
        setup.configure (*processor);
    processor->setPlayHead (setup.playHead);
    processor->setNonRealtime (true);
    // prepareToPlay does not store the rate and block size in the JUCE base class, so without this
    // call getSampleRate() and getBlockSize() would not report the setup's values.
    processor->setRateAndBufferSizeDetails (setup.sampleRate, setup.blockSize);
    processor->prepareToPlay (setup.sampleRate, setup.blockSize);
    // Tests whether a seed is present, not its value, so a seed of 0 still seeds the engines.
    if (setup.seed)
        seedEngines (*processor, *setup.seed);
    return processor;
}

// Edits a copy of the bus layout, so the early returns leave the processor as it was. A processor
// with a single input bus is accepted only when no sidechain is asked for.
bool setLayout (juce::AudioProcessor& processor, int numChannels, int sidechainChannels)
{
    auto setOf = [] (int channels) {
        return channels == 1 ? juce::AudioChannelSet::mono()
                             : channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::discreteChannels (channels);
    };
    auto layout = processor.getBusesLayout();
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty() || numChannels < 1)
        return false;
    layout.inputBuses.getReference (0) = setOf (numChannels);
    layout.outputBuses.getReference (0) = setOf (numChannels);
    if (layout.inputBuses.size() > 1)
        layout.inputBuses.getReference (1) = sidechainChannels > 0 ? setOf (sidechainChannels) : juce::AudioChannelSet::disabled();
    else if (sidechainChannels > 0)
        return false;
    return processor.setBusesLayout (layout);
}

void seedEngines (OrvaAudioProcessor& processor, juce::int64 seed)
{
    processor.getVolumeShapeEngine().getRandom().setSeed (seed);
    processor.getReverseSwellEngine().getRandom().setSeed (seed + 1);
}

void EventLog::onsetHandled (const OrvaAudioProcessor::OnsetEvents& events) noexcept
{
    // Event positions count from the block's start, so startBlock must have run for this block
    // first. With blockStart 1024, a position of 100 is logged as 1124.
    LoggedOnset onset;
    onset.position = blockStart + events.position;
    if (events.shape.length > 0)
        onset.shape = { blockStart + events.shape.startDelay, events.shape.length };
    onset.swellCount = events.swells.count;
    // The count must not exceed 2, the size of onset.swells, because the index is not checked.
    for (int i = 0; i < events.swells.count; ++i)
    {
        const auto& swell = events.swells.swells[static_cast<size_t> (i)];
        onset.swells[static_cast<size_t> (i)] = { blockStart + swell.startDelay, swell.length };
    }
    onsets.push_back (onset);
}

// A length of 1200 in blocks of 512 gives 512, 512 and 176; a length of 0 gives no blocks. The
// block size must be positive, or start never advances.
std::vector<int> blocksOf (juce::int64 length, int blockSize)
{
    std::vector<int> sizes;
    for (juce::int64 start = 0; start < length; start += blockSize)
        sizes.push_back (static_cast<int> (std::min<juce::int64> (blockSize, length - start)));
    return sizes;
}

BlockStream::BlockStream (juce::AudioProcessor& processorToFeed, BlockHooks blockHooks, EventLog* eventLog)
    : processor (processorToFeed), hooks (std::move (blockHooks)), log (eventLog)
{
}

void BlockStream::process (juce::AudioBuffer<float>& block)
{
    if (log != nullptr)
        log->startBlock (position);
    // Copies only the events inside this block and shifts them to block positions: with the block
    // at 1024, an event at 1100 arrives at 76.
    if (hooks.midi != nullptr)
        midi.addEvents (*hooks.midi, static_cast<int> (position), block.getNumSamples(), -static_cast<int> (position));
    if (hooks.beforeBlock)
        hooks.beforeBlock (blockIndex, position, midi);

    processor.processBlock (block, midi);
    // The processor may leave events in the buffer; uncleared, they would be fed to it again with
    // the next block.
    midi.clear();

    if (hooks.afterBlock)
        hooks.afterBlock (blockIndex, position, block.getNumSamples());
    // Advances only after afterBlock, so both hooks see the same index and start for one block.
    position += block.getNumSamples();
    ++blockIndex;
}

void streamInBlocks (juce::AudioProcessor& processor, Channels& signal, const std::vector<int>& blockSizes,
                     const BlockHooks& hooks, EventLog* log)
{
    BlockStream stream (processor, hooks, log);
    std::vector<float*> pointers (signal.size());
    for (int blockSize : blockSizes)
    {
        for (size_t channel = 0; channel < signal.size(); ++channel)
            pointers[channel] = signal[channel].data() + stream.getPosition();
        // The buffer refers to the signal's own memory, so processing overwrites the signal in
        // place. The pointers are rebuilt for each block because process moves the stream's
        // position.
        juce::AudioBuffer<float> block (pointers.data(), static_cast<int> (pointers.size()), blockSize);
        stream.process (block);
    }
}

juce::Optional<juce::AudioPlayHead::PositionInfo> TempoPlayHead::getPosition() const
{
    PositionInfo position;
    if (bpm)
        position.setBpm (*bpm);
    return position;
}

Render render (const Setup& setup, const Channels& input, juce::int64 tailSamples, const BlockHooks& hooks)
{
    auto processor = prepareOrva (setup);
    jassert (processor != nullptr);

    EventLog log;
    processor->setEventObserver (&log);

    Render result;
    result.latency = processor->getLatencySamples();
    const juce::int64 length = (input.empty() ? 0 : static_cast<juce::int64> (input[0].size())) + result.latency + tailSamples;
    result.output = input;
    // Every channel takes the length derived from the first one. An input of 48000 samples with
    // latency 480 and a tail of 1000 streams 49480 samples, the added ones silent.
    for (auto& channel : result.output)
        channel.resize (static_cast<size_t> (length), 0.0f);

    streamInBlocks (*processor, result.output, blocksOf (length, setup.blockSize), hooks, &log);

    // The log is a local that is destroyed before the processor, so the processor must let go of
    // it first.
    processor->setEventObserver (nullptr);
    result.onsets = log.getOnsets();
    return result;
}
} // namespace offline
