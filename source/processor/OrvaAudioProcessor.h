#pragma once

#include "detection/OnsetDetector.h"
#include "processor/BlockParameters.h"
#include "processor/BypassCrossfade.h"
#include "dsp/Glide.h"
#include "dsp/NoteValues.h"
#include "dsp/LookaheadDelay.h"
#include "processor/PointList.h"
#include "shape/EnvelopeCurve.h"
#include "shape/VolumeShapeEngine.h"
#include "swell/ReverseSwellEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <limits>

class OrvaAudioProcessor : public juce::AudioProcessor,
                                 private juce::AudioProcessorValueTreeState::Listener
{
public:
    OrvaAudioProcessor();
    ~OrvaAudioProcessor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    using AudioProcessor::processBlock;
    using AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    //==============================================================================
    // The window belongs to the plug-in a host loads (OrvaPlugin); this
    // processor also runs without one, in the offline tools.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    const juce::String getName() const override { return "Orva"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 2.0; }

    juce::AudioProcessorParameter* getBypassParameter() const override;

    // The factory presets are applied from the editor; the host sees a single
    // program. It carries a name because VST3 hosts list it, and the VST3
    // validator rejects a program without one.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    const LookaheadDelay& getLookaheadDelay() const noexcept { return lookaheadDelay; }
    const OnsetDetector& getOnsetDetector() const noexcept { return onsetDetector; }
    VolumeShapeEngine& getVolumeShapeEngine() noexcept { return volumeShapeEngine; }
    ReverseSwellEngine& getReverseSwellEngine() noexcept { return reverseSwellEngine; }
    EnvelopeCurve& getCurve (EffectModule module) noexcept;

    // The module's curve as a point list (editor units): what the editor
    // shows and the state saves. Empty until a curve is drawn, restored or
    // set by a preset.
    CurvePoints getCurvePoints (EffectModule module) const;

    // Message thread: a curve drawn in the editor becomes the module's curve
    // and plays from the engine's next block on, until a template is chosen.
    void setDrawnCurve (EffectModule module, const CurvePoints& points);

    // Whether the module plays its point list rather than a template formula.
    bool isCurveDrawn (EffectModule module) const;

    // The module's template parameter as the block loop reads it.
    int getTemplateIndex (EffectModule module) const noexcept;

    // Message thread: sets the parameters and both curves of a factory preset,
    // each parameter inside its own change gesture. Other indices do nothing.
    void applyFactoryPreset (int index);
    int getCurrentPreset() const noexcept { return currentPreset; }
    bool isNoteHeld (int noteNumber) const noexcept { return heldNotes[static_cast<size_t> (noteNumber)]; }

    // Look-ahead in seconds for a "latencyMode" index.
    static double lookaheadSecondsForMode (int mode) noexcept;

    // Telemetry: written by the audio thread, polled by the editor without
    // locks. The counters only grow; readers work with their differences.
    std::atomic<int> onsetCount { 0 };
    std::atomic<int> swellFireCount { 0 };
    std::atomic<int> shapeFireCount { 0 };
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    // The trigger listens to the sidechain, but the host feeds none.
    std::atomic<bool> sidechainMissing { false };
    // The tempo synced lengths follow: the host's, as its play head last
    // reported one, read before each block.
    std::atomic<double> tempoBpm { NoteValues::defaultBpm };
    static_assert (std::atomic<double>::is_always_lock_free);

    // Note-ons closer together than this count as one onset: a chord, or
    // notes a player meant together.
    static constexpr double noteMergeSeconds = 0.001;

    // How far a peak meter falls per block when nothing louder arrives.
    static constexpr float peakDecayPerBlock = 0.96f;

    // Grows whenever the processor itself replaces the curves (a preset, a
    // restored state), so an open editor knows to show them.
    std::atomic<int> curveVersion { 0 };

    // What one accepted onset set off, as the block loop scheduled it:
    // the onset's position on the input's time line, and the events on the
    // delayed output's, where they sound; all in samples from the start of
    // the block being processed (the position is negative when the hit's
    // loudest sample came in an earlier block).
    struct OnsetEvents
    {
        int position = 0;
        VolumeShapeEngine::Scheduled shape;
        ReverseSwellEngine::Fired swells;
    };

    // Told of every accepted onset, on the audio thread inside processBlock:
    // in real time it must neither block nor allocate. For offline tools
    // that show the events; the plug-in sets none.
    struct EventObserver
    {
        virtual ~EventObserver() = default;
        virtual void onsetHandled (const OnsetEvents& events) noexcept = 0;
    };

    // Set while not processing; nullptr for none.
    void setEventObserver (EventObserver* newObserver) noexcept { eventObserver = newObserver; }

private:
    static BusesProperties busesFor (WrapperType wrapper);
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void applyLatencyMode();
    // What an onset found in audio or played as a note tells the engines.
    struct Onset
    {
        int peakLag = 0; // how many samples before the one it was found at its hit peaked
        float level = 1.0f;
        float brightness = 0.5f;
        float strength = 1.0f;
    };

    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, bool shouldBypass) noexcept;
    void processActive (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& sidechain,
                        const juce::MidiBuffer& midi) noexcept;
    void processBypassedBlock (juce::AudioBuffer<float>& buffer) noexcept;
    void trackHeldNotes (const juce::MidiBuffer& midi) noexcept;
    void followHostTempo() noexcept;
    void applyBlockParameters (const BlockParameters& block) noexcept;
    void followTriggerSource (int source) noexcept;
    void runDetectionLoop (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& heard,
                           const BlockParameters& block, int lookahead) noexcept;
    void runNoteLoop (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, const BlockParameters& block,
                      int lookahead) noexcept;
    void processDelayed (juce::AudioBuffer<float>& buffer, int start, int end, int lookahead) noexcept;
    PointList& curveOf (EffectModule module) noexcept;
    const PointList& curveOf (EffectModule module) const noexcept;
    void restoreCurves (const juce::ValueTree& curves);
    void handleOnset (int sampleIndex, const Onset& onset, const BlockParameters& block, int lookahead) noexcept;

    juce::AudioProcessorValueTreeState parameters;
    RawParameters raw;
    // Looked up once: hosts ask for it on the audio thread, before each block.
    juce::AudioProcessorParameter* const hostBypassParameter;
    LookaheadDelay lookaheadDelay;
    OnsetDetector onsetDetector;
    VolumeShapeEngine volumeShapeEngine;
    // Automated gain glides instead of stepping at each block.
    Glide outputGain { 1.0f };
    BypassCrossfade bypassCrossfade;
    ReverseSwellEngine reverseSwellEngine;
    PointList rsPoints { reverseSwellEngine.getCurve() };
    PointList vsPoints { volumeShapeEngine.getCurve() };
    std::array<bool, 128> heldNotes {};
    int currentPreset = -1;
    EventObserver* eventObserver = nullptr;
    bool bypassed = false; // audio thread: the last block was bypassed

    // The buses as prepared: the host's buffer holds the main input's
    // channels, then the sidechain's (none while its bus is off).
    int mainChannels = 2;
    int sidechainChannels = 0;

    // Audio thread: the trigger source the last block used, and the note
    // clock that merges near-simultaneous note-ons.
    int triggerSource = TriggerParameters::fromInput;
    static constexpr juce::int64 noNoteYet = std::numeric_limits<juce::int64>::min() / 2;
    juce::int64 activeSamples = 0;
    juce::int64 lastNoteOnsetAt = noNoteYet;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaAudioProcessor)
};
