/*
 * Checks an onset detector against synthetic signals whose right answers are known in advance:
 * silence, tones, single drum hits, drum patterns and hand-placed samples. The helpers build a
 * prepared detector, push a signal through it sample by sample and collect an entry per reported
 * onset, which the tests compare with the places where hits were written. A detector keeps its
 * history between calls, so tests build a separate one for each independent case. Brace-written
 * settings go by position: threshold in dB, sensitivity, minimum interval in samples, knee, then
 * the two band edges in Hz.
 */
#include "detection/OnsetDetector.h"
#include "offline/Drums.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
struct Onset
{
    int sample;   // stream index of the push that completed the hop
    int position; // stream index of the loudest sample: sample - peakLag
    float level, brightness, strength;
};

// The default settings, with the 100 ms minimum interval at this rate.
OnsetDetector::Settings defaultsAt (double sampleRate)
{
    OnsetDetector::Settings settings;
    // The interval is counted in samples, so it has to follow the rate: 4410 at 44.1 kHz, 4800 at
    // 48 kHz, 9600 at 96 kHz.
    settings.minIntervalSamples = static_cast<int> (std::round (0.1 * sampleRate));
    return settings;
}

OnsetDetector preparedDetector (double sampleRate, const OnsetDetector::Settings& settings)
{
    OnsetDetector detector;
    detector.prepare ({ sampleRate, 0, 1 });
    detector.setParameters (settings);
    return detector;
}

// Pushes every sample but analyses only when push() reports a completed hop, through the
// short-circuit &&. The getters are read at once, since they describe the latest onset. The
// detector is not reset here: a second call carries on from the history of the first, while
// reported indices count from `startIndex` again.
std::vector<Onset> detect (OnsetDetector& detector, const std::vector<float>& signal, int startIndex = 0)
{
    std::vector<Onset> onsets;
    for (size_t i = 0; i < signal.size(); ++i)
        if (detector.push (signal[i]) && detector.analyse())
        {
            const int sample = startIndex + static_cast<int> (i);
            onsets.push_back ({ sample, sample - detector.getPeakLag(), detector.getOnsetLevel(),
                                detector.getOnsetBrightness(), detector.getOnsetStrength() });
        }
    return onsets;
}

// Adds up phase step by step instead of evaluating sin (2 pi f t), so the vibrato bends the pitch
// without a jump in the waveform that could pass for an onset. With 30 cents at 440 Hz the pitch
// peaks at 440 * 2^(30/1200), about 447.7 Hz; at the default of 0 cents the factor is 1 and the
// tone is steady.
std::vector<float> sine (double sampleRate, double hz, double seconds, float amplitude, double vibratoHz = 0.0,
                         double vibratoCents = 0.0)
{
    std::vector<float> out (static_cast<size_t> (seconds * sampleRate));
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double> (i) / sampleRate;
        const double cents = vibratoCents * std::sin (2.0 * 3.141592653589793 * vibratoHz * t);
        phase += 2.0 * 3.141592653589793 * hz * std::pow (2.0, cents / 1200.0) / sampleRate;
        out[i] = amplitude * static_cast<float> (std::sin (phase));
    }
    return out;
}
} // namespace

TEST (OnsetDetector, SilenceAndSteadySignalsNeverFire)
{
    constexpr double rate = 48000.0;
    // Sensitivity 1 gives the smallest adaptive factor tested below, 1.2, and the floor is low at
    // -60 dB, so silence is tried where firing is easiest.
    auto detector = preparedDetector (rate, { -60.0f, 1.0f, 4800, 0.0f, 20.0f, 20000.0f });
    EXPECT_TRUE (detect (detector, std::vector<float> (5 * 48000, 0.0f)).empty());

    // At the default settings a constant or a steady tone, even one with
    // vibrato, may fire while it fades into the empty history, never after.
    const std::vector<std::pair<const char*, std::vector<float>>> steady {
        { "constant", std::vector<float> (5 * 48000, 0.5f) },
        { "sine", sine (rate, 440.0, 5.0, 0.5f) },
        { "sine with vibrato", sine (rate, 440.0, 5.0, 0.5f, 5.5, 30.0) },
    };
    for (const auto& [name, signal] : steady)
    {
        auto fresh = preparedDetector (rate, defaultsAt (rate));
        // With a 1024-sample frame and 256-sample hops the bound is 1280: the hop that first fills
        // the frame ends at 1023, and one more, ending at 1279, may still fire.
        for (const auto& onset : detect (fresh, signal))
            EXPECT_LT (onset.sample, OnsetDetector::frameSize + OnsetDetector::hopSize) << name;
    }
}

