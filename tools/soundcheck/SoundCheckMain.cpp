// orva-soundcheck: measures what Orva does to real drums and tone bursts, as
// an engineer would listen for it, and prints the figures. It passes or fails
// nothing: its output is the record a change to the sound is compared with.
#include "processor/OrvaAudioProcessor.h"
#include "processor/ParameterLayout.h"
#include "state/FactoryPresets.h"
#include "offline/KitLoops.h"
#include "offline/OfflineRunner.h"
#include "offline/SoundCheck.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <numbers>
#include <set>

using namespace soundcheck;
using kitloops::Instrument;

namespace
{
// Every signal, kit and render here uses this one rate, so sample counts and milliseconds convert
// by it alone: 480 samples are 10 ms. The hop rate below, the 480-sample window in (c) and the
// 46.875 Hz quoted in the printed texts are written out for 48 kHz and have to change with it.
constexpr double rate = 48000.0;
// Handed to the block-size comparison as well as to render(), so the engines' random generators
// start alike in both, and a figure that moves between two runs on the same input points to a
// change in the sound.
constexpr int seed = 1;
constexpr double hopRateHz = 48000.0 / 1024.0; // the spectral bloom's frame rate

// The section letters here are a contract with main, which accepts a to g and maps each letter to
// its function. A new section needs its line here, a wider letter check, a longer default for
// `only` and its own call.
const char* const usage = R"(orva-soundcheck: measures Orva's sound on real drum loops and tone bursts

usage: orva-soundcheck [--only SECTIONS] [--kit FOLDER]

  --only SECTIONS  a comma-separated subset of the sections, e.g. --only b,e
  --kit FOLDER     a hydrogen drum kit folder (with drumkit.xml) in place of the first
                   installed kit of Debian's hydrogen-drumkits
  -h, --help       this text

Sections:
  a  the largest difference between renders at block sizes 1 .. 8192
  b  the Volume Shape's largest per-sample gain step, per template
  c  reverb Before swells: the gap from their last audible sample to the hit
  d  swell energy below 15 Hz against the whole
  e  ripple at the spectral bloom's hop rate (46.875 Hz) in a sustained bloom
  f  the trigger band's detections against the kit loops' ground truth
  g  the kick, snare and hat bands on every installed kit and a synthesized one

Every render is seeded (engines seeded as orva-render --seed 1) and offline.
)";

using Settings = std::vector<std::pair<const char*, float>>;

// `plainValue` is in the parameter's own units, such as milliseconds, Hz or a choice index, not
// the 0..1 range a host uses. The looked-up parameter is dereferenced directly, so `id` has to
// name a parameter that exists.
void set (OrvaAudioProcessor& orva, const char* id, float plainValue)
{
    setPlainValue (*orva.getParameterTree().getParameter (id), plainValue);
}

using offline::Render;

// The input followed by silence for the look-ahead and `tailSeconds`, in
// blocks of 512, with the events logged.
Render render (const Channels& input, const std::function<void (OrvaAudioProcessor&)>& configure,
               double tailSeconds = 2.0)
{
    // The length of the extra silence is truncated to whole samples: the default 2.0 s is 96000.
    // Sections that read only gains or onsets pass 0.0 and save that time, while those that
    // measure swells keep the default.
    return offline::render ({ .sampleRate = rate, .blockSize = 512, .numChannels = 2, .configure = configure, .seed = seed },
                            input, static_cast<juce::int64> (tailSeconds * rate));
}

// The list is moved into the returned function, which therefore stays usable after the caller's
// list is gone. The IDs are still bare pointers, so they must be string literals or live as long
// as the function does.
std::function<void (OrvaAudioProcessor&)> withSettings (Settings settings)
{
    return [settings = std::move (settings)] (OrvaAudioProcessor& orva) {
        // Settings are applied in list order, so when an ID appears twice the later value stands.
        // rumble() relies on this when it appends its own settings behind a row's.
        for (const auto& [id, value] : settings)
            set (orva, id, value);
    };
}

// What the swells added: the output minus the delayed input, on channel 0
// (only meaningful with the Volume Shape off).
std::vector<float> swellOnly (const Render& r, const Channels& input, size_t channel = 0)
{
    // Output sample n belongs to input sample n - latency. With a latency of 4800, output 5000 has
    // input 200 subtracted from it. Before the latency has passed and after the input has ended
    // the dry part counts as zero, so what sounds there is kept whole as added signal.
    std::vector<float> added (r.output[channel].size());
    for (size_t n = 0; n < added.size(); ++n)
    {
        const long long from = static_cast<long long> (n) - r.latency;
        const float dry = from >= 0 && from < static_cast<long long> (input[channel].size())
                              ? input[channel][static_cast<size_t> (from)]
                              : 0.0f;
        added[n] = r.output[channel][n] - dry;
    }
    return added;
}

//==============================================================================
// Signals

// A struck tone: 0.5 ms attack, then a 60 ms decay, for 300 ms; with
// `harmonics` partials falling as 1/k, so the hit has a spectrum to freeze.
void addToneBurst (std::vector<float>& into, int position, double hz, float amplitude, int harmonics = 1)
{
    // At 48 kHz this is 14400 samples with a 24-sample attack. The loop also stops at the end of
    // `into`, so a burst placed late is cut off instead of writing past the buffer. Samples are
    // added, not assigned, so a burst can ride on a signal already there, as the DC in (b) needs.
    const int length = static_cast<int> (0.3 * rate);
    const int attack = static_cast<int> (0.0005 * rate);
    for (int i = 0; i < length && position + i < static_cast<int> (into.size()); ++i)
    {
        const double t = i / rate;
        double value = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            value += std::sin (2.0 * std::numbers::pi * hz * k * t) / k;
        // Three factors: the linear attack, the exponential decay and a fade over the last 480
        // samples. After 300 ms the decay has only reached exp(-5), about 0.007, so without the
        // fade the burst would end in a small step. `amplitude` scales the fundamental; with three
        // partials the sum is bounded by 1 + 1/2 + 1/3, about 1.83 times that.
        const double gain = (i < attack ? static_cast<double> (i) / attack : 1.0) * std::exp (-t / 0.06)
                            * std::min (1.0, (length - i) / (0.01 * rate));
        into[static_cast<size_t> (position + i)] += static_cast<float> (amplitude * gain * value);
    }
}

