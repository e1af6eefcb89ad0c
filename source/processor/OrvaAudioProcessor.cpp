#include "processor/OrvaAudioProcessor.h"

#include "processor/ParameterLayout.h"
#include "processor/ParameterTable.h"
#include "state/FactoryPresets.h"
#include "state/StateConversion.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>

namespace
{
// The parameter tree's own type. The saved document uses a different root
// type, which is what lets a restore tell the two apart.
const juce::Identifier& parameterTreeType = StateConversion::parametersType;

float largestMagnitude (const juce::AudioBuffer<float>& buffer) noexcept
{
    float peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        peak = std::max (peak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));
    return peak;
}

// A louder block sets the meter at once; a quieter one lets it fall by a
// fixed factor, so the meters read the same at any block size the host uses.
void publishPeak (std::atomic<float>& meter, float blockPeak) noexcept
{
    const float current = meter.load();
    meter.exchange (blockPeak > current ? blockPeak : current * OrvaAudioProcessor::peakDecayPerBlock);
}

// The engines count from their next sample, `engineTime` samples into the
// block; the observer hears everything from the block's start.
OrvaAudioProcessor::OnsetEvents onBlockTimeLine (OrvaAudioProcessor::OnsetEvents events, int engineTime) noexcept
{
    if (events.shape.length > 0)
        events.shape.startDelay += engineTime;
    for (int i = 0; i < events.swells.count; ++i)
        events.swells.swells[static_cast<size_t> (i)].startDelay += engineTime;
    return events;
}
} // namespace

// The main buses, and a sidechain that stays off unless the host turns it on,
// so a host that knows nothing of sidechains sees the main buses alone.
// JUCE's LV2 wrapper turns every bus on and gives each its ports: there a
// sidechain would be two more inputs in every host, so LV2 goes without.
juce::AudioProcessor::BusesProperties OrvaAudioProcessor::busesFor (WrapperType wrapper)
{
    auto buses = juce::AudioProcessor::BusesProperties()
                     .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                     .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    if (wrapper != juce::AudioProcessor::wrapperType_LV2)
        buses = buses.withInput ("Sidechain", juce::AudioChannelSet::stereo(), false);
    return buses;
}

OrvaAudioProcessor::OrvaAudioProcessor()
    : AudioProcessor (busesFor (juce::PluginHostType::getPluginLoadedAs())),
      parameters (*this, nullptr, parameterTreeType, createParameterLayout()),
      raw (parameters),
      // JUCE's LV2 wrapper writes its "enabled" port into the host's bypass
      // parameter before every block, which would undo any other change of
      // "bypass" (automation, the editor's button). In LV2 "bypass" stays an
      // ordinary parameter and the port reaches processBlockBypassed instead.
      hostBypassParameter (wrapperType == wrapperType_LV2
                               ? nullptr
                               : parameters.getParameter (parameterIdOf (OutputParameters::bypass)))
{
    parameters.addParameterListener (parameterIdOf (OutputParameters::latencyMode), this);
}

OrvaAudioProcessor::~OrvaAudioProcessor()
{
    parameters.removeParameterListener (parameterIdOf (OutputParameters::latencyMode), this);
}

//==============================================================================
void OrvaAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    heldNotes.fill (false);
    mainChannels = getMainBusNumInputChannels();
    sidechainChannels = getBusCount (true) > 1 && getBus (true, 1)->isEnabled() ? getChannelCountOfBus (true, 1) : 0;
    activeSamples = 0;
    lastNoteOnsetAt = noNoteYet;
    sidechainMissing = false;

    const juce::dsp::ProcessSpec spec { sampleRate, static_cast<juce::uint32> (std::max (0, maximumBlockSize)),
                                        static_cast<juce::uint32> (getTotalNumOutputChannels()) };
    lookaheadDelay.prepare (spec);
    onsetDetector.prepare (spec);
    volumeShapeEngine.prepare (spec);
    reverseSwellEngine.prepare (spec);
    outputGain.prepare (sampleRate);
    bypassCrossfade.prepare (spec);
    applyLatencyMode();
}

