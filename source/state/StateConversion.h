#pragma once

#include "shape/EnvelopeCurve.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

// The saved state's document and the text form of a drawn curve.
//
// A saved state is outside input: a damaged or crafted project file reaches
// these functions, so every reader here accepts any bytes.
namespace StateConversion
{
inline const juce::Identifier documentType { "OrvaState" };
inline const juce::Identifier parametersType { "Parameters" };
inline const juce::Identifier curvesType { "CustomCurves" };
inline const juce::Identifier rsPointsProperty { "rsPoints" };
inline const juce::Identifier vsPointsProperty { "vsPoints" };
// Whether each list is what plays (1) or a template's formula does (0). A
// state without them (older versions) plays any list of two or more points.
inline const juce::Identifier rsDrawnProperty { "rsDrawn" };
inline const juce::Identifier vsDrawnProperty { "vsDrawn" };

// The document inside the framework's binary envelope ("VC2!", length, XML
// text, zero byte), or nothing when the bytes do not hold one. Text that is
// not strictly valid UTF-8 counts as unreadable: JUCE's XML parser would read
// past the end of such text.
std::unique_ptr<juce::XmlElement> readDocument (const void* data, int sizeInBytes);

// "x,y;x,y;..." with four decimals per number; an empty list is "".
juce::String pointsToString (const CurvePoints& points);

// Reads the text back in order. A piece without exactly two comma-separated
// numbers, or with a number that is not finite, is skipped; unreadable
// number text reads as 0. Nothing is sorted or clamped.
CurvePoints parsePoints (const juce::String& text);
} // namespace StateConversion
