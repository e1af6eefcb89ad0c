/*
 * Renders the onset strip and the level meter into images and checks single pixels and displayed
 * levels. The strip tests write a peak and firing counts into a processor, and the strip picks
 * these up one tick at a time, drawing 240 ticks with the newest at the right. The meter tests
 * supply a level through a callback and look at how the shown value rises, falls and settles. Time
 * moves by explicit tick calls, so a test sets its source first, then ticks, and only then renders
 * or reads.
 */
#include "editor/EditorStyle.h"
#include "editor/LevelMeter.h"
#include "editor/OnsetVisualizer.h"
#include "processor/OrvaAudioProcessor.h"
#include "support/ComponentTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

namespace
{
// Walks the bounds of the first image only, so both images must have the same size, as they do for
// every caller here. The failure names the first differing pixel in row order.
testing::AssertionResult imagesEqual (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (argbAt (a, x, y) != argbAt (b, x, y))
                return testing::AssertionFailure() << "images differ at (" << x << ", " << y << ")";
    return testing::AssertionSuccess();
}

//==============================================================================
constexpr int stripWidth = 712;
constexpr int stripHeight = 64;
constexpr int ticksShown = 240;
// 712 / 240 is about 2.967 pixels, so a column edge lands on a whole pixel only at every 30th
// column (30 columns are 89 pixels). Elsewhere an edge cuts through a pixel and blends it.
constexpr double columnWidth = static_cast<double> (stripWidth) / ticksShown;

// Below the centre line and the caption, above the rounded corners.
constexpr int markProbeRow = 45;

// The top byte is alpha: 0x8c is 140 of 255, about 55 %. The pixel on screen therefore depends on
// what lies beneath, and expected values have to be composed with paintedOver in painting order.
const juce::Colour swellBar { 0x8ca14848 };
const juce::Colour shapeBar { 0x8c638573 };
const juce::Colour envelopeColour { 0xd9123d63 };
const juce::Colour centreLineColour { 0x73b89a87 };

class OnsetStrip : public testing::Test
{
protected:
    // Opened on demand, so a test can set the telemetry the strip first sees.
    OnsetVisualizer& openStrip()
    {
        // Opening again replaces the earlier strip, so a loop over cases starts each one with an
        // empty history. The processor keeps its peak and counts across this.
        strip = std::make_unique<OnsetVisualizer> (processor);
        strip->setSize (stripWidth, stripHeight);
        return *strip;
    }

    // Needs an open strip, as render() does, because both dereference the pointer unchecked. A
    // count of zero leaves the strip untouched, which gives the freshly opened case.
    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
            strip->tick();
    }

    juce::Image render() { return renderComponent (*strip); }

    // Along one row inside the frame: pixels wholly inside a marked column
    // show `markColour`, pixels touching no marked column show the bare
    // surface. Pixels a column edge cuts through are not judged.
    static testing::AssertionResult rowShowsMarks (const juce::Image& image, const std::set<int>& markedColumns,
                                                   juce::Colour markColour)
    {
        // Composed for one mark on bare surface, so this check does not suit a column where both
        // modules marked.
        const auto expected = paintedOver (Palette::surface, markColour);

        for (int x = 1; x < stripWidth - 1; ++x)
        {
            bool insideMark = false, touchesMark = false;
            // With an empty set both flags stay false and the whole row has to be bare surface,
            // which is how a test shows that a mark has gone.
            for (int column : markedColumns)
            {
                // Pixel x covers x to x + 1. Column 239 runs from about 709.03 to 712: pixel 710
                // lies inside, while pixel 709 is cut by the left edge, touches the mark and is
                // passed over.
                const double left = column * columnWidth, right = left + columnWidth;
                insideMark = insideMark || (x >= left && x + 1 <= right);
                touchesMark = touchesMark || (x + 1 > left && x < right);
            }

            if (insideMark)
            {
                if (auto result = pixelIs (image, x, markProbeRow, expected); ! result)
                    return result << " inside a mark";
            }
            else if (! touchesMark && argbAt (image, x, markProbeRow) != Palette::surface.getARGB())
            {
                return testing::AssertionFailure() << "pixel (" << x << ", " << markProbeRow << ") is 0x"
                                                   << juce::String::toHexString (argbAt (image, x, markProbeRow))
                                                   << " away from any mark";
            }
        }
        return testing::AssertionSuccess();
    }

