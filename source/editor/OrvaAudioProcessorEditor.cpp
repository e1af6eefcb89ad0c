/*
 * Keeps the design's proportions at any window size. The content stays at its design size and
 * resized only changes the transform that scales it, so the content's own layout does not depend
 * on the window. The constrainer receives its ratio and limits before the first setSize, which
 * triggers that scaling.
 */
#include "editor/OrvaAudioProcessorEditor.h"

#include "editor/EditorStyle.h"

namespace
{
// The ratio is computed in single precision, as the window's limits are.
constexpr double designRatio = static_cast<double> (static_cast<float> (OrvaContent::designWidth)
                                                    / static_cast<float> (OrvaContent::designHeight));

int heightForWidth (int width)
{
    return juce::roundToInt (static_cast<double> (width) / designRatio);
}
} // namespace

OrvaAudioProcessorEditor::OrvaAudioProcessorEditor (OrvaAudioProcessor& processorToEdit)
    : AudioProcessorEditor (processorToEdit),
      content (processorToEdit)
{
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (content);

    setResizable (true, true);
    if (auto* limits = getConstrainer())
    {
        limits->setFixedAspectRatio (designRatio);
        limits->setSizeLimits (minimumWidth, heightForWidth (minimumWidth), maximumWidth,
                                    heightForWidth (maximumWidth));
    }

    setSize (OrvaContent::designWidth, OrvaContent::designHeight);
}

OrvaAudioProcessorEditor::~OrvaAudioProcessorEditor()
{
    // The base component outlives the lookAndFeel member, so it has to let go of it before the
    // members are destroyed.
    setLookAndFeel (nullptr);
}

void OrvaAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Shows wherever the scaled content does not reach (a host that ignores
    // the ratio).
    g.fillAll (Palette::background);
}

void OrvaAudioProcessorEditor::resized()
{
    content.setBounds (0, 0, OrvaContent::designWidth, OrvaContent::designHeight);
    // Height alone sets the scale: at half the design height the content shrinks to half, whatever
    // the window's width.
    const float scale = static_cast<float> (getHeight()) / static_cast<float> (OrvaContent::designHeight);
    content.setTransform (juce::AffineTransform::scale (scale));
}
