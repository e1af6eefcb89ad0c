#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's colours and fonts, in one place. Every component of the
// editor draws with these names; the numbers appear nowhere else.
namespace Palette
{
inline const juce::Colour background { 0xffbeb095 };  // the window behind everything
inline const juce::Colour surface { 0xffe1d4be };     // controls, curve editor, onset strip
inline const juce::Colour panelFill { 0xffe8dbc4 };   // module panels
inline const juce::Colour outline { 0xffb89a87 };     // frames, separators, grid
inline const juce::Colour track { 0xffc8b59a };       // empty knob arcs, meter tracks, unlit lamp
inline const juce::Colour ink { 0xff3d2e22 };         // dark text, knob values
inline const juce::Colour brown { 0xff6b5240 };       // captions, arrows, detection knobs
inline const juce::Colour muted { 0xff9a8775 };       // section captions, power button off
inline const juce::Colour gold { 0xffd4a04b };        // feel knobs, lit onset lamp
inline const juce::Colour swellRed { 0xffa14848 };    // Reverse Swell accent, bypass on
inline const juce::Colour shapeGreen { 0xff638573 };  // Volume Shape accent
inline const juce::Colour unityLine { 0xffcfc0a8 };   // the Volume Shape curve's unity line
inline const juce::Colour meterWarm { 0xfff4c44f };   // meter above 0.8
inline const juce::Colour meterHot { 0xfff44f4f };    // meter above 0.95
inline const juce::Colour waveNavy { 0xff123d63 };    // emblem body, level envelope
inline const juce::Colour waveSky { 0xff2c88be };     // emblem inner sweep
inline const juce::Colour waveShadow { 0xff0a263e };  // emblem curl
inline const juce::Colour foam { 0xfff4eee0 };        // emblem spray
inline const juce::Colour white { 0xffffffff };
inline const juce::Colour black { 0xff000000 };
inline const juce::Colour transparent { 0x00000000 };
} // namespace Palette

// The editor asks for its typefaces by name; where the system lacks them,
// JUCE's fallback typeface draws instead. Nothing is bundled.
namespace EditorFonts
{
inline juce::Font avenir (const juce::String& style, float height, float extraKerning = 0.0f)
{
    return juce::Font (juce::FontOptions ("Avenir Next", style, height).withKerningFactor (extraKerning));
}

inline juce::Font menlo (float height)
{
    return juce::Font (juce::FontOptions ("Menlo", height, juce::Font::plain));
}
} // namespace EditorFonts
