#include "detection/OnsetDetector.h"

#include <algorithm>
#include <cmath>

namespace
{
// The interval counter stops here instead of overflowing after hours of
// silence: far above the longest minimum interval (500 ms at 384 kHz), so the
// interval test stays exact.
constexpr int samplesSinceOnsetLimit = 1 << 30;

constexpr float averageKeep = 0.985f;
constexpr float averageTake = 0.014999986f; // 1 - 0.985 in single precision
constexpr float bandPeakDecayPerOnset = 0.95f;
constexpr double peakSearchSeconds = 0.012;

// An isolated band's strongest recent rise fades by this much per second, so
// a band follows a part that gets quieter.
constexpr double bandRisePeakFadeDbPerSecond = 3.0;

// 1 dB, in energy.
constexpr float levelRiseFactor = 1.2589254f;

// Below this, what rises in the octave under a band is a drum's body (a
// kick's, a floor tom's): pitched, with a rise that falls steeply above it, so
// that its spill inside the band stays well under its rise an octave lower.
// Higher up, sounds are broadband and a band's own hat or cymbal may rise an
// octave below as much as in the band.
constexpr double bodiesBelowHz = 300.0;

// Those tests hold for a band aimed at one drum, at most two octaves wide. In
// a wider one (150 Hz to 8 kHz: all but the kick) the rise per bin is spread
// over upper octaves that hold many times the bins of the lowest, and says
// nothing against one octave under the band.
constexpr double narrowestOctaves = 4.0; // as a frequency ratio

// A band that starts among the bodies, or lies wholly below their top, must
// see a new hit raise its level above everything it held this long before: a
// drum body's modes beat, and its ring swells again some 20 to 70 ms after the
// strike (a kick whose loudest sample comes 85 ms in swells again 55 ms later
// in a 20-150 Hz band). Higher up, a hat can follow a louder hit that closely
// and must still count.
constexpr double levelMemorySeconds = 0.05;

// What a snare brings and a kick does not: the crack of its head and the
// rattle of its wires, from an octave above a band among the bodies up to two
// octaves beyond that (800 Hz to 3.2 kHz over a 150-400 Hz band). A kick's
// body ringing on, or a kick landing in a snare's ring, raises nothing there;
// a kick's beater click does, on most kits far below the snare's crack.
constexpr double crackFromOctaves = 2.0; // as a frequency ratio to the band's top
constexpr double crackToOctaves = 8.0;

// A softer stroke loses its crack faster than its body: a ghost note's crack
// sits up to 22 dB under the accents' on Debian's kits while its body's rise
// stays within 15 dB, so the crack may sit this much further down than the
// band's own rise. (Where a kick's ring used to fire a 150-400 Hz band, it
// raises the crack region more than 25 dB below the snare's crack.)
constexpr float crackAllowanceDb = 10.0f;

// A band narrower than this leaves out something a listener hears, and is
// taken to isolate an instrument.
constexpr double lowestHeardHz = 20.0;
constexpr double highestHeardHz = 20000.0;
} // namespace

OnsetDetector::OnsetDetector()
{
    prepare ({ sampleRate, 0, 1 });
}

void OnsetDetector::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
    levelMemoryHops = std::clamp (static_cast<int> (std::ceil (levelMemorySeconds * sampleRate / hopSize)), 1,
                                  static_cast<int> (recentEnergies.size()));
    bandRisePeakDecay = static_cast<float> (std::pow (10.0, -bandRisePeakFadeDbPerSecond / 20.0 * hopSize / sampleRate));

    // Symmetric Hann: zero at both ends, one in the middle, not normalised.
    for (int i = 0; i < frameSize; ++i)
        window[static_cast<size_t> (i)] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (frameSize - 1)));
}

