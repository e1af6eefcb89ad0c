// Plays a sound file once through another JACK client (a plug-in host such
// as jalv), records what comes back and checks that it holds, bit for bit,
// what an offline render of the same file holds, after the client's latency.
// Playing and recording are two clients of this process, so the server runs
// them in the same cycle on either side of the one in between, and the
// recording starts on the cycle the playing starts on: its first frame is the
// one returned while the file's first frame went in.
//
// usage: orva_jack_take INPUT EXPECTED MAX-LATENCY SEND-PORT... TAKE-PORT...
//   INPUT        a sound file at the server's sample rate, N channels
//   EXPECTED     the render to compare with (N channels, latency-compensated)
//   MAX-LATENCY  the most frames the client may delay its output by
//   SEND-PORT    N ports the file is played into (the plug-in's inputs)
//   TAKE-PORT    N ports recorded (the plug-in's outputs)
// Prints the latency at which the recording matches. Exits 1 when none in
// 0..MAX-LATENCY does, or when the server reported an xrun during the take
// (a cycle may then have been skipped on one side only). With
// ORVA_KEEP_TAKE=FILE set, writes the recording there as a float WAV.
#include <jack/jack.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr std::size_t maxChannels = 8;
constexpr std::int64_t notStarted = -1;

struct Take
{
    std::vector<float> played; // interleaved
    std::vector<float> taken;  // interleaved
    std::size_t channels = 0;
    std::size_t playedFrames = 0;
    std::size_t takenFrames = 0;

    jack_client_t* player = nullptr;
    jack_client_t* recorder = nullptr;
    std::vector<jack_port_t*> outputs;
    std::vector<jack_port_t*> inputs;

    std::atomic<bool> armed { false };
    std::atomic<std::int64_t> startFrame { notStarted };
    std::size_t playPosition = 0;
    std::size_t takePosition = 0;
    std::atomic<bool> done { false };
    std::atomic<bool> misaligned { false };
    std::atomic<int> xruns { 0 };
};

int play (jack_nframes_t numFrames, void* context)
{
    auto& take = *static_cast<Take*> (context);
    float* out[maxChannels] {};
    for (std::size_t c = 0; c < take.channels; ++c)
        out[c] = static_cast<float*> (jack_port_get_buffer (take.outputs[c], numFrames));

    if (take.armed.load() && take.startFrame.load() == notStarted)
        take.startFrame.store (jack_last_frame_time (take.player));

    const bool playing = take.startFrame.load() != notStarted;
    for (jack_nframes_t frame = 0; frame < numFrames; ++frame)
    {
        const bool inFile = playing && take.playPosition < take.playedFrames;
        for (std::size_t c = 0; c < take.channels; ++c)
            out[c][frame] = inFile ? take.played[take.playPosition * take.channels + c] : 0.0f;
        if (inFile)
            ++take.playPosition;
    }
    return 0;
}

int record (jack_nframes_t numFrames, void* context)
{
    auto& take = *static_cast<Take*> (context);
    const auto start = take.startFrame.load();
    if (start == notStarted || take.done.load())
        return 0;

    const auto now = static_cast<std::int64_t> (jack_last_frame_time (take.recorder));
    if (take.takePosition == 0 && now != start)
        take.misaligned.store (true);

    const float* in[maxChannels] {};
    for (std::size_t c = 0; c < take.channels; ++c)
        in[c] = static_cast<const float*> (jack_port_get_buffer (take.inputs[c], numFrames));

    for (jack_nframes_t frame = 0; frame < numFrames && take.takePosition < take.takenFrames; ++frame)
    {
        for (std::size_t c = 0; c < take.channels; ++c)
            take.taken[take.takePosition * take.channels + c] = in[c][frame];
        ++take.takePosition;
    }
    if (take.takePosition == take.takenFrames)
        take.done.store (true);
    return 0;
}

int countXrun (void* context)
{
    static_cast<Take*> (context)->xruns.fetch_add (1);
    return 0;
}

