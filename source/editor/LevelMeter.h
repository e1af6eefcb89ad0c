#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A thin horizontal peak meter on a linear 0 to 1 scale: a new peak shows at
// once, then the display falls by 15 % per tick. Message thread only; it polls
// its level source on the window's clock instead of being told.
class LevelMeter final : public juce::Component
{
public:
    static constexpr int tickIntervalMs = 32;

    // An empty source reads as silence.
    explicit LevelMeter (std::function<float()> source);

    void paint (juce::Graphics& g) override;

    // One tick of the meter, every tickIntervalMs.
    void tick();

    float getDisplayLevel() const noexcept { return displayLevel; }

private:
    std::function<float()> levelSource;
    float displayLevel = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