// Both channels carry the same signal, so a difference between output channels in a tone-burst
// render comes from the processor and not from its input.
Channels toneBursts (double seconds, std::initializer_list<double> atSeconds, double hz, float amplitude, int harmonics = 1)
{
    std::vector<float> mono (static_cast<size_t> (seconds * rate), 0.0f);
    for (double at : atSeconds)
        addToneBurst (mono, static_cast<int> (at * rate), hz, amplitude, harmonics);
    return { mono, mono };
}

// Returns a copy, which lets callers pass a loop that is itself a temporary, straight from
// Kit::play, and keep the audio after the loop is gone.
Channels stereo (const kitloops::Loop& loop)
{
    return loop.channels;
}

std::string dbText (double db)
{
    // silenceDb is a marker for "nothing there" and is therefore compared exactly. Its negation
    // marks the opposite case, a ratio against silence. Other values print with one decimal.
    if (db == silenceDb)
        return "-inf";
    if (db == -silenceDb)
        return "+inf";
    char text[32];
    std::snprintf (text, sizeof text, "%.1f", db);
    return text;
}

void heading (const char* text)
{
    std::printf ("\n=== %s\n", text);
    // Flushed at once because the renders that follow can take long, and a redirected stdout would
    // otherwise hold the heading back until its buffer fills.
    std::fflush (stdout);
}

void progress (const std::string& text)
{
    // Progress goes to stderr, so a stdout redirected to a file holds just the figures and two
    // such records can be compared line by line.
    std::cerr << "  ... " << text << std::endl;
}

//==============================================================================
// (a) block sizes

void blockSizes (const std::optional<kitloops::Kit>& kit)
{
    heading ("(a) block-size identity: the largest difference between any two renders");
    // The list mixes powers of two with 480 and 1000, which do not divide evenly into power-of-two
    // frames, and includes single-sample blocks. 512 has to stay in it as the size the later rows
    // compare against.
    const std::vector<int> sizes { 1, 32, 64, 128, 480, 512, 1000, 4096, 8192 };

    Channels input;
    std::string source;
    if (kit)
    {
        auto loop = kit->play (kitloops::rock120(), 0.5, 0.0);
        input = stereo (loop);
        source = loop.kitName + ", " + loop.patternName;
    }
    else
    {
        input = toneBursts (8.0, { 0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5 }, 220.0, 0.7, 4);
        source = "tone bursts (no kit installed)";
    }
    // largestBlockSizeDifference takes only the input and has no tail argument as render() does,
    // so the silence must be part of the signal. It is 168000 zeros per channel: the 8 s of tone
    // bursts become 11.5 s, which is also the length printed below.
    for (auto& channel : input)
        channel.resize (channel.size() + static_cast<size_t> (3.5 * rate), 0.0f); // look-ahead and tail

    std::printf ("input: %s, %.1f s with look-ahead and tail; rsLength 1400 ms, rsDirection Both, defaults otherwise\n",
                 source.c_str(), input[0].size() / rate);
    std::printf ("block sizes:");
    for (int size : sizes)
        std::printf (" %d", size);
    std::printf ("\n\n  %-22s %14s   %s\n", "mode", "largest dBFS", "between blocks of, at");

    // Exactly silenceDb means the renders did not differ at all, so there is no pair of sizes or
    // position worth printing. In the other case the position is turned from samples to seconds.
    auto print = [] (const std::string& what, const BlockSizeDifference& result) {
        if (result.largestDbfs == silenceDb)
            std::printf ("  %-22s %14s   identical\n", what.c_str(), "-inf");
        else
            std::printf ("  %-22s %14s   %d and %d, %.3f s\n", what.c_str(), dbText (result.largestDbfs).c_str(),
                         result.blockSizeA, result.blockSizeB, result.position / rate);
    };

    for (int mode : { 0, 1 })
    {
        const std::string modeName = mode == 0 ? "reverb" : "spectral";
        progress ("block sizes, " + modeName);
        const auto prepared = preparedOrva (withSettings ({ { "rsMode", static_cast<float> (mode) }, { "rsLength", 1400.0f },
                                                            { "rsDirection", 2.0f } }), seed);
        // One figure over the whole set first, then eight pairs with 512. A large first figure
        // alone does not tell which size is responsible; the pairs do, since a single straying
        // size shows up in its own row only, unless 512 itself strays and lifts them all.
        print (modeName + ", any two", largestBlockSizeDifference (prepared, input, sizes, rate));
        // Against 512, orva-render's default: which sizes stray.
        for (int size : sizes)
            if (size != 512)
                print ("  " + std::to_string (size) + " vs 512", largestBlockSizeDifference (prepared, input, { 512, size }, rate));
    }
}

//==============================================================================
// (b) Volume Shape steps

