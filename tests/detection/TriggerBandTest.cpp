#include "detection/OnsetDetector.h"
#include "offline/Drums.h"
#include "support/InstalledKit.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using kitloops::Instrument;

namespace
{
constexpr double rate = 48000.0;

OnsetDetector::Settings bandSettings (float loHz, float hiHz)
{
    OnsetDetector::Settings settings;
    settings.minIntervalSamples = static_cast<int> (std::round (0.1 * rate));
    settings.loHz = loHz;
    settings.hiHz = hiHz;
    return settings;
}

struct Found
{
    int sample, peakLag;
    float level, brightness, strength;
};

std::vector<Found> detectAll (const std::vector<float>& signal, const OnsetDetector::Settings& settings)
{
    OnsetDetector detector;
    detector.prepare ({ rate, 0, 1 });
    detector.setParameters (settings);
    std::vector<Found> found;
    for (size_t i = 0; i < signal.size(); ++i)
        if (detector.push (signal[i]) && detector.analyse())
            found.push_back ({ static_cast<int> (i), detector.getPeakLag(), detector.getOnsetLevel(),
                               detector.getOnsetBrightness(), detector.getOnsetStrength() });
    return found;
}

// Where each onset places its hit: the stream position of the hit's loudest
// sample, as the score matches it.
std::vector<long long> hitPositions (const std::vector<float>& signal, const OnsetDetector::Settings& settings)
{
    std::vector<long long> positions;
    for (const auto& f : detectAll (signal, settings))
        positions.push_back (f.sample - f.peakLag);
    return positions;
}

// Every onset's hop and peak, and with `measures` its level, brightness and
// strength bit for bit, as one digest.
std::string digestOf (const std::vector<Found>& found, bool measures)
{
    juce::MemoryBlock bytes;
    for (const auto& f : found)
    {
        bytes.append (&f.sample, sizeof (f.sample));
        bytes.append (&f.peakLag, sizeof (f.peakLag));
        if (measures)
            for (float measure : { f.level, f.brightness, f.strength })
                bytes.append (&measure, sizeof (measure));
    }
    return juce::String::toHexString (bytes.toBase64Encoding().hashCode64()).toStdString();
}
} // namespace

// A band that covers everything the detector hears decides exactly as the
// detector always has: saved projects keep their onsets. The digests were
// taken from the detector before the trigger band learnt to isolate (the
// positions' alike with FFTW and with JUCE's own transform).
TEST (TriggerBand, TheFullBandKeepsEveryOnsetBitForBit)
{
    REQUIRE_KIT();
    struct Expected
    {
        size_t onsets;
        const char* positions; // digest of hops and peaks
        const char* all;       // with the measures, with FFTW behind juce::dsp::FFT
    };
    struct Case
    {
        float loHz, hiHz, sensitivity, thresholdDb;
        std::vector<Expected> perInput;
    };
    const std::vector<Case> cases {
        { 20.0f, 20000.0f, 0.5f, -24.0f,
          { { 19, "5f49bf0fd6498040", "3aa7c58cd425147c" }, { 26, "c703e1c157a69421", "1f5237909a62832a" },
            { 24, "2e2b6bfc880c6529", "b1d20d35af2db13f" }, { 15, "4815de1c8c0e32f6", "94f78b82114526c7" } } },
        { 0.0f, 24000.0f, 0.5f, -24.0f,
          { { 19, "5f49bf0fd6498040", "8e3782b2836e1677" }, { 26, "d2e430f280a5ef51", "f584c4f5cb5648b3" },
            { 24, "2e2b6bfc880c6529", "c36626f735c88eec" }, { 15, "4815de1c8c0e32f6", "90f585f2c3fe20d2" } } },
        { 20.0f, 20000.0f, 1.0f, -48.0f,
          { { 34, "9599aba1001df33e", "e95625ee17010475" }, { 40, "7f92225c8b42a90", "5ae3532b240fffe" },
            { 47, "7136af82e6d2da4a", "e1c6d77cc9b47ce1" }, { 16, "5c626a82aef53186", "73c3a511ae8a7fdf" } } },
    };

    std::vector<std::vector<float>> inputs;
    for (const auto& pattern : { kitloops::rock120(), kitloops::groove92(), kitloops::busy16ths() })
        inputs.push_back (installedKit()->play (pattern).mono());
    inputs.push_back (drums::render (drums::pattern (rate, 4.0), rate, static_cast<int> (4.0 * rate)));

    for (const auto& c : cases)
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            SCOPED_TRACE (testing::Message() << c.loHz << ".." << c.hiHz << " Hz, sensitivity " << c.sensitivity
                                             << ", threshold " << c.thresholdDb << " dB, input " << i);
            auto settings = bandSettings (c.loHz, c.hiHz);
            settings.sensitivity = c.sensitivity;
            settings.thresholdDb = c.thresholdDb;
            const auto found = detectAll (inputs[i], settings);
            const auto& expected = c.perInput[i];
            EXPECT_EQ (found.size(), expected.onsets);
            EXPECT_EQ (digestOf (found, false), expected.positions);
           #if JUCE_DSP_USE_STATIC_FFTW
            // JUCE's own transform differs in the last bits of the measures.
            EXPECT_EQ (digestOf (found, true), expected.all);
           #endif
        }
}