    // A mark made n ticks ago stands at this column minus n.
    static int newestColumn() { return ticksShown - 1; }
    // Half a column is about 1.48 pixels, so the pixel that holds the centre always lies wholly
    // within its column. For column 239 the centre is 710.5, giving pixel 710.
    static int columnCentre (int column) { return static_cast<int> ((column + 0.5) * columnWidth); }

    // Declared before the strip, so that the strip built on it is destroyed first.
    OrvaAudioProcessor processor;
    std::unique_ptr<OnsetVisualizer> strip;
};
} // namespace

//==============================================================================
TEST_F (OnsetStrip, AQuietStripShowsOnlyTheCentreLineAndCaption)
{
    struct Case
    {
        const char* name;
        int ticks;
        float outputPeak;
    };
    // Levels below zero draw as silence.
    const Case cases[] { { "freshly opened", 0, 0.0f }, { "silent ticks", 5, 0.0f }, { "negative peak", 5, -0.7f } };

    // The only area besides the centre row where paint is accepted. The stray count leaves it out,
    // and the last check demands paint inside it.
    const juce::Rectangle<int> caption (10, 6, 160, 14);
    const int centreRow = stripHeight / 2;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.outputPeak = c.outputPeak;
        openStrip();
        tick (c.ticks);
        const auto image = render();

        // Inside the frame and its rounded corners, only the centre line and the caption are drawn.
        int strayPixels = 0;
        for (int y = 8; y < stripHeight - 8; ++y)
            for (int x = 8; x < stripWidth - 8; ++x)
                if (y != centreRow && ! caption.contains (x, y) && argbAt (image, x, y) != Palette::surface.getARGB())
                    ++strayPixels;
        EXPECT_EQ (strayPixels, 0);

        const auto centreLine = paintedOver (Palette::surface, centreLineColour);
        // The line covers pixels 4 to 707. The two checks after the loop pin both ends, since
        // pixels 3 and 708 must be bare surface.
        for (int x = 4; x < stripWidth - 4; ++x)
            ASSERT_TRUE (pixelIs (image, x, centreRow, centreLine));
        EXPECT_EQ (argbAt (image, 3, centreRow), Palette::surface.getARGB());
        EXPECT_EQ (argbAt (image, stripWidth - 4, centreRow), Palette::surface.getARGB());

        int captionPixels = 0;
        for (int y = caption.getY(); y < caption.getBottom(); ++y)
            for (int x = caption.getX(); x < caption.getRight(); ++x)
                captionPixels += argbAt (image, x, y) != Palette::surface.getARGB() ? 1 : 0;
        EXPECT_GT (captionPixels, 20);
    }
}

TEST_F (OnsetStrip, ASwellMarkEntersAtTheRightAndScrollsOutAfter240Ticks)
{
    openStrip();
    tick (3);
    processor.swellFireCount = 1;
    tick();

    for (int age = 0; age < ticksShown; ++age)
    {
        SCOPED_TRACE (age);
        ASSERT_TRUE (rowShowsMarks (render(), { newestColumn() - age }, swellBar));
        // The tick after age 239 is the 240th since the mark entered, and it pushes the mark off
        // the left edge.
        tick();
    }

    EXPECT_TRUE (rowShowsMarks (render(), {}, swellBar));
}

TEST_F (OnsetStrip, AMarkSpansTheStripHeightLessTwoUnitsEachSide)
{
    openStrip();
    processor.swellFireCount = 1;
    tick();
    // Moves the mark to column 119, around pixel 354, clear of the caption and of the rounded
    // corners, so that its top and bottom ends can be probed. The bar should cover rows 2 to 61.
    tick (120);

    const int x = columnCentre (newestColumn() - 120);
    const auto image = render();
    const auto bar = paintedOver (Palette::surface, swellBar);
    EXPECT_TRUE (pixelIs (image, x, 2, bar));
    EXPECT_TRUE (pixelIs (image, x, stripHeight - 3, bar));
    EXPECT_EQ (argbAt (image, x, 1), Palette::surface.getARGB());
    EXPECT_EQ (argbAt (image, x, stripHeight - 2), Palette::surface.getARGB());
}

