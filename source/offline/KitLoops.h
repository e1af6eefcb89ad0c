#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

// Drum loops assembled from a real acoustic kit: Debian's hydrogen-drumkits
// (recorded kits with velocity layers), read through the kit's own
// drumkit.xml. Unlike the synthesized drums in Drums.h, a real hit has a
// soft onset, a loudest sample a few milliseconds in, cymbal wash that
// overlaps the next hit and a kick whose energy sits where a snare's does
// not, which is what a trigger band and a look-ahead have to cope with.
//
// Every hit is written down as it is placed, so a loop comes with its own
// ground truth.
namespace kitloops
{
enum class Instrument { kick, snare, closedHat, openHat };
inline constexpr int numInstruments = 4;
inline constexpr std::array<const char*, numInstruments> instrumentNames { "kick", "snare", "closed hat", "open hat" };

// Where Debian installs hydrogen's kits.
inline constexpr const char* drumkitFolder = "/usr/share/hydrogen/data/drumkits";

struct Step
{
    int index; // from the loop's first step, across bars
    Instrument instrument;
    float velocity; // 0..1: picks the kit's velocity layer and scales the hit
};

struct Pattern
{
    std::string name;
    double bpm = 120.0;
    int stepsPerBar = 8;
    int bars = 4;
    std::vector<Step> steps;

    double stepSeconds() const noexcept { return 240.0 / bpm / stepsPerBar; }
};

// The same steps in every bar: `index` counts within one bar.
void addEveryBar (Pattern& pattern, Instrument instrument, std::initializer_list<int> stepsInBar, float velocity);

// Kick on 1 and 3 (and the "and" of 3 in every second bar), snare on 2 and 4,
// closed hats on every eighth, accented on the beat.
Pattern rock120();

// A slower groove at 92 BPM: kick on 1 and the "and" of 2, snare on 2 and 4,
// eighth-note hats with an open hat on the "and" of 4 in every second bar.
Pattern groove92();

// Sixteenth-note hats at 108 BPM, an accented hat on each eighth and a soft
// one (about 15 dB down) right after it, open hats on the "and" of 2 and 4
// (choked by the next closed hat), syncopated kicks, a soft ghost snare.
Pattern busy16ths();

// Rock at 100 BPM over eight bars, where the kick crowds the snare: kicks on
// 1, 3 and the "and" of 3, a push a sixteenth before the snare on 2 in odd
// bars and a sixteenth after the one on 4 in even bars, kick and snare
// together on 4 in every fourth bar; closed hats on every eighth.
Pattern rockPushes100();

// Pairs of kicks a sixteenth apart at 140 BPM (107 ms), on 1, the "and" of 2
// and the "and" of 3, snare on 2 and 4 (the one on 4 straight after the last
// pair, in its ring), closed hats on every eighth. It asks more of a trigger
// band than the four grooves above: each hit lands while the one before still
// rings.
Pattern doubleKicks140();

struct Hit
{
    Instrument instrument;
    float velocity;
    int start;   // first sample within 40 dB of the hit's own peak
    int loudest; // the hit's own loudest sample (either channel)
};

struct Loop
{
    std::string kitName;
    std::string patternName;
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels; // stereo
    std::array<std::vector<Hit>, numInstruments> hits; // each in time order

    int length() const noexcept { return channels.empty() ? 0 : static_cast<int> (channels[0].size()); }
    std::vector<float> mono() const;
    const std::vector<Hit>& of (Instrument instrument) const noexcept { return hits[static_cast<size_t> (instrument)]; }
    std::vector<Hit> allHits() const; // every instrument, in time order
};

class Kit
{
public:
    // Loads the kick, snare, closed and open hat of one kit, resampled to
    // `sampleRate`. The first of the known kits that is installed and reads
    // cleanly, or the one in `folder` when it is given; nothing when none.
    // Instruments are picked by name: a known kit's own, otherwise the first
    // whose name says kick, snare, closed or open hat.
    static std::optional<Kit> load (double sampleRate, const std::string& folder = {});

    // An electronic kit made here, not recorded: a house kick (a sine that
    // sweeps down from 350 Hz to 50 Hz, driven so its long body carries odd
    // harmonics at 150 to 400 Hz), a snare of a noise burst over a short
    // 185 Hz tone, and hats of high-passed noise. One layer each.
    static Kit synthesized (double sampleRate);

    // The pattern played on this kit, starting after `leadInSeconds` of
    // silence and followed by `tailSeconds` of ring-out. The whole loop is
    // scaled so its peak is `peak`.
    Loop play (const Pattern& pattern, double leadInSeconds = 0.5, double tailSeconds = 2.0, float peak = 0.7f) const;

    const std::string& getName() const noexcept { return name; }

    struct Layer
    {
        float minVelocity = 0.0f, maxVelocity = 1.0f;
        float gain = 1.0f;
        std::string file;
        std::vector<std::vector<float>> channels; // stereo, at the loop's rate
    };

    struct Voice
    {
        std::string instrumentName;
        float volume = 1.0f;
        std::vector<Layer> layers;

        // hydrogen's rule: the layer whose velocity range holds the velocity.
        const Layer& layerFor (float velocity) const noexcept;
    };

    const Voice& voice (Instrument instrument) const noexcept { return voices[static_cast<size_t> (instrument)]; }

private:
    std::string name;
    double sampleRate = 48000.0;
    std::array<Voice, numInstruments> voices;
};

// Every folder under drumkitFolder holding a kit whose kick, snare, closed
// and open hat can be named (its drumkit.xml is read, no samples), sorted.
std::vector<std::string> installedKitFolders();

// The kit's ground truth as onsets a detector should find: the hits of the
// given instruments, with hits whose loudest samples lie within
// `mergeSamples` of each other (a kick and a hat on the same step) counted
// once, at the earlier.
std::vector<Hit> onsetsOf (const Loop& loop, std::initializer_list<Instrument> instruments, int mergeSamples);

// How a detector's onsets (stream positions of their loudest samples) match
// the hits: one detection per hit, and a detection counts for a hit when it
// lies from `tolerance` before the hit's start to `tolerance` after its
// loudest sample (an open hat swells for a while after it starts), taking the
// unclaimed hit whose loudest sample is nearest.
struct Score
{
    int detections = 0, matched = 0, hits = 0;

    double precision() const noexcept { return detections > 0 ? static_cast<double> (matched) / detections : 0.0; }
    double recall() const noexcept { return hits > 0 ? static_cast<double> (matched) / hits : 1.0; }
};

Score score (const std::vector<long long>& detections, const std::vector<Hit>& hits, int tolerance);
} // namespace kitloops