void shapeSteps()
{
    heading ("(b) Volume Shape: largest per-sample gain step");

    // DC at 0.5, faded in over 300 ms so the fade is no hit, with a 3 kHz
    // burst riding on it every 1.2 s to trigger: the input never nears zero,
    // so output / delayed input is the applied gain at every sample.
    constexpr double seconds = 7.0;
    // The fade is half a cosine: 0 at the start, 0.25 at sample 7200 and 0.5 from sample 14400 on.
    // It is over well before the first burst at 1.0 s.
    std::vector<float> mono (static_cast<size_t> (seconds * rate));
    const int fade = static_cast<int> (0.3 * rate);
    for (size_t n = 0; n < mono.size(); ++n)
        mono[n] = n < static_cast<size_t> (fade)
                      ? 0.25f * (1.0f - std::cos (static_cast<float> (std::numbers::pi) * n / fade))
                      : 0.5f;
    // A burst of one partial swings at most 0.3 around the DC, so once faded in the input stays
    // between 0.2 and 0.8 and can be divided by. More partials or a larger amplitude would bring
    // it closer to zero and spoil the gain reading.
    for (double at : { 1.0, 2.2, 3.4, 4.6, 5.8 })
        addToneBurst (mono, static_cast<int> (at * rate), 3000.0, 0.3f);
    const Channels input { mono, mono };

    std::printf ("input: DC 0.5 with a 3 kHz burst (peak 0.3) every 1.2 s, five bursts; rsEnable off\n");
    std::printf ("a step of 1/N is a ramp over N samples; 0.01 is about a 2 ms ramp over the full range\n\n");
    std::printf ("  %-26s %8s %7s %10s %10s  %s\n", "template", "length", "shapes", "step", "step dB", "at, from the shape's start");

    // `length` is only printed. The length that takes effect is whatever `configure` sets, so the
    // two must be kept in step by hand, above all in the preset's row, where the 900 is typed and
    // not read from the preset.
    struct Row
    {
        std::string name;
        std::function<void (OrvaAudioProcessor&)> configure;
        int length;
    };
    std::vector<Row> rows;
    for (int length : { 50, 200 })
        for (int index = 0; index < CurveTemplates::volumeShapeCount; ++index)
            rows.push_back ({ std::to_string (index) + " " + std::string (ShapeParameters::templateNames[static_cast<size_t> (index)]),
                              withSettings ({ { "rsEnable", 0.0f }, { "vsPreset", static_cast<float> (index) },
                                              { "vsLength", static_cast<float> (length) } }),
                              length });
    // The preset is looked up by name, so reordering the factory presets does no harm. If no
    // preset has that name the index stays -1 and the row is simply left out of the table.
    int ambientWash = -1;
    for (int i = 0; i < numFactoryPresets; ++i)
        if (factoryPresets()[static_cast<size_t> (i)].name == juce::String ("Ambient Wash"))
            ambientWash = i;
    if (ambientWash >= 0)
        rows.push_back ({ "preset \"Ambient Wash\"",
                          [ambientWash] (OrvaAudioProcessor& orva) {
                              // The preset goes first and the swell is switched off after it. The
                              // other way round, the preset's own values could turn the swell back
                              // on, and the swell's sound would then be read as a gain change.
                              orva.applyFactoryPreset (ambientWash);
                              set (orva, "rsEnable", 0.0f);
                          },
                          900 });

    for (const auto& row : rows)
    {
        const auto r = render (input, row.configure, 0.0);
        std::vector<float> delayed (r.output[0].size(), 0.0f);
        // Builds the input as it would leave the processor with gain 1, shifted by the latency and
        // as long as the output, so the two can be divided sample by sample. The samples before
        // the latency keep their initial zero, as do those after the input's end.
        for (size_t n = static_cast<size_t> (r.latency); n < delayed.size(); ++n)
            delayed[n] = n - static_cast<size_t> (r.latency) < mono.size() ? mono[n - static_cast<size_t> (r.latency)] : 0.0f;
        const auto gain = appliedGain (r.output[0], delayed, 0.01f);
        const auto step = largestStep (gain);

        int shapes = 0;
        double fromStartMs = 0.0;
        long long nearest = -1;
        // Counts the onsets that fired a shape and, among these, finds the latest one starting at
        // or before the step. With shapes at 48000 and 105600 and the step at 105700, the second
        // is chosen and the row reads 100 samples, 2.08 ms, from its start. If no shape starts
        // that early, `nearest` stays -1.
        for (const auto& onset : r.onsets)
            if (onset.shape.length > 0)
            {
                ++shapes;
                if (onset.shape.start <= step.position && (nearest < 0 || onset.shape.start > nearest))
                    nearest = onset.shape.start;
            }
        if (nearest >= 0)
            fromStartMs = (step.position - nearest) / rate * 1000.0;
        // The gains on both sides of the step are read only when a shape precedes it. The pointers
        // from toRawUTF8() and c_str() point into temporary strings, which live until the end of
        // this full statement; splitting the call up would leave them dangling.
        std::printf ("  %-26s %5d ms %7d %10.5f %10s  %s\n", row.name.c_str(), row.length, shapes, step.size,
                     dbText (toDb (step.size)).c_str(),
                     nearest >= 0 ? (juce::String (fromStartMs, 2) + " ms, gain " + juce::String (gain[static_cast<size_t> (step.position - 1)], 4)
                                     + " -> " + juce::String (gain[static_cast<size_t> (step.position)], 4)).toRawUTF8()
                                  : "before any shape");
    }
}

//==============================================================================
// (c) gaps before the hit

struct SwellSource
{
    std::string name;
    Channels input;
};

std::vector<SwellSource> isolatedHits (const std::optional<kitloops::Kit>& kit)
{
    std::vector<SwellSource> sources;
    // The hits lie 2 s apart, so even the longest swell asked for in (c), 1400 ms, leaves 600 ms
    // between one hit and the start of the next swell. Closer hits would let one swell's figures
    // pick up another's sound.
    sources.push_back ({ "440 Hz burst", toneBursts (8.0, { 1.5, 3.5, 5.5 }, 440.0, 0.7f, 3) });
    if (kit)
    {
        // Snares 2 s apart: each swell has its own hit and silence around it.
        kitloops::Pattern snares { "snares", 120.0, 8, 3, {} };
        kitloops::addEveryBar (snares, Instrument::snare, { 0 }, 0.9f);
        sources.push_back ({ "kit snare", stereo (kit->play (snares, 1.5, 0.5)) });
    }
    return sources;
}

