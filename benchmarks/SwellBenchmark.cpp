#include "BenchmarkSupport.h"
#include "swell/ReverseSwellEngine.h"

namespace
{
// One 512-sample block at 48 kHz: the time an onset's swells must fit in.
constexpr double blockBudgetSeconds = 512.0 / benchmarkSampleRate;

enum Feature
{
    plain = 0,
    glide = 1,
    band = 2,
    colour = 4
};

// The heaviest single onset: "rsLength" 1400 ms, "dynamics" 1 and a dark hit
// (94080 samples per swell), direction "Both", stereo, 1.5 s look-ahead.
// Reports "block_budget": the fraction of one 512-sample block's time the
// onset's whole rendering takes (spread over many blocks when it plays).
// With `forced` the look-ahead is cut to the Before swell's length, so that
// it sounds at once: what is timed is then the onset's own 128-sample block,
// reported as "forced_block_budget", a fraction of that block's time.
void heaviestOnset (benchmark::State& state)
{
    const int mode = static_cast<int> (state.range (0));
    const int features = static_cast<int> (state.range (1));
    const bool forced = state.range (2) != 0;

    // The input heard up to the end of the hop that found the hit: its
    // loudest sample (the snare's first) 255 samples before the newest.
    LookaheadDelay history;
    history.prepare ({ benchmarkSampleRate, 0, 2 });
    juce::AudioBuffer<float> heard (2, 356);
    heard.clear();
    const auto snare = drums::synthesize (drums::Kind::snare, benchmarkSampleRate, 1);
    for (int c = 0; c < 2; ++c)
        heard.copyFrom (c, 100, snare.data(), 256);
    history.process (heard);

    ReverseSwellEngine engine;
    engine.prepare ({ benchmarkSampleRate, 0, 2 });
    ReverseSwellEngine::Settings settings;
    settings.mode = mode;
    settings.direction = ReverseSwellEngine::both;
    settings.lengthMs = 1400.0f;
    settings.gate.dynamics = 1.0f;
    settings.pitch = (features & glide) != 0 ? 7.0f : 0.0f;
    settings.targetLoHz = (features & band) != 0 ? 150.0f : 20.0f;
    settings.colour = (features & colour) != 0 ? 0.6f : 0.0f;
    engine.setParameters (settings);

    // As inside processBlock, where swells are rendered.
    juce::ScopedNoDenormals noDenormals;

    juce::AudioBuffer<float> onsetBlock (2, 128);
    for (auto _ : state)
    {
        engine.reset();
        if (forced)
        {
            // A 1960 ms Before swell cut to the look-ahead: due at once.
            engine.trigger (72000, { history, 255 }, 1.0f, 0.0f, 1.0f);
            engine.process (onsetBlock);
        }
        else
        {
            engine.trigger (100 + 72000, { history, 255 }, 1.0f, 0.0f, 1.0f);
            engine.renderAll();
        }
        benchmark::DoNotOptimize (engine.getShaping (1).channels[0].data());
    }

    const double budget = forced ? 128.0 / benchmarkSampleRate : blockBudgetSeconds;
    state.counters[forced ? "forced_block_budget" : "block_budget"] = benchmark::Counter (
        static_cast<double> (state.iterations()) * budget, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["swell_samples"] = engine.getSlots()[0].length + engine.getSlots()[1].length;
}
} // namespace

BENCHMARK (heaviestOnset)
    ->ArgNames ({ "mode", "features", "forced" })
    ->ArgsProduct ({ { ReverseSwellEngine::reverb, ReverseSwellEngine::spectral },
                     { plain, glide, band, colour, glide | band | colour }, { 0, 1 } })
    ->Unit (benchmark::kMillisecond);

namespace
{
// The transform the bloom runs once per hop and channel.
void inverseTransform2048 (benchmark::State& state)
{
    juce::dsp::FFT fft (11);
    std::vector<juce::dsp::Complex<float>> in (2048), out (2048);
    juce::Random random (1);
    for (auto& bin : in)
        bin = { random.nextFloat(), random.nextFloat() };
    for (auto _ : state)
    {
        fft.perform (in.data(), out.data(), true);
        benchmark::DoNotOptimize (out.data());
    }
}
} // namespace

BENCHMARK (inverseTransform2048)->Unit (benchmark::kMicrosecond);

namespace
{
// The real-only inverse the bloom uses: half the spectrum in, real samples out.
void realInverseTransform2048 (benchmark::State& state)
{
    juce::dsp::FFT fft (11);
    std::vector<float> data (4096);
    juce::Random random (1);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (auto& value : data)
            value = random.nextFloat();
        state.ResumeTiming();
        fft.performRealOnlyInverseTransform (data.data());
        benchmark::DoNotOptimize (data.data());
    }
}
} // namespace

BENCHMARK (realInverseTransform2048)->Unit (benchmark::kMicrosecond);
