/*
 * Runs one render job: it reads the input, streams it through the processor in blocks, and writes
 * a WAV and, if asked for, a plot. renderJob opens the files and sets up the processor, then
 * renderBlocks pulls each block through BlockRenderer, which shifts the output back by the latency
 * and measures levels on the way. Events logged during the run are moved onto the same time line
 * for the plot and the report. Outputs stay in temporary files until everything has been rendered
 * and drawn, so an error or a stop request before then leaves the targets untouched.
 */
#include "Render.h"

#include "AudioFiles.h"
#include "RenderError.h"
#include "RenderPlot.h"

#include "offline/OfflineRunner.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// The processor is handed a pointer to `playHead`, so the caller has to keep the play head alive
// for as long as the processor.
std::unique_ptr<OrvaAudioProcessor> prepareProcessor (const RenderConfig& config, juce::AudioPlayHead& playHead,
                                                      double sampleRate, int numChannels, int sidechainChannels)
{
    // The processor's layout follows the files, as a host's tracks would.
    auto processor = offline::prepareOrva ({ .sampleRate = sampleRate,
                                             .blockSize = config.blockSize,
                                             .numChannels = numChannels,
                                             .sidechainChannels = sidechainChannels,
                                             .configure = [&config] (OrvaAudioProcessor& orva) { config.settings.applyTo (orva); },
                                             .seed = config.settings.seed,
                                             .playHead = &playHead });
    if (processor == nullptr)
        throw RenderError (ExitCode::input, "the processor does not take " + juce::String (numChannels) + " channels");
    return processor;
}

// The events the processor reported, moved onto the output file's time line:
// output sample t is input sample t, so an onset keeps its input position and
// an event loses the look-ahead it was scheduled behind.
struct EventsOnOutput
{
    EventsOnOutput (const std::vector<offline::LoggedOnset>& logged, int latency)
    {
        // With a latency of 4800, a span starting at 5800 moves to 1000; its length stays the
        // same.
        auto onOutput = [latency] (const offline::Span& span) { return EventSpan { span.start - latency, span.length }; };
        for (const auto& onset : logged)
        {
            onsets.push_back (onset.position);
            // A length of 0 means that the onset started no shape.
            if (onset.shape.length > 0)
                shapes.push_back (onOutput (onset.shape));
            for (int i = 0; i < onset.swellCount; ++i)
                swells.push_back (onOutput (onset.swells[static_cast<size_t> (i)]));
            // These count onsets, not spans: an onset with three swells adds three entries to
            // `swells` but only one to `swellsFired`.
            swellsFired += onset.swellCount > 0 ? 1 : 0;
            shapesFired += onset.shape.length > 0 ? 1 : 0;
        }
    }

    std::vector<juce::int64> onsets;
    std::vector<EventSpan> swells, shapes;
    int swellsFired = 0, shapesFired = 0;
};

float peakOf (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    // The largest absolute sample over all channels. It stays 0 for an empty range, so blocks
    // without input or kept output leave the running peaks alone.
    float peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        peak = std::max (peak, buffer.getMagnitude (channel, start, numSamples));
    return peak;
}

juce::String titleOf (const RenderJob& job)
{
    // The arrow is not ASCII, so its bytes have to be marked as UTF-8; juce::String takes a plain
    // char literal as ASCII.
    const juce::String arrow (juce::CharPointer_UTF8 ("  \xe2\x86\x92  "));
    const auto from = job.demo ? juce::String ("built-in drum loop, 120 BPM") : job.input.getFileName();
    return from + arrow + job.output.getFileName();
}

juce::String subtitleOf (const RenderConfig& config, const EventsOnOutput& log, int latency, double sampleRate)
{
    // Dividing by the double sample rate keeps the fraction: 36000 samples at 48000 Hz show as
    // 0.75 s. The swell and shape figures count spans, unlike the "fired" counts in the report.
    return config.settingsDescription + "   |   look-ahead " + juce::String (latency / sampleRate, 2)
           + " s, compensated   |   " + juce::String (log.onsets.size()) + " onsets, "
           + juce::String (log.swells.size()) + " swells, " + juce::String (log.shapes.size()) + " shapes";
}