void gapsBeforeTheHit (const std::optional<kitloops::Kit>& kit)
{
    heading ("(c) reverb Before swells: from the swell's last audible sample to the hit");
    std::printf ("audible: above -60 dB of the swell's own peak; sag: RMS over the last 10 ms before the hit\n"
                 "against the median of the swell's 10 ms windows (0 dB where both are silent), and the last 10 ms\n"
                 "against the swell's peak. vsEnable off, rsMix 0.5, rsReverb 0.4. Worst gap, means over the swells.\n\n");
    std::printf ("  %-14s %-12s %8s %7s %12s %12s %12s %12s\n", "input", "template", "length", "swells", "worst gap",
                 "mean sag", "worst sag", "vs peak");

    // Renders each source with each row, isolates the swells by subtracting the delayed input, and
    // then measures every logged swell between its start and the hit it leads to. The figures are
    // gathered per row, over all swells of that render.
    const auto sources = isolatedHits (kit);
    struct Row
    {
        int templateIndex;
        int lengthMs;
    };
    // Not a full grid: each template is measured at 500 ms, then template 0 alone at three more
    // lengths. One thing varies at a time, which keeps the number of renders down.
    std::vector<Row> rows;
    for (int index = 0; index < CurveTemplates::reverseSwellCount; ++index)
        rows.push_back ({ index, 500 });
    for (int length : { 250, 1000, 1400 })
        rows.push_back ({ 0, length });

    for (const auto& source : sources)
        for (const auto& row : rows)
        {
            const auto r = render (source.input, withSettings ({ { "vsEnable", 0.0f }, { "rsMode", 0.0f }, { "rsDirection", 0.0f },
                                                                 { "rsPreset", static_cast<float> (row.templateIndex) },
                                                                 { "rsLength", static_cast<float> (row.lengthMs) } }));
            const auto added = swellOnly (r, source.input);
            int swells = 0, worstGap = 0;
            double sagSum = 0.0, worstSag = 0.0, belowPeakSum = 0.0;
            for (const auto& onset : r.onsets)
                for (int s = 0; s < onset.swellCount; ++s)
                {
                    const auto [start, length] = onset.swells[static_cast<size_t> (s)];
                    // A Before swell ends where its hit begins, so start + length is the hit's
                    // position. The peak is taken over the samples from the start up to but not
                    // including the hit, and it is this swell's own peak that the -60 dB limit and
                    // the "vs peak" column refer to.
                    const int hit = static_cast<int> (start + length);
                    float peak = 0.0f;
                    for (long long n = start; n < hit; ++n)
                        peak = std::max (peak, std::abs (added[static_cast<size_t> (n)]));
                    const auto gap = gapAtHit (added, hit, peak, static_cast<int> (start), 480);
                    ++swells;
                    // A negative gap is the result for a swell with no audible sample. It counts
                    // as a gap as long as the swell itself, the worst possible, where taking the
                    // negative number as it is would make a silent swell look perfect.
                    worstGap = std::max (worstGap, gap.gapSamples < 0 ? length : gap.gapSamples);
                    sagSum += gap.lastVsMedianDb;
                    belowPeakSum += gap.lastWindowDb - toDb (peak);
                    // Starts from 0 dB and only moves down. If every swell ends louder than its
                    // median, the column shows 0.0 and only the mean tells by how much.
                    worstSag = std::min (worstSag, gap.lastVsMedianDb);
                }
            // With no swells the means print as 0.0 instead of dividing by zero. The swell count
            // in the same row tells this apart from a measured 0 dB.
            std::printf ("  %-14s %-12s %5d ms %7d %9.2f ms %9s dB %9s dB %9s dB\n", source.name.c_str(),
                         std::string (SwellParameters::templateNames[static_cast<size_t> (row.templateIndex)]).c_str(),
                         row.lengthMs, swells, worstGap / rate * 1000.0,
                         dbText (swells > 0 ? sagSum / swells : 0.0).c_str(), dbText (worstSag).c_str(),
                         dbText (swells > 0 ? belowPeakSum / swells : 0.0).c_str());
        }
}

//==============================================================================
// (d) rumble

void rumble (const std::optional<kitloops::Kit>& kit)
{
    heading ("(d) energy below 15 Hz, relative to the whole");
    std::printf ("the swells alone (output minus delayed input, rsMix 1, vsEnable off), the worse channel;\n"
                 "every input unfiltered; the input's own figure beside it\n\n");

    struct Row
    {
        const char* name;
        Settings settings;
    };
    // Each row lists only what differs from the defaults; the settings common to all rows are
    // added at render time. The names are printed in a 32-character column, so a longer one would
    // push its figures out of line.
    const std::vector<Row> rows {
        { "reverb, defaults", {} },
        { "spectral, defaults", { { "rsMode", 1.0f } } },
        { "reverb, pitch -24", { { "rsPitch", -24.0f } } },
        { "reverb, pitch +24", { { "rsPitch", 24.0f } } },
        { "reverb After, pitch -24", { { "rsDirection", 1.0f }, { "rsPitch", -24.0f } } },
        { "reverb After 1000, pitch +12", { { "rsDirection", 1.0f }, { "rsLength", 1000.0f }, { "rsPitch", 12.0f } } },
        { "reverb Both 1400", { { "rsDirection", 2.0f }, { "rsLength", 1400.0f } } },
        { "spectral, pitch -24", { { "rsMode", 1.0f }, { "rsPitch", -24.0f } } },
        { "spectral, pitch +24", { { "rsMode", 1.0f }, { "rsPitch", 24.0f } } },
        { "spectral After, pitch -24", { { "rsMode", 1.0f }, { "rsDirection", 1.0f }, { "rsPitch", -24.0f } } },
        { "spectral Both 1400", { { "rsMode", 1.0f }, { "rsDirection", 2.0f }, { "rsLength", 1400.0f } } },
        { "spectral Octave Down", { { "rsMode", 1.0f }, { "rsHarmony", 2.0f } } },
        { "spectral Octave Stack, colour 1", { { "rsMode", 1.0f }, { "rsHarmony", 7.0f }, { "rsColor", 1.0f } } },
    };

    std::vector<SwellSource> sources;
    // A low source makes the downward pitch rows demanding. Read as semitones, -24 divides
    // frequency by four, which takes 55 Hz to 13.75 Hz, just under the 15 Hz limit, while the
    // input itself has its partials at 55, 110 and 165 Hz.
    sources.push_back ({ "55 Hz bursts", toneBursts (8.0, { 1.5, 3.5, 5.5 }, 55.0, 0.7f, 3) });
    if (kit)
    {
        for (const auto& pattern : { kitloops::rock120(), kitloops::busy16ths() })
        {
            const auto loop = kit->play (pattern);
            sources.push_back ({ loop.patternName, stereo (loop) });
        }
        kitloops::Pattern kicks { "kicks alone", 120.0, 8, 4, {} };
        kitloops::addEveryBar (kicks, Instrument::kick, { 0 }, 0.9f);
        sources.push_back ({ "kicks alone", stereo (kit->play (kicks)) });
    }

    std::printf ("  %-32s", "");
    // The precision of 14 cuts long names as well as padding short ones, so each header stays
    // above its own column.
    for (const auto& source : sources)
        std::printf (" %14.14s", source.name.c_str());
    std::printf ("\n  %-32s", "input");
    for (const auto& source : sources)
        std::printf (" %11s dB", dbText (energyBelowDb (source.input[0], rate, 15.0)).c_str());
    std::printf ("\n");

    for (const auto& row : rows)
    {
        std::printf ("  %-32s", row.name);
        for (const auto& source : sources)
        {
            // Works on a copy, because the row is used again for the next source. The common
            // settings go last and so win over anything the row may say about the same parameters:
            // full mix, and no Volume Shape, which would make the subtraction in swellOnly()
            // meaningless.
            auto settings = row.settings;
            settings.push_back ({ "vsEnable", 0.0f });
            settings.push_back ({ "rsMix", 1.0f });
            const auto r = render (source.input, withSettings (settings));
            // Starting from silenceDb lets the first channel with any energy replace it; if none
            // has, the cell prints "-inf".
            double worst = silenceDb;
            for (size_t c = 0; c < r.output.size(); ++c)
                worst = std::max (worst, energyBelowDb (swellOnly (r, source.input, c), rate, 15.0));
            std::printf (" %11s dB", dbText (worst).c_str());
            std::fflush (stdout);
        }
        std::printf ("\n");
    }
}

