// orva-render: renders audio files through Orva's own processor, as a host
// plays them, and with no input renders a built-in drum loop as a demo.
#include "Render.h"
#include "RenderError.h"
#include "RenderOptions.h"
#include "RenderProgress.h"
#include "RenderSettings.h"

#include "state/FactoryPresets.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <thread>

namespace
{
// renderUsage names this preset in its text too, so change both together.
constexpr const char* demoPreset = "Trap Snare Bloom";
constexpr juce::int64 demoSeed = 1;

// The result of one job. A filled report means success; when it is empty, exitCode and message
// tell what went wrong.
struct JobOutcome
{
    std::optional<RenderReport> report;
    int exitCode = ExitCode::success;
    juce::String message;
};

// Flushes standard output first, so that an error lands after the lines printed before it when
// both streams go to the same terminal or log.
void printError (const juce::String& message)
{
    std::cout << std::flush;
    std::cerr << "orva-render: " << message << std::endl;
}

//==============================================================================
bool sameFile (const juce::File& a, const juce::File& b)
{
    // Comparing paths comes first because it also works for files that don't exist yet, such as
    // two planned outputs.
    if (a == b)
        return true;
    // This catches one file reached by two paths, such as through a link. With the error_code
    // overload a missing file gives false instead of an exception, which is the usual case for a
    // new output.
    std::error_code error;
    return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
}

// Throws a usage error unless the file has the given extension; `what` opens the message. Case is
// ignored, so loop.WAV passes as .wav.
void checkExtension (const juce::File& file, const char* extension, const char* what)
{
    if (! file.hasFileExtension (extension))
        throw RenderError (ExitCode::usage, juce::String (what) + " must be a " + extension + " file: " + file.getFullPathName());
}

// Every target is a new file of the right kind, none replaces an input, and
// no two jobs write the same file.
void checkTargets (const std::vector<RenderJob>& jobs)
{
    // Collects the targets accepted so far, across jobs, for the comparison with later ones.
    juce::Array<juce::File> written;
    for (const auto& job : jobs)
    {
        checkExtension (job.output, ".wav", "the output");
        if (job.plot)
            checkExtension (*job.plot, ".png", "the plot");

        for (const auto& target : { std::optional<juce::File> (job.output), job.plot })
        {
            if (! target)
                continue;
            // The target is held against the inputs of all jobs, not just its own: with `--out-dir
            // . a.wav b.wav`, the first target is a.wav in the current folder, which is an input.
            // A demo has no input file to compare.
            for (const auto& other : jobs)
                if (! other.demo && sameFile (*target, other.input))
                    throw RenderError (ExitCode::output, "refusing to overwrite the input " + other.input.getFullPathName());
            // A batch names its results after the inputs alone, so drums/loop.wav and
            // bass/loop.wav would both become loop.wav in the output folder.
            for (const auto& earlier : written)
                if (sameFile (*target, earlier))
                    throw RenderError (ExitCode::usage, "two results would both be written to " + target->getFullPathName());
            written.add (*target);
        }
    }
}

// Turns the options into jobs with full paths: the demo when there are no inputs, one job per
// input with --out-dir, and a single job otherwise. It touches no file, so a refused plan leaves
// the disk as it was.
std::vector<RenderJob> planJobs (const RenderOptions& options)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto folder = options.outDir.isNotEmpty() ? fileFromArgument (options.outDir) : here;
    const auto plot = options.plot.isNotEmpty() ? std::optional (fileFromArgument (options.plot)) : std::nullopt;
    std::vector<RenderJob> jobs;

    if (options.inputs.isEmpty())
    {
        // The demo gets a plot even without --plot. Both default names go into the --out-dir
        // folder if one is given, else into the current one.
        jobs.push_back ({ {}, true,
                          options.output.isNotEmpty() ? fileFromArgument (options.output) : folder.getChildFile ("demo-output.wav"),
                          plot.value_or (folder.getChildFile ("demo.png")) });
    }
    else if (options.outDir.isNotEmpty())
    {
        // All jobs of a batch would draw to the same path, so a plot is accepted here only for a
        // single input.
        if (plot && options.inputs.size() > 1)
            throw RenderError (ExitCode::usage, "--plot draws one render; a batch takes no --plot");
        for (const auto& path : options.inputs)
        {
            const auto input = fileFromArgument (path);
            jobs.push_back ({ input, false, folder.getChildFile (input.getFileNameWithoutExtension() + ".wav"), plot });
        }
    }
    else
    {
        // Without --out-dir, assignPaths lets through at most one input, so the first is the only
        // one. The default output goes to the current folder, not to the input's.
        const auto input = fileFromArgument (options.inputs[0]);
        const auto output = options.output.isNotEmpty() ? fileFromArgument (options.output)
                                                        : here.getChildFile (input.getFileNameWithoutExtension() + "-orva.wav");
        jobs.push_back ({ input, false, output, plot });
    }