void OrvaAudioProcessor::releaseResources()
{
    lookaheadDelay.clear();
    volumeShapeEngine.reset();
    reverseSwellEngine.reset();
}

bool OrvaAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    const auto monoOrStereo = [] (const juce::AudioChannelSet& set) {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };
    const auto sidechain = layouts.inputBuses.size() > 1 ? layouts.getChannelSet (true, 1) : juce::AudioChannelSet();
    return input == output && monoOrStereo (output) && (sidechain.isDisabled() || monoOrStereo (sidechain));
}

juce::AudioProcessorParameter* OrvaAudioProcessor::getBypassParameter() const
{
    return hostBypassParameter;
}

//==============================================================================
double OrvaAudioProcessor::lookaheadSecondsForMode (int mode) noexcept
{
    static_assert (OutputParameters::latencyModes.back().seconds == LookaheadDelay::longestLookaheadSeconds);
    if (mode >= 0 && mode < static_cast<int> (OutputParameters::latencyModes.size()))
        return OutputParameters::latencyModes[static_cast<size_t> (mode)].seconds;
    return LookaheadDelay::longestLookaheadSeconds;
}

void OrvaAudioProcessor::applyLatencyMode()
{
    const int mode = ParameterValues::toInteger (raw.get<OutputParameters::latencyMode>().load());

    if (lookaheadDelay.getMaximumDelay() >= 1)
    {
        const auto exact = std::round (lookaheadSecondsForMode (mode) * lookaheadDelay.getSampleRate());
        const int lookahead = juce::jlimit (1, lookaheadDelay.getMaximumDelay(), static_cast<int> (exact));
        lookaheadDelay.setCurrentDelay (lookahead);
    }

    // Notifies the host only when the value differs from the one last reported.
    setLatencySamples (lookaheadDelay.getCurrentDelay());
}

void OrvaAudioProcessor::parameterChanged (const juce::String& parameterID, float)
{
    if (parameterID != parameterIdOf (OutputParameters::latencyMode))
        return;

    applyLatencyMode();

    // setLatencySamples has already told the host about a real latency change;
    // repeating the latency flag here would report one that did not happen.
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails::getDefaultFlags().withLatencyChanged (false));
}

//==============================================================================
void OrvaAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // Notes released while bypassed must still be released.
    trackHeldNotes (midi);
    process (buffer, midi, ParameterValues::isOn (raw.get<OutputParameters::bypass>().load()));
}

// The host's own bypass where it has no bypass parameter of ours (LV2's
// "enabled" port): the same latency-compensated pass-through as "bypass".
void OrvaAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    trackHeldNotes (midi);
    process (buffer, midi, true);
}

void OrvaAudioProcessor::process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                  bool shouldBypass) noexcept
{
    followHostTempo();
    const int numSamples = buffer.getNumSamples();
    const int processedSamples = bypassCrossfade.beginBlock (shouldBypass, numSamples);

    // The main bus's channels come first in the host's buffer, the
    // sidechain's after them. Each part refers to the block's own channels;
    // up to 32 need no allocation.
    const int numMain = sidechainChannels > 0 ? std::min (mainChannels, buffer.getNumChannels()) : buffer.getNumChannels();
    const int numSidechain = std::clamp (buffer.getNumChannels() - numMain, 0, sidechainChannels);
    auto* const* channels = buffer.getArrayOfWritePointers();
    juce::AudioBuffer<float> head (channels, numMain, 0, processedSamples);
    juce::AudioBuffer<float> tail (channels, numMain, processedSamples, numSamples - processedSamples);
    const juce::AudioBuffer<float> sidechainHead (channels + numMain, numSidechain, 0, processedSamples);
    if (! bypassCrossfade.isFullyBypassed())
        processActive (head, sidechainHead, midi);
    if (bypassCrossfade.isFullyBypassed())
        processBypassedBlock (tail);
}

