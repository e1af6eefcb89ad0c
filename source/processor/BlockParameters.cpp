#include "processor/BlockParameters.h"

#include "processor/ParameterIds.h"
#include "shape/EnvelopeCurve.h"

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

float finite (const std::atomic<float>& raw) noexcept
{
    const float value = raw.load();
    return std::isfinite (value) ? value : 0.0f;
}

int templateIndex (const std::atomic<float>& raw, int templateCount) noexcept
{
    return toIndex (finite (raw), 0, templateCount - 1);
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
      latencyMode (lookUp (tree, ParameterIds::latencyMode)),
      outputGainRangeDb (tree.getParameterRange (ParameterIds::outputGain).getRange())
{
}

BlockParameters BlockParameters::read (const RawParameters& raw, double sampleRate) noexcept
{
    using namespace ParameterValues;
    BlockParameters p;

    p.thresholdDb = finite (*raw.threshold);
    p.sensitivity = clamp01 (finite (*raw.sensitivity));
    p.minIntervalSamples = msToSamples (finite (*raw.minInterval), sampleRate);
    p.hiHz = finite (*raw.hiHz);
    p.loHz = finite (*raw.loHz);
    p.knee = clamp01 (finite (*raw.knee));

    p.probability = clamp01 (finite (*raw.probability));
    p.mutation = clamp01 (finite (*raw.mutation));
    p.dynamics = clamp01 (finite (*raw.dynamics));

    p.vsEnabled = isOn (finite (*raw.vsEnable));
    p.vsPreset = templateIndex (*raw.vsPreset, CurveTemplates::volumeShapeCount);
    p.vsLengthMs = std::clamp (finite (*raw.vsLength), 50.0f, 2000.0f);
    p.vsIntensity = clamp01 (finite (*raw.vsIntensity));
    p.vsMix = clamp01 (finite (*raw.vsMix));
    p.vsHiHz = finite (*raw.vsHiHz);
    p.vsLoHz = finite (*raw.vsLoHz);

    p.rsEnabled = isOn (finite (*raw.rsEnable));
    p.rsPreset = templateIndex (*raw.rsPreset, CurveTemplates::reverseSwellCount);
    p.rsLengthMs = std::clamp (finite (*raw.rsLength), 100.0f, 1400.0f);
    p.rsReverb = clamp01 (finite (*raw.rsReverb));
    p.rsMix = clamp01 (finite (*raw.rsMix));
    p.rsHiHz = finite (*raw.rsHiHz);
    p.rsLoHz = finite (*raw.rsLoHz);
    p.rsMode = finite (*raw.rsMode) > 0.5f ? 1 : 0;
    p.rsColor = clamp01 (finite (*raw.rsColor));
    p.rsDirection = toIndex (finite (*raw.rsDirection), 0, 2);
    p.rsPitch = std::clamp (finite (*raw.rsPitch), -24.0f, 24.0f);
    p.rsHarmony = toInteger (finite (*raw.rsHarmony));

    return p;
}
