#include "state/FactoryPresets.h"

const std::array<FactoryPreset, numFactoryPresets>& factoryPresets()
{
    // name, threshold, sensitivity, minInterval, loHz, hiHz,
    // rsEnable, rsPreset, rsLength, rsReverb, rsMix, rsPoints,
    // vsEnable, vsPreset, vsLength, vsIntensity, vsMix, vsPoints,
    // outputGain, dynamics
    static const std::array<FactoryPreset, numFactoryPresets> presets { {
        { "Init", -24.0f, 0.5f, 100.0f, 20.0f, 20000.0f,
          true, 0, 500.0f, 0.4f, 0.0f, { { 0.0f, 0.0f }, { 1.0f, 1.0f } },
          true, 0, 200.0f, 1.0f, 0.0f, { { 0.0f, 0.5f }, { 0.5f, 0.0f }, { 1.0f, 0.5f } },
          0.0f, 0.0f },
        { "Trap Snare Bloom", -28.0f, 0.65f, 80.0f, 150.0f, 8000.0f,
          true, 0, 320.0f, 0.5f, 0.95f, { { 0.0f, 0.0f }, { 0.55f, 0.1f }, { 0.92f, 0.9f }, { 1.0f, 1.0f } },
          true, 0, 240.0f, 1.0f, 1.0f, { { 0.0f, 0.5f }, { 0.04f, 0.0f }, { 0.35f, 0.0f }, { 0.7f, 0.45f }, { 1.0f, 0.5f } },
          0.0f, 0.6f },
        { "Vocal Ghost", -32.0f, 0.45f, 250.0f, 300.0f, 6000.0f,
          true, 2, 1300.0f, 0.9f, 0.85f, { { 0.0f, 0.0f }, { 0.45f, 0.04f }, { 0.82f, 0.5f }, { 1.0f, 1.0f } },
          false, 0, 200.0f, 1.0f, 0.0f, { { 0.0f, 0.5f }, { 1.0f, 0.5f } },
          0.0f, 0.4f },
        { "Kick Pumper", -22.0f, 0.55f, 120.0f, 20.0f, 150.0f,
          false, 0, 500.0f, 0.4f, 0.0f, { { 0.0f, 0.0f }, { 1.0f, 1.0f } },
          true, 0, 450.0f, 1.0f, 1.0f, { { 0.0f, 0.5f }, { 0.02f, 0.0f }, { 0.55f, 0.0f }, { 0.9f, 0.42f }, { 1.0f, 0.5f } },
          0.0f, 0.5f },
        { "Drum Bus Movement", -26.0f, 0.5f, 90.0f, 20.0f, 20000.0f,
          true, 0, 300.0f, 0.45f, 0.6f, { { 0.0f, 0.0f }, { 1.0f, 1.0f } },
          true, 0, 200.0f, 0.9f, 0.8f, { { 0.0f, 0.5f }, { 0.12f, 0.12f }, { 0.5f, 0.0f }, { 0.88f, 0.7f }, { 1.0f, 0.5f } },
          0.0f, 0.7f },
        { "Ambient Wash", -36.0f, 0.4f, 400.0f, 20.0f, 20000.0f,
          true, 2, 1400.0f, 0.95f, 0.9f, { { 0.0f, 0.0f }, { 0.3f, 0.04f }, { 0.7f, 0.4f }, { 1.0f, 1.0f } },
          true, 3, 900.0f, 1.0f, 0.7f, { { 0.0f, 0.5f }, { 0.5f, 0.5f }, { 1.0f, 0.0f } },
          0.0f, 0.3f },
        { "Reverse Crash", -20.0f, 0.7f, 200.0f, 2000.0f, 16000.0f,
          true, 3, 1200.0f, 0.7f, 1.0f, { { 0.0f, 0.0f }, { 0.88f, 0.04f }, { 1.0f, 1.0f } },
          false, 0, 200.0f, 1.0f, 0.0f, { { 0.0f, 0.5f }, { 1.0f, 0.5f } },
          0.0f, 0.5f },
        { "Aggressive Beat", -22.0f, 0.75f, 60.0f, 20.0f, 20000.0f,
          true, 5, 240.0f, 0.65f, 0.9f, { { 0.0f, 0.0f }, { 0.49f, 0.0f }, { 0.51f, 1.0f }, { 1.0f, 1.0f } },
          true, 0, 170.0f, 1.0f, 1.0f, { { 0.0f, 0.5f }, { 0.03f, 0.0f }, { 0.6f, 0.0f }, { 0.85f, 0.5f }, { 1.0f, 0.5f } },
          0.0f, 0.8f },
    } };
    return presets;
}
