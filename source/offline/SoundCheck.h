#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

namespace juce
{
class AudioProcessor;
}
class OrvaAudioProcessor;

// Measures of what an engineer hears, on plain float buffers: steps in a gain
// curve, the silence left between a swell and its hit, rumble, ripple at a
// frame rate, and whether the output depends on how a host slices time.
namespace soundcheck
{
using Samples = std::span<const float>;
using Channels = std::vector<std::vector<float>>;

inline constexpr double silenceDb = -std::numeric_limits<double>::infinity();

double toDb (double amplitude) noexcept;

//==============================================================================
// Gain curves

struct Step
{
    float size = 0.0f; // the largest |g[n] - g[n - 1]|
    int position = -1; // n; -1 for a curve with no two known neighbours
};

// The largest change between neighbouring samples of a gain curve: a step
// of 0.5 is a click, a smooth ramp of length L from 0 to 1 steps 1 / L.
// Samples that are NaN (gain unknown) are skipped with both their pairs.
Step largestStep (Samples gain) noexcept;

// The gain a gain-only process applied, output / input sample by sample.
// Where |input| is below `floor` the quotient is noise over noise, so the
// gain there is NaN (unknown). A sine input leaves such holes at every zero
// crossing and the curve's own steps inside them go unseen; the clean way is
// an input that never comes near zero: DC, or a slowly varying positive
// signal (a tone riding on a larger DC offset).
std::vector<float> appliedGain (Samples output, Samples input, float floor = 1.0e-4f);

//==============================================================================
// The gap at the hit

struct GapAtHit
{
    int lastAudible = -1;   // the last sample before the hit above the floor; -1: none
    int gapSamples = -1;    // hit - lastAudible: 1 when the swell sounds into the hit
    double lastWindowDb = silenceDb; // RMS of the `lastWindowSamples` before the hit
    double medianDb = silenceDb;     // median RMS of such windows over [windowStart, hit)
    double lastVsMedianDb = 0.0;     // lastWindowDb - medianDb: how far the swell sags (< 0) or climbs (> 0) into the hit
};

// How a signal that should rise into `hitPosition` (a Before swell) ends:
// its last sample louder than `floorDb` below `referencePeak`, and its level
// just before the hit against its typical level since `windowStart`.
GapAtHit gapAtHit (Samples signal, int hitPosition, float referencePeak, int windowStart, int lastWindowSamples,
                   double floorDb = -60.0);

//==============================================================================
// Rumble

// The energy of `signal` below `cutoffHz`, in dB relative to its whole
// energy: the finite signal's own spectrum (zero outside it, so no window
// and no leakage of its own), cut like a brick wall. silenceDb for none.
double energyBelowDb (Samples signal, double sampleRate, double cutoffHz);

//==============================================================================
// Modulation

// The signal's level in frames of `frameSamples`, one every `hopSamples`:
// the RMS under a Hann window, which hides partial periods of the carrier.
std::vector<float> envelope (Samples signal, int frameSamples, int hopSamples);

struct ModulationSpectrum
{
    double frameRateHz = 0.0;
    double resolutionHz = 0.0; // the Hann window's bin spacing over the envelope
    std::vector<double> frequenciesHz;
    std::vector<double> levelsDb;
};

// The spectrum of the envelope's relative movement: each frame divided by
// the envelope's own average over `detrendSeconds` around it (so a swell's
// slow rise does not bury a fast ripple), minus 1, Hann-windowed, evaluated
// every `stepHz` from `stepHz` to `maxHz`.
ModulationSpectrum modulationSpectrum (std::span<const float> envelope, double frameRateHz, double maxHz,
                                       double stepHz, double detrendSeconds = 0.1);

struct Prominence
{
    double peakDb = silenceDb;       // the largest level within one resolution of the frequency
    double neighboursDb = silenceDb; // the median level of the neighbours
    double aboveDb = 0.0;            // peakDb - neighboursDb
};

// How far the modulation at `frequencyHz` stands above the modulation
// frequencies beside it: those between `guardHz` and `spanHz` away on
// either side.
Prominence prominence (const ModulationSpectrum& spectrum, double frequencyHz, double guardHz, double spanHz);

//==============================================================================
// Block-size identity

// Makes a processor prepared for `sampleRate` and `blockSize`, set up and
// with its random generators seeded, identically for every block size.
using PreparedProcessor = std::function<std::unique_ptr<juce::AudioProcessor> (double sampleRate, int blockSize)>;

// The processor's output for `input` streamed in blocks of `blockSize`.
Channels renderInBlocks (juce::AudioProcessor& processor, const Channels& input, int blockSize);

struct BlockSizeDifference
{
    double largestDbfs = silenceDb; // the largest |a - b| between any two renders; silenceDb: all identical
    int blockSizeA = 0, blockSizeB = 0;
    int position = -1;
};

BlockSizeDifference largestBlockSizeDifference (const PreparedProcessor& prepared, const Channels& input,
                                                const std::vector<int>& blockSizes, double sampleRate);

//==============================================================================
// Orva itself

// A prepared stereo OrvaAudioProcessor: `configure` sets it up before
// prepareToPlay, then its engines are seeded as orva-render's --seed seeds them.
PreparedProcessor preparedOrva (std::function<void (OrvaAudioProcessor&)> configure, int seed);
} // namespace soundcheck
