#include "shape/EnvelopeCurve.h"
#include "support/InstalledKit.h"
#include "support/Signals.h"
#include "offline/SoundCheck.h"
#include "swell/ReverseSwellEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

// How the swells sound at their edges and where nobody listens: every swell
// starts and ends in silence, a capture's edges leave no steps, nothing
// rumbles below hearing, and a bloom holds still instead of fluttering at its
// frame rate. Real hits from an acoustic kit, and a tone
// whose 60 ms capture is cut off mid-note.
namespace
{
constexpr double rate = 48000.0;
constexpr int dueIn = 96000; // far enough ahead for the longest swell to reach its hit

struct Hit
{
    std::string name;
    juce::AudioBuffer<float> audio;
    int loudest = 0;
};

// A tone that is still sounding long after its onset, so the capture holds a
// cut through it at both ends.
Hit toneHit (double hz)
{
    Hit hit { std::to_string (static_cast<int> (hz)) + " Hz tone", juce::AudioBuffer<float> (2, 24000), 4800 };
    hit.audio.clear();
    for (int n = 4800; n < hit.audio.getNumSamples(); ++n)
    {
        const float attack = std::min (1.0f, static_cast<float> (n - 4800) / 48.0f);
        const float sample = 0.5f * attack * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * hz * n / rate));
        hit.audio.setSample (0, n, sample);
        hit.audio.setSample (1, n, 0.8f * sample);
    }
    return hit;
}

Hit kitHit (kitloops::Instrument instrument)
{
    kitloops::Pattern one { "one hit", 120.0, 8, 1, { { 0, instrument, 0.9f } } };
    const auto loop = installedKit()->play (one, 0.1, 0.5);
    Hit hit { kitloops::instrumentNames[static_cast<size_t> (instrument)], juce::AudioBuffer<float> (2, loop.length()),
              loop.of (instrument).front().loudest };
    for (int c = 0; c < 2; ++c)
        hit.audio.copyFrom (c, 0, loop.channels[static_cast<size_t> (c)].data(), loop.length());
    return hit;
}

// The hits every case runs on: the kit's when it is installed.
std::vector<Hit> hits()
{
    std::vector<Hit> all;
    all.push_back (toneHit (220.0));
    if (installedKit())
        for (auto instrument : { kitloops::Instrument::snare, kitloops::Instrument::kick })
            all.push_back (kitHit (instrument));
    return all;
}

// One engine, fired once on a hit, its swells finished whole.
struct FiredSwells
{
    ReverseSwellEngine engine;
    LookaheadDelay history;

    FiredSwells (const Hit& hit, const ReverseSwellEngine::Settings& settings, const CurveTable& curve, int seed = 3,
                 const std::function<void (ReverseSwellEngine&)>& configure = {})
    {
        history.prepare ({ rate, 0, 2 });
        engine.prepare ({ rate, 0, 2 });
        engine.getRandom().setSeed (seed);
        engine.setParameters (settings);
        if (configure)
            configure (engine);
        engine.getCurve().pushDrawn (curve, 0);
        engine.getCurve().adoptPushedTable();

        // The detector's hop completes a few milliseconds after the peak.
        const int heard = std::min (hit.loudest + 256, hit.audio.getNumSamples());
        juce::AudioBuffer<float> upToHop (2, heard);
        for (int c = 0; c < 2; ++c)
            upToHop.copyFrom (c, 0, hit.audio, c, 0, heard);
        history.process (upToHop);

        engine.trigger (dueIn, { history, heard - 1 - hit.loudest }, 1.0f, 0.5f, 1.0f);
        engine.renderAll();
    }

    std::vector<float> swell (int slot, int channel = 0) const
    {
        const auto& samples = engine.getShaping (slot).channels[static_cast<size_t> (channel)];
        return { samples.begin(), samples.begin() + engine.getSlots()[static_cast<size_t> (slot)].length };
    }
};

// A curve of 1 throughout: the swell is its source at full depth.
CurveTable flatCurve()
{
    CurveTable table;
    table.fill (1.0f);
    return table;
}

CurveTable templateCurve (int index)
{
    CurveTable table;
    CurveTemplates::fill (EffectModule::reverseSwell, index, table);
    return table;
}

float peakOf (const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (float s : samples)
        peak = std::max (peak, std::abs (s));
    return peak;
}

