#pragma once

#include <array>
#include <cmath>
#include <string_view>

// Lengths in note values, for modules that follow the song's tempo. A
// module's sync choice is "Off" (its length knob in milliseconds) or one of
// the note values, from short to long.
namespace NoteValues
{
struct NoteValue
{
    std::string_view name;
    double quarterNotes; // a bar is four quarter notes
};

// In the order hosts and saved projects know them by: each plain value with
// its triplet before it and its dotted value after it, so a dotted value
// comes before the next triplet, which is shorter. "T" a triplet (two thirds
// of the plain value), "." dotted (one and a half).
inline constexpr std::array<NoteValue, 14> all { {
    { "1/32", 1.0 / 8.0 },
    { "1/16T", 1.0 / 6.0 },
    { "1/16", 1.0 / 4.0 },
    { "1/16.", 3.0 / 8.0 },
    { "1/8T", 1.0 / 3.0 },
    { "1/8", 1.0 / 2.0 },
    { "1/8.", 3.0 / 4.0 },
    { "1/4T", 2.0 / 3.0 },
    { "1/4", 1.0 },
    { "1/4.", 3.0 / 2.0 },
    { "1/2", 2.0 },
    { "1/2.", 3.0 },
    { "1 bar", 4.0 },
    { "2 bars", 8.0 },
} };

inline constexpr int off = 0;

// The sync choices as a host lists them: "Off", then every note value.
inline constexpr auto syncNames = [] {
    std::array<std::string_view, all.size() + 1> names { "Off" };
    for (std::size_t i = 0; i < all.size(); ++i)
        names[i + 1] = all[i].name;
    return names;
}();

// The tempo a module follows until a host has reported one.
inline constexpr double defaultBpm = 120.0;

// The note value a sync choice names, or nullptr for "Off" and any index
// past the list.
constexpr const NoteValue* forSync (int syncIndex) noexcept
{
    if (syncIndex <= off || syncIndex > static_cast<int> (all.size()))
        return nullptr;
    return &all[static_cast<std::size_t> (syncIndex - 1)];
}

// A note value's length at a tempo, in milliseconds.
constexpr double milliseconds (const NoteValue& note, double bpm) noexcept
{
    return note.quarterNotes * 60000.0 / bpm;
}

// Whether a host's tempo can be followed: a finite, positive number of beats
// per minute.
inline bool isUsableTempo (double bpm) noexcept
{
    return std::isfinite (bpm) && bpm > 0.0;
}
} // namespace NoteValues
