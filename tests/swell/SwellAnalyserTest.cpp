/*
 * Turns a synthesized snare into a sustained bloom and checks the result for loudness, silence,
 * fades, chord spectra, mono use and random draws. In most tests analyse leaves magnitudes in the
 * analyser, and bloom then renders from them into buffers the test owns. The juce::Random passed
 * in is shared state: a second generator with the same seed is stepped by hand and the seeds
 * compared, which pins the number of draws. The last test holds the spectrum itself and drives
 * startBloom and continueBloom in pieces.
 */
#include "offline/Drums.h"
#include "swell/SwellAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Buffers = std::array<std::vector<float>, SwellAnalyser::maxChannels>;

// The length must not exceed the synthesized snare, since the iterator range is not checked.
// Channel 1 is a quarter of channel 0, so a test can tell the two apart.
Buffers capturedSnare (int length)
{
    const auto snare = drums::synthesize (drums::Kind::snare, 48000.0, 8);
    Buffers capture;
    for (int c = 0; c < 2; ++c)
        capture[static_cast<size_t> (c)].assign (snare.begin(), snare.begin() + length);
    for (auto& s : capture[1])
        s *= 0.25f;
    return capture;
}

Buffers emptyRender (int length)
{
    Buffers render;
    for (auto& channel : render)
        channel.assign (static_cast<size_t> (length), 0.0f);
    return render;
}

// Needs a length above zero and no longer than the samples. The sum is kept in double so that many
// small squares are not lost to rounding.
double rms (const std::vector<float>& samples, int length)
{
    double sum = 0.0;
    for (int k = 0; k < length; ++k)
        sum += static_cast<double> (samples[static_cast<size_t> (k)]) * samples[static_cast<size_t> (k)];
    return std::sqrt (sum / length);
}

// The size doubles as write index, so it must start at zero; nothing checks the list against the
// capacity of intervals. Intervals are in semitones: 12 is an octave up.
SwellAnalyser::Chord chordOf (std::initializer_list<float> intervals)
{
    SwellAnalyser::Chord chord;
    chord.size = 0;
    for (float interval : intervals)
        chord.intervals[static_cast<size_t> (chord.size++)] = interval;
    return chord;
}
} // namespace

TEST (SwellAnalyser, TheBloomHasTheCapturesLoudness)
{
    SwellAnalyser analyser;
    analyser.prepare (48000.0, 2, 96000);
    const auto capture = capturedSnare (2880);
    const auto target = static_cast<float> (analyser.targetRms (capture, 2880));

    // One RMS covers both channels together. With channel 1 at a quarter, it is sqrt((1 + 1/16) /
    // 2), about 0.73 of channel 0's own RMS.
    double expected = 0.0;
    for (const auto& channel : capture)
        for (float s : channel)
            expected += static_cast<double> (s) * s;
    EXPECT_NEAR (target, std::sqrt (expected / (2 * 2880)), 1.0e-6);

    analyser.analyse (capture, 2880);
    auto render = emptyRender (96000);
    juce::Random random (3);
    // The fades touch 192 of 96000 samples, 0.2 % of the length, so they can cost roughly 0.1 % of
    // the RMS; the tolerance below is 0.2 %.
    analyser.bloom (render, 96000, target, 0.0f, 0.0f, chordOf ({ 0, 7 }), random);

    // Each channel alone is matched to the capture's overall RMS; only the
    // 96-sample fades at the ends take a little away.
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR (rms (render[static_cast<size_t> (c)], 96000), target, target * 0.002) << c;
}

TEST (SwellAnalyser, ASilentCaptureGivesASilentBloom)
{
    SwellAnalyser analyser;
    Buffers capture { std::vector<float> (2880, 0.0f), std::vector<float> (2880, 0.0f) };
    analyser.analyse (capture, 2880);
    auto render = emptyRender (10000);
    // A bloom has to overwrite the buffer. If it added to it, this sample would survive.
    render[0][5] = 1.0f; // whatever was there before
    juce::Random random (1);
    analyser.bloom (render, 10000, 0.0f, -5.0f, 0.0f, chordOf ({ 0, 4, 7 }), random);
    // NaN == 0.0f is false, so dividing by the zero loudness of a silent capture would fail here
    // too.
    for (const auto& channel : render)
        EXPECT_TRUE (std::all_of (channel.begin(), channel.end(), [] (float s) { return s == 0.0f; }));
}