    checkTargets (jobs);
    return jobs;
}

//==============================================================================
// The demo plays "Trap Snare Bloom" with a fixed seed unless told otherwise.
RenderOptions withDemoDefaults (RenderOptions options)
{
    // Must run before the settings are resolved and described, so that the defaults count as if
    // typed. A state file keeps the demo preset out, but the fixed seed still applies unless
    // --seed is given.
    if (! options.inputs.isEmpty())
        return options;
    if (options.preset.isEmpty() && options.stateFile.isEmpty())
        options.preset = demoPreset;
    if (! options.seed)
        options.seed = demoSeed;
    return options;
}

// Builds the plot's subtitle from the settings in use, such as: preset "Trap Snare Bloom", seed 1.
// State and preset come before the single values, the order in which they are applied. A negative
// presetIndex means no preset.
juce::String describeSettings (const RenderOptions& options, const RenderSettings& settings)
{
    juce::StringArray parts;
    if (settings.state)
        parts.add ("state " + fileFromArgument (options.stateFile).getFileName());
    if (settings.presetIndex >= 0)
        parts.add ("preset \"" + juce::String (factoryPresets()[static_cast<size_t> (settings.presetIndex)].name) + "\"");
    for (const auto& value : settings.values)
        parts.add (value.id + "=" + value.text);
    if (settings.seed)
        parts.add ("seed " + juce::String (*settings.seed));
    return parts.isEmpty() ? juce::String ("default settings") : parts.joinIntoString (", ");
}

//==============================================================================
size_t threadsFor (size_t numJobs)
{
    // Ten jobs on eight cores get eight threads, three jobs get three. The inner max keeps at
    // least one thread for a job even if the core count comes back as zero. printBatchSpeed calls
    // this again to report the count, so both must use the same rule.
    return std::min (numJobs, static_cast<size_t> (std::max (1, juce::SystemStats::getNumCpus())));
}

// Runs the jobs on up to one thread per core, showing progress meanwhile.
std::vector<JobOutcome> runJobs (const std::vector<RenderJob>& jobs, const RenderConfig& config)
{
    // One slot per job, sized before the threads start: the threads write to different elements
    // and need no lock, and the results stay in command-line order whichever job ends first.
    std::vector<JobOutcome> outcomes (jobs.size());
    std::vector<std::atomic<float>> progress (jobs.size());
    std::atomic<size_t> nextJob { 0 };
    std::atomic<size_t> finished { 0 };
    juce::WaitableEvent jobFinished;

    // fetch_add hands out each index once, so no two threads take the same job, and a thread that
    // draws an index past the end leaves the loop.
    auto work = [&] {
        for (auto index = nextJob.fetch_add (1); index < jobs.size(); index = nextJob.fetch_add (1))
        {
            try
            {
                outcomes[index].report = renderJob (jobs[index], config, progress[index]);
            }
            catch (const RenderError& error)
            {
                // Exceptions have to be caught inside the thread, as one that escaped would end
                // the whole process. Here the job's error becomes its outcome and the thread goes
                // on to the next job.
                outcomes[index] = { std::nullopt, error.exitCode, error.what() };
            }
            catch (const std::exception& error)
            {
                // Unlike a RenderError, such an exception has no message written for the user, so
                // the file name is put in front.
                outcomes[index] = { std::nullopt, ExitCode::renderFailed,
                                    jobs[index].output.getFileName() + " failed: " + error.what() };
            }
            // A failed job counts as done as well, or the bar would stop short. The outcome is
            // stored before `finished` goes up, and the signal comes last, so the waiting loop
            // finds the new count when it wakes.
            progress[index].store (1.0f);
            finished.fetch_add (1);
            jobFinished.signal();
        }
    };

    std::vector<std::thread> threads;
    for (size_t i = 0; i < threadsFor (jobs.size()); ++i)
        threads.emplace_back (work);

    RenderProgress bar;
    while (finished.load() < jobs.size())
    {
        // The bar shows the mean of the jobs' fractions: one finished and one half done give 0.75.
        float done = 0.0f;
        for (const auto& fraction : progress)
            done += fraction.load();
        bar.update (done / static_cast<float> (jobs.size()));
        // Wakes when a job ends, or after 100 ms to redraw the bar while long jobs run.
        jobFinished.wait (100);
    }
    bar.clear();

    // The threads may still be leaving their loops, which use this function's locals by reference,
    // so they must be joined before it returns. Destroying a thread that is still joinable would
    // also end the process.
    for (auto& thread : threads)
        thread.join();
    return outcomes;
}

