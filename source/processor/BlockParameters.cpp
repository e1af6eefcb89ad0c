#include "processor/BlockParameters.h"

#include "processor/ParameterIds.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ParameterValues
{
int toInteger (float raw) noexcept
{
    constexpr float largest = 2147483520.0f; // the largest float below 2^31
    if (std::isnan (raw))
        return 0;
    return static_cast<int> (std::clamp (raw, -largest, largest));
}

int toIndex (float raw, int lowest, int highest) noexcept
{
    return std::clamp (toInteger (raw), lowest, highest);
}

int msToSamples (float ms, double sampleRate) noexcept
{
    const double samples = std::round (static_cast<double> (ms) * sampleRate * 0.001);
    if (std::isnan (samples))
        return 0;
    return static_cast<int> (std::clamp (samples,
                                         static_cast<double> (std::numeric_limits<int>::min()),
                                         static_cast<double> (std::numeric_limits<int>::max())));
}

float decibelsToGain (float db) noexcept
{
    return std::pow (10.0f, db * 0.05f);
}
} // namespace ParameterValues

namespace
{
std::atomic<float>* lookUp (juce::AudioProcessorValueTreeState& tree, const char* id)
{
    auto* value = tree.getRawParameterValue (id);
    jassert (value != nullptr);
    return value;
}

float clamp01 (float value) noexcept
{
    return std::clamp (value, 0.0f, 1.0f);
}
} // namespace

RawParameters::RawParameters (juce::AudioProcessorValueTreeState& tree)
    : threshold (lookUp (tree, ParameterIds::threshold)),
      sensitivity (lookUp (tree, ParameterIds::sensitivity)),
      minInterval (lookUp (tree, ParameterIds::minInterval)),
      knee (lookUp (tree, ParameterIds::knee)),
      loHz (lookUp (tree, ParameterIds::loHz)),
      hiHz (lookUp (tree, ParameterIds::hiHz)),
      probability (lookUp (tree, ParameterIds::probability)),
      mutation (lookUp (tree, ParameterIds::mutation)),
      dynamics (lookUp (tree, ParameterIds::dynamics)),
      rsEnable (lookUp (tree, ParameterIds::rsEnable)),
      rsPreset (lookUp (tree, ParameterIds::rsPreset)),
      rsMode (lookUp (tree, ParameterIds::rsMode)),
      rsLength (lookUp (tree, ParameterIds::rsLength)),
      rsReverb (lookUp (tree, ParameterIds::rsReverb)),
      rsMix (lookUp (tree, ParameterIds::rsMix)),
      rsColor (lookUp (tree, ParameterIds::rsColor)),
      rsDirection (lookUp (tree, ParameterIds::rsDirection)),
      rsPitch (lookUp (tree, ParameterIds::rsPitch)),
      rsHarmony (lookUp (tree, ParameterIds::rsHarmony)),
      rsLoHz (lookUp (tree, ParameterIds::rsLoHz)),
      rsHiHz (lookUp (tree, ParameterIds::rsHiHz)),
      vsEnable (lookUp (tree, ParameterIds::vsEnable)),
      vsPreset (lookUp (tree, ParameterIds::vsPreset)),
      vsLength (lookUp (tree, ParameterIds::vsLength)),
      vsIntensity (lookUp (tree, ParameterIds::vsIntensity)),
      vsMix (lookUp (tree, ParameterIds::vsMix)),
      vsLoHz (lookUp (tree, ParameterIds::vsLoHz)),
      vsHiHz (lookUp (tree, ParameterIds::vsHiHz)),
      outputGain (lookUp (tree, ParameterIds::outputGain)),
      bypass (lookUp (tree, ParameterIds::bypass)),
      latencyMode (lookUp (tree, ParameterIds::latencyMode))
{
}

BlockParameters BlockParameters::read (const RawParameters& raw, double sampleRate) noexcept
{
    using namespace ParameterValues;
    BlockParameters p;

    p.thresholdDb = raw.threshold->load();
    p.sensitivity = clamp01 (raw.sensitivity->load());
    p.minIntervalSamples = msToSamples (raw.minInterval->load(), sampleRate);
    p.hiHz = raw.hiHz->load();
    p.loHz = raw.loHz->load();
    p.knee = clamp01 (raw.knee->load());

    p.probability = clamp01 (raw.probability->load());
    p.mutation = clamp01 (raw.mutation->load());
    p.dynamics = clamp01 (raw.dynamics->load());

    p.vsEnabled = isOn (raw.vsEnable->load());
    p.vsPreset = toIndex (raw.vsPreset->load(), 0, 6);
    p.vsLengthMs = std::clamp (raw.vsLength->load(), 50.0f, 2000.0f);
    p.vsIntensity = clamp01 (raw.vsIntensity->load());
    p.vsMix = clamp01 (raw.vsMix->load());
    p.vsHiHz = raw.vsHiHz->load();
    p.vsLoHz = raw.vsLoHz->load();

    p.rsEnabled = isOn (raw.rsEnable->load());
    p.rsPreset = toIndex (raw.rsPreset->load(), 0, 5);
    p.rsLengthMs = std::clamp (raw.rsLength->load(), 100.0f, 1400.0f);
    p.rsReverb = clamp01 (raw.rsReverb->load());
    p.rsMix = clamp01 (raw.rsMix->load());
    p.rsHiHz = raw.rsHiHz->load();
    p.rsLoHz = raw.rsLoHz->load();
    p.rsMode = raw.rsMode->load() > 0.5f ? 1 : 0;
    p.rsColor = clamp01 (raw.rsColor->load());
    p.rsDirection = toIndex (raw.rsDirection->load(), 0, 2);
    p.rsPitch = std::clamp (raw.rsPitch->load(), -24.0f, 24.0f);
    p.rsHarmony = toInteger (raw.rsHarmony->load());

    return p;
}
