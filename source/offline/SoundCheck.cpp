/*
 * Measures float buffers and compares renders made with different block sizes. The measures keep
 * no state between calls: rms, median and toDb serve gapAtHit, while envelope yields frames for
 * modulationSpectrum, whose result prominence reads. preparedOrva returns a factory that
 * largestBlockSizeDifference can call once per block size, rendering through the offline runner.
 * silenceDb is minus infinity and stands for no level, so code that averages or subtracts levels
 * has to handle it.
 */
#include "offline/SoundCheck.h"

#include "offline/OfflineRunner.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace soundcheck
{
namespace
{
// Covers from up to but not including to, and an empty range gives 0. The caller keeps the range
// inside the signal.
double rms (Samples signal, int from, int to) noexcept
{
    double sum = 0.0;
    for (int n = from; n < to; ++n)
        sum += static_cast<double> (signal[static_cast<size_t> (n)]) * signal[static_cast<size_t> (n)];
    return to > from ? std::sqrt (sum / (to - from)) : 0.0;
}

// Takes its values by copy because nth_element reorders them.
double median (std::vector<double> values)
{
    if (values.empty())
        return silenceDb;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t> (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    if (values.size() % 2 == 1)
        return *middle;
    const double upper = *middle;
    // nth_element leaves nothing larger before middle, so the largest value there is the lower of
    // the two middle ones: {4, 1, 3, 2} gives 3 and 2, hence 2.5.
    const double lower = *std::max_element (values.begin(), middle);
    return lower == silenceDb || upper == silenceDb ? std::min (lower, upper) : 0.5 * (lower + upper);
}
} // namespace

double toDb (double amplitude) noexcept
{
    // An amplitude of 0.5 gives about -6 dB; zero and negative amplitudes give silenceDb instead
    // of reaching the logarithm.
    return amplitude > 0.0 ? 20.0 * std::log10 (amplitude) : silenceDb;
}

Step largestStep (Samples gain) noexcept
{
    Step largest;
    for (size_t n = 1; n < gain.size(); ++n)
    {
        const float step = std::abs (gain[n] - gain[n - 1]);
        // The position test lets the first known pair count even when its step is 0, so a flat
        // curve reports position 1 rather than -1. For {0.2, NaN, 0.5, 0.75} only the last pair is
        // known: 0.25 at position 3. Ties keep the earliest.
        if (std::isfinite (step) && (largest.position < 0 || step > largest.size))
            largest = { step, static_cast<int> (n) };
    }
    return largest;
}

std::vector<float> appliedGain (Samples output, Samples input, float floor)
{
    // The longer buffer's extra samples are ignored.
    const size_t length = std::min (output.size(), input.size());
    std::vector<float> gain (length);
    for (size_t n = 0; n < length; ++n)
        gain[n] = std::abs (input[n]) >= floor ? output[n] / input[n] : std::numeric_limits<float>::quiet_NaN();
    return gain;
}

GapAtHit gapAtHit (Samples signal, int hitPosition, float referencePeak, int windowStart, int lastWindowSamples,
                   double floorDb)
{
    GapAtHit gap;
    hitPosition = std::min (hitPosition, static_cast<int> (signal.size()));
    windowStart = std::max (0, windowStart);

    // With a reference peak of 0.5 and -60 dB, samples must exceed 0.0005 to count as audible.
    const double floor = referencePeak * std::pow (10.0, floorDb / 20.0);
    // Searches backwards from the sample before the hit, so the first match is the last audible
    // one. For a hit at 1000 and a match at 899 the gap is 101; with no match both fields stay -1.
    for (int n = hitPosition - 1; n >= windowStart; --n)
        if (std::abs (signal[static_cast<size_t> (n)]) > floor)
        {
            gap.lastAudible = n;
            gap.gapSamples = hitPosition - n;
            break;
        }

    std::vector<double> windowDb;
    // Windows are laid back from the hit so that the first ends exactly there. With the hit at
    // 1000, a start of 0 and 300 samples each, they begin at 700, 400 and 100, and the first 100
    // samples go unused. The window length must be positive for the loop to end.
    for (int end = hitPosition; end - lastWindowSamples >= windowStart; end -= lastWindowSamples)
        windowDb.push_back (toDb (rms (signal, end - lastWindowSamples, end)));
    // When not even one window fits, the levels keep their defaults but the gap found above is
    // still returned.
    if (windowDb.empty())
        return gap;

    gap.lastWindowDb = windowDb.front();
    gap.medianDb = median (windowDb);
    // Both silent: no sag; otherwise an infinite difference says it plainly.
    gap.lastVsMedianDb = gap.lastWindowDb == gap.medianDb ? 0.0 : gap.lastWindowDb - gap.medianDb;
    return gap;
}

double energyBelowDb (Samples signal, double sampleRate, double cutoffHz)
{
    if (signal.empty())
        return silenceDb;

    // Finds the smallest power of two that holds the signal, at least 2: 5 samples give order 3
    // and size 8, the rest zeros.
    int order = 1;
    while ((size_t { 1 } << order) < signal.size())
        ++order;
    const int size = 1 << order;

    juce::dsp::FFT fft (order);
    // The transform works in place and writes real and imaginary parts in pairs, so it needs twice
    // the FFT size.
    std::vector<float> data (static_cast<size_t> (2 * size), 0.0f);
    std::copy (signal.begin(), signal.end(), data.begin());
    fft.performRealOnlyForwardTransform (data.data(), true);

    // Bins 1 .. size/2 - 1 stand for their negative twins too.
    double below = 0.0, total = 0.0;
    for (int k = 0; k <= size / 2; ++k)
    {
        const double re = data[static_cast<size_t> (2 * k)], im = data[static_cast<size_t> (2 * k + 1)];
        // Bin 0 and bin size / 2 have no negative twin, so they count once.
        const double energy = (re * re + im * im) * (k == 0 || k == size / 2 ? 1.0 : 2.0);
        total += energy;
        // At 48000 Hz and size 1024 the bins lie 46.875 Hz apart, so a 100 Hz cutoff takes bins 0,
        // 1 and 2. DC counts as below any positive cutoff.
        if (k * sampleRate / size < cutoffHz)
            below += energy;
    }
    return total > 0.0 && below > 0.0 ? 10.0 * std::log10 (below / total) : silenceDb;
}

std::vector<float> envelope (Samples signal, int frameSamples, int hopSamples)
{
    std::vector<double> window (static_cast<size_t> (frameSamples));
    double windowSum = 0.0;
    for (int i = 0; i < frameSamples; ++i)
    {
        // The half-sample offset keeps the window symmetric and its end weights above zero.
        window[static_cast<size_t> (i)] = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (i + 0.5) / frameSamples);
        windowSum += window[static_cast<size_t> (i)];
    }

    std::vector<float> frames;
    // Only whole frames are taken: 1000 samples with frames of 400 and a hop of 200 give four,
    // starting at 0, 200, 400 and 600. A signal shorter than one frame gives none.
    for (size_t start = 0; start + static_cast<size_t> (frameSamples) <= signal.size(); start += static_cast<size_t> (hopSamples))
    {
        double sum = 0.0;
        for (int i = 0; i < frameSamples; ++i)
        {
            const double x = signal[start + static_cast<size_t> (i)];
            sum += window[static_cast<size_t> (i)] * x * x;
        }
        // Dividing by the window's sum makes a constant signal read as its own magnitude.
        frames.push_back (static_cast<float> (std::sqrt (sum / windowSum)));
    }
    return frames;
}

ModulationSpectrum modulationSpectrum (std::span<const float> frames, double frameRateHz, double maxHz, double stepHz,
                                       double detrendSeconds)
{
    ModulationSpectrum spectrum;
    spectrum.frameRateHz = frameRateHz;
    const int count = static_cast<int> (frames.size());
    // Too few frames return empty frequency and level lists, with a resolution of 0.
    if (count < 4)
        return spectrum;
    spectrum.resolutionHz = frameRateHz / count;

    // The average spans this many frames on either side: 0.1 s at 1000 frames per second gives 50,
    // so 101 frames in all. Near the ends it covers just the frames that exist.
    const int half = std::max (1, static_cast<int> (std::round (detrendSeconds * frameRateHz / 2.0)));
    std::vector<double> relative (static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
    {
        double sum = 0.0;
        const int from = std::max (0, i - half), to = std::min (count - 1, i + half);
        for (int j = from; j <= to; ++j)
            sum += frames[static_cast<size_t> (j)];
        const double average = sum / (to - from + 1);
        // A silent stretch has no average to divide by and counts as no movement.
        relative[static_cast<size_t> (i)] = average > 0.0 ? frames[static_cast<size_t> (i)] / average - 1.0 : 0.0;
    }

    double windowSum = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (i + 0.5) / count);
        relative[static_cast<size_t> (i)] *= w;
        windowSum += w;
    }

    // Any frequency, not only bins: the hop rate need not fall on one.
    for (double f = stepHz; f <= maxHz + 1.0e-9; f += stepHz)
    {
        double re = 0.0, im = 0.0;
        const double w = 2.0 * std::numbers::pi * f / frameRateHz;
        for (int i = 0; i < count; ++i)
        {
            re += relative[static_cast<size_t> (i)] * std::cos (w * i);
            im -= relative[static_cast<size_t> (i)] * std::sin (w * i);
        }
        // Scaled so that a modulation depth m (1 + m cos) reads as m.
        spectrum.frequenciesHz.push_back (f);
        // A cosine of depth m puts half its amplitude at the positive frequency, hence the factor
        // 2; a depth of 0.1 reads as about -20 dB.
        spectrum.levelsDb.push_back (toDb (2.0 * std::hypot (re, im) / windowSum));
    }
    return spectrum;
}

