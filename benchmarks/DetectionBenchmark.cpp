#include "BenchmarkSupport.h"
#include "detection/OnsetDetector.h"
#include "shape/VolumeShapeEngine.h"

namespace
{
// The detector alone: push and analyse one second of drums per iteration,
// with the trigger band over everything (0), on kicks (1), on hats (2) or on
// the snare (3: a band starting among the drums' bodies, with its octave-below
// test and its 50 ms of band levels).
void detectorPerSecondOfAudio (benchmark::State& state)
{
    OnsetDetector detector;
    detector.prepare ({ benchmarkSampleRate, 0, 1 });
    OnsetDetector::Settings settings;
    settings.minIntervalSamples = 4800;
    const auto band = state.range (0);
    settings.loHz = band == 2 ? 5000.0f : band == 3 ? 150.0f : 20.0f;
    settings.hiHz = band == 1 ? 150.0f : band == 3 ? 400.0f : 20000.0f;
    detector.setParameters (settings);

    const auto drums = drumFixture (1.0);
    juce::ScopedNoDenormals noDenormals;
    int onsets = 0;
    for (auto _ : state)
        for (float sample : drums)
            if (detector.push (sample) && detector.analyse())
                ++onsets;

    benchmark::DoNotOptimize (onsets);
    reportRealTimeFraction (state, static_cast<int> (drums.size()));
}

// The Volume Shape engine with `events` overlapping events always sounding,
// stereo 512-sample blocks, full range or in a band.
void volumeShapePerBlock (benchmark::State& state)
{
    const int events = static_cast<int> (state.range (0));
    const bool band = state.range (1) != 0;
    constexpr int blockSize = 512;

    VolumeShapeEngine engine;
    engine.prepare ({ benchmarkSampleRate, 0, 1 });
    VolumeShapeEngine::Settings settings;
    settings.lengthMs = 2000.0f;
    settings.loHz = band ? 200.0f : 20.0f;
    settings.hiHz = band ? 3000.0f : 20000.0f;
    engine.setParameters (settings);

    const auto drums = drumFixture (1.0);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::ScopedNoDenormals noDenormals;
    int processed = 0;
    for (auto _ : state)
    {
        // Keep the pool at the requested size as events run out.
        if (processed++ % 64 == 0)
        {
            engine.reset();
            for (int i = 0; i < events; ++i)
                engine.trigger (i, 1.0f, 0.5f, 1.0f);
        }
        block.copyFrom (0, 0, drums.data(), blockSize);
        block.copyFrom (1, 0, drums.data(), blockSize);
        engine.process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    reportRealTimeFraction (state, blockSize);
}
} // namespace

BENCHMARK (detectorPerSecondOfAudio)->ArgName ("band")->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
BENCHMARK (volumeShapePerBlock)
    ->ArgNames ({ "events", "band" })
    ->ArgsProduct ({ { 0, 1, 4, 32 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