struct Sound
{
    std::vector<float> interleaved;
    std::size_t channels = 0;
    std::size_t frames = 0;
    int sampleRate = 0;
};

bool read (const char* path, Sound& sound)
{
    SF_INFO info {};
    SNDFILE* file = sf_open (path, SFM_READ, &info);
    if (file == nullptr)
    {
        std::fprintf (stderr, "cannot read %s: %s\n", path, sf_strerror (nullptr));
        return false;
    }
    sound.channels = static_cast<std::size_t> (info.channels);
    sound.frames = static_cast<std::size_t> (info.frames);
    sound.sampleRate = info.samplerate;
    sound.interleaved.resize (sound.channels * sound.frames);
    const auto got = sf_readf_float (file, sound.interleaved.data(), info.frames);
    sf_close (file);
    if (got != info.frames || sound.frames == 0 || sound.channels == 0 || sound.channels > maxChannels)
    {
        std::fprintf (stderr, "%s: expected 1 to %zu channels and some frames\n", path, maxChannels);
        return false;
    }
    return true;
}

// How many frames from `offset` on the recording holds exactly what the
// render holds, compared as bits: -0 is not 0 and a NaN is only itself.
std::size_t framesMatching (const Take& take, const Sound& expected, std::size_t offset)
{
    const auto* taken = take.taken.data() + offset * take.channels;
    for (std::size_t frame = 0; frame < expected.frames; ++frame)
        for (std::size_t c = 0; c < take.channels; ++c)
            if (std::memcmp (taken + frame * take.channels + c,
                             expected.interleaved.data() + frame * take.channels + c, sizeof (float))
                != 0)
                return frame;
    return expected.frames;
}

bool writeOutput (const char* path, const Take& take, int sampleRate)
{
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = static_cast<int> (take.channels);
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open (path, SFM_WRITE, &info);
    if (file == nullptr)
    {
        std::fprintf (stderr, "cannot write %s: %s\n", path, sf_strerror (nullptr));
        return false;
    }
    const auto frames = static_cast<sf_count_t> (take.takenFrames);
    const bool ok = sf_writef_float (file, take.taken.data(), frames) == frames;
    sf_close (file);
    return ok;
}

jack_client_t* openClient (const std::string& name)
{
    jack_status_t status {};
    auto* client = jack_client_open (name.c_str(), JackNoStartServer, &status);
    if (client == nullptr)
        std::fprintf (stderr, "no JACK server for %s (status 0x%x)\n", name.c_str(), static_cast<unsigned> (status));
    return client;
}

bool registerPorts (jack_client_t* client, const char* stem, unsigned long flags, std::size_t count,
                    std::vector<jack_port_t*>& ports)
{
    for (std::size_t c = 0; c < count; ++c)
    {
        const auto name = stem + std::to_string (c + 1);
        auto* port = jack_port_register (client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags, 0);
        if (port == nullptr)
        {
            std::fprintf (stderr, "cannot register the port %s\n", name.c_str());
            return false;
        }
        ports.push_back (port);
    }
    return true;
}

