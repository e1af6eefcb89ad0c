/*
 * Draws a text bar over itself on stderr, returning to the line's start with a carriage return
 * each time. Whether a bar is on screen is remembered, so erasing it, at destruction too, writes
 * something only after a bar has been drawn.
 */
#include "RenderProgress.h"

#include <cstdio>

#if JUCE_WINDOWS
 #include <io.h>
 #define ORVA_STDERR_IS_TERMINAL (_isatty (_fileno (stderr)) != 0)
#else
 #include <unistd.h>
 #define ORVA_STDERR_IS_TERMINAL (isatty (STDERR_FILENO) != 0)
#endif

namespace
{
constexpr double quietMs = 2000.0;
constexpr int barWidth = 32;
} // namespace

RenderProgress::RenderProgress()
    : startMs (juce::Time::getMillisecondCounterHiRes()),
      toTerminal (ORVA_STDERR_IS_TERMINAL)
{
}

RenderProgress::~RenderProgress()
{
    clear();
}

void RenderProgress::update (float fraction)
{
    const double elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;
    if (! toTerminal || elapsedMs < quietMs)
        return;

    const float done = juce::jlimit (0.0f, 1.0f, fraction);
    const int filled = juce::roundToInt (done * barWidth);
    // Takes the rest to run at the average speed so far: 3 s elapsed at 0.25 gives 3 * 0.75 / 0.25
    // = 9 s. At zero there is nothing to extrapolate from, and the division is skipped.
    const double remainingSeconds = done > 0.0f ? elapsedMs * 0.001 * (1.0 - done) / done : 0.0;

    std::fprintf (stderr, "\r[%s%s] %3d%%  %.1f s, about %.0f s to go ",
                  juce::String::repeatedString ("#", filled).toRawUTF8(),
                  juce::String::repeatedString ("-", barWidth - filled).toRawUTF8(),
                  juce::roundToInt (done * 100.0f), elapsedMs * 0.001, remainingSeconds);
    std::fflush (stderr);
    shown = true;
}

void RenderProgress::clear()
{
    if (! shown)
        return;
    std::fprintf (stderr, "\r\033[K");
    std::fflush (stderr);
    shown = false;
}