// A host that stops reporting a tempo (or never did) leaves the last one in
// force, so a synced length does not jump when the transport stops.
void OrvaAudioProcessor::followHostTempo() noexcept
{
    if (auto* host = getPlayHead())
        if (const auto position = host->getPosition())
            if (const auto bpm = position->getBpm(); bpm.hasValue() && NoteValues::isUsableTempo (*bpm))
                tempoBpm.store (*bpm);
}

void OrvaAudioProcessor::processActive (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& sidechain,
                                        const juce::MidiBuffer& midi) noexcept
{
    bypassed = false;

    const auto block = BlockParameters::read (raw, lookaheadDelay.getSampleRate(), tempoBpm.load());
    applyBlockParameters (block);
    followTriggerSource (block.triggerSource);

    publishPeak (inputPeak, largestMagnitude (buffer));

    // From here on the buffer is the delayed signal, on which the events land.
    const int lookahead = lookaheadDelay.getCurrentDelay();
    switch (block.triggerSource)
    {
        case TriggerParameters::fromSidechain:
            sidechainMissing = sidechain.getNumChannels() == 0;
            runDetectionLoop (buffer, sidechain, block, lookahead);
            break;
        case TriggerParameters::fromMidi:
            runNoteLoop (buffer, midi, block, lookahead);
            break;
        default:
            runDetectionLoop (buffer, buffer, block, lookahead);
            break;
    }
    activeSamples += buffer.getNumSamples();

    publishPeak (outputPeak, largestMagnitude (buffer));

    outputGain.glideTo (ParameterValues::decibelsToGain (raw.clamped<OutputParameters::outputGain>()));
    outputGain.applyGain (buffer, buffer.getNumSamples());

    bypassCrossfade.blend (buffer);
}

void OrvaAudioProcessor::processBypassedBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    // Events waiting when bypass begins would otherwise sound after it ends,
    // at a moment unrelated to their hit: un-bypassing starts clean instead.
    if (! bypassed)
    {
        volumeShapeEngine.reset();
        reverseSwellEngine.reset();
        bypassed = true;
    }

    // Still through the delay, so the latency the host compensates for is
    // the same either way.
    lookaheadDelay.process (buffer);
}

void OrvaAudioProcessor::trackHeldNotes (const juce::MidiBuffer& midi) noexcept
{
    constexpr int allSoundOff = 120;
    constexpr int allNotesOff = 123;

    for (const auto event : midi)
    {
        if (event.numBytes < 2)
            continue;

        const int status = event.data[0] & 0xf0;
        const int key = event.data[1] & 0x7f;
        const int velocity = event.numBytes >= 3 ? event.data[2] : 0;

        if (status == 0x90 && velocity != 0)
            heldNotes[static_cast<size_t> (key)] = true;
        else if (status == 0x80 || status == 0x90)
            heldNotes[static_cast<size_t> (key)] = false;
        else if (status == 0xb0 && (key == allNotesOff || key == allSoundOff))
            heldNotes.fill (false);
    }
}

void OrvaAudioProcessor::applyBlockParameters (const BlockParameters& block) noexcept
{
    onsetDetector.setParameters (block.trigger);
    volumeShapeEngine.setParameters (block.shape);
    reverseSwellEngine.setParameters (block.swell);
    reverseSwellEngine.updateChord (block.harmony, heldNotes);

    // A table drawn in the editor takes over first; a template chosen after
    // it (the parameter moved) then replaces it in the same block.
    for (auto* curve : { &volumeShapeEngine.getCurve(), &reverseSwellEngine.getCurve() })
        curve->adoptPushedTable();
    volumeShapeEngine.getCurve().followTemplateParameter (block.shapeTemplate);
    reverseSwellEngine.getCurve().followTemplateParameter (block.swellTemplate);
}

