#pragma once

#include "RenderOptions.h"
#include "RenderSettings.h"

#include <atomic>
#include <optional>

// One file to render: an input (or the built-in demo) to a WAV, and maybe a plot.
struct RenderJob
{
    juce::File input;
    bool demo = false;
    juce::File output;
    std::optional<juce::File> plot;
};

// What every job of one run shares.
struct RenderConfig
{
    RenderSettings settings;
    juce::String settingsDescription; // for the plot's subtitle
    SampleFormat format = SampleFormat::int24;
    int blockSize = 512;
    std::optional<double> tailSeconds;
    double bpm = 120.0;                  // the tempo the play head reports
    std::optional<juce::File> sidechain; // keys the trigger; silence past its end
    std::optional<juce::File> midi;      // a Standard MIDI File whose notes reach the trigger
};

struct RenderReport
{
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 inputSamples = 0;
    juce::int64 outputSamples = 0;
    int latencySamples = 0;
    int onsets = 0;
    int swellsFired = 0; // onsets that fired a swell (a "Both" pair counts once)
    int shapesFired = 0;
    float inputPeak = 0.0f;
    float outputPeak = 0.0f;
    double processingSeconds = 0.0; // the block loop alone
    double wallSeconds = 0.0;       // with reading, preparing, writing and plotting
    juce::StringArray warnings;     // about the input or sidechain files, each one line
};

// Renders one job through its own processor. Throws RenderError; on any
// failure the output and the plot stay as they were. `progress` goes from 0
// to 1 as the job runs.
RenderReport renderJob (const RenderJob& job, const RenderConfig& config, std::atomic<float>& progress);

// Set from a signal handler: every running render stops at its next block.
std::atomic<bool>& renderStopRequested() noexcept;
