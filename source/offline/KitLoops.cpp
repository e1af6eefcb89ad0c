/*
 * Builds drum loops whose hit positions are known, and scores a detector's output against them. A
 * kit is read from a drumkit.xml folder or synthesized, with its samples already at the loop's
 * sample rate; a pattern lists steps on a bar grid. Kit::play mixes the two into a stereo loop and
 * notes for each hit where it starts and where it is loudest. onsetsOf then merges hits that fall
 * together, and score matches detections with the result. Names, rules, voices and hit lists are
 * all indexed in the order kick, snare, closed hat, open hat, so that order must stay the same
 * throughout.
 */
#include "offline/KitLoops.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>

namespace kitloops
{
namespace
{
// Kits from hydrogen-drumkits with all four instruments, best first: the
// acoustic Colombo kit (stereo, 44.1 kHz, velocity layers), then Millo's.
struct KnownKit
{
    const char* folder;
    std::array<const char*, numInstruments> instrumentNames;
};

// Kit::load tries these in order and takes the first that loads completely, so moving a row
// changes the default kit. The names are compared exactly, case included.
constexpr KnownKit knownKits[] {
    { "ColomboAcousticDrumkit", { "BassDrum", "Snare Rock", "Closed HH", "Open HH" } },
    { "Millo_MultiLayered3", { "Kick", "Snare Rock", "Closed HH", "Open HH" } },
    { "Millo-Drums_v.1", { "Kick", "Snare Rock", "Closed HH", "Open HH" } },
};

// For a kit outside that table: the first instrument whose name holds one
// of the words, or one of the tokens as a whole word ("Hat 1 Cl"), and none
// of the excluded ones.
struct NameRule
{
    std::vector<const char*> words;
    std::vector<const char*> tokens;
    std::vector<const char*> excluded;
};

// Words must be lower case here, since only the instrument's name is lowered before the
// comparison.
const std::array<NameRule, numInstruments> nameRules { {
    { { "kick", "bassdrum", "bass drum", "bd" }, {}, {} },
    { { "snare" }, {}, { "roll", "rim", "stick" } },
    { { "closed", "chh" }, { "cl" }, { "pedal", "foot" } },
    { { "open", "ohh" }, { "op" }, {} },
} };

// Exclusions come first and win over any match: "Snare Rimshot" holds "snare" but is refused for
// "rim". Short tokens are compared as whole words because they turn up inside others: "Hat 1 Cl"
// splits into "hat", "1" and "cl" and matches, while "Clap" does not.
bool matchesRule (const juce::String& name, const NameRule& rule)
{
    const auto lower = name.toLowerCase();
    for (auto word : rule.excluded)
        if (lower.contains (word))
            return false;
    for (auto word : rule.words)
        if (lower.contains (word))
            return true;
    juce::StringArray words;
    words.addTokens (lower, " -_()", "");
    for (auto token : rule.tokens)
        if (words.contains (token))
            return true;
    return false;
}

// The instruments of a drumkit.xml that play the kit's kick, snare, closed
// and open hat, by the names given or else by the name rules; a null where
// none matches.
std::array<const juce::XmlElement*, numInstruments> findInstruments (const juce::XmlElement& kit,
                                                                      const std::array<const char*, numInstruments>& names)
{
    std::vector<const juce::XmlElement*> instruments;
    // Gathers instruments at any depth, in document order, without looking inside one already
    // found. It is a std::function because the lambda has to call itself.
    std::function<void (const juce::XmlElement&)> collect = [&] (const juce::XmlElement& element) {
        for (auto* child : element.getChildIterator())
            if (child->hasTagName ("instrument"))
                instruments.push_back (child);
            else
                collect (*child);
    };
    collect (kit);

    std::array<const juce::XmlElement*, numInstruments> found {};
    for (size_t i = 0; i < found.size(); ++i)
        for (const auto* instrument : instruments)
        {
            const auto instrumentName = instrument->getChildElementAllSubText ("name", {}).trim();
            // A name from the table must match exactly; the rules are not tried as a second chance
            // for that slot. The first match in document order wins.
            if (names[i] != nullptr ? instrumentName == names[i] : matchesRule (instrumentName, nameRules[i]))
            {
                found[i] = instrument;
                break;
            }
        }
    return found;
}

// The names the table gives for the kit in `folder`; all null for a kit
// outside it.
std::array<const char*, numInstruments> knownNamesFor (const juce::File& folder)
{
    // Only the last part of the path counts, so a copy of a known kit elsewhere gets the same
    // names as long as its folder keeps its name.
    for (const auto& known : knownKits)
        if (folder.getFileName() == known.folder)
            return known.instrumentNames;
    return {};
}

// The fallback stands in for a missing tag only; a tag whose text is not a number reads as 0. Only
// direct children are looked at.
float childFloat (const juce::XmlElement& element, const char* tag, float fallback)
{
    if (auto* child = element.getChildByName (tag))
        return child->getAllSubText().trim().getFloatValue();
    return fallback;
}

// Layers may sit inside further elements of an instrument, so this descends through everything
// except the layers themselves.
void collectLayers (const juce::XmlElement& element, std::vector<const juce::XmlElement*>& layers)
{
    for (auto* child : element.getChildIterator())
    {
        if (child->hasTagName ("layer"))
            layers.push_back (child);
        else
            collectLayers (*child, layers);
    }
}

// Every channel of the file at `sampleRate`, stereo (a mono file on both
// sides). JUCE's windowed-sinc interpolator, with its own delay taken off,
// so a hit starts where the file starts.
std::vector<std::vector<float>> readSample (juce::AudioFormatManager& formats, const juce::File& file,
                                            double sampleRate)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // An empty result means failure; readVoice then gives up the whole voice.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0)
        return {};