// The stream the processor sees: the input, then silence for the look-ahead
// and the tail. Its first `latency` output samples are dropped, which lines
// output sample t up with input sample t. Measures both sides as it goes.
class BlockRenderer
{
public:
    // `key`, when given, goes to the sidechain; `notes` (on the stream's
    // time line) to the MIDI input.
    BlockRenderer (juce::AudioFormatReader& source, OrvaAudioProcessor& orva, int blockSize, juce::int64 tailSamples,
                   bool drawsWaves, juce::AudioFormatReader* key, const juce::MidiBuffer* notes)
        : latency (orva.getLatencySamples()),
          inputSamples (source.lengthInSamples),
          outputSamples (source.lengthInSamples + tailSamples),
          reader (source),
          sidechainReader (key),
          stream (orva, { .beforeBlock = {}, .afterBlock = {}, .midi = notes }, &log),
          buffer (static_cast<int> (source.numChannels + (key != nullptr ? key->numChannels : 0u)), blockSize),
          main (buffer.getArrayOfWritePointers(), static_cast<int> (source.numChannels), blockSize),
          sidechain (buffer.getArrayOfWritePointers() + main.getNumChannels(), buffer.getNumChannels() - main.getNumChannels(),
                     blockSize)
    {
        // Both overviews cover the output's length, so a column means the same time in each, even
        // though the input ends before the tail.
        if (drawsWaves)
        {
            inputWave.emplace (RenderPlot::waveColumns(), outputSamples);
            outputWave.emplace (RenderPlot::waveColumns(), outputSamples);
        }
    }

    // The extra `latency` samples push the end of the tail out of the processor. With 1000 input
    // samples, a tail of 200 and a latency of 700, the stream is 1900 long and 1200 samples are
    // kept.
    juce::int64 streamLength() const noexcept { return outputSamples + latency; }

    // Runs one block at `position` and returns the part of the buffer that
    // belongs in the output.
    juce::Range<int> process (juce::int64 position, int numSamples)
    {
        // Blocks must come in order and without gaps, because the processor and the stream carry
        // state from one to the next.
        jassert (position == stream.getPosition());
        // Whatever the readers don't fill has to be silence: the look-ahead, the tail and a
        // sidechain that ends early. Without this, the last block's output would be fed back in.
        buffer.clear();
        // The difference turns negative once the input is used up, and the limit makes that 0.
        // With 1000 input samples and blocks of 512, the counts are 512, 488, then 0.
        const auto fromInput = static_cast<int> (juce::jlimit<juce::int64> (0, numSamples, inputSamples - position));
        if (fromInput > 0 && ! reader.read (&main, 0, fromInput, position, true, true))
            throw RenderError (ExitCode::input, "the input could not be read to its end");
        // The input has to be measured before stream.process, which replaces it with the output in
        // the same memory.
        measure (main, 0, fromInput, position, inputPeak, inputWave);
        if (sidechainReader != nullptr)
        {
            // The sidechain has its own length: a shorter one continues as silence, and what a
            // longer one holds past the end of the stream is not read.
            const auto fromKey = static_cast<int> (
                juce::jlimit<juce::int64> (0, numSamples, sidechainReader->lengthInSamples - position));
            if (fromKey > 0 && ! sidechainReader->read (&sidechain, 0, fromKey, position, true, true))
                throw RenderError (ExitCode::input, "the sidechain could not be read to its end");
        }

        // A view of the same memory, cut to this block's length, since the last block may be
        // shorter than the buffer. The output therefore appears in `main` without a copy.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);
        stream.process (block);

        const juce::int64 outputStart = position - latency;
        // Skips what lies before output sample 0. With a latency of 700 and blocks of 512, the
        // first block starts at -700 and is skipped whole; the second starts at -188, so 188
        // samples are skipped and 324 kept.
        const auto skip = static_cast<int> (juce::jlimit<juce::int64> (0, numSamples, -outputStart));
        const auto keep = static_cast<int> (juce::jlimit<juce::int64> (0, numSamples - skip, outputSamples - outputStart - skip));
        measure (main, skip, keep, outputStart + skip, outputPeak, outputWave);
        // Offsets within this block, not positions in the output.
        return { skip, skip + keep };
    }