// The band decides which instrument fires. Spill from the others (a snare's
// low end in the kick band, a kick's body in the snare band) must not fire,
// and a hit that coincides with another instrument's still must.
TEST (TriggerBand, ANarrowBandFiresOnItsOwnInstrument)
{
    REQUIRE_KIT();
    enum class Loops { all, eighths, sixteenths };
    struct Case
    {
        const char* what;
        float loHz, hiHz, sensitivity;
        std::vector<Instrument> instruments;
        Loops loops;
        double minPrecision, minRecall;
    };
    const std::vector<Instrument> hats { Instrument::closedHat, Instrument::openHat };
    const std::vector<Case> cases {
        { "kick", 20.0f, 150.0f, 0.5f, { Instrument::kick }, Loops::all, 0.95, 0.95 },
        { "snare", 150.0f, 400.0f, 0.5f, { Instrument::snare }, Loops::all, 0.85, 0.85 },
        { "hats", 5000.0f, 20000.0f, 1.0f, hats, Loops::eighths, 0.9, 0.9 },
        // Soft 16ths under a ringing open hat or snare are still missed; what
        // fires must be a hat.
        { "hats", 5000.0f, 20000.0f, 1.0f, hats, Loops::sixteenths, 0.9, 0.0 },
    };

    for (const auto& pattern : { kitloops::rock120(), kitloops::groove92(), kitloops::busy16ths() })
    {
        const auto loop = installedKit()->play (pattern);
        const auto kind = pattern.stepsPerBar == 16 ? Loops::sixteenths : Loops::eighths;
        const auto signal = loop.mono();
        for (const auto& c : cases)
        {
            if (c.loops != Loops::all && c.loops != kind)
                continue;
            SCOPED_TRACE (testing::Message() << c.what << " band on " << loop.patternName);
            auto settings = bandSettings (c.loHz, c.hiHz);
            settings.sensitivity = c.sensitivity;

            std::vector<kitloops::Hit> truth;
            for (auto instrument : c.instruments)
                truth.insert (truth.end(), loop.of (instrument).begin(), loop.of (instrument).end());
            const auto positions = hitPositions (signal, settings);
            const auto score = kitloops::score (positions, truth, static_cast<int> (0.030 * rate));
            EXPECT_GE (score.precision(), c.minPrecision);
            EXPECT_GE (score.recall(), c.minRecall);
        }
    }
}