Prominence prominence (const ModulationSpectrum& spectrum, double frequencyHz, double guardHz, double spanHz)
{
    Prominence result;
    std::vector<double> neighbours;
    for (size_t i = 0; i < spectrum.frequenciesHz.size(); ++i)
    {
        // With a resolution of 0.5, a guard of 2 and a span of 10 around 50 Hz, 49.5 to 50.5 feeds
        // the peak, and 40 to 48 and 52 to 60 feed the neighbours. What lies between belongs to
        // neither, so the peak's skirts do not raise the median.
        const double distance = std::abs (spectrum.frequenciesHz[i] - frequencyHz);
        if (distance <= spectrum.resolutionHz)
            result.peakDb = std::max (result.peakDb, spectrum.levelsDb[i]);
        else if (distance >= guardHz && distance <= spanHz)
            neighbours.push_back (spectrum.levelsDb[i]);
    }
    result.neighboursDb = median (neighbours);
    // If either level is silent, aboveDb stays 0 instead of becoming infinite or NaN.
    if (result.peakDb != silenceDb && result.neighboursDb != silenceDb)
        result.aboveDb = result.peakDb - result.neighboursDb;
    return result;
}

Channels renderInBlocks (juce::AudioProcessor& processor, const Channels& input, int blockSize)
{
    // The output is as long as the input and is not shifted for latency, so a delayed ending is
    // cut off.
    Channels output = input;
    offline::streamInBlocks (processor, output,
                             offline::blocksOf (output.empty() ? 0 : static_cast<juce::int64> (output[0].size()), blockSize));
    return output;
}