void OnsetDetector::reset() noexcept
{
    previousMagnitudes.fill (0.0f);
    olderMagnitudes.fill (0.0f);
    history.fill (0.0f);
    historyIndex = 0;
    hopCounter = 0;
    fluxAverage = 0.0f;
    samplesSinceOnset = samplesSinceOnsetAtStart;
    bandPeak = bandPeakAtStart;
    onsetLevel = 1.0f;
    onsetBrightness = 0.5f;
    onsetStrength = 1.0f;
    peakLag = 0;
    bandRisePeak = 0.0f;
    crackRisePeak = 0.0f;
    recentEnergies.fill (0.0f);
    recentEnergyIndex = 0;
    hopPeaks.fill (0.0f);
    hopPeakLags.fill (0);
    hopPeakIndex = 0;
}

void OnsetDetector::setParameters (const Settings& settings) noexcept
{
    thresholdDb = settings.thresholdDb;
    sensitivity = settings.sensitivity;
    minIntervalSamples = settings.minIntervalSamples;
    knee = settings.knee;

    const double nyquist = sampleRate / 2.0;
    const double edgeA = std::clamp (static_cast<double> (settings.loHz), 0.0, nyquist);
    const double edgeB = std::clamp (static_cast<double> (settings.hiHz), 0.0, nyquist);
    const double binWidth = sampleRate / frameSize;

    const int previousLoBin = loBin, previousHiBin = hiBin;
    loBin = std::clamp (static_cast<int> (std::floor (std::min (edgeA, edgeB) / binWidth)), 0, numBins - 1);
    hiBin = std::clamp (static_cast<int> (std::ceil (std::max (edgeA, edgeB) / binWidth)), 0, numBins - 1);
    hiBin = std::max (hiBin, loBin);
    if (loBin != previousLoBin || hiBin != previousHiBin)
        bandPeak = bandPeakAtStart;

    isolationFloor = std::pow (10.0f, -isolationDepthDb (sensitivity) / 20.0f);
    crackFloor = std::pow (10.0f, -(isolationDepthDb (sensitivity) + crackAllowanceDb) / 20.0f);
    setIsolation (std::min (edgeA, edgeB), std::max (edgeA, edgeB));
}

void OnsetDetector::setIsolation (double lowEdge, double highEdge) noexcept
{
    const double nyquist = sampleRate / 2.0;
    const bool wasIsolating = isolating;
    isolating = lowEdge > lowestHeardHz || highEdge < std::min (highestHeardHz, nyquist);
    bodiesBelow = lowEdge > lowestHeardHz && lowEdge <= bodiesBelowHz && highEdge <= lowEdge * narrowestOctaves;
    // A band wholly below the bodies' top hears a kick that sweeps down into
    // it only when the sweep arrives (a house kick from 350 Hz reaches 150 Hz
    // some 35 ms after its strike, and the band decides up to 45 ms after it),
    // so such a band looks for the hit's loudest sample over the hops whose
    // level it remembers, not only the last 12 ms. The hops' peaks are kept
    // only while needed; what is left from before would pass for the last
    // 50 ms.
    const bool wasFindingLateHits = findsLateHits;
    findsLateHits = isolating && highEdge <= bodiesBelowHz;
    if (findsLateHits && ! wasFindingLateHits)
    {
        hopPeaks.fill (0.0f);
        hopPeakLags.fill (0);
    }
    remembersLevel = bodiesBelow || findsLateHits;

    // A Hann window's main lobe is two bins wide each way; a bin counts as
    // inside when at least its half-width stays inside.
    const double binWidth = sampleRate / frameSize;
    const int previousCoreLoBin = coreLoBin, previousCoreHiBin = coreHiBin;
    const int previousCrackLoBin = crackLoBin, previousCrackHiBin = crackHiBin;
    coreLoBin = std::clamp (static_cast<int> (std::ceil (lowEdge / binWidth + 0.5)), 0, numBins - 1);
    coreHiBin = std::clamp (static_cast<int> (std::floor (highEdge / binWidth - 0.5)), 0, numBins - 1);
    if (coreHiBin < coreLoBin)
    {
        coreLoBin = loBin;
        coreHiBin = hiBin;
    }
    neighbourLoBin = std::clamp (static_cast<int> (std::floor (lowEdge / 2.0 / binWidth)), 0, numBins - 1);
    neighbourHiBin = std::clamp (static_cast<int> (std::ceil (highEdge * 2.0 / binWidth)), 0, numBins - 1);
    // A kick band's neighbours leave out the bins that straddle an edge, as
    // the band does: its kick's body reaches them through the window's main
    // lobe (HardElectro1's 100-140 Hz body rises in the bin at 150 Hz, and
    // its snare's rise above the band then hid there). Elsewhere they count
    // as before.
    outerLoBin = coreLoBin - 1;
    outerHiBin = coreHiBin + 1;
    if (findsLateHits)
    {
        outerLoBin = std::min (static_cast<int> (std::floor (lowEdge / binWidth - 0.5)), outerLoBin);
        outerHiBin = std::max (static_cast<int> (std::ceil (highEdge / binWidth + 0.5)), outerHiBin);
    }
    crackLoBin = std::clamp (static_cast<int> (std::ceil (highEdge * crackFromOctaves / binWidth)), 0, numBins);
    crackHiBin = std::clamp (static_cast<int> (std::floor (highEdge * crackToOctaves / binWidth)), 0, numBins - 1);

    // What a band measures itself against was heard in its own bins. A band
    // moved to others (automated, or a knob turned while playing) starts
    // afresh, as at the start: held against a kick band's rises, a hat band
    // moved up from 20-150 Hz stayed deaf for seconds.
    if (isolating && (! wasIsolating || coreLoBin != previousCoreLoBin || coreHiBin != previousCoreHiBin))
    {
        bandRisePeak = 0.0f;
        recentEnergies.fill (0.0f);
    }
    if (isolating && (! wasIsolating || crackLoBin != previousCrackLoBin || crackHiBin != previousCrackHiBin))
        crackRisePeak = 0.0f;
}