ReverseSwellEngine::Settings swellSettings (int mode, int direction, float lengthMs, float reverbAmount = 0.4f)
{
    ReverseSwellEngine::Settings settings;
    settings.mode = mode;
    settings.direction = direction;
    settings.lengthMs = lengthMs;
    settings.reverbAmount = reverbAmount;
    settings.gate.dynamics = 0.0f; // every swell as long as asked
    return settings;
}
} // namespace

// Wherever a swell's curve and source stand at its ends, it starts from
// silence and ends in it: in both modes and directions, with a flat curve
// that holds the source at full depth to the last sample, and with a pitch
// glide that runs an After swell off its render's end.
TEST (SwellSound, EverySwellStartsAndEndsInSilence)
{
    for (const auto& hit : hits())
        for (int mode : { ReverseSwellEngine::reverb, ReverseSwellEngine::spectral })
            for (float pitch : { 0.0f, 12.0f })
            {
                SCOPED_TRACE (hit.name + (mode == ReverseSwellEngine::reverb ? ", reverb" : ", spectral") + ", pitch "
                              + std::to_string (pitch));
                auto settings = swellSettings (mode, ReverseSwellEngine::both, 400.0f);
                settings.pitch = pitch;
                const FiredSwells fired (hit, settings, flatCurve());
                for (int slot : { 0, 1 })
                    for (int channel : { 0, 1 })
                    {
                        const auto swell = fired.swell (slot, channel);
                        const float peak = peakOf (swell);
                        ASSERT_GT (peak, 0.0f);
                        // What the swell adds across its first and last sample boundaries.
                        EXPECT_LE (std::abs (swell.front()), 1.0e-3f * peak) << "slot " << slot << ", channel " << channel;
                        EXPECT_LE (std::abs (swell.back()), 1.0e-3f * peak) << "slot " << slot << ", channel " << channel;
                    }
            }
}

// A capture cut from a sounding tone has hard edges at both ends. Fed to the
// combs as they are, each comb echoes each edge as a step; faded in and out,
// the echoes are as smooth as the tone. The largest step of the render
// stays within what a tone of the render's own peak can move.
TEST (SwellSound, TheCapturesEdgesLeaveNoStepsInTheReverb)
{
    for (double hz : { 110.0, 220.0 })
    {
        SCOPED_TRACE (hz);
        const FiredSwells fired (toneHit (hz), swellSettings (ReverseSwellEngine::reverb, ReverseSwellEngine::after, 600.0f),
                                 flatCurve());
        for (int channel : { 0, 1 })
        {
            const auto swell = fired.swell (0, channel);
            const auto step = soundcheck::largestStep (swell);
            const float toneStep = peakOf (swell) * static_cast<float> (2.0 * juce::MathConstants<double>::pi * hz / rate);
            EXPECT_LE (step.size, 1.5f * toneStep) << "channel " << channel << ", at sample " << step.position;
        }
    }
}

// Real drums carry energy down to a few hertz, and everything after the
// capture can move more of it there: the combs pile up what lies near 0 Hz,
// a glide read slower than it was rendered moves the reverb down, a chord
// voices the hit an octave lower, the bloom's frames smear their lowest
// bins, and a swell cut off at its hit spreads whatever it holds there.
// On unfiltered hits, every swell keeps what lies below 15 Hz 40 dB under
// its whole, in both modes and directions, across the glide's range, on
// the lowest chords and with the colour closed.
TEST (SwellSound, NothingBelowHearingFromUnfilteredHits)
{
    struct Case
    {
        const char* name;
        float pitch;
        int harmony;
        float colour;
    };
    const std::vector<Case> cases {
        { "pitch 0", 0.0f, 0, 0.0f },         { "pitch -24", -24.0f, 0, 0.0f },
        { "pitch +24", 24.0f, 0, 0.0f },      { "pitch -7", -7.0f, 0, 0.0f },
        { "Octave Down", 0.0f, 2, 0.0f },     { "Octave Stack, colour 1", 0.0f, 7, 1.0f },
        { "Minor, pitch -12", -12.0f, 6, 0.5f },
    };
    const std::array<bool, 128> noNotes {};

    for (const auto& hit : hits())
        for (int mode : { ReverseSwellEngine::reverb, ReverseSwellEngine::spectral })
            for (float lengthMs : { 500.0f, 1400.0f })
            for (const auto& c : cases)
            {
                if (mode == ReverseSwellEngine::reverb && c.harmony != 0)
                    continue; // a chord voices blooms only
                SCOPED_TRACE (hit.name + (mode == ReverseSwellEngine::reverb ? ", reverb, " : ", spectral, ")
                              + std::to_string (static_cast<int> (lengthMs)) + " ms, " + c.name);
                auto settings = swellSettings (mode, ReverseSwellEngine::both, lengthMs);
                settings.pitch = c.pitch;
                settings.colour = c.colour;
                const FiredSwells fired (hit, settings, templateCurve (0), 3, [&] (ReverseSwellEngine& engine) {
                    engine.updateChord (c.harmony, noNotes);
                });
                for (int slot : { 0, 1 })
                    for (int channel : { 0, 1 })
                        EXPECT_LE (soundcheck::energyBelowDb (fired.swell (slot, channel), rate, 15.0), -40.0)
                            << (slot == 0 ? "Before" : "After") << ", channel " << channel;
            }
}