// The detector keeps what it heard from one source; another source starts it
// afresh, so nothing heard before the switch fires after it.
void OrvaAudioProcessor::followTriggerSource (int source) noexcept
{
    if (source == triggerSource)
        return;
    triggerSource = source;
    onsetDetector.reset();
    if (source != TriggerParameters::fromSidechain)
        sidechainMissing = false;
}

// `heard` is what the detector listens to: the undelayed input itself (the
// same buffer), or the sidechain; an empty one fires nothing.
void OrvaAudioProcessor::runDetectionLoop (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& heard,
                                           const BlockParameters& block, int lookahead) noexcept
{
    const int numChannels = heard.getNumChannels();
    const auto channelCount = static_cast<float> (std::max (1, numChannels));
    int delayedUpTo = 0;

    for (int sample = 0; numChannels > 0 && sample < buffer.getNumSamples(); ++sample)
    {
        // Onsets are found in the undelayed signal, mixed to mono.
        float mono = 0.0f;
        for (int channel = 0; channel < numChannels; ++channel)
            mono += heard.getSample (channel, sample);
        mono /= channelCount;

        if (onsetDetector.push (mono) && onsetDetector.analyse())
        {
            // The output up to this sample comes first, so that an onset's
            // events meet the engines, and its hit the history, exactly as
            // they stand at its sample, whatever the host's block size.
            processDelayed (buffer, delayedUpTo, sample + 1, lookahead);
            delayedUpTo = sample + 1;
            handleOnset (sample,
                         { onsetDetector.getPeakLag(), onsetDetector.getOnsetLevel(),
                           onsetDetector.getOnsetBrightness(), onsetDetector.getOnsetStrength() },
                         block, lookahead);
        }
    }

    processDelayed (buffer, delayedUpTo, buffer.getNumSamples(), lookahead);
}

// Each note-on is an onset at its own sample, its hit that very sample: its
// events land the look-ahead later, in time with the delayed audio. Its
// velocity is its loudness; it has no brightness of its own.
void OrvaAudioProcessor::runNoteLoop (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                      const BlockParameters& block, int lookahead) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const auto mergeSamples = static_cast<juce::int64> (std::round (noteMergeSeconds * lookaheadDelay.getSampleRate()));
    int delayedUpTo = 0;

    for (const auto event : midi)
    {
        const int position = event.samplePosition;
        const bool noteOn = event.numBytes >= 3 && (event.data[0] & 0xf0) == 0x90 && event.data[2] != 0;
        if (! noteOn || position < delayedUpTo || position >= numSamples)
            continue;

        const auto at = activeSamples + position;
        if (at - lastNoteOnsetAt < mergeSamples)
            continue;
        lastNoteOnsetAt = at;

        processDelayed (buffer, delayedUpTo, position + 1, lookahead);
        delayedUpTo = position + 1;
        handleOnset (position, { .level = static_cast<float> (event.data[2]) / 127.0f }, block, lookahead);
    }

    processDelayed (buffer, delayedUpTo, numSamples, lookahead);
}

// Delays samples [start, end) of the block and lays the events on them.
void OrvaAudioProcessor::processDelayed (juce::AudioBuffer<float>& buffer, int start, int end, int lookahead) noexcept
{
    // Refers to the block's own channels; up to 32 need no allocation.
    juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, end - start);

    lookaheadDelay.process (part, lookahead);
    bypassCrossfade.keepDelayedInput (buffer, start, end);
    reverseSwellEngine.process (part);
    volumeShapeEngine.process (part);
}