TEST (OnsetDetector, AHitFiresOnceAndIsPlacedOnItsLoudestSample)
{
    constexpr double rate = 48000.0;
    // These starts fall at different offsets within a 256-sample hop. A hit at 5000 lies in the
    // hop that ends at 5119, so it is found 119 samples later; one at 5127 waits until 5375, which
    // is 248 samples and still under a hop.
    for (int hitAt : { 5000, 5001, 5127, 5255 })
    {
        SCOPED_TRACE (hitAt);
        auto detector = preparedDetector (rate, defaultsAt (rate));
        std::vector<float> signal (48000, 0.0f);
        const auto snare = drums::synthesize (drums::Kind::snare, rate, 3);
        // std::copy does not grow the target, so the buffer must hold the whole drum after
        // `hitAt`. The position check also relies on the snare being loudest at its very first
        // sample.
        std::copy (snare.begin(), snare.end(), signal.begin() + hitAt);

        const auto onsets = detect (detector, signal);
        ASSERT_EQ (onsets.size(), 1u);
        EXPECT_EQ (onsets[0].position, hitAt);
        EXPECT_LT (onsets[0].sample - hitAt, OnsetDetector::hopSize) << "found in the first hop that holds it";
    }
}

TEST (OnsetDetector, MinimumIntervalRejectsASecondHitYetItsFrameFeedsTheAverage)
{
    constexpr double rate = 48000.0;
    const OnsetDetector::Settings settings { -24.0f, 0.5f, 4800, 0.0f, 20.0f, 20000.0f }; // 100 ms
    const auto hat = drums::synthesize (drums::Kind::hat, rate, 9);

    std::vector<float> oneHit (24000, 0.0f), twoHits (24000, 0.0f);
    std::copy (hat.begin(), hat.end(), oneHit.begin() + 4000);
    std::copy (hat.begin(), hat.end(), twoHits.begin() + 4000);
    std::copy (hat.begin(), hat.end(), twoHits.begin() + 4000 + 2400); // 50 ms later

    auto single = preparedDetector (rate, settings);
    auto doubled = preparedDetector (rate, settings);
    // Both detectors stop after the same 6912 samples, exactly 27 hops, which takes in the second
    // hit at 6400 and the hop after it. Only then can their averages be compared: the second hit
    // is the sole difference between the inputs.
    const std::vector<float> firstPart (oneHit.begin(), oneHit.begin() + 6400 + 256 * 2);
    EXPECT_EQ (detect (single, firstPart).size(), 1u);
    EXPECT_EQ (detect (doubled, std::vector<float> (twoHits.begin(), twoHits.begin() + 6400 + 256 * 2)).size(), 1u);
    EXPECT_GT (doubled.getFluxAverage(), single.getFluxAverage());

    // With a shorter interval the same second hit is accepted.
    auto quick = preparedDetector (rate, { -24.0f, 0.5f, 2048, 0.0f, 20.0f, 20000.0f });
    const auto quickOnsets = detect (quick, twoHits);
    EXPECT_TRUE (std::any_of (quickOnsets.begin(), quickOnsets.end(), [] (const Onset& o) { return o.position == 6400; }));
}