//==============================================================================
// (e) ripple at the hop rate

void hopRipple (const std::optional<kitloops::Kit>& kit)
{
    heading ("(e) sustained 1.4 s bloom: modulation at the hop rate (1024 samples = 46.875 Hz)");
    std::printf ("rsDirection After, rsLength 1400 ms, a flat drawn curve (amplitude 1 throughout), vsEnable off.\n"
                 "Envelope: Hann-weighted RMS, 256-sample frames every 32; each frame over its 100 ms average;\n"
                 "level of that relative movement (0 dB = 100 %% depth) from 150 ms to 1250 ms into the swell;\n"
                 "neighbours: the median from 5 to 20 Hz away on either side.\n\n");
    std::printf ("  %-14s %-9s %10s %12s %10s %12s %12s\n", "input", "mode", "at Hz", "level", "neighbours", "above",
                 "2x hop above");

    std::vector<SwellSource> sources;
    sources.push_back ({ "220 Hz burst", toneBursts (4.0, { 1.0 }, 220.0, 0.7f, 6) });
    if (kit)
    {
        kitloops::Pattern one { "one snare", 120.0, 8, 1, { { 0, Instrument::snare, 0.9f } } };
        sources.push_back ({ "kit snare", stereo (kit->play (one, 1.0, 2.0)) });
    }

    for (const auto& source : sources)
        for (int mode : { 1, 0 })
        {
            const auto r = render (source.input, [mode] (OrvaAudioProcessor& orva) {
                set (orva, "vsEnable", 0.0f);
                set (orva, "rsMode", static_cast<float> (mode));
                set (orva, "rsLength", 1400.0f);
                set (orva, "rsDirection", 1.0f);
                // A flat curve takes the swell's own envelope out of the measurement. With a
                // rising or falling curve, the level would move for reasons other than the frame
                // rate.
                orva.setDrawnCurve (EffectModule::reverseSwell, { { 0.0f, 1.0f }, { 1.0f, 1.0f } });
            });
            const auto added = swellOnly (r, source.input);
            // Points into r.onsets, so it is valid only while `r` is, to the end of this pass.
            // Onsets that fired no swell are passed over; if none fired one, the row says so and
            // the pass ends before the pointer is used.
            const offline::LoggedOnset* first = nullptr;
            for (const auto& onset : r.onsets)
                if (onset.swellCount > 0)
                {
                    first = &onset;
                    break;
                }
            const char* modeName = mode == 1 ? "spectral" : "reverb";
            if (first == nullptr)
            {
                std::printf ("  %-14s %-9s no swell fired\n", source.name.c_str(), modeName);
                continue;
            }
            // Leaves out the first and last 150 ms of the 1.4 s swell, where it starts and ends.
            // At 48 kHz the window runs from 7200 to 60000 samples after the swell's start, 52800
            // samples or 1.1 s. The span below only views `added`, which therefore has to outlive
            // it.
            const auto start = static_cast<size_t> (first->swells[0].start + static_cast<long long> (0.15 * rate));
            const auto end = static_cast<size_t> (first->swells[0].start + static_cast<long long> (1.25 * rate));
            const std::span<const float> sustained (added.data() + start, end - start);
            const auto frames = envelope (sustained, 256, 32);
            // The envelope gives one value every 32 samples, so its own sample rate is 48000 / 32
            // = 1500 Hz. This has to follow the 32 in the line above, or the ripple would be
            // looked for at the wrong frequency.
            const auto spectrum = modulationSpectrum (frames, rate / 32.0, 200.0, 0.25);
            const auto atHop = prominence (spectrum, hopRateHz, 5.0, 20.0);
            // A ripple that is no pure sine also shows at multiples of its rate, so 93.75 Hz is
            // checked in the same way as 46.875 Hz.
            const auto atTwice = prominence (spectrum, 2.0 * hopRateHz, 5.0, 20.0);
            std::printf ("  %-14s %-9s %10.3f %9s dB %7s dB %9s dB %9s dB\n", source.name.c_str(), modeName, hopRateHz,
                         dbText (atHop.peakDb).c_str(), dbText (atHop.neighboursDb).c_str(), dbText (atHop.aboveDb).c_str(),
                         dbText (atTwice.aboveDb).c_str());
            std::fflush (stdout);
        }
}

//==============================================================================
// (f) trigger bands