// Each band on every kit Debian installs, not only the one the bands were
// first tried on, and on a synthesized electronic kit: kicks crowd the snare
// (a sixteenth before or after it, and on it every fourth bar). The kick band
// (not on a kick's body swelling again after its loudest sample) and the hat
// band (sensitivity up, as the user guide says) find their own;
// the snare band at the defaults fires on snares, not on the kicks whose body
// rises underneath it nor on a kick's ring swelling again after the strike or
// rising under a snare's ring, which bring no crack above the band.
// Where a kit falls short, the row says why; the figures are the detector's
// at the time, so a change that loses ground on any kit fails here.
TEST (TriggerBand, OnEveryKitEachBandFiresOnItsOwnInstrument)
{
    struct Floors
    {
        double precision = 0.95, recall = 0.9;
    };
    struct Case
    {
        const char* kit; // folder under kitloops::drumkitFolder; empty for the synthesized kit
        Floors kick, snare, hats;
    };
    constexpr Floors snare { 0.9, 0.9 };
    const std::vector<Case> cases {
        // A jazz snare with a strong low end: it rises less over its octave
        // below than the kick it shares the beat with (2 of 16 missed). The
        // kick's first 10 ms, a broadband click, pass twice: there the band
        // out-rises its octave below and the crack comes within 11 dB of the
        // snare's.
        { "Audiophob", {}, { 0.85, 0.85 }, {} },
        { "BJA_Pacific", {}, snare, {} },
        { "ColomboAcousticDrumkit", {}, snare, {} },
        // The hat band finds only the accented hats (a quarter).
        { "ElectricEmpireKit", {}, snare, { 0.95, 0.2 } },
        // Snare with kick on one beat: its rise falls short of the kick's
        // below the band. The hat band misses most hats.
        { "ForzeeStereo", {}, { 0.95, 0.85 }, { 0.5, 0.25 } },
        // The kick's body is louder in 150-400 Hz than the snare (about 12 dB
        // in energy, its rise there 11 dB above the snare's and 3 dB above its
        // own an octave lower): nothing in that band tells them apart.
        { "HardElectro1", {}, { 0.3, 0.9 }, {} },
        { "Millo-Drums_v.1", {}, snare, {} },
        { "Millo_MultiLayered2", {}, snare, {} },
        { "Millo_MultiLayered3", {}, snare, { 0.95, 0.8 } },
        { "The Black Pearl 1.0", {}, snare, {} },
        // Snare with kick on one beat, as on the Forzee kit.
        { "VariBreaks", {}, { 0.95, 0.85 }, {} },
        { "rumpf_kit_z01_h2", {}, snare, {} },
        // The sweep starts at 350 Hz: for its first 30 ms the kick is a tone
        // inside the snare band, louder than the snare. The kick band hears
        // it only when the sweep arrives, some 45 ms after the strike, and
        // must still place the hit at the strike.
        { "", {}, { 0.3, 0.9 }, {} },
    };
    struct Band
    {
        const char* name;
        float loHz, hiHz, sensitivity;
        std::vector<Instrument> instruments;
        Floors Case::*floors;
    };
    const std::vector<Band> bands {
        { "kick", 20.0f, 150.0f, 0.5f, { Instrument::kick }, &Case::kick },
        { "snare", 150.0f, 400.0f, 0.5f, { Instrument::snare }, &Case::snare },
        { "hats", 5000.0f, 20000.0f, 1.0f, { Instrument::closedHat, Instrument::openHat }, &Case::hats },
    };

    int kits = 0;
    for (const auto& c : cases)
    {
        const std::string folder = *c.kit == 0 ? std::string() : std::string (kitloops::drumkitFolder) + "/" + c.kit;
        const auto kit = folder.empty() ? std::optional (kitloops::Kit::synthesized (rate)) : kitloops::Kit::load (rate, folder);
        if (! kit)
            continue;
        ++kits;
        const auto loop = kit->play (kitloops::rockPushes100());
        const auto signal = loop.mono();
        for (const auto& band : bands)
        {
            SCOPED_TRACE (testing::Message() << band.name << " band on " << kit->getName());
            auto settings = bandSettings (band.loHz, band.hiHz);
            settings.sensitivity = band.sensitivity;
            std::vector<kitloops::Hit> truth;
            for (auto instrument : band.instruments)
                truth.insert (truth.end(), loop.of (instrument).begin(), loop.of (instrument).end());
            const auto positions = hitPositions (signal, settings);
            const auto score = kitloops::score (positions, truth, static_cast<int> (0.020 * rate));
            const auto& floors = c.*band.floors;
            EXPECT_GE (score.precision(), floors.precision) << score.matched << " of " << score.detections << " found";
            EXPECT_GE (score.recall(), floors.recall) << score.matched << " of " << score.hits << " hits";
        }
    }
    EXPECT_GE (kits, 1);
}

// A kick band remembers its level for 50 ms, so a kick's body swelling again
// does not fire it, and looks as far back for a sweeping kick's strike; a
// kick that follows another by a sixteenth at 140 BPM (107 ms) still must
// fire it, on every kit, the synthesized sweep included. HardElectro1 is left
// out: its kick too sweeps down from above the band and reaches it only where
// the first kick, 107 ms back, still rang louder in the last 50 ms (the band
// finds 12 of its 24).
TEST (TriggerBand, OnEveryKitAKickBandFiresOnBothKicksOfADouble)
{
    const auto doubles = kitloops::doubleKicks140();

    auto folders = kitloops::installedKitFolders();
    folders.push_back ({}); // the synthesized kit
    int kits = 0;
    for (const auto& folder : folders)
    {
        if (juce::File (folder).getFileName() == "HardElectro1")
            continue;
        const auto kit = folder.empty() ? std::optional (kitloops::Kit::synthesized (rate)) : kitloops::Kit::load (rate, folder);
        if (! kit)
            continue;
        ++kits;
        SCOPED_TRACE (kit->getName());
        const auto loop = kit->play (doubles);
        const auto positions = hitPositions (loop.mono(), bandSettings (20.0f, 150.0f));
        const auto score = kitloops::score (positions, loop.of (Instrument::kick), static_cast<int> (0.020 * rate));
        EXPECT_EQ (score.matched, score.hits) << score.detections << " found";
        EXPECT_EQ (score.detections, score.hits);
    }
    EXPECT_GE (kits, 1);
}

