#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>

// The program's exit codes: one per kind of mistake, so scripts can tell a
// typo from a missing file from a full disk.
namespace ExitCode
{
inline constexpr int success = 0;
inline constexpr int renderFailed = 1; // several files, some failed: see each one's line
inline constexpr int usage = 2;        // options, parameter IDs, values, presets
inline constexpr int input = 3;        // input audio or state file missing, unreadable or unsupported, or audio that holds none
inline constexpr int output = 4;       // output cannot be written, or would replace an input
inline constexpr int interrupted = 130;
} // namespace ExitCode

// A mistake the user can fix: one line for stderr and the exit code. Thrown
// anywhere in the program and caught at the top of main or of a render job,
// which is where the line is printed and any half-written file removed.
struct RenderError : std::runtime_error
{
    RenderError (int code, const juce::String& message)
        : std::runtime_error (message.toStdString()), exitCode (code) {}

    int exitCode;
};