void triggerBands (const std::optional<kitloops::Kit>& kit)
{
    heading ("(f) trigger band: detections against the kit loops' ground truth");
    if (! kit)
    {
        std::printf ("skipped: no drum kit (install hydrogen-drumkits, or pass --kit)\n");
        return;
    }
    // 30 ms are 1440 samples. The same figure serves twice: as the margin for matching a detection
    // to a hit, and as the distance within which hits of different instruments count as one.
    constexpr int tolerance = static_cast<int> (0.030 * rate);
    std::printf ("kit: %s. A detection is the onset the processor reports (its loudest sample, on the input's\n"
                 "time line: the reported latency already removed). It matches a hit of the meant instrument when\n"
                 "it lies from 30 ms before the hit's start to 30 ms after its loudest sample, one detection per\n"
                 "hit. Full band means any instrument, hits within 30 ms of each other counted once. Trigger\n"
                 "defaults otherwise (threshold -24 dB, sensitivity 0.5, min interval 100 ms) unless the band says;\n"
                 "both modules off.\n\n",
                 kit->getName().c_str());
    std::printf ("  %-20s %-26s %-12s %6s %6s %7s %9s %7s\n", "loop", "band", "meant", "hits", "found", "matched",
                 "precision", "recall");

    // Sensitivity and threshold are set explicitly in every render, so the two defaults here, and
    // not the processor's, decide what a row without its own values uses. They have to agree with
    // the trigger defaults quoted in the heading.
    struct Band
    {
        const char* name;
        float loHz, hiHz;
        const char* meant;
        std::vector<Instrument> instruments;
        float sensitivity = 0.5f, thresholdDb = -24.0f;
    };
    const std::vector<Instrument> hats { Instrument::closedHat, Instrument::openHat };
    const std::vector<Band> bands {
        { "20-150 Hz", 20.0f, 150.0f, "kick", { Instrument::kick } },
        { "150-400 Hz", 150.0f, 400.0f, "snare", { Instrument::snare } },
        { "5-20 kHz", 5000.0f, 20000.0f, "hats", hats },
        { "5-20 kHz, sens 1", 5000.0f, 20000.0f, "hats", hats, 1.0f },
        { "5-20 kHz, sens 1, -36 dB", 5000.0f, 20000.0f, "hats", hats, 1.0f, -36.0f },
        { "full 20-20k Hz", 20.0f, 20000.0f, "any", { Instrument::kick, Instrument::snare, Instrument::closedHat, Instrument::openHat } },
    };

    for (const auto& pattern : { kitloops::rock120(), kitloops::groove92(), kitloops::busy16ths() })
    {
        const auto loop = kit->play (pattern);
        const auto input = stereo (loop);
        for (const auto& band : bands)
        {
            // Both modules are off because only the logged onsets are read; nothing here looks at
            // the audio that comes out.
            const auto r = render (input, withSettings ({ { "rsEnable", 0.0f }, { "vsEnable", 0.0f },
                                                          { "loHz", band.loHz }, { "hiHz", band.hiHz },
                                                          { "sensitivity", band.sensitivity },
                                                          { "threshold", band.thresholdDb } }), 0.0);
            std::vector<long long> detections;
            for (const auto& onset : r.onsets)
                detections.push_back (onset.position);

            std::vector<kitloops::Hit> truth;
            for (auto instrument : band.instruments)
                truth.insert (truth.end(), loop.of (instrument).begin(), loop.of (instrument).end());
            // The hits were appended instrument by instrument, so they are not yet in time order.
            // The merge below compares each hit with the last one kept and would go wrong on an
            // unsorted list.
            std::sort (truth.begin(), truth.end(), [] (const auto& a, const auto& b) { return a.loudest < b.loudest; });
            // A band that lists as many instruments as there are is taken as the full band. A kick
            // and a hat struck together give the detector one onset to find, so without merging,
            // the second hit would count as missed.
            if (band.instruments.size() == kitloops::numInstruments)
            {
                std::vector<kitloops::Hit> merged;
                // The distance is measured from the last hit kept, not from the last one seen.
                // With hits at 0, 1000 and 2000 samples and a tolerance of 1440, the one at 1000
                // is dropped and the one at 2000 stays, since it lies 2000 from the first.
                for (const auto& hit : truth)
                    if (merged.empty() || hit.loudest - merged.back().loudest > tolerance)
                        merged.push_back (hit);
                truth = merged;
            }

            const auto s = kitloops::score (detections, truth, tolerance);
            std::printf ("  %-20s %-26s %-12s %6d %6d %7d %8.0f%% %6.0f%%\n", loop.patternName.c_str(), band.name,
                         band.meant, s.hits, s.detections, s.matched, 100.0 * s.precision(), 100.0 * s.recall());
            std::fflush (stdout);
        }
    }
}
//==============================================================================
// (g) trigger bands on every kit

// What a kick and a snare bring to the 150-400 Hz band: at the hop (1024-point
// Hann frames every 256 samples, as the detector's) within 40 ms of each hit's
// start where the band rises most over two hops, that rise and the octave
// below's (per bin), and the band's energy; each the mean in dB over the hits
// that sound alone (no kick or snare within 60 ms).
struct InBand
{
    double riseDb = 0.0, belowDb = 0.0, energyDb = 0.0;
    int hits = 0;
};