TEST_F (OnsetStrip, EachModuleMarksInItsColourAndShapeLiesOverSwell)
{
    struct Case
    {
        const char* name;
        bool swellFired, shapeFired;
        juce::Colour expected;
    };
    const Case cases[] {
        { "swell only", true, false, paintedOver (Palette::surface, swellBar) },
        { "shape only", false, true, paintedOver (Palette::surface, shapeBar) },
        { "both", true, true, paintedOver (paintedOver (Palette::surface, swellBar), shapeBar) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starting above zero makes the first tick mark both modules, and the second tick sees no
        // change and leaves a bare column. The third tick then shows only what fired in this case.
        processor.swellFireCount = 4;
        processor.shapeFireCount = 9;
        openStrip();
        tick();
        tick();

        processor.swellFireCount += c.swellFired ? 1 : 0;
        processor.shapeFireCount += c.shapeFired ? 1 : 0;
        tick();

        const auto image = render();
        EXPECT_TRUE (pixelIs (image, columnCentre (newestColumn()), markProbeRow, c.expected));
        // The counts seen when the strip opened were marked two ticks ago.
        EXPECT_TRUE (pixelIs (image, columnCentre (newestColumn() - 2), markProbeRow,
                              paintedOver (paintedOver (Palette::surface, swellBar), shapeBar)));
        EXPECT_EQ (argbAt (image, columnCentre (newestColumn() - 1), markProbeRow), Palette::surface.getARGB());
    }
}

TEST_F (OnsetStrip, CountsAlreadyRunningWhenTheStripOpensMarkTheFirstTick)
{
    // A new strip behaves as if it had last seen zero, so 17 counts as one change and not as 17
    // marks. The second tick sees 17 again and only scrolls.
    processor.swellFireCount = 17;
    openStrip();
    tick();
    EXPECT_TRUE (rowShowsMarks (render(), { newestColumn() }, swellBar));

    tick();
    EXPECT_TRUE (rowShowsMarks (render(), { newestColumn() - 1 }, swellBar));
}

TEST_F (OnsetStrip, SeveralFiringsBetweenTwoTicksMakeOneMark)
{
    openStrip();
    tick();
    // No tick runs between these writes, so the strip only ever sees the step from 0 to 3.
    for (int count = 1; count <= 3; ++count)
        processor.swellFireCount = count;
    tick();
    tick();
    EXPECT_TRUE (rowShowsMarks (render(), { newestColumn() - 1 }, swellBar));

    // The next firing is seen against the last count, not lost in the earlier burst.
    processor.swellFireCount = 4;
    tick();
    EXPECT_TRUE (rowShowsMarks (render(), { newestColumn(), newestColumn() - 2 }, swellBar));
}

TEST_F (OnsetStrip, TheLevelEnvelopeIsMirroredAboutTheCentreAndFullScaleAtOne)
{
    struct Case
    {
        float outputPeak;
        int firstCoveredRow, lastCoveredRow, lastClearRowAbove, firstClearRowBelow;
    };
    // Centre 32, amplitude 27: a level v covers the rows from 32 - 27 v to 32 + 27 v.
    const Case cases[] { { 1.0f, 5, 58, 4, 59 }, { 3.5f, 5, 58, 4, 59 }, { 0.5f, 19, 44, 17, 46 } };

    const int x = stripWidth / 2;
    const int centreRow = stripHeight / 2;
    const auto envelope = paintedOver (Palette::surface, envelopeColour);
    // On the centre row the translucent envelope lies over the line, so the line's colour shows
    // through and the order of the two blends matters.
    const auto envelopeOverCentreLine = paintedOver (paintedOver (Palette::surface, centreLineColour), envelopeColour);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.outputPeak);
        openStrip();
        processor.outputPeak = c.outputPeak;
        // Fills every column with the same level, so the probed column in the middle has equal
        // neighbours.
        tick (ticksShown);
        const auto image = render();

        for (int y = c.firstCoveredRow; y <= c.lastCoveredRow; ++y)
            EXPECT_TRUE (pixelIs (image, x, y, y == centreRow ? envelopeOverCentreLine : envelope));
        EXPECT_EQ (argbAt (image, x, c.lastClearRowAbove), Palette::surface.getARGB());
        EXPECT_EQ (argbAt (image, x, c.firstClearRowBelow), Palette::surface.getARGB());
    }
}