bool OnsetDetector::push (float sample) noexcept
{
    // A non-finite sample would stay in the spectrum's running average for
    // good and silence the detector; it counts as silence instead.
    history[static_cast<size_t> (historyIndex)] = std::isfinite (sample) ? sample : 0.0f;
    if (++historyIndex == frameSize)
        historyIndex = 0;

    if (samplesSinceOnset < samplesSinceOnsetLimit)
        ++samplesSinceOnset;

    if (++hopCounter < hopSize)
        return false;

    hopCounter = 0;
    return true;
}

bool OnsetDetector::analyse() noexcept
{
    // Twice the frame: the transform writes its results over the whole buffer.
    std::array<float, 2 * frameSize> frame;
    for (int i = 0; i < frameSize; ++i)
    {
        const int slot = historyIndex + i < frameSize ? historyIndex + i : historyIndex + i - frameSize;
        frame[static_cast<size_t> (i)] = history[static_cast<size_t> (slot)] * window[static_cast<size_t> (i)];
    }
    std::fill (frame.begin() + frameSize, frame.end(), 0.0f);

    if (findsLateHits)
        keepHopPeak();

    fft.performFrequencyOnlyForwardTransform (frame.data());
    const float* magnitudes = frame.data();

    // Runs before bandFlux moves the previous magnitudes on.
    const bool bandsOwn = ! isolating || bandCarriesHit (magnitudes);
    olderMagnitudes = previousMagnitudes;

    const float flux = bandFlux (magnitudes);

    // Finite but enormous input can still overflow the spectrum; such a frame
    // is not allowed into the average, which would otherwise never recover.
    if (! std::isfinite (flux))
        return false;

    fluxAverage = averageKeep * fluxAverage + averageTake * flux;

    // An isolated band measures itself against its own recent peaks
    // instead: its average is raised by the spill it has to ignore, and would
    // hide the band's own soft hits.
    const float floor = std::pow (10.0f, thresholdDb * 0.05f);
    const float adaptive = adaptiveFactor (sensitivity) * fluxAverage;
    const float threshold = isolating ? floor : std::max (adaptive, floor);

    if (! (flux > threshold) || samplesSinceOnset < minIntervalSamples || ! bandsOwn)
        return false;

    samplesSinceOnset = 0;
    onsetStrength = strengthFor (flux, threshold, knee);
    peakLag = findsLateHits ? findLatePeakLag() : findPeak (std::min (frameSize, static_cast<int> (sampleRate * peakSearchSeconds))).lag;
    measureHit (magnitudes);
    return true;
}

