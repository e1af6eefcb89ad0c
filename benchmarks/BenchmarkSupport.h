#pragma once

#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include "offline/Drums.h"

inline constexpr double benchmarkSampleRate = 48000.0;

// Reports "cpu_per_audio_second": seconds of processing per second of audio,
// i.e. the fraction of one core the work needs in real time.
inline void reportRealTimeFraction (benchmark::State& state, int samplesPerIteration)
{
    const double audioSeconds = static_cast<double> (state.iterations()) * samplesPerIteration / benchmarkSampleRate;
    state.counters["cpu_per_audio_second"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate
                                                                                   | benchmark::Counter::kInvert);
}

// A few seconds of kick, hat and snare hits at 48 kHz.
inline std::vector<float> drumFixture (double seconds = 4.0)
{
    const auto hits = drums::pattern (benchmarkSampleRate, seconds);
    return drums::render (hits, benchmarkSampleRate, static_cast<int> (seconds * benchmarkSampleRate));
}