bool connectPorts (Take& take, char** sendTo, char** takeFrom)
{
    for (std::size_t c = 0; c < take.channels; ++c)
    {
        if (jack_connect (take.player, jack_port_name (take.outputs[c]), sendTo[c]) != 0)
        {
            std::fprintf (stderr, "cannot connect to %s\n", sendTo[c]);
            return false;
        }
        if (jack_connect (take.recorder, takeFrom[c], jack_port_name (take.inputs[c])) != 0)
        {
            std::fprintf (stderr, "cannot connect from %s\n", takeFrom[c]);
            return false;
        }
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 6)
    {
        std::fprintf (stderr, "usage: orva_jack_take INPUT EXPECTED MAX-LATENCY SEND-PORT... TAKE-PORT...\n");
        return 2;
    }

    static Take take;
    Sound input, expected;
    if (! read (argv[1], input) || ! read (argv[2], expected))
        return 1;
    const auto maxLatency = static_cast<std::size_t> (std::strtoul (argv[3], nullptr, 10));
    if (expected.channels != input.channels || static_cast<std::size_t> (argc - 4) != 2 * input.channels)
    {
        std::fprintf (stderr, "give %zu ports to send to, then %zu to take from, and a render of %zu channels\n",
                      input.channels, input.channels, input.channels);
        return 2;
    }
    take.channels = input.channels;
    take.played = std::move (input.interleaved);
    take.playedFrames = input.frames;
    take.takenFrames = expected.frames + maxLatency;
    take.taken.assign (take.takenFrames * take.channels, 0.0f);

    take.player = openClient ("orva_take_play");
    take.recorder = take.player != nullptr ? openClient ("orva_take_record") : nullptr;
    if (take.recorder == nullptr)
        return 1;
    if (static_cast<int> (jack_get_sample_rate (take.player)) != input.sampleRate)
    {
        std::fprintf (stderr, "%s is at %d Hz, the server at %u Hz\n", argv[1], input.sampleRate,
                      jack_get_sample_rate (take.player));
        return 1;
    }
    if (! registerPorts (take.player, "out_", JackPortIsOutput, take.channels, take.outputs)
        || ! registerPorts (take.recorder, "in_", JackPortIsInput, take.channels, take.inputs))
        return 1;

    jack_set_process_callback (take.player, play, &take);
    jack_set_process_callback (take.recorder, record, &take);
    jack_set_xrun_callback (take.recorder, countXrun, &take);
    if (jack_activate (take.player) != 0 || jack_activate (take.recorder) != 0)
    {
        std::fprintf (stderr, "cannot start the clients\n");
        return 1;
    }
    if (! connectPorts (take, argv + 4, argv + 4 + take.channels))
        return 1;

    // The server orders the graph anew after the connections; a few cycles
    // later both sides run in that order.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    const int xrunsBefore = take.xruns.load();
    take.armed.store (true);
    while (! take.done.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    const int xruns = take.xruns.load() - xrunsBefore;
    jack_deactivate (take.recorder);
    jack_deactivate (take.player);

    if (const char* keep = std::getenv ("ORVA_KEEP_TAKE"))
        writeOutput (keep, take, input.sampleRate);
    if (take.misaligned.load())
    {
        std::fprintf (stderr, "the recording did not start on the cycle the playing did\n");
        return 1;
    }
    if (xruns != 0)
    {
        std::fprintf (stderr, "%d xruns during the take\n", xruns);
        return 1;
    }

    std::size_t longest = 0, longestAt = 0;
    for (std::size_t latency = 0; latency <= maxLatency; ++latency)
    {
        const auto matching = framesMatching (take, expected, latency);
        if (matching == expected.frames)
        {
            std::printf ("identical: all %zu frames, after a latency of %zu frames\n", expected.frames, latency);
            return 0;
        }
        if (matching > longest)
            longest = matching, longestAt = latency;
    }
    // Where nothing matches from the start, the two line up where each first sounds.
    if (longest == 0)
    {
        const auto firstSound = [] (const float* samples, std::size_t count) {
            std::size_t i = 0;
            while (i < count && samples[i] == 0.0f)
                ++i;
            return i;
        };
        const auto taken = firstSound (take.taken.data(), take.taken.size()) / take.channels;
        const auto wanted = firstSound (expected.interleaved.data(), expected.interleaved.size()) / take.channels;
        longestAt = taken >= wanted ? std::min (taken - wanted, maxLatency) : 0;
    }
    double largest = 0.0;
    std::size_t largestAt = 0;
    for (std::size_t i = 0; i < expected.interleaved.size(); ++i)
    {
        const double difference = std::abs (static_cast<double> (take.taken[longestAt * take.channels + i])
                                            - static_cast<double> (expected.interleaved[i]));
        if (difference > largest)
            largest = difference, largestAt = i / take.channels;
    }
    std::printf ("different: at best %zu of %zu frames match (latency %zu), then frame %zu differs; "
                 "the largest difference there is %.3g at frame %zu\n",
                 longest, expected.frames, longestAt, longest, largest, largestAt);
    return 1;
}