// On sixteenth-note hats a soft hat can sit under something louder in the
// hat band: the open hat it chokes rings about 16 dB above it and falls as it
// lands, a snare's wires about 10 dB above it a step after the snare. No rise
// in the band marks those. Every other hat, soft ones included, must fire at
// a lowered threshold, and nothing else may.
TEST (TriggerBand, OnSixteenthHatsTheHatBandFindsEveryHatNotBuriedUnderALouderRing)
{
    REQUIRE_KIT();
    const auto pattern = kitloops::busy16ths();
    const auto loop = installedKit()->play (pattern);
    const int step = static_cast<int> (std::round (pattern.stepSeconds() * rate));

    auto buried = [&] (const kitloops::Hit& hat) {
        for (const auto& other : loop.allHits())
            if ((other.instrument == Instrument::openHat || other.instrument == Instrument::snare)
                && other.velocity > hat.velocity && other.start < hat.start && hat.start - other.start <= step + step / 4)
                return true;
        return false;
    };
    std::vector<kitloops::Hit> hats, heard;
    for (auto instrument : { Instrument::closedHat, Instrument::openHat })
        for (const auto& hat : loop.of (instrument))
        {
            hats.push_back (hat);
            if (! buried (hat))
                heard.push_back (hat);
        }
    ASSERT_GE (heard.size(), hats.size() * 3 / 4);

    auto settings = bandSettings (5000.0f, 20000.0f);
    settings.sensitivity = 1.0f;
    settings.thresholdDb = -36.0f;
    const auto positions = hitPositions (loop.mono(), settings);

    const int tolerance = static_cast<int> (0.030 * rate);
    EXPECT_GE (kitloops::score (positions, hats, tolerance).precision(), 0.95);
    EXPECT_GE (kitloops::score (positions, heard, tolerance).recall(), 0.95);
}

TEST (TriggerBand, SilenceAndQuietNoiseFireNothing)
{
    const int length = static_cast<int> (10.0 * rate);
    const std::vector<float> silence (static_cast<size_t> (length), 0.0f);
    // -60 dBFS RMS: a uniform distribution's RMS is its amplitude over sqrt 3.
    const auto quietNoise = signals::noise (length, 18u, 0.001f * std::sqrt (3.0f));

    for (const auto& [lo, hi] : std::vector<std::pair<float, float>> { { 20.0f, 20000.0f }, { 20.0f, 150.0f }, { 150.0f, 400.0f }, { 5000.0f, 20000.0f }, { 30000.0f, 40000.0f } })
        for (float sensitivity : { 0.0f, 0.5f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << lo << ".." << hi << " Hz, sensitivity " << sensitivity);
            auto settings = bandSettings (lo, hi);
            settings.sensitivity = sensitivity;
            EXPECT_TRUE (detectAll (silence, settings).empty());
            EXPECT_TRUE (detectAll (quietNoise, settings).empty());
        }
}