    const int length = static_cast<int> (reader->lengthInSamples);
    juce::AudioBuffer<float> source (static_cast<int> (reader->numChannels), length);
    reader->read (&source, 0, length, 0, true, true);

    const double ratio = reader->sampleRate / sampleRate; // input samples per output sample
    const double latency = juce::WindowedSincInterpolator::getBaseLatency();
    // The interpolator's delay is counted in input samples, so it is divided by the ratio to get
    // output samples. From 96 kHz to 48 kHz the ratio is 2, and the delay takes half as many
    // output samples.
    const int skip = static_cast<int> (std::round (latency / ratio));
    const int outLength = static_cast<int> (std::ceil (length / ratio));

    std::vector<std::vector<float>> channels;
    for (int channel = 0; channel < 2; ++channel)
    {
        // A mono file gives channel 0 for both sides; of a file with more than two channels, the
        // first two are used.
        const int from = std::min (channel, source.getNumChannels() - 1);
        // To fill the skipped part as well, the interpolator reads past the end of the sample by
        // about its delay. The zeros keep those reads inside the buffer and let the end of the
        // sample come out in full.
        std::vector<float> padded (static_cast<size_t> (length + 4 * static_cast<int> (latency) + 16), 0.0f);
        std::copy_n (source.getReadPointer (from), length, padded.begin());

        std::vector<float> resampled (static_cast<size_t> (outLength + skip), 0.0f);
        // At equal rates the samples are copied unfiltered, placed after the skip so that the trim
        // below suits both branches.
        if (reader->sampleRate == sampleRate)
            std::copy_n (padded.begin(), outLength, resampled.begin() + skip);
        else
        {
            // A new interpolator for each channel, because it remembers past input: a shared one
            // would carry the end of the left channel into the start of the right.
            juce::WindowedSincInterpolator interpolator;
            interpolator.process (ratio, padded.data(), resampled.data(), static_cast<int> (resampled.size()));
        }
        channels.emplace_back (resampled.begin() + skip, resampled.end());
    }
    return channels;
}

// Gives no voice at all if a single layer cannot be read, so that no velocity silently falls to a
// neighbouring layer.
std::optional<Kit::Voice> readVoice (juce::AudioFormatManager& formats, const juce::File& folder,
                                     const juce::XmlElement& instrument, double sampleRate)
{
    Kit::Voice voice;
    voice.instrumentName = instrument.getChildElementAllSubText ("name", {}).trim().toStdString();
    const float instrumentGain = childFloat (instrument, "gain", 1.0f);
    voice.volume = childFloat (instrument, "volume", 1.0f) * instrumentGain;

    std::vector<const juce::XmlElement*> layerElements;
    collectLayers (instrument, layerElements);
    if (layerElements.empty() && instrument.getChildByName ("filename") != nullptr)
        layerElements.push_back (&instrument); // the old format: one sample, no layers

    for (const auto* element : layerElements)
    {
        Kit::Layer layer;
        layer.minVelocity = childFloat (*element, "min", 0.0f);
        layer.maxVelocity = childFloat (*element, "max", 1.0f);
        // In the old format the element is the instrument itself, whose gain is already part of
        // the voice's volume. Reading it again would apply it twice: 0.8 would act as 0.64.
        layer.gain = element == &instrument ? 1.0f : childFloat (*element, "gain", 1.0f);
        const auto file = folder.getChildFile (element->getChildElementAllSubText ("filename", {}).trim());
        layer.file = file.getFullPathName().toStdString();
        layer.channels = readSample (formats, file, sampleRate);
        if (layer.channels.empty())
            return {};
        voice.layers.push_back (std::move (layer));
    }
    if (voice.layers.empty())
        return {};
    // layerFor depends on this order: it takes the first layer as the softest when a velocity lies
    // below them all.
    std::sort (voice.layers.begin(), voice.layers.end(),
               [] (const Kit::Layer& a, const Kit::Layer& b) { return a.minVelocity < b.minVelocity; });
    return voice;
}

float magnitudeAt (const std::vector<std::vector<float>>& channels, size_t i)
{
    return std::max (std::abs (channels[0][i]), std::abs (channels[1][i]));
}
} // namespace

