#pragma once

#include <juce_core/juce_core.h>

// One updating line on stderr for renders that take a while: shown only when
// stderr is a terminal, and only once the work has run for two seconds.
class RenderProgress
{
public:
    RenderProgress();
    ~RenderProgress();

    void update (float fraction);

    // Removes the line, so the summary starts on a clean one.
    void clear();

private:

    const double startMs;
    const bool toTerminal;
    bool shown = false;
};