BlockSizeDifference largestBlockSizeDifference (const PreparedProcessor& prepared, const Channels& input,
                                                const std::vector<int>& blockSizes, double sampleRate)
{
    std::vector<Channels> renders;
    for (int blockSize : blockSizes)
    {
        // Each block size gets its own processor, so no state carries over from one render to the
        // next.
        const auto processor = prepared (sampleRate, blockSize);
        renders.push_back (renderInBlocks (*processor, input, blockSize));
    }

    BlockSizeDifference result;
    float largest = 0.0f;
    // Compares every pair once. The renders are all copies of the same input in shape, so one set
    // of indices fits both. Identical renders never pass the strict comparison and leave position
    // at -1 and both block sizes at 0.
    for (size_t a = 0; a < renders.size(); ++a)
        for (size_t b = a + 1; b < renders.size(); ++b)
            for (size_t c = 0; c < renders[a].size(); ++c)
                for (size_t n = 0; n < renders[a][c].size(); ++n)
                    if (const float difference = std::abs (renders[a][c][n] - renders[b][c][n]); difference > largest)
                    {
                        largest = difference;
                        result.blockSizeA = blockSizes[a];
                        result.blockSizeB = blockSizes[b];
                        result.position = static_cast<int> (n);
                    }
    result.largestDbfs = toDb (largest);
    return result;
}

PreparedProcessor preparedOrva (std::function<void (OrvaAudioProcessor&)> configure, int seed)
{
    // The lambda owns configure and copies it into each Setup, so the factory can be called
    // repeatedly.
    return [configure = std::move (configure), seed] (double sampleRate, int blockSize) {
        return std::unique_ptr<juce::AudioProcessor> (offline::prepareOrva (
            { .sampleRate = sampleRate, .blockSize = blockSize, .numChannels = 2, .configure = configure, .seed = seed }));
    };
}
} // namespace soundcheck