// Appends without sorting, as Kit::play sorts its own copy of the steps. With 8 steps to the bar,
// step 6 of bar 2 (counted from 0) gets index 22.
void addEveryBar (Pattern& pattern, Instrument instrument, std::initializer_list<int> stepsInBar, float velocity)
{
    for (int bar = 0; bar < pattern.bars; ++bar)
        for (int step : stepsInBar)
            pattern.steps.push_back ({ bar * pattern.stepsPerBar + step, instrument, velocity });
}

Pattern rock120()
{
    Pattern pattern { "rock 120 BPM", 120.0, 8, 4, {} };
    addEveryBar (pattern, Instrument::kick, { 0, 4 }, 0.95f);
    addEveryBar (pattern, Instrument::snare, { 2, 6 }, 0.9f);
    addEveryBar (pattern, Instrument::closedHat, { 0, 2, 4, 6 }, 0.8f);
    addEveryBar (pattern, Instrument::closedHat, { 1, 3, 5, 7 }, 0.55f);
    // An extra kick in every second bar, at indices 13 and 29.
    for (int bar = 1; bar < pattern.bars; bar += 2)
        pattern.steps.push_back ({ bar * pattern.stepsPerBar + 5, Instrument::kick, 0.8f });
    return pattern;
}

Pattern groove92()
{
    Pattern pattern { "groove 92 BPM", 92.0, 8, 4, {} };
    addEveryBar (pattern, Instrument::kick, { 0, 3 }, 0.95f);
    addEveryBar (pattern, Instrument::snare, { 2, 6 }, 0.9f);
    addEveryBar (pattern, Instrument::closedHat, { 0, 1, 2, 3, 4, 5, 6 }, 0.7f);
    // Step 7 was left out above because it alternates: closed in bars 0 and 2, open in bars 1 and
    // 3. The open hat at index 15 is choked by the closed one at 16; the one at 31 has no hat
    // after it and rings into the tail.
    for (int bar = 0; bar < pattern.bars; ++bar)
        pattern.steps.push_back ({ bar * pattern.stepsPerBar + 7,
                                   bar % 2 == 1 ? Instrument::openHat : Instrument::closedHat, 0.7f });
    return pattern;
}

