#include "processor/OrvaAudioProcessor.h"
#include "support/InstalledKit.h"
#include "support/ProcessorRunner.h"
#include "offline/SoundCheck.h"

#include <gtest/gtest.h>

// What a mixing engineer finds below hearing in the swells alone (the
// output less the delayed input, the Volume Shape off, the swells at full
// mix) on drums as they are recorded, kicks and all: at most -40 dB of the
// swells' energy lies below 15 Hz, whatever moves energy down: a glide read
// slower than its reverb was made, a chord voiced below the hit, a bloom's
// frames, a swell cut off at its hit, a swell stolen for a newer one.
namespace
{
constexpr double rate = 48000.0;

struct Setting
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
};

// The worse channel's energy below 15 Hz, against the whole, of what the
// swells added.
double swellsBelowHearingDb (const Channels& input, const Setting& setting)
{
    auto orva = soundcheck::preparedOrva (
        [&setting] (OrvaAudioProcessor& processor) {
            auto& tree = processor.getParameterTree();
            setPlainValue (tree, "vsEnable", 0.0f);
            setPlainValue (tree, "rsMix", 1.0f);
            for (const auto& [id, value] : setting.values)
                setPlainValue (tree, id, value);
        },
        3) (rate, 512);
    const int latency = orva->getLatencySamples();

    Channels padded = input;
    for (auto& channel : padded)
        channel.resize (channel.size() + static_cast<size_t> (latency) + static_cast<size_t> (2.0 * rate), 0.0f);
    const auto output = soundcheck::renderInBlocks (*orva, padded, 512);

    double worst = soundcheck::silenceDb;
    for (size_t c = 0; c < output.size(); ++c)
    {
        std::vector<float> swells (output[c].size());
        for (size_t n = 0; n < swells.size(); ++n)
            swells[n] = output[c][n] - (n >= static_cast<size_t> (latency) ? padded[c][n - static_cast<size_t> (latency)] : 0.0f);
        worst = std::max (worst, soundcheck::energyBelowDb (swells, rate, 15.0));
    }
    return worst;
}
} // namespace

TEST (SwellRumble, NothingBelowHearingOnUnfilteredDrums)
{
    REQUIRE_KIT();
    kitloops::Pattern kicks { "kicks alone", 120.0, 8, 4, {} };
    kitloops::addEveryBar (kicks, kitloops::Instrument::kick, { 0 }, 0.9f);
    const std::vector<kitloops::Loop> loops { installedKit()->play (kicks), installedKit()->play (kitloops::rock120()) };

    const std::vector<Setting> settings {
        { "reverb, defaults", {} },
        { "spectral, defaults", { { "rsMode", 1.0f } } },
        { "reverb, pitch -24", { { "rsPitch", -24.0f } } },
        { "reverb, pitch +24", { { "rsPitch", 24.0f } } },
        { "reverb After, pitch -24", { { "rsDirection", 1.0f }, { "rsPitch", -24.0f } } },
        { "spectral, pitch +24", { { "rsMode", 1.0f }, { "rsPitch", 24.0f } } },
        { "spectral Octave Down", { { "rsMode", 1.0f }, { "rsHarmony", 2.0f } } },
        { "spectral Both 1400, Minor, colour 0.5", { { "rsMode", 1.0f }, { "rsDirection", 2.0f }, { "rsLength", 1400.0f },
                                                      { "rsHarmony", 6.0f }, { "rsColor", 0.5f } } },
        { "reverb Both 1400", { { "rsDirection", 2.0f }, { "rsLength", 1400.0f } } },
    };

    for (const auto& loop : loops)
        for (const auto& setting : settings)
            EXPECT_LE (swellsBelowHearingDb (loop.channels, setting), -40.0) << loop.patternName << ", " << setting.name;
}