void OrvaAudioProcessor::handleOnset (int sampleIndex, const Onset& onset, const BlockParameters& block,
                                      int lookahead) noexcept
{
    onsetCount.fetch_add (1);

    // The hit's loudest sample came peakLag samples before this one, which
    // is the newest in the history; it comes out of the look-ahead that much
    // sooner than this one will, counted from the engines' next sample.
    const int dueIn = lookahead - 1 - onset.peakLag;

    const auto shape = volumeShapeEngine.trigger (dueIn, onset.level, onset.brightness, onset.strength);
    const auto swells = reverseSwellEngine.trigger (dueIn, { lookaheadDelay, onset.peakLag }, onset.level,
                                                    onset.brightness, onset.strength);
    if (eventObserver != nullptr)
        eventObserver->onsetHandled (onBlockTimeLine ({ sampleIndex - onset.peakLag, shape, swells }, sampleIndex + 1));

    if (block.swell.gate.enabled)
        swellFireCount.fetch_add (1);
    if (block.shape.gate.enabled)
        shapeFireCount.fetch_add (1);
}

EnvelopeCurve& OrvaAudioProcessor::getCurve (EffectModule module) noexcept
{
    return module == EffectModule::volumeShape ? volumeShapeEngine.getCurve() : reverseSwellEngine.getCurve();
}

PointList& OrvaAudioProcessor::curveOf (EffectModule module) noexcept
{
    return module == EffectModule::volumeShape ? vsPoints : rsPoints;
}

const PointList& OrvaAudioProcessor::curveOf (EffectModule module) const noexcept
{
    return module == EffectModule::volumeShape ? vsPoints : rsPoints;
}

int OrvaAudioProcessor::getTemplateIndex (EffectModule module) const noexcept
{
    if (module == EffectModule::volumeShape)
        return raw.index<ShapeParameters::curveTemplate>();
    return raw.index<SwellParameters::curveTemplate>();
}

CurvePoints OrvaAudioProcessor::getCurvePoints (EffectModule module) const
{
    return curveOf (module).getPoints();
}

void OrvaAudioProcessor::setDrawnCurve (EffectModule module, const CurvePoints& points)
{
    curveOf (module).setDrawn (points, getTemplateIndex (module));
}

bool OrvaAudioProcessor::isCurveDrawn (EffectModule module) const
{
    return curveOf (module).isDrawn (getTemplateIndex (module));
}

//==============================================================================
namespace
{
const juce::Identifier parameterIdProperty { "id" };
const juce::Identifier parameterValueProperty { "value" };

// A parameter added after the first release is saved only once it has been
// moved from its default: a project that never touched it saves exactly what
// it saved before the parameter existed. Restoring a state that lacks it
// gives it its default (the parameter tree does that for any it lacks).
juce::ValueTree withoutUntouchedAdditions (juce::ValueTree saved)
{
    for (const auto* description : ParameterTable::added)
    {
        const auto child = saved.getChildWithProperty (parameterIdProperty, parameterIdOf (*description));
        if (child.isValid() && static_cast<float> (child[parameterValueProperty]) == description->defaultValue)
            saved.removeChild (child, nullptr);
    }
    return saved;
}

} // namespace

void OrvaAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    using namespace StateConversion;

    juce::ValueTree document (documentType);
    document.appendChild (withoutUntouchedAdditions (parameters.copyState()), nullptr);

    juce::ValueTree curves (curvesType);
    curves.setProperty (rsPointsProperty, pointsToString (rsPoints.getPoints()), nullptr);
    curves.setProperty (vsPointsProperty, pointsToString (vsPoints.getPoints()), nullptr);
    curves.setProperty (rsDrawnProperty, isCurveDrawn (EffectModule::reverseSwell), nullptr);
    curves.setProperty (vsDrawnProperty, isCurveDrawn (EffectModule::volumeShape), nullptr);
    document.appendChild (curves, nullptr);

    if (auto xml = document.createXml())
        copyXmlToBinary (*xml, destData);
}

void OrvaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    using namespace StateConversion;

    const auto xml = readDocument (data, sizeInBytes);
    if (xml == nullptr)
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    // A bare parameter tree, as hosts may hand back: parameters only.
    if (tree.hasType (parametersType))
    {
        parameters.replaceState (tree);
        return;
    }

    if (! tree.hasType (documentType))
        return;

    juce::ValueTree curves;
    for (const auto& child : tree)
    {
        if (child.hasType (parametersType))
            parameters.replaceState (child.createCopy());
        else if (child.hasType (curvesType))
            curves = child;
    }

    // After the parameters, whatever the children's order: a drawn curve is
    // handed over with the template index it was saved with.
    if (curves.isValid())
        restoreCurves (curves);

    curveVersion.fetch_add (1);
}