// A glide up reads its reverb faster than it was rendered, and an After
// swell's reads past the render's end well before the swell ends. There it
// must go on reading the reverb's tail, on both channels, not hold the last
// sample each channel happened to end on: the channels of a stereo reverb
// decay alike, apart by little more than they are at the glide's start.
TEST (SwellSound, BothChannelsOfAGlidingReverbSwellDecayAlike)
{
    constexpr int window = 2400; // 50 ms
    for (const auto& hit : hits())
        for (float pitch : { 12.0f, 24.0f })
        {
            SCOPED_TRACE (hit.name + ", pitch " + std::to_string (pitch));
            auto settings = swellSettings (ReverseSwellEngine::reverb, ReverseSwellEngine::after, 1000.0f);
            settings.pitch = pitch;
            const FiredSwells fired (hit, settings, templateCurve (0));
            const auto left = fired.swell (0, 0), right = fired.swell (0, 1);

            // Each channel against its own peak, so that a hit louder on one
            // side does not count as a difference.
            auto windowsDb = [] (const std::vector<float>& samples) {
                std::vector<double> levels;
                const double peak = soundcheck::toDb (peakOf (samples));
                for (size_t start = 0; start + window <= samples.size(); start += window)
                {
                    double sum = 0.0;
                    for (size_t n = start; n < start + window; ++n)
                        sum += static_cast<double> (samples[n]) * samples[n];
                    levels.push_back (soundcheck::toDb (std::sqrt (sum / window)) - peak);
                }
                return levels;
            };
            const auto leftDb = windowsDb (left), rightDb = windowsDb (right);
            for (size_t w = 0; w < leftDb.size(); ++w)
            {
                if (std::max (leftDb[w], rightDb[w]) < -90.0)
                    break; // below anything a listener could compare
                EXPECT_LE (std::abs (leftDb[w] - rightDb[w]), 6.0) << "window " << w << " (" << w * 50 << " ms)";
            }
        }
}

// A sustained bloom under a flat curve holds its level: the frames'
// overlaps leave no ripple at the rate frames follow one another (1024
// samples). One bloom's random phases make its envelope wander, and any
// frequency of that wandering can stand out by chance, so the modulation
// spectra of blooms with eight different phase draws are averaged: what
// the frames do at every overlap stays, chance falls away.
TEST (SwellSound, ABloomDoesNotFlutterAtItsFrameRate)
{
    constexpr double hopRateHz = rate / 1024.0;
    constexpr int draws = 8;
    for (const auto& hit : hits())
    {
        SCOPED_TRACE (hit.name);
        soundcheck::ModulationSpectrum average;
        for (int seed = 1; seed <= draws; ++seed)
        {
            const FiredSwells fired (hit, swellSettings (ReverseSwellEngine::spectral, ReverseSwellEngine::after, 1400.0f),
                                     flatCurve(), seed);
            const auto swell = fired.swell (0);
            const auto start = static_cast<size_t> (0.15 * rate), end = static_cast<size_t> (1.25 * rate);
            const auto frames = soundcheck::envelope ({ swell.data() + start, end - start }, 256, 32);
            const auto spectrum = soundcheck::modulationSpectrum (frames, rate / 32.0, 200.0, 0.25);
            if (seed == 1)
            {
                average = spectrum;
                std::fill (average.levelsDb.begin(), average.levelsDb.end(), 0.0);
            }
            for (size_t i = 0; i < spectrum.levelsDb.size(); ++i)
                average.levelsDb[i] += std::pow (10.0, spectrum.levelsDb[i] / 10.0) / draws;
        }
        for (auto& level : average.levelsDb)
            level = 10.0 * std::log10 (level);

        for (double hz : { hopRateHz, 2.0 * hopRateHz })
            EXPECT_LE (soundcheck::prominence (average, hz, 5.0, 20.0).aboveDb, 3.0) << hz << " Hz";
    }
}
