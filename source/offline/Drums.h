#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// Synthesized drum hits and patterns. Every hit's loudest sample is its first
// one, as with a real drum's attack click, so a hit's position is unambiguous.
namespace drums
{
enum class Kind { kick, snare, hat };

struct Hit
{
    Kind kind;
    int position; // first (and loudest) sample
};

inline std::vector<float> synthesize (Kind kind, double sampleRate, std::uint32_t seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);

    const double seconds = kind == Kind::kick ? 0.22 : kind == Kind::snare ? 0.2 : 0.06;
    const int length = static_cast<int> (seconds * sampleRate);
    std::vector<float> hit (static_cast<size_t> (length));

    double phase = 0.0;
    float highPassState = 0.0f;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        float value = 0.0f;
        switch (kind)
        {
            case Kind::kick:
            {
                // A 55 Hz body whose pitch drops from 150 Hz in the first
                // few milliseconds, decaying.
                const double frequency = 55.0 + 95.0 * std::exp (-t * 150.0);
                phase += 2.0 * 3.141592653589793 * frequency / sampleRate;
                value = static_cast<float> (std::sin (phase) * std::exp (-t * 12.0));
                break;
            }
            case Kind::snare:
            {
                const float tone = static_cast<float> (std::sin (2.0 * 3.141592653589793 * 190.0 * t) * std::exp (-t * 25.0));
                value = 0.5f * tone + 0.7f * white (generator) * static_cast<float> (std::exp (-t * 18.0));
                break;
            }
            case Kind::hat:
            {
                // White noise through a crude high-pass, short decay.
                const float noise = white (generator);
                highPassState += (noise - highPassState) * 0.3f;
                value = (noise - highPassState) * static_cast<float> (std::exp (-t * 60.0));
                break;
            }
        }
        hit[static_cast<size_t> (i)] = value;
    }

    float loudest = 0.0f;
    for (float sample : hit)
        loudest = std::max (loudest, std::abs (sample));

    const float peak = kind == Kind::kick ? 0.9f : kind == Kind::snare ? 0.7f : 0.35f;
    for (auto& sample : hit)
        sample *= 0.9f * peak / loudest;
    hit[0] = peak;

    // A short fade at the end, so that the cut itself is no transient.
    const int fade = static_cast<int> (0.005 * sampleRate);
    for (int i = 0; i < fade; ++i)
        hit[static_cast<size_t> (length - 1 - i)] *= static_cast<float> (i) / static_cast<float> (fade);
    return hit;
}

// Kick on the beat, snare on the off-beat, hats between them: a hit every
// `spacingSeconds`, starting at `firstSeconds`.
inline std::vector<Hit> pattern (double sampleRate, double seconds, double firstSeconds = 0.1,
                                 double spacingSeconds = 0.25)
{
    static constexpr Kind cycle[] { Kind::kick, Kind::hat, Kind::snare, Kind::hat };
    std::vector<Hit> hits;
    int index = 0;
    for (double t = firstSeconds; t < seconds - 0.3; t += spacingSeconds, ++index)
        hits.push_back ({ cycle[index % 4], static_cast<int> (std::round (t * sampleRate)) });
    return hits;
}

// The hits mixed into one channel of `length` samples.
inline std::vector<float> render (const std::vector<Hit>& hits, double sampleRate, int length)
{
    std::vector<float> out (static_cast<size_t> (length), 0.0f);
    std::uint32_t seed = 1;
    for (const auto& hit : hits)
    {
        const auto sound = synthesize (hit.kind, sampleRate, seed++);
        for (size_t i = 0; i < sound.size() && hit.position + static_cast<int> (i) < length; ++i)
            out[static_cast<size_t> (hit.position) + i] += sound[i];
    }
    return out;
}
} // namespace drums