    // The main channels, which the output holds.
    const juce::AudioBuffer<float>& getBuffer() const noexcept { return main; }
    offline::EventLog& getEventLog() noexcept { return log; }
    const std::vector<offline::LoggedOnset>& getOnsets() const noexcept { return log.getOnsets(); }

    // Read once at construction. The stream length, the trimming and the event shift all rely on
    // this one value.
    const int latency;
    const juce::int64 inputSamples, outputSamples;
    float inputPeak = 0.0f, outputPeak = 0.0f;
    std::optional<WaveOverview> inputWave, outputWave;

private:
    static void measure (const juce::AudioBuffer<float>& source, int start, int numSamples, juce::int64 position,
                         float& peak, std::optional<WaveOverview>& wave)
    {
        peak = std::max (peak, peakOf (source, start, numSamples));
        if (wave)
            wave->add (source, start, numSamples, position);
    }

    juce::AudioFormatReader& reader;
    // Null when the render has no sidechain.
    juce::AudioFormatReader* const sidechainReader;
    // The order of these members matters: `stream` is given the address of `log`, and the two
    // views take their pointers from `buffer`, so each has to be built after what it refers to.
    // `buffer` must not be resized later, or the views would point at freed memory.
    offline::EventLog log;
    offline::BlockStream stream;
    juce::AudioBuffer<float> buffer;          // the main channels, then the sidechain's
    juce::AudioBuffer<float> main, sidechain; // views of them
};

// Runs the whole stream into the WAV; returns how long the blocks took, in ms.
double renderBlocks (BlockRenderer& renderer, PendingWav& wav, int blockSize,
                     const juce::File& output, std::atomic<float>& progress)
{
    // The clock covers the whole loop, so reading the input and writing the WAV count as well as
    // the processing.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto total = renderer.streamLength();
    for (juce::int64 position = 0; position < total; position += blockSize)
    {
        // Checked once per block, so a stop takes effect at the next block. The exception unwinds
        // past the uncommitted PendingWav, which is why the target stays as it was.
        if (renderStopRequested().load())
            throw RenderError (ExitCode::interrupted, "interrupted; " + output.getFullPathName() + " left as it was");

        const auto numSamples = static_cast<int> (std::min<juce::int64> (blockSize, total - position));
        const auto kept = renderer.process (position, numSamples);
        // Blocks that lie wholly inside the look-ahead have nothing to write.
        if (! kept.isEmpty())
            wav.write (renderer.getBuffer(), kept.getStart(), kept.getLength());
        // The division is done in double because a float can't hold large sample counts exactly.
        // The last block ends at `total`, so progress finishes at exactly 1.
        progress.store (static_cast<float> (static_cast<double> (position + numSamples) / static_cast<double> (total)));
    }
    return juce::Time::getMillisecondCounterHiRes() - started;
}

void writePlot (const juce::File& target, const PlotContent& content, PendingFile& pending)
{
    const auto image = RenderPlot::draw (content);
    auto stream = pending.openStream();
    juce::PNGImageFormat png;
    const bool written = png.writeImageToStream (image, *stream);
    // Flushing before the status check brings out errors from bytes that were still buffered. The
    // stream closes on return, before the caller commits the file.
    stream->flush();
    if (! written || stream->getStatus().failed())
        throw RenderError (ExitCode::output, "cannot write " + target.getFullPathName() + ": writing failed");
}
} // namespace

std::atomic<bool>& renderStopRequested() noexcept
{
    // One flag for the whole process. Nothing here clears it, so once it is set, later jobs stop
    // at their first block too.
    static std::atomic<bool> requested { false };
    return requested;
}