InBand inSnareBand (const kitloops::Loop& loop, Instrument instrument)
{
    constexpr int order = 10, size = 1 << order, hop = 256;
    const auto mono = loop.mono();
    juce::dsp::FFT fft (order);
    // The magnitudes of the 1024 samples just before `end`, under a Hann window. Positions outside
    // the loop count as zero, so a hit near either edge needs no special case. The frame holds
    // twice the transform's size because JUCE's frequency-only transform uses the second half as
    // working space.
    auto spectrumEndingAt = [&] (int end) {
        std::vector<float> frame (2 * size, 0.0f);
        for (int i = 0; i < size; ++i)
            if (const int n = end - size + i; n >= 0 && n < static_cast<int> (mono.size()))
                frame[static_cast<size_t> (i)] = mono[static_cast<size_t> (n)]
                                                 * static_cast<float> (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / (size - 1)));
        fft.performFrequencyOnlyForwardTransform (frame.data());
        return frame;
    };
    const double binHz = rate / size;
    // The half bin keeps a bin's whole width inside the band. At 46.875 Hz per bin, 150 / 46.875 +
    // 0.5 = 3.7 gives bin 4, and 400 / 46.875 - 0.5 = 8.03 gives bin 8, so the band covers 187.5
    // to 375 Hz by bin centre. The octave below starts at bin 1 and ends at bin 3.
    const int bandFrom = static_cast<int> (std::ceil (150.0 / binHz + 0.5)), bandTo = static_cast<int> (std::floor (400.0 / binHz - 0.5));
    const int belowFrom = static_cast<int> (std::floor (75.0 / binHz));
    // Sums only the bins that grew; one that fell counts as zero, so a decaying ring cannot cancel
    // a new attack. Dividing by the number of bins makes the five-bin band and the three-bin
    // octave below it comparable.
    auto rise = [] (const std::vector<float>& now, const std::vector<float>& before, int from, int to) {
        double sum = 0.0;
        for (int k = from; k <= to; ++k)
            sum += std::max (0.0f, now[static_cast<size_t> (k)] - before[static_cast<size_t> (k)]);
        return sum / (to - from + 1);
    };
    // The tiny offset keeps the logarithm finite: zero gives -120 dB. The factor 10 is right for
    // energies; amplitudes have their result doubled where they are summed up.
    auto dB = [] (double x) { return 10.0 * std::log10 (x + 1.0e-12); };

    InBand result;
    const auto all = loop.allHits();
    for (const auto& hit : loop.of (instrument))
    {
        // Only the other drum of the two rules a hit out, when it starts less than 2880 samples
        // away. Hats do not, and neither do neighbouring hits of the same instrument.
        const bool alone = std::none_of (all.begin(), all.end(), [&] (const kitloops::Hit& other) {
            return other.instrument != instrument && (other.instrument == Instrument::kick || other.instrument == Instrument::snare)
                   && std::abs (other.start - hit.start) < static_cast<int> (0.06 * rate);
        });
        if (! alone)
            continue;
        double bestRise = 0.0, below = 0.0, energy = 0.0;
        // Frame ends lie on multiples of 256 counted from the loop's start, not from the hit. The
        // first is the one strictly after the hit's start: a hit at 1000 is tried at 1024, 1280
        // and so on up to 2816, the last within its 1920-sample window.
        for (int end = (hit.start / hop + 1) * hop; end <= hit.start + static_cast<int> (0.04 * rate); end += hop)
        {
            const auto now = spectrumEndingAt (end), before = spectrumEndingAt (end - 2 * hop);
            // Keeps the frame with the largest rise and takes the other two figures from that same
            // frame, so all three describe one moment. If the band never rises they stay zero, and
            // the hit enters the means as -240, -240 and -120 dB.
            if (const double r = rise (now, before, bandFrom, bandTo); r > bestRise)
            {
                bestRise = r;
                below = rise (now, before, belowFrom, bandFrom - 1);
                energy = 0.0;
                for (int k = bandFrom; k <= bandTo; ++k)
                    energy += static_cast<double> (now[static_cast<size_t> (k)]) * now[static_cast<size_t> (k)];
            }
        }
        // The rises are sums of magnitudes, so their decibels are doubled to be 20 log10; the
        // energy is already squared. Averaging happens after the conversion, which keeps one loud
        // hit from outweighing the rest.
        result.riseDb += 2.0 * dB (bestRise);
        result.belowDb += 2.0 * dB (below);
        result.energyDb += dB (energy);
        ++result.hits;
    }
    // If no hit sounds alone, the figures stay 0.0 and the count of 0 in the printed row marks
    // them as empty.
    if (result.hits > 0)
    {
        result.riseDb /= result.hits;
        result.belowDb /= result.hits;
        result.energyDb /= result.hits;
    }
    return result;
}