void OrvaAudioProcessor::restoreCurves (const juce::ValueTree& curves)
{
    using namespace StateConversion;

    for (auto module : { EffectModule::reverseSwell, EffectModule::volumeShape })
    {
        const bool swell = module == EffectModule::reverseSwell;
        const auto points = parsePoints (curves.getProperty (swell ? rsPointsProperty : vsPointsProperty).toString());
        const auto drawnProperty = swell ? rsDrawnProperty : vsDrawnProperty;

        // States from before the flag existed only held a list when it was
        // meant to be played, as an open editor would have played it.
        const bool flagged = ! curves.hasProperty (drawnProperty) || static_cast<bool> (curves[drawnProperty]);
        const bool drawn = flagged && points.size() >= 2;

        if (drawn)
            curveOf (module).setDrawn (points, getTemplateIndex (module));
        else
            curveOf (module).setTemplate (points, getTemplateIndex (module));
    }
}

//==============================================================================
namespace
{
// Sets one parameter as a user edit would, inside its own gesture.
void setAsEdit (juce::RangedAudioParameter& parameter, const ParameterDescription& description, float plainValue)
{
    const float legal = description.kind == ParameterKind::toggle
                            ? (plainValue > 0.5f ? 1.0f : 0.0f)
                            : parameter.getNormalisableRange().snapToLegalValue (plainValue);
    parameter.beginChangeGesture();
    setPlainValue (parameter, legal);
    parameter.endChangeGesture();
}

namespace trigger = TriggerParameters;
namespace swell = SwellParameters;
namespace shape = ShapeParameters;

// The order in which a preset's changes reach the host, one gesture each:
// the trigger, the neutral swell and full-range bands every preset starts
// from, then the modules and the output. Every parameter but those kept
// across presets, once.
constexpr std::array presetOrder {
    &trigger::threshold,  &trigger::sensitivity, &trigger::minInterval, &trigger::loHz,       &trigger::hiHz,
    &trigger::dynamics,   &swell::targetLoHz,    &swell::targetHiHz,    &shape::targetLoHz,   &shape::targetHiHz,
    &trigger::knee,       &swell::mode,          &swell::colour,        &swell::harmony,      &swell::direction,
    &swell::pitch,        &swell::enable,        &swell::curveTemplate, &swell::sync,         &swell::length,
    &swell::reverb,       &swell::mix,           &shape::enable,        &shape::curveTemplate, &shape::sync,
    &shape::length,       &shape::intensity,     &shape::mix,           &OutputParameters::outputGain,
};

static_assert ([] {
    std::size_t set = 0;
    for (const auto* description : ParameterTable::all)
    {
        const auto times = std::count (presetOrder.begin(), presetOrder.end(), description);
        if (times != (description->keptByPresets ? 0 : 1))
            return false;
        set += static_cast<std::size_t> (times);
    }
    return set == presetOrder.size();
}());
} // namespace

void OrvaAudioProcessor::applyFactoryPreset (int index)
{
    if (index < 0 || index >= numFactoryPresets)
        return;

    const auto& preset = factoryPresets()[static_cast<size_t> (index)];
    for (const auto* description : presetOrder)
        if (auto* parameter = parameters.getParameter (parameterIdOf (*description)))
            setAsEdit (*parameter, *description, preset.valueOf (*description));

    // After the template parameters, so the drawn curves are what plays.
    setDrawnCurve (EffectModule::reverseSwell, preset.rsPoints);
    setDrawnCurve (EffectModule::volumeShape, preset.vsPoints);
    currentPreset = index;
    curveVersion.fetch_add (1);
}