TEST (OnsetDetector, SensitivityAndKneeFollowTheirTables)
{
    // The three points lie on a line, 1.2 + 4 * (1 - sensitivity), so a higher sensitivity lowers
    // the factor.
    EXPECT_FLOAT_EQ (OnsetDetector::adaptiveFactor (1.0f), 1.2f);
    EXPECT_FLOAT_EQ (OnsetDetector::adaptiveFactor (0.5f), 3.2f);
    EXPECT_FLOAT_EQ (OnsetDetector::adaptiveFactor (0.0f), 5.2f);

    struct Case
    {
        float flux, threshold, knee, strength;
    };
    // The rows fit a smoothstep over x = (flux / threshold - 1) / (2 * knee), capped at 1. For
    // flux 1.5, threshold 1 and knee 0.5, x is 0.5 / 1 = 0.5 and the strength 0.5. Knee 0 and
    // threshold 0 would both divide by zero, so each has a row of its own.
    for (const auto& c : std::vector<Case> { { 10.0f, 1.0f, 0.0f, 1.0f },      // no knee: always full
                                             { 1.001f, 1.0f, 0.0f, 1.0f },
                                             { 2.0f, 1.0f, 0.5f, 1.0f },       // knee 0.5: full at twice the threshold
                                             { 3.0f, 1.0f, 1.0f, 1.0f },       // knee 1: full at three times
                                             { 1.5f, 1.0f, 0.5f, 0.5f },       // half-way up the smoothstep
                                             { 2.0f, 1.0f, 1.0f, 0.5f },
                                             { 1.0f, 0.0f, 0.5f, 1.0f } })    // no threshold: excess counts as 1
        EXPECT_NEAR (OnsetDetector::strengthFor (c.flux, c.threshold, c.knee), c.strength, 1.0e-6f)
            << c.flux << " over " << c.threshold << " with knee " << c.knee;

    // Here x is 0.001, and a smoothstep starts flat, at about 3 * x * x = 0.000003.
    EXPECT_LT (OnsetDetector::strengthFor (1.001f, 1.0f, 0.5f), 0.001f) << "just over the threshold";

    // Through the detector: with a wide knee a hit barely over the floor is weak.
    constexpr double rate = 48000.0;
    std::vector<float> signal (24000, 0.0f);
    const auto hat = drums::synthesize (drums::Kind::hat, rate, 4);
    std::copy (hat.begin(), hat.end(), signal.begin() + 6000);
    // The two detectors differ in the knee alone, so it must change the strength but not the
    // number of onsets.
    auto hard = preparedDetector (rate, { -24.0f, 0.5f, 4800, 0.0f, 20.0f, 20000.0f });
    auto soft = preparedDetector (rate, { -24.0f, 0.5f, 4800, 1.0f, 20.0f, 20000.0f });
    const auto hardOnsets = detect (hard, signal);
    const auto softOnsets = detect (soft, signal);
    ASSERT_EQ (hardOnsets.size(), 1u);
    ASSERT_EQ (softOnsets.size(), 1u);
    EXPECT_EQ (hardOnsets[0].strength, 1.0f);
    EXPECT_GT (softOnsets[0].strength, 0.0f);
}

TEST (OnsetDetector, TriggerBandEdgesGiveTheirBins)
{
    struct Case
    {
        double rate;
        float lo, hi;
        int loBin, hiBin;
    };
    // Bins are rate / 1024 apart, the low edge rounded down and the high edge up, then held within
    // 0 to 511. At 48 kHz a bin is 46.875 Hz: 1000 Hz is 21.33 and gives 21, 5000 Hz is 106.67 and
    // gives 107. At 44.1 kHz 1000 Hz is 23.22, so equal edges still span bins 23 and 24.
    const std::vector<Case> cases {
        { 48000.0, 20.0f, 20000.0f, 0, 427 },
        { 44100.0, 20.0f, 20000.0f, 0, 465 },
        { 96000.0, 20.0f, 20000.0f, 0, 214 },
        { 48000.0, 1000.0f, 5000.0f, 21, 107 },
        { 48000.0, 5000.0f, 1000.0f, 21, 107 },    // either order
        { 48000.0, 30000.0f, 40000.0f, 511, 511 }, // above Nyquist: one bin
        { 48000.0, -100.0f, 0.0f, 0, 0 },
        { 44100.0, 1000.0f, 1000.0f, 23, 24 },
    };
    for (const auto& c : cases)
    {
        auto detector = preparedDetector (c.rate, { -24.0f, 0.5f, 4800, 0.0f, c.lo, c.hi });
        EXPECT_EQ (detector.getLoBin(), c.loBin) << c.rate << " Hz, " << c.lo << ".." << c.hi;
        EXPECT_EQ (detector.getHiBin(), c.hiBin) << c.rate << " Hz, " << c.lo << ".." << c.hi;
    }
}