void everyKit()
{
    heading ("(g) trigger bands on every installed kit and a synthesized electronic one");
    // 960 samples, tighter than the 1440 used in (f), so figures for the same loop and band need
    // not agree between the two sections.
    constexpr int tolerance = static_cast<int> (0.020 * rate);
    std::printf ("The pattern \"%s\" (kicks crowding the snare, one kick with the snare every fourth bar) on\n"
                 "each kit of Debian's hydrogen-drumkits with a kick, snare, closed and open hat, and on a synthesized\n"
                 "electronic kit (a sweeping house kick whose body carries into 150-400 Hz, a noise snare, noise hats).\n"
                 "Detections as in (f), matched from 20 ms before a hit's start to 20 ms after its loudest sample.\n"
                 "Trigger defaults (threshold -24 dB, sensitivity 0.5, min interval 100 ms) unless the band says.\n"
                 "Under each kit, the snare band on the other built-in patterns (matched/found/hits), on all four\n"
                 "taken together with precision and recall, and on double kicks at 140 BPM (each hit in the ring of\n"
                 "the one before); the hat band at sensitivity 1 on the other patterns, and at threshold -36 dB on\n"
                 "all four; then for the snare band: kick and snare hits that sound alone, at the hop where the band\n"
                 "rises most within 40 ms of the start, the mean rise in the band and in the octave below (dB, per\n"
                 "bin) and the band's energy (dB).\n\n",
                 kitloops::rockPushes100().name.c_str());

    struct Band
    {
        const char* name;
        float loHz, hiHz;
        std::vector<Instrument> instruments;
        float sensitivity = 0.5f;
        float thresholdDb = -24.0f;
    };
    // The order matters: the code below picks the snare band as bands[1] and the sensitive hat
    // band as bands[3]. A band inserted before either would change what those rows measure without
    // any error.
    const std::vector<Band> bands {
        { "kick 20-150 Hz", 20.0f, 150.0f, { Instrument::kick } },
        { "snare 150-400 Hz", 150.0f, 400.0f, { Instrument::snare } },
        { "hats 5-20 kHz", 5000.0f, 20000.0f, { Instrument::closedHat, Instrument::openHat } },
        { "hats 5-20 kHz, sens 1", 5000.0f, 20000.0f, { Instrument::closedHat, Instrument::openHat }, 1.0f },
    };
    std::printf ("  %-24s", "kit");
    for (const auto& band : bands)
        std::printf (" | %-21s", band.name);
    std::printf ("\n  %-24s", "");
    for (size_t i = 0; i < bands.size(); ++i)
        std::printf (" | %-21s", "matched/found/hits P R");
    std::printf ("\n");

    std::vector<std::string> folders = kitloops::installedKitFolders();
    folders.push_back ({}); // the synthesized kit
    for (const auto& folder : folders)
    {
        progress (folder.empty() ? "synthesized kit" : folder);
        // A folder that yields no complete kit gets a row saying so and is skipped, so one bad
        // installation does not end the run for the kits after it.
        const auto kit = folder.empty() ? std::optional (kitloops::Kit::synthesized (rate)) : kitloops::Kit::load (rate, folder);
        if (! kit)
        {
            std::printf ("  %-24s (does not read)\n", juce::File (folder).getFileName().toRawUTF8());
            continue;
        }
        // Each call is a full render of the loop, and one kit needs sixteen: four for the table,
        // four for the pooled snare band, one for the double kicks, and three plus four for the
        // hat rows.
        auto scoreOf = [&] (const kitloops::Loop& loop, const Band& band) {
            const auto r = render (stereo (loop), withSettings ({ { "rsEnable", 0.0f }, { "vsEnable", 0.0f },
                                                                  { "loHz", band.loHz }, { "hiHz", band.hiHz },
                                                                  { "sensitivity", band.sensitivity },
                                                                  { "threshold", band.thresholdDb } }), 0.0);
            std::vector<long long> detections;
            for (const auto& onset : r.onsets)
                detections.push_back (onset.position);
            std::vector<kitloops::Hit> truth;
            for (auto instrument : band.instruments)
                truth.insert (truth.end(), loop.of (instrument).begin(), loop.of (instrument).end());
            return kitloops::score (detections, truth, tolerance);
        };
        // The pushes loop first: the table's; then the other grooves, each
        // played once and scored for every band below.
        const std::vector<kitloops::Loop> grooves { kit->play (kitloops::rockPushes100()), kit->play (kitloops::rock120()),
                                                    kit->play (kitloops::groove92()), kit->play (kitloops::busy16ths()) };
        // A reference into `grooves`, which must not be changed while it is in use. printEach()
        // starts from index 1 where this loop's figures are already in the table.
        const auto& loop = grooves.front();
        // Prints each groove's score from `first` on, and returns them summed onto `sum`.
        auto printEach = [&] (size_t first, const Band& band, kitloops::Score sum) {
            // Adds up the counts, not the percentages, so a groove with many hits weighs more.
            // Grooves with 8 of 10 and 1 of 2 detections matched pool to 9 of 12, a precision of
            // 0.75, where the average of the two would be 0.65.
            for (size_t i = first; i < grooves.size(); ++i)
            {
                const auto s = scoreOf (grooves[i], band);
                std::printf ("  %s %d/%d/%d", grooves[i].patternName.c_str(), s.matched, s.detections, s.hits);
                sum.matched += s.matched;
                sum.detections += s.detections;
                sum.hits += s.hits;
            }
            return sum;
        };
        std::printf ("  %-24.24s", kit->getName().c_str());
        for (const auto& band : bands)
        {
            const auto s = scoreOf (loop, band);
            std::printf (" | %2d/%2d/%2d %4.2f %4.2f   ", s.matched, s.detections, s.hits, s.precision(), s.recall());
        }
        std::printf ("\n  %24s   snare band:", "");
        // The first loop is not printed again but enters as the starting sum, so the pooled line
        // still covers all four grooves.
        const auto pooled = printEach (1, bands[1], scoreOf (loop, bands[1]));
        const auto doubles = scoreOf (kit->play (kitloops::doubleKicks140()), bands[1]);
        std::printf ("\n  %24s   snare band, all four: %d/%d/%d %4.2f %4.2f;  %s %d/%d/%d\n", "", pooled.matched, pooled.detections,
                     pooled.hits, pooled.precision(), pooled.recall(), kitloops::doubleKicks140().name.c_str(), doubles.matched,
                     doubles.detections, doubles.hits);
        std::printf ("  %24s   hat band, sens 1:", "");
        printEach (1, bands[3], {});
        // A copy, so the band in the shared list keeps its threshold for the next kit. This
        // variant is not in the table, which is why its row starts from groove 0.
        auto softHats = bands[3];
        softHats.thresholdDb = -36.0f;
        std::printf ("\n  %24s   the same at threshold -36 dB:", "");
        printEach (0, softHats, {});
        std::printf ("\n");
        for (auto instrument : { Instrument::kick, Instrument::snare })
        {
            const auto b = inSnareBand (loop, instrument);
            // The name is looked up by the enumerator's value, so instrumentNames has to keep the
            // order of Instrument.
            std::printf ("  %24s   %-5s (%2d alone): rise %5.1f dB, octave below %5.1f dB, energy %5.1f dB\n", "",
                         kitloops::instrumentNames[static_cast<size_t> (instrument)], b.hits, b.riseDb, b.belowDb, b.energyDb);
        }
        std::fflush (stdout);
    }
}
} // namespace

int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last: JUCE's message system has to be up before the
    // first processor is made and stay up until the last one is gone.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    std::string only = "abcdefg";
    std::string kitFolder;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help")
        {
            std::cout << usage;
            return 0;
        }
        // An option given as the last argument has no value to take, fails this test and falls
        // through to the error below. Given twice, the later value replaces the earlier one.
        if ((argument == "--only" || argument == "--kit") && i + 1 < argc)
        {
            (argument == "--only" ? only : kitFolder) = argv[++i];
            continue;
        }
        std::cerr << "orva-soundcheck: unknown or incomplete option '" << argument << "' (see --help)" << std::endl;
        return 2;
    }
    // The letters are checked one by one and commas are merely skipped, so "be" means the same as
    // "b,e". Checking before the kit is loaded lets a typo fail at once.
    for (char c : only)
        if (c != ',' && (c < 'a' || c > 'g'))
        {
            std::cerr << "orva-soundcheck: unknown section '" << c << "' in --only (a to g)" << std::endl;
            return 2;
        }

    progress ("loading the drum kit");
    // The kit may be absent. That is an error only when a folder was named, with exit code 3, the
    // code orva-render's ExitCode gives to unreadable input. With no kit installed, (a) uses tone
    // bursts, (c) to (e) go without their kit sources and (f) reports itself skipped.
    const auto kit = kitloops::Kit::load (rate, kitFolder);
    if (! kitFolder.empty() && ! kit)
    {
        std::cerr << "orva-soundcheck: no kick, snare, closed and open hat readable in " << kitFolder << std::endl;
        return 3;
    }
    std::printf ("orva-soundcheck: %g Hz, seed %d; kit: %s\n", rate, seed,
                 kit ? kit->getName().c_str() : "none installed (hydrogen-drumkits)");

    // Sections run in the order a to g, each at most once, however the letters were typed. Section
    // (g) takes no kit because it loads its own list, so --kit has no effect on it.
    auto wants = [&] (char section) { return only.find (section) != std::string::npos; };
    if (wants ('a')) blockSizes (kit);
    if (wants ('b')) shapeSteps();
    if (wants ('c')) gapsBeforeTheHit (kit);
    if (wants ('d')) rumble (kit);
    if (wants ('e')) hopRipple (kit);
    if (wants ('f')) triggerBands (kit);
    if (wants ('g')) everyKit();
    return 0;
}