TEST_F (OnsetStrip, LevelsAboveFullScaleDrawAsFullScale)
{
    openStrip();
    processor.outputPeak = 1.0f;
    tick (ticksShown);
    const auto fullScale = render();

    processor.outputPeak = 40.0f;
    // A full 240 ticks replace every column of the first picture, so the comparison sees only the
    // louder level.
    tick (ticksShown);
    EXPECT_TRUE (imagesEqual (render(), fullScale));
}

TEST_F (OnsetStrip, TheEnvelopeScrollsWithTheMarks)
{
    openStrip();
    processor.outputPeak = 1.0f;
    tick (100);
    processor.outputPeak = 0.0f;
    tick (40);

    // Oldest on the left: 100 never-written ticks, 100 loud ones, the 40 quiet newest.
    const auto image = render();
    // A full-scale envelope starts at row 5 and the centre line is at row 32, so row 10 shows the
    // envelope alone. After 140 ticks the loud columns are 100 to 199.
    const int row = 10;
    EXPECT_EQ (argbAt (image, columnCentre (50), row), Palette::surface.getARGB());
    EXPECT_TRUE (pixelIs (image, columnCentre (102), row, paintedOver (Palette::surface, envelopeColour)));
    EXPECT_TRUE (pixelIs (image, columnCentre (197), row, paintedOver (Palette::surface, envelopeColour)));
    EXPECT_EQ (argbAt (image, columnCentre (220), row), Palette::surface.getARGB());
}

//==============================================================================
namespace
{
constexpr int meterWidth = 80;
constexpr int meterHeight = 6;

// A meter fed from a value the test sets, ticked by hand.
struct FedMeter
{
    FedMeter() { meter.setSize (meterWidth, meterHeight); }

    // Returns what the meter shows, which is not newLevel while the display is still falling.
    float showAfterTick (float newLevel)
    {
        level = newLevel;
        meter.tick();
        return meter.getDisplayLevel();
    }

    float level = 0.0f;
    // The callback captures this, so a FedMeter has to stay where it was built for as long as its
    // meter lives.
    LevelMeter meter { [this] { return level; } };
};
} // namespace

// Each tick keeps 85 % of the shown level unless the source is louder: 1.0 goes to 0.85 and then
// 0.7225, and 0.9 goes to 0.765.
TEST (LevelMeter, RisesAtOnceAndFallsBy15PercentPerTick)
{
    FedMeter fed;
    EXPECT_EQ (fed.meter.getDisplayLevel(), 0.0f);
    EXPECT_EQ (fed.showAfterTick (1.0f), 1.0f);

    // A lower peak does not cut the fall short.
    EXPECT_NEAR (fed.showAfterTick (0.5f), 0.85, 1e-6);
    EXPECT_NEAR (fed.showAfterTick (0.0f), 0.85 * 0.85, 1e-6);

    // A louder one shows at once.
    EXPECT_EQ (fed.showAfterTick (0.9f), 0.9f);
    EXPECT_NEAR (fed.showAfterTick (0.2f), 0.9 * 0.85, 1e-6);
}

TEST (LevelMeter, SettlesOnceAStepWouldBeAThousandthOrLess)
{
    FedMeter fed;
    fed.showAfterTick (1.0f);

    // From 1.0 the 31st step is 0.15 * 0.85^30 = 0.00114, the 32nd would be 0.00097.
    for (int ticks = 1; ticks <= 31; ++ticks)
        ASSERT_NEAR (fed.showAfterTick (0.0f), std::pow (0.85, ticks), 1e-6) << ticks;

    // The display comes to rest at 0.85^31, about 0.0065, and not at zero. From here more silent
    // ticks must leave the value exactly as it is, hence the exact comparison.
    const float settled = fed.meter.getDisplayLevel();
    EXPECT_NEAR (settled, 0.0065, 0.0001);
    for (int ticks = 0; ticks < 50; ++ticks)
        ASSERT_EQ (fed.showAfterTick (0.0f), settled);

    // The settled level still shows as a sliver beside an empty meter.
    FedMeter empty;
    EXPECT_FALSE (imagesEqual (renderComponent (fed.meter), renderComponent (empty.meter)));

    EXPECT_EQ (fed.showAfterTick (0.3f), 0.3f);
}