// A kick band looks back over its last 50 ms for a hit's loudest sample, and
// only at what it heard as a kick band: one that was moved away and back
// (automation) must not take a louder click from before the move for the
// peak of a kick right after it.
TEST (TriggerBand, AKickBandMovedAwayAndBackPlacesItsHitByWhatItHeardSince)
{
    const int length = static_cast<int> (1.6 * rate);
    const int clickAt = static_cast<int> (0.24 * rate);
    const int awayAt = static_cast<int> (0.25 * rate);
    const int backAt = static_cast<int> (1.25 * rate);
    const int kickAt = backAt + static_cast<int> (0.005 * rate);
    std::vector<float> signal (static_cast<size_t> (length), 0.0f);
    signal[static_cast<size_t> (clickAt)] = 0.95f;
    for (int i = 0; i < static_cast<int> (0.03 * rate); ++i)
        signal[static_cast<size_t> (kickAt + i)] = 0.5f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * i / rate));

    auto kickBand = bandSettings (20.0f, 150.0f);
    kickBand.thresholdDb = -40.0f;
    auto fullBand = kickBand;
    fullBand.hiHz = 20000.0f;

    OnsetDetector detector;
    detector.prepare ({ rate, 0, 1 });
    std::vector<long long> positions;
    for (int i = 0; i < length; ++i)
    {
        if (i == 0 || i == backAt)
            detector.setParameters (kickBand);
        else if (i == awayAt)
            detector.setParameters (fullBand);
        if (detector.push (signal[static_cast<size_t> (i)]) && detector.analyse() && i >= backAt)
            positions.push_back (i - detector.getPeakLag());
    }
    ASSERT_EQ (positions.size(), 1u);
    EXPECT_GE (positions[0], kickAt);
    EXPECT_LT (positions[0], kickAt + static_cast<int> (0.03 * rate));
}

// A band measures each hit against what it heard before in its own bins. One
// moved while playing (automated, or a knob turned) must hear its new
// instrument at once and at its own level, as a band set there from the start
// does: held against a kick band's strongest rise, a hat band moved up from
// 20-150 Hz missed every hat for seconds.
TEST (TriggerBand, ABandMovedWhilePlayingHearsItsNewInstrumentAtOnce)
{
    REQUIRE_KIT();
    const auto loop = installedKit()->play (kitloops::rock120());
    const auto signal = loop.mono();
    const int moveAt = static_cast<int> (2.5 * rate);

    const auto kicks = bandSettings (20.0f, 150.0f);
    const auto snares = bandSettings (150.0f, 400.0f);
    auto hats = bandSettings (5000.0f, 20000.0f);
    hats.sensitivity = 1.0f;
    auto everything = bandSettings (20.0f, 20000.0f);
    struct Move
    {
        const char* name;
        OnsetDetector::Settings from, to;
        std::vector<Instrument> instruments;
    };
    const std::vector<Move> moves {
        { "kicks to hats", kicks, hats, { Instrument::closedHat, Instrument::openHat } },
        { "snares to hats", snares, hats, { Instrument::closedHat, Instrument::openHat } },
        { "kicks to snares", kicks, snares, { Instrument::snare } },
        { "snares to kicks", snares, kicks, { Instrument::kick } },
        { "hats to kicks", hats, kicks, { Instrument::kick } },
        { "everything to snares", everything, snares, { Instrument::snare } },
    };

    // Onsets from the move on, and the level each hit was measured at.
    auto afterTheMove = [&] (const OnsetDetector::Settings& from, const OnsetDetector::Settings& to) {
        OnsetDetector detector;
        detector.prepare ({ rate, 0, 1 });
        detector.setParameters (from);
        std::vector<std::pair<long long, float>> onsets;
        for (int i = 0; i < static_cast<int> (signal.size()); ++i)
        {
            if (i == moveAt)
                detector.setParameters (to);
            if (detector.push (signal[static_cast<size_t> (i)]) && detector.analyse() && i >= moveAt)
                onsets.push_back ({ i - detector.getPeakLag(), detector.getOnsetLevel() });
        }
        return onsets;
    };

    for (const auto& move : moves)
    {
        SCOPED_TRACE (move.name);
        std::vector<kitloops::Hit> truth;
        for (auto instrument : move.instruments)
            for (const auto& hit : loop.of (instrument))
                if (hit.start > moveAt)
                    truth.push_back (hit);
        auto scoreOf = [&] (const std::vector<std::pair<long long, float>>& onsets) {
            std::vector<long long> positions;
            for (const auto& onset : onsets)
                positions.push_back (onset.first);
            return kitloops::score (positions, truth, static_cast<int> (0.020 * rate));
        };

        const auto moved = afterTheMove (move.from, move.to);
        const auto allAlong = afterTheMove (move.to, move.to);
        const auto movedScore = scoreOf (moved), allAlongScore = scoreOf (allAlong);
        EXPECT_GE (movedScore.matched, allAlongScore.matched);
        EXPECT_LE (movedScore.detections, allAlongScore.detections + 1);

        // A hit both find is measured alike, not far under a louder band's peak.
        for (const auto& [position, level] : moved)
            for (const auto& [samePosition, levelAllAlong] : allAlong)
                if (position == samePosition)
                {
                    EXPECT_GE (level, 0.5f * levelAllAlong) << "hit at " << position;
                }
    }
}
