/*
 * Holds the built-in presets as one constant table and answers what value a preset gives to a
 * parameter. Each row pairs a list of settings, keyed by the address of a parameter description,
 * with the points of two curves. Whoever applies a preset gets the table from factoryPresets() and
 * asks valueOf() for one parameter at a time; a parameter missing from the row falls back to its
 * own default. The rows are plain data, so a mistake in one shows up only as a wrong value or
 * curve once that preset is used.
 */
#include "state/FactoryPresets.h"

#include "detection/TriggerParameters.h"
#include "shape/ShapeParameters.h"
#include "swell/SwellParameters.h"

// Looks the parameter up by identity, not by name or value: the caller must pass the very
// description object whose address stands in the table. A copy has another address, matches
// nothing and silently yields the default. For "Trap Snare Bloom", swell::length gives 320, while
// a parameter the row doesn't name gives its default.
float FactoryPreset::valueOf (const ParameterDescription& parameter) const noexcept
{
    // A linear scan is enough for the sixteen settings in each row. The first match wins, so a
    // parameter listed twice in a row would keep its earlier value.
    for (const auto& setting : settings)
        if (setting.parameter == &parameter)
            return setting.value;
    // Not an error path: a row may leave a parameter out, and a newly added parameter needs no
    // edit to the existing rows as long as its default suits them.
    return parameter.defaultValue;
}

