#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

// Finds transients in the undelayed mono input: every 256 samples it looks at
// the last 1024 through a Hann window, sums the rise of the spectrum inside the
// trigger band (positive spectral flux), and accepts an onset when that rise
// stands far enough above its own running average and above an absolute floor,
// and the previous onset is far enough back. For each accepted onset it also
// finds the hit's loudest recent sample and measures the hit's level,
// brightness and strength.
//
// A trigger band that leaves part of the spectrum out is meant to isolate one
// instrument, so there an onset must be the band's own: the band's rise over
// two hops must come within some decibels of its recent strongest rise
// (sensitivity sets how far; this replaces the running average), must raise
// the band's level, and must exceed the rise of the octaves just beyond the
// band's edges, taken together. A snare's low end spilling into a kick band
// is far below the kick's own rise there and smaller than the snare's rise
// next door. Where a band of at most two octaves starts among the drums'
// bodies (above 20 Hz, at most 300 Hz), its rise must also exceed the octave
// below's on its own (pooled with the wider octave above, a kick's body would
// hide there, and a 150-400 Hz band would fire on most kicks), and the band's
// level must rise above all it held over the last 50 ms (a body's ring beats
// and swells again after the strike). Such a hit must also bring a crack above
// the band, from an octave above it to two octaves beyond, within 10 dB more
// of the strongest recent crack than the band's rise may sit below its own: a
// snare's head and wires sound there, a kick's ring does not. A band lying
// wholly below 300 Hz (a kick band) remembers its level over 50 ms too, and
// looks as far back for the hit's loudest sample: a kick sweeping down from
// above is heard there only when the sweep arrives. A hit coinciding with
// another instrument's still counts when the band's rise outdoes the other's
// spill. Bins whose window main lobe reaches across a band edge are left out
// of these tests (from the band; for a kick band from its neighbours too).
// The absolute floor ("threshold") holds as everywhere. A band moved to other
// bins forgets the strongest rises and levels it heard before, as at the
// start. A band covering the whole spectrum decides as the detector always
// has.
//
// Runs on the audio thread only (prepare excepted). The transform works in a
// frame buffer on the stack; nothing allocates after construction.
class OnsetDetector
{
public:
    static constexpr int fftOrder = 10;
    static constexpr int frameSize = 1 << fftOrder;
    static constexpr int hopSize = 256;
    static constexpr int numBins = frameSize / 2;

    // Large enough that the very first onset passes the interval test.
    static constexpr int samplesSinceOnsetAtStart = 1 << 24;

    // Each amount within its parameter's range, as the block loop reads it
    // (BlockParameters::read clamps once, where the host's values come in).
    struct Settings
    {
        float thresholdDb = -24.0f;
        float sensitivity = 0.5f;
        int minIntervalSamples = 4800;
        float knee = 0.0f;
        float loHz = 20.0f;
        float hiHz = 20000.0f;
    };

    OnsetDetector();

    // Hears one channel, however many the host's block carries.
    void prepare (const juce::dsp::ProcessSpec& spec);
    // Forgets everything heard, as a fresh start.
    void reset() noexcept;
    void setParameters (const Settings& settings) noexcept;

    // Stores one sample; true when a hop is complete and analyse() is due.
    bool push (float sample) noexcept;

    // True when the frame just completed holds an accepted onset; the
    // measures below then describe it until the next accepted onset.
    bool analyse() noexcept;

    int getPeakLag() const noexcept { return peakLag; }
    float getOnsetLevel() const noexcept { return onsetLevel; }
    float getOnsetBrightness() const noexcept { return onsetBrightness; }
    float getOnsetStrength() const noexcept { return onsetStrength; }

    // How far above its running average the flux must rise: 1.2 times at
    // sensitivity 1, 5.2 times at sensitivity 0.
    static float adaptiveFactor (float sensitivity) noexcept { return (1.0f - sensitivity) * 4.0f + 1.2f; }

    // Soft knee: 1 with no knee; otherwise rising smoothly from 0 at the
    // threshold to 1 at (1 + 2 * knee) times the threshold.
    static float strengthFor (float flux, float threshold, float kneeWidth) noexcept;

    int getLoBin() const noexcept { return loBin; }
    int getHiBin() const noexcept { return hiBin; }
    float getFluxAverage() const noexcept { return fluxAverage; }
    int getMinIntervalSamples() const noexcept { return minIntervalSamples; }

    // How far, in dB, an isolated band's rise may sit below its recent
    // strongest: 6 dB at sensitivity 0, 15 dB at 0.5, 24 dB at 1.
    static float isolationDepthDb (float sensitivity) noexcept { return 6.0f + 18.0f * sensitivity; }

private:
    float bandFlux (const float* magnitudes) noexcept;
    bool bandCarriesHit (const float* magnitudes) noexcept;
    void setIsolation (double lowEdge, double highEdge) noexcept;
    // The loudest of the newest `count` samples (at most a frame): how many
    // samples back it lies, and its magnitude; ties go to the newest.
    struct Peak
    {
        int lag;
        float magnitude;
    };
    Peak findPeak (int count) const noexcept;
    void keepHopPeak() noexcept;
    int findLatePeakLag() const noexcept;
    void measureHit (const float* magnitudes) noexcept;

    juce::dsp::FFT fft { fftOrder };
    std::array<float, frameSize> window {};
    std::array<float, frameSize> history {};
    int historyIndex = 0;
    int hopCounter = 0;
    std::array<float, numBins> previousMagnitudes {};
    std::array<float, numBins> olderMagnitudes {}; // two hops back
    float fluxAverage = 0.0f;
    int loBin = 0;
    int hiBin = numBins - 1;
    static constexpr float bandPeakAtStart = 0.000001f;
    float bandPeak = bandPeakAtStart;
    float onsetLevel = 1.0f;
    float onsetBrightness = 0.5f;
    float onsetStrength = 1.0f;
    float knee = 0.0f;
    int peakLag = 0;
    double sampleRate = 48000.0;
    float thresholdDb = -24.0f;
    float sensitivity = 0.5f;
    int minIntervalSamples = 4800;
    int samplesSinceOnset = samplesSinceOnsetAtStart;

    bool isolating = false;
    int coreLoBin = 0, coreHiBin = 0;           // the band without its edge bins
    int neighbourLoBin = 0, neighbourHiBin = 0; // an octave beyond each edge
    int outerLoBin = 0, outerHiBin = 0;         // the first wholly outside each edge
    float bandRisePeak = 0.0f;
    float bandRisePeakDecay = 1.0f; // per hop
    float isolationFloor = 0.25f;   // of bandRisePeak
    bool bodiesBelow = false;       // the band starts among the drums' bodies
    bool remembersLevel = false;    // ...or lies wholly below their top
    bool findsLateHits = false;     // the latter: a kick sweeping down into it comes late
    int crackLoBin = 0, crackHiBin = 0; // where a snare's crack and wires sound above such a band
    float crackRisePeak = 0.0f;
    float crackFloor = 0.056f; // of crackRisePeak

    // The band's energy at each of the last levelMemoryHops hops, in a ring
    // (read with remembersLevel); room for 50 ms at 384 kHz.
    std::array<float, 80> recentEnergies {};
    int recentEnergyIndex = 0;
    int levelMemoryHops = 10;

    // Each of those hops' loudest sample and how many samples before the
    // hop's newest it lies (kept with findsLateHits), newest first from
    // hopPeakIndex - 1.
    std::array<float, 80> hopPeaks {};
    std::array<int, 80> hopPeakLags {};
    int hopPeakIndex = 0;
};