// A peak of 0.5 reads "-6.0 dBFS". Digital silence has no level in decibels and is written as
// -inf.
juce::String decibels (float peak)
{
    return peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (peak, -200.0f), 1) + " dBFS" : juce::String ("-inf dBFS");
}

juce::String seconds (juce::int64 samples, double sampleRate)
{
    return juce::String (static_cast<double> (samples) / sampleRate, 2) + " s";
}

void printSummary (const RenderJob& job, const RenderReport& report)
{
    // The speed is audio time over processing time: 10 s of audio processed in 0.25 s is 40x real
    // time. The floor of a microsecond below avoids a division by zero on a very short render.
    const double audioSeconds = static_cast<double> (report.outputSamples) / report.sampleRate;
    std::cout << job.output.getFileName() << "\n"
              << "  input   " << seconds (report.inputSamples, report.sampleRate)
              << (report.numChannels == 1 ? ", mono, " : ", stereo, ") << report.sampleRate << " Hz, peak "
              << decibels (report.inputPeak) << "\n"
              << "  output  " << seconds (report.outputSamples, report.sampleRate) << " (tail "
              << seconds (report.outputSamples - report.inputSamples, report.sampleRate) << ", look-ahead "
              << seconds (report.latencySamples, report.sampleRate) << " removed), peak " << decibels (report.outputPeak) << "\n"
              << "  events  " << report.onsets << " onsets, " << report.swellsFired << " swells and "
              << report.shapesFired << " shapes fired\n"
              << "  speed   " << juce::roundToInt (audioSeconds / std::max (1.0e-6, report.processingSeconds))
              << "x real time (" << juce::String (report.processingSeconds, 2) << " s processing, "
              << juce::String (report.wallSeconds, 2) << " s in all)\n";
}

void warnAboutClipping (const RenderJob& job, const RenderReport& report, SampleFormat format)
{
    // A float WAV keeps samples above full scale, so it needs no warning. The "+" is written by
    // hand because the number carries no sign when positive: a peak of 1.5 reads "+3.5 dBFS".
    if (format != SampleFormat::float32 && report.outputPeak > 1.0f)
        printError ("warning: " + job.output.getFileName() + " peaks at +" + decibels (report.outputPeak)
                    + " and clips in an integer WAV; lower outputGain or use --bits 32f");
}

// A batch's own speed: all the audio over the time the whole batch took.
void printBatchSpeed (const std::vector<JobOutcome>& outcomes, double wallSeconds)
{
    // Failed files add no audio, yet their time is part of wallSeconds. Four files of 30 s
    // finished in 2 s give 60x.
    double audioSeconds = 0.0;
    int rendered = 0;
    for (const auto& outcome : outcomes)
        if (outcome.report)
        {
            audioSeconds += static_cast<double> (outcome.report->outputSamples) / outcome.report->sampleRate;
            ++rendered;
        }
    std::cout << rendered << " of " << outcomes.size() << " files, " << juce::String (audioSeconds, 1) << " s of audio in "
              << juce::String (wallSeconds, 2) << " s: " << juce::roundToInt (audioSeconds / std::max (1.0e-6, wallSeconds))
              << "x real time on " << threadsFor (outcomes.size()) << " threads\n";
}

