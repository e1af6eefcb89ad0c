#include "DemoLoop.h"

#include <cmath>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr int stepsPerBar = 16;
constexpr int bars = 4;

enum class Drum { kick, snare, closedHat, openHat };

struct Voice
{
    Drum drum;
    float gain;
    float pan; // -1 left .. 1 right
};

// An exponential decay, stepped once per sample.
class Decay
{
public:
    explicit Decay (double perSecond) : factor (std::exp (-perSecond / DemoLoop::sampleRate)) {}

    double next() noexcept
    {
        const double current = value;
        value *= factor;
        return current;
    }

private:
    double value = 1.0;
    double factor;
};

// One drum sound, sample by sample: a kick is a sine falling from 160 to
// 50 Hz with a click on top, a snare two drum-head tones and a noise burst,
// a hat noise without its lows.
class DrumSound
{
public:
    DrumSound (Drum kind, juce::Random& noiseSource) : drum (kind), noise (noiseSource) {}

    float next() noexcept
    {
        const double t = static_cast<double> (index++) / DemoLoop::sampleRate;
        switch (drum)
        {
            case Drum::kick:
            {
                phase += twoPi * (50.0 + 110.0 * fast.next()) / DemoLoop::sampleRate;
                const double click = t < 0.002 ? white() * 0.4 : 0.0;
                return static_cast<float> (std::sin (phase) * slow.next() + click);
            }
            case Drum::snare:
            {
                const double tones = 0.6 * std::sin (twoPi * 185.0 * t) + 0.3 * std::sin (twoPi * 330.0 * t);
                return static_cast<float> (tones * fast.next() + 0.8 * white() * slow.next());
            }
            case Drum::closedHat:
            case Drum::openHat:
            {
                const double sample = white();
                lowState += (sample - lowState) * 0.35;
                return static_cast<float> ((sample - lowState) * (drum == Drum::openHat ? slow.next() : fast.next()));
            }
        }
        return 0.0f;
    }

    static double lengthSeconds (Drum kind)
    {
        switch (kind)
        {
            case Drum::kick: return 0.45;
            case Drum::snare: return 0.3;
            case Drum::closedHat: return 0.07;
            case Drum::openHat: return 0.35;
        }
        return 0.0;
    }

private:
    double white() noexcept { return noise.nextDouble() * 2.0 - 1.0; }

    static double fastRate (Drum kind) { return kind == Drum::kick ? 30.0 : kind == Drum::snare ? 30.0 : 90.0; }
    static double slowRate (Drum kind) { return kind == Drum::kick ? 7.0 : kind == Drum::snare ? 18.0 : 12.0; }

    Drum drum;
    juce::Random& noise;
    Decay fast { fastRate (drum) }, slow { slowRate (drum) };
    int index = 0;
    double phase = 0.0;
    double lowState = 0.0;
};

void addHit (juce::AudioBuffer<float>& out, int start, const Voice& voice, juce::Random& noise)
{
    const int length = static_cast<int> (DrumSound::lengthSeconds (voice.drum) * DemoLoop::sampleRate);
    const int fadeLength = static_cast<int> (0.003 * DemoLoop::sampleRate);
    const float left = voice.gain * std::sqrt (0.5f * (1.0f - voice.pan));
    const float right = voice.gain * std::sqrt (0.5f * (1.0f + voice.pan));
    DrumSound sound (voice.drum, noise);

    for (int i = 0; i < length; ++i)
    {
        // A short fade at the end, so that the cut is no click of its own.
        const float fade = std::min (1.0f, static_cast<float> (length - i) / static_cast<float> (fadeLength));
        const float sample = sound.next() * fade;

        // A hit that rings past the end of the loop goes on at its start, so
        // the loop repeats without a cut.
        const int at = (start + i) % out.getNumSamples();
        out.addSample (0, at, sample * left);
        out.addSample (1, at, sample * right);
    }
}

// The voices on one sixteenth of a bar: kick on one and on the "and" of two
// and three, snare on two and four, hats on the eighths, an open hat closing
// the first and third bars. The last bar ends quietly, so the file's end is
// no hit of its own.
std::vector<Voice> voicesAt (int bar, int step)
{
    std::vector<Voice> voices;
    if (step == 0 || step == 6 || step == 10)
        voices.push_back ({ Drum::kick, 0.7f, 0.0f });
    if (step == 4 || step == 12)
        voices.push_back ({ Drum::snare, 0.55f, 0.05f });
    if (step == 14 && bar % 2 == 0)
        voices.push_back ({ Drum::openHat, 0.22f, 0.35f });
    else if (step % 2 == 0)
        voices.push_back ({ Drum::closedHat, step % 4 == 2 ? 0.28f : 0.18f, 0.3f });
    return voices;
}
} // namespace

namespace DemoLoop
{
juce::AudioBuffer<float> render()
{
    const int length = static_cast<int> (seconds * sampleRate);
    juce::AudioBuffer<float> out (2, length);
    out.clear();

    // One fixed noise stream: the loop is the same on every run.
    juce::Random noise (20240);
    const double stepSeconds = 60.0 / beatsPerMinute / 4.0;

    for (int bar = 0; bar < bars; ++bar)
        for (int step = 0; step < stepsPerBar; ++step)
        {
            const int start = static_cast<int> (std::round ((bar * stepsPerBar + step) * stepSeconds * sampleRate));
            for (const auto& voice : voicesAt (bar, step))
                addHit (out, start, voice, noise);
        }
    return out;
}
} // namespace DemoLoop