RenderReport renderJob (const RenderJob& job, const RenderConfig& config, std::atomic<float>& progress)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    juce::StringArray warnings;
    const auto reader = job.demo ? openDemoInput() : openAudioInput (job.input, warnings);
    const auto sampleRate = reader->sampleRate;
    const auto numChannels = static_cast<int> (reader->numChannels);

    // Both targets are checked before the work, so a bad path fails at once.
    PendingWav wav (job.output, sampleRate, numChannels, config.format);
    std::optional<PendingFile> pendingPlot;
    if (job.plot)
        pendingPlot.emplace (*job.plot);

    std::unique_ptr<juce::AudioFormatReader> key;
    if (config.sidechain)
    {
        key = openAudioInput (*config.sidechain, warnings);
        // Both files are read at the same sample position and neither is resampled, so different
        // rates would let them drift apart.
        if (key->sampleRate != sampleRate)
            throw RenderError (ExitCode::input, "the sidechain " + config.sidechain->getFileName() + " runs at "
                                                    + juce::String (key->sampleRate) + " Hz, the input at "
                                                    + juce::String (sampleRate) + " Hz");
    }
    std::optional<juce::MidiBuffer> notes;
    if (config.midi)
        notes = readMidiFile (*config.midi, sampleRate);

    // Declared before the processor, so it is destroyed after it.
    offline::TempoPlayHead playHead (config.bpm);
    auto processor = prepareProcessor (config, playHead, sampleRate, numChannels,
                                       key != nullptr ? static_cast<int> (key->numChannels) : 0);
    // The processor is asked only after its settings have been applied. A configured tail of 0
    // counts as a value and gives no tail.
    const double tailSeconds = config.tailSeconds.value_or (processor->getTailLengthSeconds());
    // The renderer keeps references and pointers to the reader, the processor, the sidechain and
    // the notes, so all of them have to outlive it. A tail of 2 s at 48000 Hz becomes 96000
    // samples.
    BlockRenderer renderer (*reader, *processor, config.blockSize, juce::roundToInt (tailSeconds * sampleRate),
                            job.plot.has_value(), key.get(), notes ? &*notes : nullptr);
    processor->setEventObserver (&renderer.getEventLog());
    const auto processingMs = renderBlocks (renderer, wav, config.blockSize, job.output, progress);
    // The log belongs to the renderer, which is destroyed before the processor, so the processor
    // must not hold on to it after the last block.
    processor->setEventObserver (nullptr);
    const EventsOnOutput log (renderer.getOnsets(), renderer.latency);

    // The two waves exist only because the same `job.plot` made the renderer collect them. They
    // are moved out here and can't be used afterwards.
    if (job.plot)
        writePlot (*job.plot, { titleOf (job), subtitleOf (config, log, renderer.latency, sampleRate), sampleRate,
                                renderer.outputSamples, std::move (*renderer.inputWave), std::move (*renderer.outputWave),
                                log.onsets, log.swells, log.shapes },
                   *pendingPlot);

    // The plot is already complete in its temporary file, so a failure to draw or write it leaves
    // both targets as they were.
    wav.commit();
    if (pendingPlot)
        pendingPlot->commit();

    RenderReport report;
    report.sampleRate = sampleRate;
    report.numChannels = numChannels;
    report.inputSamples = renderer.inputSamples;
    report.outputSamples = renderer.outputSamples;
    report.latencySamples = renderer.latency;
    report.onsets = static_cast<int> (log.onsets.size());
    report.swellsFired = log.swellsFired;
    report.shapesFired = log.shapesFired;
    report.inputPeak = renderer.inputPeak;
    report.outputPeak = renderer.outputPeak;
    report.processingSeconds = processingMs * 0.001;
    // Unlike the processing time, this also covers opening the files, preparing the processor,
    // drawing the plot and both commits.
    report.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
    report.warnings = warnings;
    return report;
}