float OnsetDetector::bandFlux (const float* magnitudes) noexcept
{
    float sum = 0.0f;
    for (int k = 0; k < numBins; ++k)
    {
        const float rise = magnitudes[k] - previousMagnitudes[static_cast<size_t> (k)];
        if (rise > 0.0f && k >= loBin && k <= hiBin)
            sum += rise;
        previousMagnitudes[static_cast<size_t> (k)] = magnitudes[k];
    }
    return sum / static_cast<float> (std::max (1, hiBin - loBin + 1));
}

bool OnsetDetector::bandCarriesHit (const float* magnitudes) noexcept
{
    // Over two hops, so a hit that straddles a hop boundary counts whole.
    auto riseOver = [&] (int from, int to) {
        float sum = 0.0f;
        for (int k = from; k <= to; ++k)
            sum += std::max (0.0f, magnitudes[k] - olderMagnitudes[static_cast<size_t> (k)]);
        return sum;
    };

    const float rise = riseOver (coreLoBin, coreHiBin) / static_cast<float> (coreHiBin - coreLoBin + 1);
    if (! std::isfinite (rise))
        return false;
    bandRisePeak = std::max (bandRisePeak * bandRisePeakDecay, rise);

    // Followed on every hop, as the band's own peak is, so the strongest
    // recent crack is there when the band's edges move among the bodies
    // (above 300 Hz the band does not test it).
    const float crackRise = crackLoBin <= crackHiBin ? riseOver (crackLoBin, crackHiBin) / static_cast<float> (crackHiBin - crackLoBin + 1) : 0.0f;
    if (std::isfinite (crackRise))
        crackRisePeak = std::max (crackRisePeak * bandRisePeakDecay, crackRise);

    // A new hit raises the band's level; a ringing cymbal's wobble or a
    // louder sound's decay does not.
    float energy = 0.0f, previousEnergy = 0.0f, olderEnergy = 0.0f;
    for (int k = coreLoBin; k <= coreHiBin; ++k)
    {
        energy += magnitudes[k] * magnitudes[k];
        previousEnergy += previousMagnitudes[static_cast<size_t> (k)] * previousMagnitudes[static_cast<size_t> (k)];
        olderEnergy += olderMagnitudes[static_cast<size_t> (k)] * olderMagnitudes[static_cast<size_t> (k)];
    }
    float recentEnergy = std::max (previousEnergy, olderEnergy);
    if (remembersLevel)
        for (int i = 0; i < levelMemoryHops; ++i)
            recentEnergy = std::max (recentEnergy, recentEnergies[static_cast<size_t> (i)]);
    // Kept whatever the band's edges, so a band whose edges move among the
    // bodies over the same bins finds its last 50 ms there.
    recentEnergies[static_cast<size_t> (recentEnergyIndex)] = std::isfinite (energy) ? energy : 0.0f;
    if (++recentEnergyIndex == levelMemoryHops)
        recentEnergyIndex = 0;
    if (! (energy >= levelRiseFactor * recentEnergy))
        return false;

    const int outerLowNeighbours = std::max (0, outerLoBin - neighbourLoBin + 1);
    const int outerHighNeighbours = std::max (0, neighbourHiBin - outerHiBin + 1);
    const float neighbourRise = outerLowNeighbours + outerHighNeighbours > 0
                                    ? (riseOver (neighbourLoBin, outerLoBin) + riseOver (outerHiBin, neighbourHiBin))
                                          / static_cast<float> (outerLowNeighbours + outerHighNeighbours)
                                    : 0.0f;

    const int lowNeighbours = std::max (0, coreLoBin - neighbourLoBin);
    const float lowRise = riseOver (neighbourLoBin, coreLoBin - 1);

    // Where bodies sound below the band, the hit must also bring its crack
    // above it, near the strongest recent crack.
    const bool bringsItsCrack = ! bodiesBelow || crackLoBin > crackHiBin || (crackRise > 0.0f && crackRise >= crackFloor * crackRisePeak);

    // The octave above spans several times the bins of the octave below, and
    // pooled with it hides a kick's body rising underneath: where bodies sound
    // below the band, the band must also out-rise that octave on its own.
    const bool aboveTheBodies = ! bodiesBelow || lowNeighbours == 0 || rise >= lowRise / static_cast<float> (lowNeighbours);

    return rise > 0.0f && rise >= isolationFloor * bandRisePeak && rise >= neighbourRise && aboveTheBodies && bringsItsCrack;
}

