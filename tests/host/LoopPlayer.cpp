// Plays one sound file into a JACK server over and over until stopped, from
// memory: its process callback only copies samples, so the player itself
// never makes the server late and every xrun of a run belongs to the host,
// its plug-ins or the machine. Feeds the tracks of the Ardour runs
// (ardour_xruns.sh).
//
// usage: orva_loop_player CLIENT-NAME FILE
// Registers CLIENT-NAME:out_1 ... out_N, one port per channel of FILE, whose
// sample rate must be the server's.
#include <jack/jack.h>
#include <sndfile.h>

#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// The process callback keeps its output pointers on the stack.
constexpr std::size_t maxChannels = 8;

struct Loop
{
    std::vector<float> interleaved;
    std::size_t channels = 0;
    std::size_t frames = 0;
    std::size_t position = 0;
    std::vector<jack_port_t*> ports;
};

int process (jack_nframes_t numFrames, void* context)
{
    auto& loop = *static_cast<Loop*> (context);
    std::size_t channel = 0;
    float* outputs[maxChannels] {};
    for (auto* port : loop.ports)
        outputs[channel++] = static_cast<float*> (jack_port_get_buffer (port, numFrames));

    for (jack_nframes_t frame = 0; frame < numFrames; ++frame)
    {
        const float* source = loop.interleaved.data() + loop.position * loop.channels;
        for (std::size_t c = 0; c < loop.channels; ++c)
            outputs[c][frame] = source[c];
        if (++loop.position == loop.frames)
            loop.position = 0;
    }
    return 0;
}

bool read (const char* path, Loop& loop, int& sampleRate)
{
    SF_INFO info {};
    SNDFILE* file = sf_open (path, SFM_READ, &info);
    if (file == nullptr)
    {
        std::fprintf (stderr, "cannot read %s: %s\n", path, sf_strerror (nullptr));
        return false;
    }
    loop.channels = static_cast<std::size_t> (info.channels);
    loop.frames = static_cast<std::size_t> (info.frames);
    loop.interleaved.resize (loop.channels * loop.frames);
    const auto got = sf_readf_float (file, loop.interleaved.data(), info.frames);
    sf_close (file);
    sampleRate = info.samplerate;
    if (got != info.frames || loop.frames == 0 || loop.channels == 0 || loop.channels > maxChannels)
    {
        std::fprintf (stderr, "%s: expected 1 to %zu channels and some frames\n", path, maxChannels);
        return false;
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: orva_loop_player CLIENT-NAME FILE\n");
        return 2;
    }

    Loop loop;
    int fileRate = 0;
    if (! read (argv[2], loop, fileRate))
        return 1;

    // Stopped by a signal, taken by this thread alone: JACK's threads,
    // started below, inherit the blocked set.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGTERM);
    sigaddset (&stopSignals, SIGINT);
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);

    jack_status_t status {};
    jack_client_t* client = jack_client_open (argv[1], JackNoStartServer, &status);
    if (client == nullptr)
    {
        std::fprintf (stderr, "no JACK server to play into (status 0x%x)\n", static_cast<unsigned> (status));
        return 1;
    }
    if (static_cast<int> (jack_get_sample_rate (client)) != fileRate)
    {
        std::fprintf (stderr, "%s is at %d Hz, the server at %u Hz\n", argv[2], fileRate, jack_get_sample_rate (client));
        jack_client_close (client);
        return 1;
    }

    for (std::size_t c = 0; c < loop.channels; ++c)
    {
        const auto name = "out_" + std::to_string (c + 1);
        auto* port = jack_port_register (client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (port == nullptr)
        {
            std::fprintf (stderr, "cannot register the port %s\n", name.c_str());
            jack_client_close (client);
            return 1;
        }
        loop.ports.push_back (port);
    }

    jack_set_process_callback (client, process, &loop);
    if (jack_activate (client) != 0)
    {
        std::fprintf (stderr, "cannot start playing\n");
        jack_client_close (client);
        return 1;
    }

    // Leaves without closing the client: whoever stops the player may stop
    // the server at the same moment, and a close that finds the server
    // going can wait inside libjack forever. The server drops a client whose
    // connection closes.
    int signal = 0;
    sigwait (&stopSignals, &signal);
    std::_Exit (0);
}