TEST (LevelMeter, IgnoresLevelsThatMoveTheDisplayByAThousandthOrLess)
{
    struct Case
    {
        float source, shown;
    };
    // The limit itself is still ignored: from zero, 0.001 shows nothing while 0.0012 shows at
    // once. A negative source leaves the display at zero.
    const Case cases[] { { 0.0009f, 0.0f }, { 0.001f, 0.0f }, { 0.0012f, 0.0012f }, { -0.5f, 0.0f } };

    for (const auto& c : cases)
    {
        // A new meter for each case, because the limit applies to the distance from the level
        // already shown.
        FedMeter fed;
        EXPECT_EQ (fed.showAfterTick (c.source), c.shown) << c.source;
    }
}

TEST (LevelMeter, AnEmptySourceReadsAsSilence)
{
    // Calling an empty std::function throws std::bad_function_call, so the meter has to give zero
    // for it and paint just like one fed with silence.
    LevelMeter meter { std::function<float()> {} };
    meter.setSize (meterWidth, meterHeight);
    meter.tick();
    EXPECT_EQ (meter.getDisplayLevel(), 0.0f);

    FedMeter silent;
    silent.showAfterTick (0.0f);
    EXPECT_TRUE (imagesEqual (renderComponent (meter), renderComponent (silent.meter)));
}

TEST (LevelMeter, ColourStepsUpNearFullScaleAndTheBarFollowsTheLevel)
{
    struct Case
    {
        float level;
        juce::Colour colour;
    };
    // The pairs close in on the two colour steps, one between 0.79 and 0.81 and one between 0.94
    // and 0.96. The exact step values stay open.
    const Case cases[] { { 0.5f, Palette::swellRed },   { 0.79f, Palette::swellRed }, { 0.81f, Palette::meterWarm },
                         { 0.9f, Palette::meterWarm },  { 0.94f, Palette::meterWarm }, { 0.96f, Palette::meterHot },
                         { 1.0f, Palette::meterHot } };

    const int row = meterHeight / 2;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        FedMeter fed;
        fed.showAfterTick (c.level);
        const auto image = renderComponent (fed.meter);

        // The track runs from 0.5 to 79.5; the bar covers the level's share of it.
        const double barEnd = 0.5 + (meterWidth - 1) * static_cast<double> (c.level);
        // At 0.5 the bar ends at 0.5 + 79 * 0.5 = 40, so pixels 2 to 37 must show the bar and 42
        // to 76 the track. The pixels around the end are not judged. At 1.0 the second loop has
        // nothing to visit.
        for (int x = 2; x + 3 <= barEnd; ++x)
            ASSERT_EQ (argbAt (image, x, row), c.colour.getARGB()) << x;
        for (int x = static_cast<int> (barEnd) + 2; x < meterWidth - 3; ++x)
            ASSERT_EQ (argbAt (image, x, row), Palette::track.getARGB()) << x;
    }
}

TEST (LevelMeter, LevelsAboveFullScaleFillTheTrackOnly)
{
    FedMeter full, over;
    full.showAfterTick (1.0f);
    over.showAfterTick (3.0f);
    // Compares the pictures and not the display levels, so it says nothing about what the meter
    // stores for 3.0.
    EXPECT_TRUE (imagesEqual (renderComponent (over.meter), renderComponent (full.meter)));
}

TEST (LevelMeter, AMeterUnderThreeUnitsEitherWayDrawsNothing)
{
    struct Case
    {
        int width, height;
        bool draws;
    };
    // Each dimension is varied alone against a full-sized other one, which shows that either one
    // being 2 is enough to blank the meter.
    const Case cases[] { { 2, 6, false }, { 80, 2, false }, { 3, 6, true }, { 80, 3, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        FedMeter fed;
        fed.meter.setSize (c.width, c.height);
        fed.showAfterTick (1.0f);
        const auto image = renderComponent (fed.meter);

        bool anythingDrawn = false;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                anythingDrawn = anythingDrawn || image.getPixelAt (x, y).getAlpha() != 0;
        EXPECT_EQ (anythingDrawn, c.draws);
    }
}

TEST (LevelMeter, LetsMouseClicksThrough)
{
    FedMeter fed;
    // JUCE offers the mouse to whatever lies beneath a component whose hitTest returns false.
    EXPECT_FALSE (fed.meter.hitTest (meterWidth / 2, meterHeight / 2));
}