TEST (SwellAnalyser, AShortBloomIsOneHopWithTwelveSampleFades)
{
    SwellAnalyser analyser;
    const auto capture = capturedSnare (100);
    analyser.analyse (capture, 100);
    auto render = emptyRender (100);
    juce::Random random (11), mirror (11);
    analyser.bloom (render, 100, 0.1f, 0.0f, 0.0f, chordOf ({ 0 }), random);

    // One hop: 1025 phases per channel.
    for (int i = 0; i < 2 * 1025; ++i)
        mirror.nextInt();
    // Each nextInt steps the seed once, so equal seeds mean the bloom drew exactly as many numbers
    // as the loop.
    EXPECT_EQ (random.getSeed(), mirror.getSeed());

    for (const auto& channel : render)
    {
        EXPECT_EQ (channel[0], 0.0f);
        EXPECT_EQ (channel[99], 0.0f);
        EXPECT_NE (channel[12], 0.0f) << "past the fade";
    }
}

TEST (SwellAnalyser, ChordNotesAreStretchedCopiesOfTheCapturedSpectrum)
{
    SwellAnalyser analyser;
    const auto capture = capturedSnare (2880);
    analyser.analyse (capture, 2880);
    juce::Random random (2);

    auto render = emptyRender (2048);
    // The chord magnitudes belong to the latest bloom, so each check below has to follow its own
    // call. A note at frequency ratio r fills bin j from bin j / r of the spectrum.
    analyser.bloom (render, 2048, 0.1f, 0.0f, 0.0f, chordOf ({ 0 }), random);
    EXPECT_EQ (analyser.getChordMagnitudes (0), analyser.getMagnitudes (0)) << "unison is the spectrum itself";

    // An octave down reads bin 2j: above bin 512 that note is silent.
    analyser.bloom (render, 2048, 0.1f, 0.0f, 0.0f, chordOf ({ 0, -12 }), random);
    const auto& spectrum = analyser.getMagnitudes (1);
    const auto& chord = analyser.getChordMagnitudes (1);
    // At j = 513 the lower note would need bin 1026, past the last bin, 1024, which leaves the
    // unison alone.
    for (int j = 513; j < SwellAnalyser::numBins; ++j)
        ASSERT_EQ (chord[static_cast<size_t> (j)], spectrum[static_cast<size_t> (j)]) << j;
    // Notes add up at full strength, not divided by their number: bin 100 takes itself plus bin
    // 200.
    EXPECT_FLOAT_EQ (chord[100], spectrum[100] + spectrum[200]);

    // An octave up reads bin j/2, between bins when j is odd.
    analyser.bloom (render, 2048, 0.1f, 0.0f, 0.0f, chordOf ({ 12 }), random);
    // Bin 201 reads position 100.5, hence the mean of bins 100 and 101.
    EXPECT_NEAR (analyser.getChordMagnitudes (0)[201], 0.5f * (analyser.getMagnitudes (0)[100] + analyser.getMagnitudes (0)[101]), 1.0e-4f);
}

TEST (SwellAnalyser, AMonoAnalyserMirrorsItsSpectrumAndRendersOneChannel)
{
    SwellAnalyser analyser;
    analyser.prepare (48000.0, 1, 96000);
    const auto capture = capturedSnare (2880);
    analyser.analyse (capture, 2880);
    // The captured channels differ by a factor of four, so equality holds only if channel 1 does
    // not get a spectrum of its own.
    EXPECT_EQ (analyser.getMagnitudes (1), analyser.getMagnitudes (0));

    auto render = emptyRender (4096);
    juce::Random random (4), mirror (4);
    analyser.bloom (render, 4096, 0.1f, 0.0f, 0.0f, chordOf ({ 0 }), random);
    EXPECT_TRUE (std::all_of (render[1].begin(), render[1].end(), [] (float s) { return s == 0.0f; }));
    for (int i = 0; i < 4 * 1025; ++i)
        mirror.nextInt();
    EXPECT_EQ (random.getSeed(), mirror.getSeed()) << "four hops, one channel";
}