// Prints the errors, warnings and summaries in job order, then the batch's speed, then the written
// paths together at the end. Returns the program's exit code.
int reportOutcomes (const std::vector<RenderJob>& jobs, const std::vector<JobOutcome>& outcomes, const RenderConfig& config,
            double wallSeconds)
{
    int failures = 0, exitCode = ExitCode::success;
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        const auto& outcome = outcomes[i];
        if (! outcome.report)
        {
            printError (outcome.message);
            ++failures;
            // Holds the code of the last failed job, which the end of this function uses.
            exitCode = outcome.exitCode;
            continue;
        }
        for (const auto& warning : outcome.report->warnings)
            printError ("warning: " + warning);
        printSummary (jobs[i], *outcome.report);
        warnAboutClipping (jobs[i], *outcome.report, config.format);
    }

    // A batch in which nothing was rendered has no speed to show.
    if (jobs.size() > 1 && failures < static_cast<int> (jobs.size()))
        printBatchSpeed (outcomes, wallSeconds);

    for (size_t i = 0; i < jobs.size(); ++i)
        if (outcomes[i].report)
        {
            std::cout << "wrote " << jobs[i].output.getFullPathName() << "\n";
            if (jobs[i].plot)
                std::cout << "wrote " << jobs[i].plot->getFullPathName() << "\n";
        }

    // A single job passes its own code on, so a script can tell a bad input from a full disk. For
    // a batch, failures become the general renderFailed, except when the last of them was an
    // interruption.
    if (exitCode == ExitCode::interrupted || jobs.size() == 1)
        return exitCode;
    return failures > 0 ? ExitCode::renderFailed : ExitCode::success;
}

// Succeeds when the folder already exists. It runs after planJobs, so a command line refused there
// creates no folder.
void createFolder (const RenderOptions& options)
{
    if (options.outDir.isEmpty())
        return;
    const auto folder = fileFromArgument (options.outDir);
    if (! folder.createDirectory())
        throw RenderError (ExitCode::output, "cannot create the folder " + folder.getFullPathName());
}

//==============================================================================
int run (const juce::StringArray& arguments)
{
    // The whole program after start-up: parse, resolve, plan, render, report. Errors up to the
    // start of the jobs leave here as exceptions; errors of the jobs come back as outcomes.
    const auto options = withDemoDefaults (parseRenderOptions (arguments));
    if (options.helpRequested)
    {
        std::cout << renderUsage();
        return ExitCode::success;
    }
    if (options.listRequested)
    {
        std::cout << describeParametersAndPresets();
        return ExitCode::success;
    }

    // The settings are resolved once, before a thread starts, and shared by the jobs as a const
    // reference, so a wrong parameter or preset is reported once and not per file.
    RenderConfig config;
    config.settings = resolveRenderSettings (options);
    config.settingsDescription = describeSettings (options, config.settings);
    config.format = options.format;
    config.blockSize = options.blockSize;
    config.tailSeconds = options.tailSeconds;
    config.bpm = options.bpm;
    if (options.sidechainFile.isNotEmpty())
        config.sidechain = fileFromArgument (options.sidechainFile);
    if (options.midiFile.isNotEmpty())
        config.midi = fileFromArgument (options.midiFile);

    const auto jobs = planJobs (options);
    createFolder (options);
    // Times the rendering alone; the elapsed time is taken before reportOutcomes starts to print.
    // The counter is in milliseconds, hence the 0.001.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto outcomes = runJobs (jobs, config);
    return reportOutcomes (jobs, outcomes, config, (juce::Time::getMillisecondCounterHiRes() - started) * 0.001);
}

// A signal handler may do very little, so this one just sets the atomic flag. The renders notice
// it at their next block and end the normal way, by an exception that can clean up. C linkage
// suits std::signal.
extern "C" void stopRendering (int)
{
    renderStopRequested().store (true);
}
} // namespace

int main (int argc, char** argv)
{
    // Fonts and images need JUCE's GUI side, which works without a display.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // Clears the flag before the handlers are installed, so a signal that arrives early is not
    // wiped out again.
    renderStopRequested().store (false);
    std::signal (SIGINT, stopRendering);
    std::signal (SIGTERM, stopRendering);
#ifdef SIGXFSZ
    // Past a file-size limit a write should fail, and the render stop cleanly,
    // rather than the process die with its temporary file left behind.
    std::signal (SIGXFSZ, SIG_IGN);
#endif

    // Skips the program name. The arguments are decoded as UTF-8 so that accented file names
    // survive.
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    // Catches what goes wrong outside the jobs: bad options, settings, targets or the folder. The
    // RenderError handler comes first because that type is a std::exception too, and its exit code
    // would be lost in the general one.
    try
    {
        return run (arguments);
    }
    catch (const RenderError& error)
    {
        printError (error.what());
        return error.exitCode;
    }
    catch (const std::exception& error)
    {
        printError (error.what());
        return ExitCode::renderFailed;
    }
}