TEST (OnsetDetector, PeakSearchPrefersTheNewerOfEqualPeaksAndSpansTwelveMilliseconds)
{
    // The burst that completes a hop holds two equal peaks; the newer wins.
    auto detector = preparedDetector (48000.0, { -60.0f, 0.5f, 1, 0.0f, 20.0f, 20000.0f });
    std::vector<float> signal (4096, 0.0f);
    // Fills exactly the last hop, 3840 to 4095, after silence, so that the hop rises sharply
    // enough to fire. The peaks written next have opposite signs, which makes the search compare
    // magnitudes.
    for (int i = 3840; i < 4096; ++i)
        signal[static_cast<size_t> (i)] = 0.3f * std::sin (static_cast<float> (i));
    signal[3900] = -0.9f;
    signal[4000] = 0.9f;
    auto onsets = detect (detector, signal);
    ASSERT_FALSE (onsets.empty());
    EXPECT_EQ (onsets.back().position, 4000);

    // A louder sample 1023 samples back is inside the search at 96 kHz
    // (the whole history) but outside it at 48 kHz (576 samples).
    for (const auto& [rate, expected] : std::vector<std::pair<double, int>> { { 96000.0, 4096 - 1024 }, { 48000.0, 4000 } })
    {
        // An interval of one sample keeps the onset that the loud early sample may cause from
        // blocking the hop under test. Twelve milliseconds are 1152 samples at 96 kHz, more than
        // the 1024 held, so the search reaches back to 3072; at 48 kHz it starts at 3520 and sees
        // only the peak at 4000.
        auto fresh = preparedDetector (rate, { -60.0f, 0.5f, 1, 0.0f, 20.0f, 20000.0f });
        std::vector<float> late = signal;
        late[3900] = 0.0f;
        late[4096 - 1024] = 1.0f;
        const auto found = detect (fresh, late);
        ASSERT_FALSE (found.empty());
        EXPECT_EQ (found.back().sample, 4095);
        EXPECT_EQ (found.back().position, expected) << rate;
    }
}

TEST (OnsetDetector, FindsEveryHitOfADrumPatternOnce)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto hits = drums::pattern (rate, 4.0);
        const auto signal = drums::render (hits, rate, static_cast<int> (4.0 * rate));
        auto detector = preparedDetector (rate, defaultsAt (rate));
        const auto onsets = detect (detector, signal);

        // Has to be an ASSERT: the loop pairs onsets and hits by index, and the brightness check
        // after it reads the first two.
        ASSERT_EQ (onsets.size(), hits.size());
        for (size_t i = 0; i < hits.size(); ++i)
        {
            EXPECT_EQ (onsets[i].position, hits[i].position) << "hit " << i;
            // A hit that starts just before a hop ends is found in the next hop.
            EXPECT_LT (onsets[i].sample - hits[i].position, 2 * OnsetDetector::hopSize) << "hit " << i;
            EXPECT_GE (onsets[i].level, 0.0f);
            EXPECT_LE (onsets[i].level, 1.0f);
        }

        // Hats are brighter than kicks.
        EXPECT_GT (onsets[1].brightness, onsets[0].brightness);
    }
}

TEST (OnsetDetector, RecoversFromNonFiniteInput)
{
    constexpr double rate = 48000.0;
    const auto hits = drums::pattern (rate, 2.0);
    for (float poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (poison);
        auto detector = preparedDetector (rate, defaultsAt (rate));
        std::vector<float> before (12000, 0.0f);
        // About 6000 samples of silence follow, several frames' worth, so the bad value has left
        // the history before the pattern starts.
        before[6000] = poison;
        detect (detector, before);

        // Runs on the same detector without preparing it again, as recovery is the point. Indices
        // restart at 0 here, so only the count is compared.
        const auto onsets = detect (detector, drums::render (hits, rate, static_cast<int> (2.0 * rate)));
        EXPECT_EQ (onsets.size(), hits.size());
        // A NaN that entered a running average would stay there, and comparisons with NaN are
        // false, so the average is checked as well as the onsets.
        EXPECT_TRUE (std::isfinite (detector.getFluxAverage()));
    }
}