// A bloom draws 1025 phases per hop and channel, channel 0's hops first; the
// random stream it is started from moves past all of them at once, and each
// channel's own stream starts where it would have drawn its first phase.
TEST (SwellAnalyser, StartingABloomMovesTheRandomPastEveryPhaseItWillDraw)
{
    SwellAnalyser analyser;
    for (int channels : { 1, 2 })
        for (int length : { 1, 1024, 1025, 50000, 96000 })
        {
            analyser.prepare (48000.0, channels, 96000);
            juce::Random random (987654321);
            // No analyse has run: starting a bloom only sets up its state and needs no spectrum.
            SwellAnalyser::Bloom bloom;
            analyser.startBloom (bloom, length, 0.1f, 0.0f, 0.0f, random);

            // Rounds up to whole hops: 1024 samples take one hop and 1025 draws, 1025 samples take
            // two hops and 2050 draws.
            const int drawsPerChannel = (length + SwellAnalyser::hopSize - 1) / SwellAnalyser::hopSize * SwellAnalyser::numBins;
            juce::Random mirror (987654321);
            EXPECT_EQ (bloom.phases[0].getSeed(), mirror.getSeed());
            for (int i = 0; i < drawsPerChannel; ++i)
                mirror.nextInt();
            if (channels == 2)
            {
                EXPECT_EQ (bloom.phases[1].getSeed(), mirror.getSeed()) << length;
                for (int i = 0; i < drawsPerChannel; ++i)
                    mirror.nextInt();
            }
            EXPECT_EQ (random.getSeed(), mirror.getSeed()) << channels << " channels, " << length;
        }
}

// Made a few samples at a time, as the blocks before a swell ask for it, a
// bloom is the same as one made whole, gliding or not.
TEST (SwellAnalyser, ABloomMadeInPiecesIsTheBloomMadeWhole)
{
    const auto capture = capturedSnare (2880);
    constexpr int length = 30000;

    for (float glide : { 0.0f, -7.0f })
    {
        SwellAnalyser analyser;
        analyser.prepare (48000.0, 2, 96000);
        analyser.analyse (capture, 2880);
        auto whole = emptyRender (length);
        juce::Random wholeRandom (5);
        analyser.bloom (whole, length, 0.2f, glide, 0.0f, chordOf ({ 0, 7 }), wholeRandom);

        // The caller keeps this spectrum. It has to be analysed first, then laid onto the chord in
        // place, before continueBloom reads it.
        SwellAnalyser::Spectrum spectrum;
        analyser.analyse (capture, 2880, spectrum);
        SwellAnalyser::layOntoChord (chordOf ({ 0, 7 }), spectrum);
        SwellAnalyser::Bloom bloom;
        juce::Random random (5);
        analyser.startBloom (bloom, length, 0.2f, glide, 0.0f, random);
        auto pieces = emptyRender (length);
        // The wanted value is a position from the start of the bloom, not a count: 1, 701, 1401
        // and so on. The last one may pass the length, hence the std::min below.
        for (int wanted = 1; ! bloom.isComplete(); wanted += 700)
        {
            // The pointers are to the start of the buffers every time; the bloom itself remembers
            // how far it has come.
            analyser.continueBloom (bloom, spectrum, { pieces[0].data(), pieces[1].data() }, wanted);
            ASSERT_GE (bloom.finalUpTo, std::min (wanted, length));
        }

        // The pieces hold unscaled samples, and scaledSample gives the final value from the bloom
        // and the index. Equality is exact, so both ways must do the same arithmetic in the same
        // order.
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < length; ++k)
                ASSERT_EQ (SwellAnalyser::scaledSample (bloom, c, pieces[static_cast<size_t> (c)][static_cast<size_t> (k)], k),
                           whole[static_cast<size_t> (c)][static_cast<size_t> (k)])
                    << "glide " << glide << ", channel " << c << ", sample " << k;
        EXPECT_EQ (random.getSeed(), wholeRandom.getSeed());
    }
}