Pattern busy16ths()
{
    Pattern pattern { "busy 16ths 108 BPM", 108.0, 16, 4, {} };
    addEveryBar (pattern, Instrument::kick, { 0, 7, 10 }, 0.95f);
    addEveryBar (pattern, Instrument::snare, { 4, 12 }, 0.9f);
    // Soft hats straight after accented ones: the case where a detector's
    // adaptive threshold, still raised by the accent, misses the soft one.
    addEveryBar (pattern, Instrument::closedHat, { 0, 2, 4, 8, 10, 12 }, 0.9f);
    addEveryBar (pattern, Instrument::closedHat, { 1, 3, 5, 7, 9, 11, 13, 15 }, 0.3f);
    addEveryBar (pattern, Instrument::openHat, { 6, 14 }, 0.8f);
    // A soft snare at indices 31 and 63, on the same step as a soft closed hat.
    for (int bar = 1; bar < pattern.bars; bar += 2)
        pattern.steps.push_back ({ bar * pattern.stepsPerBar + 15, Instrument::snare, 0.3f });
    return pattern;
}

Pattern rockPushes100()
{
    Pattern pattern { "rock pushes 100 BPM", 100.0, 16, 8, {} };
    addEveryBar (pattern, Instrument::kick, { 0, 8, 10 }, 0.95f);
    addEveryBar (pattern, Instrument::snare, { 4, 12 }, 0.9f);
    addEveryBar (pattern, Instrument::closedHat, { 0, 4, 8, 12 }, 0.8f);
    addEveryBar (pattern, Instrument::closedHat, { 2, 6, 10, 14 }, 0.55f);
    // The extra kick falls one step before the snare on 4 in even bars, and one step after the
    // snare on 12 in odd ones.
    for (int bar = 0; bar < pattern.bars; ++bar)
        pattern.steps.push_back ({ bar * pattern.stepsPerBar + (bar % 2 == 0 ? 3 : 13), Instrument::kick, 0.8f });
    // Bars 3 and 7 also get a kick together with the snare on step 12, followed at once by the
    // kick on 13.
    for (int bar = 3; bar < pattern.bars; bar += 4)
        pattern.steps.push_back ({ bar * pattern.stepsPerBar + 12, Instrument::kick, 0.9f });
    return pattern;
}

Pattern doubleKicks140()
{
    Pattern pattern { "double kicks 140 BPM", 140.0, 16, 4, {} };
    // Kicks come in pairs on adjacent steps. Kit::play lets a kick ring on under the next one, so
    // the second of a pair can start over the tail of the first.
    addEveryBar (pattern, Instrument::kick, { 0, 1, 6, 7, 10, 11 }, 0.8f);
    addEveryBar (pattern, Instrument::snare, { 4, 12 }, 0.9f);
    addEveryBar (pattern, Instrument::closedHat, { 0, 2, 4, 6, 8, 10, 12, 14 }, 0.6f);
    return pattern;
}

// Both bounds are inclusive and the first match wins: with layers 0 to 0.5 and 0.5 to 1, a
// velocity of 0.5 takes the lower. A velocity that no layer covers takes the first layer if it
// lies below that one's minimum, else the last. There must be at least one layer, which readVoice
// and synthesized both see to.
const Kit::Layer& Kit::Voice::layerFor (float velocity) const noexcept
{
    for (const auto& layer : layers)
        if (velocity >= layer.minVelocity && velocity <= layer.maxVelocity)
            return layer;
    return velocity < layers.front().minVelocity ? layers.front() : layers.back();
}

// A path given by the caller is the sole candidate: if that kit fails, the known kits are not
// tried instead.
std::optional<Kit> Kit::load (double sampleRate, const std::string& folderPath)
{
    std::vector<juce::File> candidates;
    if (! folderPath.empty())
        candidates.push_back (juce::File (folderPath));
    else
        for (const auto& known : knownKits)
            candidates.push_back (juce::File (drumkitFolder).getChildFile (known.folder));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& folder : candidates)
    {
        const auto xml = juce::XmlDocument::parse (folder.getChildFile ("drumkit.xml"));
        if (xml == nullptr)
            continue;

        Kit kit;
        kit.name = xml->getChildElementAllSubText ("name", folder.getFileName()).trim().toStdString();
        kit.sampleRate = sampleRate;

        const auto instruments = findInstruments (*xml, knownNamesFor (folder));
        bool complete = true;
        // Stops at the first instrument that is missing or unreadable, so no further samples are
        // decoded for a kit that will be dropped.
        for (size_t i = 0; i < instruments.size() && complete; ++i)
        {
            auto voice = instruments[i] != nullptr ? readVoice (formats, folder, *instruments[i], sampleRate) : std::nullopt;
            if (! voice)
                complete = false;
            else
                kit.voices[i] = std::move (*voice);
        }
        if (complete)
            return kit;
    }
    return {};
}

