#include "BenchmarkSupport.h"
#include "processor/OrvaAudioProcessor.h"

#include <algorithm>
#include <chrono>
#include <numeric>

namespace
{
enum Setting
{
    defaults,
    longSwells,    // "rsLength" 1000, Both, "dynamics" 1, "rsMix" 1, High look-ahead
    heaviest       // as above with "rsLength" 1400: dark hits get Before swells as long as the look-ahead
};

void apply (OrvaAudioProcessor& processor, Setting setting, int mode)
{
    auto& tree = processor.getParameterTree();
    auto set = [&tree] (const char* id, float plain) {
        auto* parameter = tree.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    };

    set ("rsMode", static_cast<float> (mode));
    if (setting == defaults)
        return;

    set ("rsLength", setting == heaviest ? 1400.0f : 1000.0f);
    set ("rsDirection", 2.0f);
    set ("dynamics", 1.0f);
    set ("rsMix", 1.0f);
    set ("latencyMode", 2.0f);
}

// A 16-second drum loop through the whole processBlock in blocks of 64 or
// 128 samples, every block timed. Reports the worst block and the 99th
// percentile as fractions of the block's own time at 48 kHz
// ("worst_block_budget", "p99_block_budget"): a block over 1 is a dropout;
// and the whole loop's time as a fraction of its length ("loop_cpu").
// "at_once" 1 renders every swell whole in its onset's block, the baseline
// the spread rendering is measured against. Each figure is the lowest of
// three passes, so that a pass the system interrupted does not count.
void blockBudgetOnDrums (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    const auto setting = static_cast<Setting> (state.range (1));
    const int mode = static_cast<int> (state.range (2));
    const bool atOnce = state.range (3) != 0;
    const double budgetSeconds = blockSize / benchmarkSampleRate;

    const auto drums = drumFixture (16.0);
    const int blocks = static_cast<int> (drums.size()) / blockSize;
    std::vector<double> seconds (static_cast<size_t> (blocks));

    double worst = 1.0e9, p99 = 1.0e9, total = 1.0e9;
    for (auto _ : state)
    {
        OrvaAudioProcessor processor;
        processor.prepareToPlay (benchmarkSampleRate, blockSize);
        processor.getReverseSwellEngine().setRenderingAtOnce (atOnce);
        apply (processor, setting, mode);

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            block.copyFrom (0, 0, drums.data() + b * blockSize, blockSize);
            block.copyFrom (1, 0, drums.data() + b * blockSize, blockSize);
            const auto start = std::chrono::steady_clock::now();
            processor.processBlock (block, midi);
            seconds[static_cast<size_t> (b)] = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        auto sorted = seconds;
        std::sort (sorted.begin(), sorted.end());
        worst = std::min (worst, sorted.back());
        p99 = std::min (p99, sorted[static_cast<size_t> (0.99 * (sorted.size() - 1))]);
        total = std::min (total, std::accumulate (sorted.begin(), sorted.end(), 0.0));
    }

    state.counters["worst_block_budget"] = worst / budgetSeconds;
    state.counters["p99_block_budget"] = p99 / budgetSeconds;
    state.counters["loop_cpu"] = total / (blocks * budgetSeconds);
}
} // namespace

BENCHMARK (blockBudgetOnDrums)
    ->ArgNames ({ "block", "setting", "spectral", "at_once" })
    ->ArgsProduct ({ { 64, 128 }, { defaults, longSwells, heaviest }, { 0, 1 }, { 1, 0 } })
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);