float OnsetDetector::strengthFor (float flux, float threshold, float kneeWidth) noexcept
{
    if (kneeWidth <= 0.0001f)
        return 1.0f;

    const float excess = threshold > 1.0e-9f ? (flux - threshold) / threshold : 1.0f;
    const float u = std::clamp (excess / std::max (2.0f * kneeWidth, 0.000001f), 0.0f, 1.0f);
    return (3.0f - 2.0f * u) * u * u;
}

OnsetDetector::Peak OnsetDetector::findPeak (int count) const noexcept
{
    // Scanning from the newest sample back with a strict comparison gives
    // ties to the newest.
    Peak peak { 0, -1.0f };
    for (int offset = 0, slot = historyIndex == 0 ? frameSize - 1 : historyIndex - 1; offset < count; ++offset)
    {
        const float magnitude = std::abs (history[static_cast<size_t> (slot)]);
        if (magnitude > peak.magnitude)
            peak = { offset, magnitude };
        slot = slot == 0 ? frameSize - 1 : slot - 1;
    }
    return peak;
}

void OnsetDetector::keepHopPeak() noexcept
{
    // The hop just completed is the newest hopSize samples.
    const auto peak = findPeak (hopSize);
    hopPeaks[static_cast<size_t> (hopPeakIndex)] = peak.magnitude;
    hopPeakLags[static_cast<size_t> (hopPeakIndex)] = peak.lag;
    if (++hopPeakIndex == levelMemoryHops)
        hopPeakIndex = 0;
}

int OnsetDetector::findLatePeakLag() const noexcept
{
    float loudest = -1.0f;
    int lag = 0;
    for (int hopsBack = 0, slot = hopPeakIndex == 0 ? levelMemoryHops - 1 : hopPeakIndex - 1; hopsBack < levelMemoryHops; ++hopsBack)
    {
        if (hopPeaks[static_cast<size_t> (slot)] > loudest)
        {
            loudest = hopPeaks[static_cast<size_t> (slot)];
            lag = hopsBack * hopSize + hopPeakLags[static_cast<size_t> (slot)];
        }
        slot = slot == 0 ? levelMemoryHops - 1 : slot - 1;
    }
    return lag;
}

void OnsetDetector::measureHit (const float* magnitudes) noexcept
{
    float sum = 0.0f;
    float weighted = 0.0f;
    for (int k = loBin; k <= hiBin; ++k)
    {
        sum += magnitudes[k];
        weighted += static_cast<float> (k) * magnitudes[k];
    }

    const float bandMean = sum / static_cast<float> (std::max (1, hiBin - loBin + 1));
    bandPeak = std::max (bandPeak * bandPeakDecayPerOnset, bandMean);
    onsetLevel = std::clamp (bandMean / std::max (bandPeak, 1.0e-9f), 0.0f, 1.0f);

    const float centroid = sum > 1.0e-9f ? weighted / sum : static_cast<float> (loBin);
    onsetBrightness = std::clamp ((centroid - static_cast<float> (loBin)) / static_cast<float> (std::max (1, hiBin - loBin)),
                                  0.0f, 1.0f);
}