Kit Kit::synthesized (double sampleRate)
{
    constexpr double twoPi = 2.0 * 3.141592653589793;
    // The fixed seed makes each run give the same noise. The snare and both hats draw from this
    // one generator in turn, so changing their order or lengths changes the samples of those that
    // follow.
    std::mt19937 generator (7u);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);

    // Calls sampleAt once per sample, in order of time. The kick's phase and the noise filters
    // advance with each call and rely on that.
    auto voiceOf = [&] (const char* instrumentName, double seconds, float volume, auto&& sampleAt) {
        Voice voice;
        voice.instrumentName = instrumentName;
        voice.volume = volume;
        Layer layer;
        layer.file = std::string ("synthesized ") + instrumentName;
        const int length = static_cast<int> (seconds * sampleRate);
        std::vector<float> samples (static_cast<size_t> (length));
        for (int i = 0; i < length; ++i)
            samples[static_cast<size_t> (i)] = sampleAt (i / sampleRate);
        // A 5 ms fade at the end, so that the cut is no transient.
        const int fade = static_cast<int> (0.005 * sampleRate);
        // The last sample is multiplied by 0 and the gain rises going backwards: at 48 kHz the
        // fade is 240 samples, and the earliest of them keeps 239/240. A voice must be longer than
        // 5 ms for this.
        for (int i = 0; i < fade; ++i)
            samples[static_cast<size_t> (length - 1 - i)] *= static_cast<float> (i) / static_cast<float> (fade);
        layer.channels = { samples, samples };
        voice.layers.push_back (std::move (layer));
        return voice;
    };

    // A one-pole high-pass at `hz`, on white noise.
    auto highPassedNoise = [&] (double hz) {
        // The filter subtracts a one-pole low-pass from the noise, and this is the share of its
        // state kept per sample: at 48 kHz about 0.40 for 7000 Hz and 0.987 for 100 Hz. Each
        // filter has its own state but shares the generator.
        const float keep = static_cast<float> (std::exp (-twoPi * hz / sampleRate));
        return [&generator, &white, keep, low = 0.0f] () mutable {
            const float noise = white (generator);
            low = keep * low + (1.0f - keep) * noise;
            return noise - low;
        };
    };

    Kit kit;
    kit.name = "synthesized electronic";
    kit.sampleRate = sampleRate;

    double kickPhase = 0.0;
    kit.voices[static_cast<size_t> (Instrument::kick)] = voiceOf ("sweep kick", 0.9, 1.0f, [&] (double t) {
        // The phase is summed sample by sample because the frequency moves, from 350 Hz towards 50
        // Hz; it is near 160 Hz after 30 ms.
        kickPhase += twoPi * (50.0 + 300.0 * std::exp (-t / 0.03)) / sampleRate;
        // The 1 ms ramp starts the hit from zero, so its loudest sample comes after its first.
        // That is why a hit carries two positions.
        const double attack = std::min (1.0, t / 0.001);
        return static_cast<float> (0.8 * std::tanh (3.0 * std::sin (kickPhase)) * attack * std::exp (-t / 0.3));
    });

    auto snareNoise = highPassedNoise (100.0);
    kit.voices[static_cast<size_t> (Instrument::snare)] = voiceOf ("noise snare", 0.35, 0.8f, [&] (double t) {
        const double attack = std::min (1.0, t / 0.001);
        const double tone = std::sin (twoPi * 185.0 * t) * std::exp (-t / 0.04);
        return static_cast<float> (attack * (0.5 * tone + 0.8 * snareNoise() * std::exp (-t / 0.07)));
    });

    auto closedNoise = highPassedNoise (7000.0);
    kit.voices[static_cast<size_t> (Instrument::closedHat)] = voiceOf ("noise hat", 0.12, 0.5f, [&] (double t) {
        return static_cast<float> (closedNoise() * std::exp (-t / 0.02));
    });
    auto openNoise = highPassedNoise (6000.0);
    kit.voices[static_cast<size_t> (Instrument::openHat)] = voiceOf ("open noise hat", 0.8, 0.5f, [&] (double t) {
        return static_cast<float> (openNoise() * std::exp (-t / 0.25));
    });
    return kit;
}