// The rows must match numFactoryPresets: one too many doesn't compile, but one too few does, and
// leaves a last preset with a null name, no settings and no points. In each row the swell curve
// comes before the shape curve; both have the same type, so swapping them goes unnoticed by the
// compiler. Points are written with x rising from 0 to 1. A module switched off here also has its
// mix at 0, while "Init" keeps both modules on and silences them by mix alone.
const std::array<FactoryPreset, numFactoryPresets>& factoryPresets()
{
    namespace trigger = TriggerParameters;
    namespace swell = SwellParameters;
    namespace shape = ShapeParameters;
    // Settings hold floats whatever the parameter's kind, so switches are written as 1 or 0 and
    // curve templates as whole numbers.
    constexpr float on = 1.0f, off = 0.0f;

    // Each preset's settings, its Reverse Swell curve, its Volume Shape curve.
    static const std::array<FactoryPreset, numFactoryPresets> presets { {
        { "Init",
          { { &trigger::threshold, -24.0f }, { &trigger::sensitivity, 0.5f }, { &trigger::minInterval, 100.0f },
            { &trigger::loHz, 20.0f }, { &trigger::hiHz, 20000.0f }, { &trigger::dynamics, 0.0f },
            { &swell::enable, on }, { &swell::curveTemplate, 0.0f }, { &swell::length, 500.0f },
            { &swell::reverb, 0.4f }, { &swell::mix, 0.0f },
            { &shape::enable, on }, { &shape::curveTemplate, 0.0f }, { &shape::length, 200.0f },
            { &shape::intensity, 1.0f }, { &shape::mix, 0.0f } },
          { { 0.0f, 0.0f }, { 1.0f, 1.0f } },
          { { 0.0f, 0.5f }, { 0.5f, 0.0f }, { 1.0f, 0.5f } } },
        { "Trap Snare Bloom",
          { { &trigger::threshold, -28.0f }, { &trigger::sensitivity, 0.65f }, { &trigger::minInterval, 80.0f },
            { &trigger::loHz, 150.0f }, { &trigger::hiHz, 8000.0f }, { &trigger::dynamics, 0.6f },
            { &swell::enable, on }, { &swell::curveTemplate, 0.0f }, { &swell::length, 320.0f },
            { &swell::reverb, 0.5f }, { &swell::mix, 0.95f },
            { &shape::enable, on }, { &shape::curveTemplate, 0.0f }, { &shape::length, 240.0f },
            { &shape::intensity, 1.0f }, { &shape::mix, 1.0f } },
          { { 0.0f, 0.0f }, { 0.55f, 0.1f }, { 0.92f, 0.9f }, { 1.0f, 1.0f } },
          { { 0.0f, 0.5f }, { 0.04f, 0.0f }, { 0.35f, 0.0f }, { 0.7f, 0.45f }, { 1.0f, 0.5f } } },
        { "Vocal Ghost",
          { { &trigger::threshold, -32.0f }, { &trigger::sensitivity, 0.45f }, { &trigger::minInterval, 250.0f },
            { &trigger::loHz, 300.0f }, { &trigger::hiHz, 6000.0f }, { &trigger::dynamics, 0.4f },
            { &swell::enable, on }, { &swell::curveTemplate, 2.0f }, { &swell::length, 1300.0f },
            { &swell::reverb, 0.9f }, { &swell::mix, 0.85f },
            { &shape::enable, off }, { &shape::curveTemplate, 0.0f }, { &shape::length, 200.0f },
            { &shape::intensity, 1.0f }, { &shape::mix, 0.0f } },
          { { 0.0f, 0.0f }, { 0.45f, 0.04f }, { 0.82f, 0.5f }, { 1.0f, 1.0f } },
          { { 0.0f, 0.5f }, { 1.0f, 0.5f } } },
        { "Kick Pumper",
          { { &trigger::threshold, -22.0f }, { &trigger::sensitivity, 0.55f }, { &trigger::minInterval, 120.0f },
            { &trigger::loHz, 20.0f }, { &trigger::hiHz, 150.0f }, { &trigger::dynamics, 0.5f },
            { &swell::enable, off }, { &swell::curveTemplate, 0.0f }, { &swell::length, 500.0f },
            { &swell::reverb, 0.4f }, { &swell::mix, 0.0f },
            { &shape::enable, on }, { &shape::curveTemplate, 0.0f }, { &shape::length, 450.0f },
            { &shape::intensity, 1.0f }, { &shape::mix, 1.0f } },
          { { 0.0f, 0.0f }, { 1.0f, 1.0f } },
          { { 0.0f, 0.5f }, { 0.02f, 0.0f }, { 0.55f, 0.0f }, { 0.9f, 0.42f }, { 1.0f, 0.5f } } },
        { "Drum Bus Movement",
          { { &trigger::threshold, -26.0f }, { &trigger::sensitivity, 0.5f }, { &trigger::minInterval, 90.0f },
            { &trigger::loHz, 20.0f }, { &trigger::hiHz, 20000.0f }, { &trigger::dynamics, 0.7f },
            { &swell::enable, on }, { &swell::curveTemplate, 0.0f }, { &swell::length, 300.0f },
            { &swell::reverb, 0.45f }, { &swell::mix, 0.6f },
            { &shape::enable, on }, { &shape::curveTemplate, 0.0f }, { &shape::length, 200.0f },
            { &shape::intensity, 0.9f }, { &shape::mix, 0.8f } },
          { { 0.0f, 0.0f }, { 1.0f, 1.0f } },
          { { 0.0f, 0.5f }, { 0.12f, 0.12f }, { 0.5f, 0.0f }, { 0.88f, 0.7f }, { 1.0f, 0.5f } } },
        { "Ambient Wash",
          { { &trigger::threshold, -36.0f }, { &trigger::sensitivity, 0.4f }, { &trigger::minInterval, 400.0f },
            { &trigger::loHz, 20.0f }, { &trigger::hiHz, 20000.0f }, { &trigger::dynamics, 0.3f },
            { &swell::enable, on }, { &swell::curveTemplate, 2.0f }, { &swell::length, 1400.0f },
            { &swell::reverb, 0.95f }, { &swell::mix, 0.9f },
            { &shape::enable, on }, { &shape::curveTemplate, 3.0f }, { &shape::length, 900.0f },
            { &shape::intensity, 1.0f }, { &shape::mix, 0.7f } },
          { { 0.0f, 0.0f }, { 0.3f, 0.04f }, { 0.7f, 0.4f }, { 1.0f, 1.0f } },
          { { 0.0f, 0.5f }, { 0.5f, 0.5f }, { 1.0f, 0.0f } } },
        { "Reverse Crash",
          { { &trigger::threshold, -20.0f }, { &trigger::sensitivity, 0.7f }, { &trigger::minInterval, 200.0f },
            { &trigger::loHz, 2000.0f }, { &trigger::hiHz, 16000.0f }, { &trigger::dynamics, 0.5f },
            { &swell::enable, on }, { &swell::curveTemplate, 3.0f }, { &swell::length, 1200.0f },
            { &swell::reverb, 0.7f }, { &swell::mix, 1.0f },
            { &shape::enable, off }, { &shape::curveTemplate, 0.0f }, { &shape::length, 200.0f },
            { &shape::intensity, 1.0f }, { &shape::mix, 0.0f } },
          { { 0.0f, 0.0f }, { 0.88f, 0.04f }, { 1.0f, 1.0f } },
          { { 0.0f, 0.5f }, { 1.0f, 0.5f } } },
        { "Aggressive Beat",
          { { &trigger::threshold, -22.0f }, { &trigger::sensitivity, 0.75f }, { &trigger::minInterval, 60.0f },
            { &trigger::loHz, 20.0f }, { &trigger::hiHz, 20000.0f }, { &trigger::dynamics, 0.8f },
            { &swell::enable, on }, { &swell::curveTemplate, 5.0f }, { &swell::length, 240.0f },
            { &swell::reverb, 0.65f }, { &swell::mix, 0.9f },
            { &shape::enable, on }, { &shape::curveTemplate, 0.0f }, { &shape::length, 170.0f },
            { &shape::intensity, 1.0f }, { &shape::mix, 1.0f } },
          { { 0.0f, 0.0f }, { 0.49f, 0.0f }, { 0.51f, 1.0f }, { 1.0f, 1.0f } },
          { { 0.0f, 0.5f }, { 0.03f, 0.0f }, { 0.6f, 0.0f }, { 0.85f, 0.5f }, { 1.0f, 0.5f } } },
    } };
    // Returned by reference, so callers share one table and its vectors are allocated only on the
    // first call.
    return presets;
}