// Checks that the four instruments can be found by name but decodes no samples, so Kit::load can
// still refuse a folder listed here. The list is sorted because a directory scan promises no
// order.
std::vector<std::string> installedKitFolders()
{
    std::vector<std::string> folders;
    for (const auto& folder : juce::File (drumkitFolder).findChildFiles (juce::File::findDirectories, false))
        if (const auto xml = juce::XmlDocument::parse (folder.getChildFile ("drumkit.xml")))
        {
            const auto instruments = findInstruments (*xml, knownNamesFor (folder));
            if (std::all_of (instruments.begin(), instruments.end(), [] (auto* i) { return i != nullptr; }))
                folders.push_back (folder.getFullPathName().toStdString());
        }
    std::sort (folders.begin(), folders.end());
    return folders;
}

Loop Kit::play (const Pattern& pattern, double leadInSeconds, double tailSeconds, float peak) const
{
    Loop loop;
    loop.kitName = name;
    loop.patternName = pattern.name;
    loop.sampleRate = sampleRate;

    // Kept fractional, and each start is rounded from its own index, so errors do not add up. With
    // 5512.5 samples to a step, step 3 starts at 16538; adding up rounded steps would give 16539.
    const double stepSamples = pattern.stepSeconds() * sampleRate;
    const int leadIn = static_cast<int> (std::round (leadInSeconds * sampleRate));
    const int totalSteps = pattern.stepsPerBar * pattern.bars;
    const int length = leadIn + static_cast<int> (std::round ((totalSteps * pattern.stepSeconds() + tailSeconds) * sampleRate));
    loop.channels.assign (2, std::vector<float> (static_cast<size_t> (length), 0.0f));

    auto steps = pattern.steps;
    // The search for a choking hat looks only at later entries, so the steps must be in order. The
    // pattern's own list stays as it was.
    std::stable_sort (steps.begin(), steps.end(), [] (const Step& a, const Step& b) { return a.index < b.index; });

    auto startOf = [&] (const Step& step) {
        return leadIn + static_cast<int> (std::round (step.index * stepSamples));
    };
    auto isHat = [] (Instrument i) { return i == Instrument::closedHat || i == Instrument::openHat; };

    // A hi-hat is one cymbal: the next hat hit chokes an open hat, over 8 ms.
    const int chokeFade = static_cast<int> (0.008 * sampleRate);

    for (size_t s = 0; s < steps.size(); ++s)
    {
        const auto& step = steps[s];
        const auto& voiceToPlay = voice (step.instrument);
        const auto& layer = voiceToPlay.layerFor (step.velocity);
        const float gain = step.velocity * layer.gain * voiceToPlay.volume;
        const int start = startOf (step);

        int end = start + static_cast<int> (layer.channels[0].size());
        // Equal to the end means no fade, which holds for everything but a choked open hat.
        int fadeFrom = end;
        if (step.instrument == Instrument::openHat)
            for (size_t next = s + 1; next < steps.size(); ++next)
                if (isHat (steps[next].instrument) && steps[next].index > step.index)
                {
                    // If the sample ends before the next hat, both limits stay at its end and
                    // nothing fades. At 48 kHz, an open hat starting at 0 with 40000 samples and a
                    // next hat at 12000 fades from 12000 and stops at 12384. A hat on the same
                    // step does not choke it.
                    fadeFrom = std::min (end, startOf (steps[next]));
                    end = std::min (end, fadeFrom + chokeFade);
                    break;
                }
        end = std::min (end, length);

        for (int n = start; n < end; ++n)
        {
            float g = gain;
            if (n >= fadeFrom)
                g *= 1.0f - static_cast<float> (n - fadeFrom) / static_cast<float> (chokeFade);
            for (size_t c = 0; c < 2; ++c)
                loop.channels[c][static_cast<size_t> (n)] += g * layer.channels[c][static_cast<size_t> (n - start)];
        }

        // Ground truth from the hit as it sounds, before the mix.
        float hitPeak = 0.0f;
        int loudest = start;
        // Measured on the layer's own samples, since the gain scales them all alike and moves no
        // position. Of equal peaks the earliest counts, and only the part of the sample that plays
        // is searched.
        for (int n = start; n < end; ++n)
            if (const float m = magnitudeAt (layer.channels, static_cast<size_t> (n - start)); m > hitPeak)
            {
                hitPeak = m;
                loudest = n;
            }
        // The start is the first sample above 1% of the hit's peak, which passes over silence or
        // faint noise at the head of a recording. If none comes earlier, the start is the loudest
        // sample itself.
        int first = loudest;
        for (int n = start; n < loudest; ++n)
            if (magnitudeAt (layer.channels, static_cast<size_t> (n - start)) > hitPeak * 0.01f)
            {
                first = n;
                break;
            }
        loop.hits[static_cast<size_t> (step.instrument)].push_back ({ step.instrument, step.velocity, first, loudest });
    }

    float loopPeak = 0.0f;
    for (const auto& channel : loop.channels)
        for (float sample : channel)
            loopPeak = std::max (loopPeak, std::abs (sample));
    // One factor for both channels keeps the stereo balance: a mix peaking at 1.25 with a wanted
    // peak of 0.5 is scaled by 0.4. A silent loop is left alone, as the division would be by zero.
    if (loopPeak > 0.0f)
        for (auto& channel : loop.channels)
            for (auto& sample : channel)
                sample *= peak / loopPeak;
    return loop;
}

// An average, so it cannot exceed the louder channel; where the channels differ, its peak may lie
// below the one asked of Kit::play.
std::vector<float> Loop::mono() const
{
    std::vector<float> out (static_cast<size_t> (length()));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = 0.5f * (channels[0][i] + channels[1][i]);
    return out;
}

std::vector<Hit> Loop::allHits() const
{
    std::vector<Hit> all;
    for (const auto& list : hits)
        all.insert (all.end(), list.begin(), list.end());
    // Hits with the same loudest sample stay in instrument order.
    std::stable_sort (all.begin(), all.end(), [] (const Hit& a, const Hit& b) { return a.loudest < b.loudest; });
    return all;
}

std::vector<Hit> onsetsOf (const Loop& loop, std::initializer_list<Instrument> instruments, int mergeSamples)
{
    std::vector<Hit> chosen;
    for (auto instrument : instruments)
        chosen.insert (chosen.end(), loop.of (instrument).begin(), loop.of (instrument).end());
    std::stable_sort (chosen.begin(), chosen.end(), [] (const Hit& a, const Hit& b) { return a.loudest < b.loudest; });

    std::vector<Hit> merged;
    // The distance is taken from the last hit kept, not the last one seen. With mergeSamples at
    // 100 and hits at 0, 80 and 160, the second is dropped and the third kept. A merged group
    // keeps the instrument and velocity of its earliest hit.
    for (const auto& hit : chosen)
        if (merged.empty() || hit.loudest - merged.back().loudest > mergeSamples)
            merged.push_back (hit);
    return merged;
}

// Takes detections in the order given and lets each claim the nearest free hit, so a second
// detection of one hit stays unmatched. For a hit from 1000 to 1050 and a tolerance of 100,
// detections from 900 to 1150 count; 1040 and 1100 together give one match out of two detections.
Score score (const std::vector<long long>& detections, const std::vector<Hit>& hits, int tolerance)
{
    Score result { static_cast<int> (detections.size()), 0, static_cast<int> (hits.size()) };
    std::vector<bool> claimed (hits.size(), false);
    for (long long detection : detections)
    {
        int best = -1;
        long long bestDistance = 0;
        for (size_t i = 0; i < hits.size(); ++i)
        {
            const bool within = detection >= hits[i].start - tolerance && detection <= hits[i].loudest + tolerance;
            // The window reaches from before the start to after the loudest sample, but nearness
            // is judged by the loudest sample alone.
            const long long distance = std::llabs (hits[i].loudest - detection);
            if (within && ! claimed[i] && (best < 0 || distance < bestDistance))
            {
                best = static_cast<int> (i);
                bestDistance = distance;
            }
        }
        if (best >= 0)
        {
            claimed[static_cast<size_t> (best)] = true;
            ++result.matched;
        }
    }
    return result;
}
} // namespace kitloops
