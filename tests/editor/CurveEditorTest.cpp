/*
 * Drives a curve editor with synthetic mouse events and compares its point list, table, change
 * count and rendered pixels with expected values. onScreen turns curve coordinates into pixels for
 * the mouse and the editor turns them back, so both must agree on the plot's margins. One fixture
 * counts onChange calls to check when gestures report; the other renders the component and probes
 * single pixels. Plain tests cover setPoints and the table without a mouse.
 */
#include "editor/CurveEditor.h"

#include "support/ComponentTesting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A curve editor the size it has in a module panel: its plot area is the
// component less a 9 px margin, 218 x 122 px starting at (9, 9).
constexpr int editorWidth = 236;
constexpr int editorHeight = 140;
constexpr float plotLeft = 9.0f, plotTop = 9.0f;
constexpr float plotWidth = editorWidth - 18.0f;
constexpr float plotHeight = editorHeight - 18.0f;

// Points travel to pixels and back in float, so they return only approximately.
constexpr float coordinateTolerance = 1.0e-5f;

// Curve y grows upwards and screen y downwards, hence 1 - y: (0.45, 0.9) lands on (107.1, 21.2).
juce::Point<float> onScreen (float x, float y)
{
    return { plotLeft + plotWidth * x, plotTop + plotHeight * (1.0f - y) };
}

juce::Point<float> onScreen (juce::Point<float> curvePoint)
{
    return onScreen (curvePoint.x, curvePoint.y);
}

// ASSERT_EQ leaves only this helper on a size mismatch, which keeps the loop inside both lists;
// the calling test runs on.
void expectPointsNear (const CurvePoints& actual, const CurvePoints& expected)
{
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k)
    {
        EXPECT_NEAR (actual[k].x, expected[k].x, coordinateTolerance) << "point " << k;
        EXPECT_NEAR (actual[k].y, expected[k].y, coordinateTolerance) << "point " << k;
    }
}

// The table must always be the rendering of the points as they stand.
void expectTableFollowsPoints (const CurveEditor& editor)
{
    const auto expected = rebuildTable (editor.getPoints());
    for (size_t j = 0; j < expected.size(); ++j)
        ASSERT_FLOAT_EQ (editor.getTable()[j], expected[j]) << "entry " << j;
}

class CurveEditorMouse : public testing::Test
{
protected:
    // The editor needs its size before any mouse event, since the plot area follows from it. The
    // starting points are set silently, so changes begins at 0.
    CurveEditorMouse()
    {
        editor.setBounds (0, 0, editorWidth, editorHeight);
        editor.setPoints (startPoints, juce::dontSendNotification);
        editor.onChange = [this] { ++changes; };
    }

    // Sorted by x, with the ends at 0 and 1. Neighbours are at least 0.3 * 218 = 65 px apart, so a
    // press within 8 px of one point reaches no other.
    const CurvePoints startPoints { { 0.0f, 0.5f }, { 0.3f, 0.2f }, { 0.6f, 0.7f }, { 1.0f, 0.5f } };
    CurveEditor editor;
    SyntheticMouse mouse { editor };
    int changes = 0;
};
} // namespace

//==============================================================================
TEST_F (CurveEditorMouse, PressOnEmptySpaceAddsAPointThatFollowsTheMouseInsideTheUnitSquare)
{
    mouse.press (onScreen (0.45f, 0.9f));
    // 0.45 falls between 0.3 and 0.6, so the new point is inserted at index 2 and the later ones
    // move up.
    expectPointsNear (editor.getPoints(), { startPoints[0], startPoints[1], { 0.45f, 0.9f }, startPoints[2], startPoints[3] });
    expectTableFollowsPoints (editor);
    EXPECT_EQ (changes, 0) << "the owner hears of the gesture when it ends";

    mouse.dragTo (onScreen (0.5f, 0.8f));
    EXPECT_NEAR (editor.getPoints()[2].x, 0.5f, coordinateTolerance);
    EXPECT_NEAR (editor.getPoints()[2].y, 0.8f, coordinateTolerance);

    // 30 px above the component the raw value would be 1 + 39 / 122 = 1.32; it is clamped to
    // exactly 1, so the check below needs no tolerance.
    mouse.dragTo ({ onScreen (0.55f, 0.0f).x, -30.0f });
    EXPECT_NEAR (editor.getPoints()[2].x, 0.55f, coordinateTolerance);
    EXPECT_EQ (editor.getPoints()[2].y, 1.0f);
    expectTableFollowsPoints (editor);
    EXPECT_EQ (changes, 0);

    mouse.release();
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (editor.getPoints().size(), 5u);
}

TEST_F (CurveEditorMouse, PointsAddedOutsideThePlotAreClampedToItsEdges)
{
    struct Case
    {
        const char* name;
        juce::Point<float> press;
        juce::Point<float> added;
        // With equal x the new point goes after the old one, so the one added on the right becomes
        // the last point, index 4, and the old end moves to 3.
        size_t indexAfterSort;
    };
    const std::vector<Case> cases {
        { "below the plot", { onScreen (0.8f, 0.0f).x, editorHeight - 2.0f }, { 0.8f, 0.0f }, 3 },
        { "right of the plot", { editorWidth - 2.0f, onScreen (0.0f, 0.9f).y }, { 1.0f, 0.9f }, 4 },
        // Equal x with the first point: the new point sorts after it and so
        // becomes an inner point, while the old end point stays pinned.
        { "left of the plot", { 1.0f, onScreen (0.0f, 0.95f).y }, { 0.0f, 0.95f }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor.setPoints (startPoints, juce::dontSendNotification);
        changes = 0;

        mouse.click (c.press);

        const auto& points = editor.getPoints();
        ASSERT_EQ (points.size(), 5u);
        EXPECT_NEAR (points[c.indexAfterSort].x, c.added.x, coordinateTolerance);
        EXPECT_NEAR (points[c.indexAfterSort].y, c.added.y, coordinateTolerance);
        EXPECT_EQ (points.front(), startPoints.front());
        EXPECT_EQ (changes, 1);
    }

    // The point added on the left edge is an inner point now: dragged further
    // left it stops just short of the end point that shares its x.
    mouse.drag (onScreen (0.0f, 0.95f), onScreen (-0.5f, 0.95f));
    // This drag goes on from the last case of the loop, so the left-edge case must stay last. The
    // requested x of -0.5 ends at 0 + 0.001.
    EXPECT_NEAR (editor.getPoints()[1].x, 0.001f, coordinateTolerance);
    EXPECT_EQ (editor.getPoints()[0], startPoints.front());
}

TEST_F (CurveEditorMouse, DraggedPointsStayWithinTheirLimits)
{
    struct Case
    {
        const char* name;
        size_t grabbed;
        juce::Point<float> target;   // where the mouse goes, in curve units
        juce::Point<float> expected; // where the point ends up
    };
    // An inner point stops 0.001 short of its neighbours' x: 0.6 - 0.001 = 0.599 and 0.3 + 0.001 =
    // 0.301.
    const std::vector<Case> cases {
        { "inner point moves freely", 1, { 0.4f, 0.35f }, { 0.4f, 0.35f } },
        { "inner point stops short of its right neighbour", 1, { 0.9f, 0.3f }, { 0.599f, 0.3f } },
        { "inner point stops short of its left neighbour", 2, { 0.1f, 0.7f }, { 0.301f, 0.7f } },
        { "above the top", 2, { 0.6f, 1.4f }, { 0.6f, 1.0f } },
        { "below the bottom", 1, { 0.3f, -0.6f }, { 0.3f, 0.0f } },
        { "last point moves only vertically", 3, { 0.2f, 0.9f }, { 1.0f, 0.9f } },
        { "first point moves only vertically", 0, { 0.7f, 0.1f }, { 0.0f, 0.1f } },
        { "first point clamped below the bottom", 0, { -0.2f, -0.3f }, { 0.0f, 0.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor.setPoints (startPoints, juce::dontSendNotification);
        changes = 0;

        // Grab a few pixels off the handle's centre: anything within 8 px takes it.
        mouse.press (onScreen (startPoints[c.grabbed]) + juce::Point<float> (3.0f, -4.0f));
        // The point jumps to the mouse itself: the 5 px offset of the grab is not kept, which is
        // why the free case ends on its target.
        mouse.dragTo (onScreen (c.target));
        EXPECT_EQ (changes, 0);
        mouse.release();

        auto expected = startPoints;
        expected[c.grabbed] = c.expected;
        expectPointsNear (editor.getPoints(), expected);
        expectTableFollowsPoints (editor);
        EXPECT_EQ (changes, 1) << "one change per gesture, however many drag steps";
    }
}

TEST_F (CurveEditorMouse, ManyDragStepsReportOneChange)
{
    mouse.press (onScreen (startPoints[2]));
    for (int step = 1; step <= 10; ++step)
        mouse.dragTo (onScreen (0.6f, 0.7f - 0.05f * static_cast<float> (step)));
    mouse.release();

    EXPECT_EQ (changes, 1);
    EXPECT_NEAR (editor.getPoints()[2].y, 0.2f, coordinateTolerance);

    mouse.click (onScreen (startPoints[1]));
    EXPECT_EQ (changes, 1) << "a press and release on a point without dragging changes nothing";
    EXPECT_NEAR (editor.getPoints()[1].x, startPoints[1].x, coordinateTolerance);
}

TEST_F (CurveEditorMouse, RightClickDeletesInnerPointsOnly)
{
    struct Case
    {
        const char* name;
        CurvePoints points;
        juce::Point<float> click;
        CurvePoints expected;
        // changes is not reset between press and release: a deletion reports at the press and the
        // release reports once more, hence 1 and then 2.
        int changesAtPress, changesAtRelease;
    };
    const CurvePoints ends { { 0.0f, 0.5f }, { 1.0f, 0.5f } };
    const std::vector<Case> cases {
        { "inner point", startPoints, onScreen (startPoints[2]), { startPoints[0], startPoints[1], startPoints[3] }, 1, 2 },
        { "first point", startPoints, onScreen (startPoints[0]), startPoints, 0, 0 },
        { "last point", startPoints, onScreen (startPoints[3]), startPoints, 0, 0 },
        { "empty space adds nothing", startPoints, onScreen (0.45f, 0.95f), startPoints, 0, 0 },
        { "only the end points left", ends, onScreen (ends[1]), ends, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor.setPoints (c.points, juce::dontSendNotification);
        changes = 0;

        mouse.press (c.click, SyntheticMouse::rightButton());
        EXPECT_EQ (changes, c.changesAtPress);
        // A right press grabs nothing, so moving on with the button down must neither drag a point
        // nor add one.
        mouse.dragTo (c.click + juce::Point<float> (20.0f, 20.0f));
        mouse.release();

        EXPECT_EQ (changes, c.changesAtRelease);
        expectPointsNear (editor.getPoints(), c.expected);
        expectTableFollowsPoints (editor);
    }
}

TEST_F (CurveEditorMouse, APressNearTwoPointsTakesTheEarlierOne)
{
    // 0.02 apart in x is about 4.4 px: a press on the second point's centre
    // is within reach of both.
    const CurvePoints close { { 0.0f, 0.5f }, { 0.5f, 0.5f }, { 0.52f, 0.5f }, { 1.0f, 0.5f } };

    editor.setPoints (close, juce::dontSendNotification);
    // The click is on close[2], yet close[1] goes: the first point within reach wins, not the
    // nearest.
    mouse.click (onScreen (close[2]), SyntheticMouse::rightButton());
    expectPointsNear (editor.getPoints(), { close[0], close[2], close[3] });

    editor.setPoints (close, juce::dontSendNotification);
    // The same rule holds for dragging: close[1] goes to the target, and close[2], which was under
    // the mouse at the press, stays.
    mouse.drag (onScreen (close[2]), onScreen (0.5f, 0.9f));
    expectPointsNear (editor.getPoints(), { close[0], { 0.5f, 0.9f }, close[2], close[3] });
}

//==============================================================================
TEST (CurveEditor, StartsFlatAtHalfLevel)
{
    CurveEditor editor;
    expectPointsNear (editor.getPoints(), { { 0.0f, 0.5f }, { 1.0f, 0.5f } });
    for (const float value : editor.getTable())
        ASSERT_EQ (value, 0.5f);
}

TEST (CurveEditor, SetPointsAdoptsSortedListsOfTwoOrMorePointsUnclamped)
{
    CurveEditor editor;
    int changes = 0;
    editor.onChange = [&] { ++changes; };

    // Equal x keep their order; nothing is clamped or pinned to the ends.
    editor.setPoints ({ { 0.9f, 1.5f }, { 0.5f, 0.1f }, { 0.1f, -0.2f }, { 0.5f, 0.8f } });
    // The two points at 0.5 stay in the order given, 0.1 before 0.8, so the sort has to be stable.
    expectPointsNear (editor.getPoints(), { { 0.1f, -0.2f }, { 0.5f, 0.1f }, { 0.5f, 0.8f }, { 0.9f, 1.5f } });
    expectTableFollowsPoints (editor);
    EXPECT_EQ (changes, 1);

    // auto makes copies here; references would follow the editor and compare it with itself.
    const auto before = editor.getPoints();
    const auto tableBefore = editor.getTable();
    // A curve needs two points, so an empty list and a single point are both dropped whole.
    editor.setPoints ({});
    editor.setPoints ({ { 0.5f, 0.9f } });
    EXPECT_EQ (editor.getPoints(), before);
    EXPECT_EQ (editor.getTable(), tableBefore);
    EXPECT_EQ (changes, 1) << "an ignored list is not a change";

    editor.setPoints ({ { 0.0f, 1.0f }, { 1.0f, 0.0f } }, juce::dontSendNotification);
    EXPECT_EQ (changes, 1);
    EXPECT_NEAR (editor.getTable().front(), 1.0f, 1.0e-6f);
    EXPECT_NEAR (editor.getTable().back(), 0.0f, 1.0e-6f);
}

TEST (CurveEditor, ADipToZeroRendersAsASmoothValley)
{
    CurveEditor editor;
    editor.setPoints ({ { 0.0f, 0.5f }, { 0.5f, 0.0f }, { 1.0f, 0.5f } });
    const auto& table = editor.getTable();

    EXPECT_NEAR (table[0], 0.5f, 1.0e-7f);
    EXPECT_NEAR (table[1023], 0.5f, 1.0e-7f);
    // With entry j at x = j / 1023, entries 511 and 512 lie either side of 0.5, about 0.0005 away.
    // Straight lines would leave 0.0005 there, so this tolerance also demands a flat bottom.
    EXPECT_NEAR (table[511], 0.0f, 0.00001f);
    EXPECT_NEAR (table[512], 0.0f, 0.00001f);
    // Neither side may turn back on its way, which an overshooting spline would do; equal
    // neighbours are allowed.
    for (size_t j = 1; j <= 511; ++j)
        ASSERT_LE (table[j], table[j - 1]) << "entry " << j;
    for (size_t j = 513; j < table.size(); ++j)
        ASSERT_GE (table[j], table[j - 1]) << "entry " << j;
}

//==============================================================================
namespace
{
const juce::Colour accent { 0xffa14848 };
// Unlike accent, which the fixture hands to the editor, this colour and the next must equal ones
// the editor picks itself.
const juce::Colour frameFill { 0xffe1d4be };
const juce::Colour activeHandle { 0xff3d2e22 };

// A source-over blend of an opaque colour onto an opaque background.
juce::Colour blended (juce::Colour background, juce::Colour colour, int alpha)
{
    // Integer arithmetic rounds down: red 161 over 225 at alpha 26 gives 55711 / 255 = 218. The
    // callers' tolerance of 2 covers other rounding.
    const auto mix = [alpha] (int under, int over) { return (over * alpha + under * (255 - alpha)) / 255; };
    return juce::Colour (static_cast<juce::uint8> (mix (background.getRed(), colour.getRed())),
                         static_cast<juce::uint8> (mix (background.getGreen(), colour.getGreen())),
                         static_cast<juce::uint8> (mix (background.getBlue(), colour.getBlue())));
}

void expectColourNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << actual.toDisplayString (true);
    EXPECT_EQ (actual.getAlpha(), 255);
}

class CurveEditorPicture : public testing::Test
{
protected:
    CurveEditorPicture()
    {
        editor.setBounds (0, 0, editorWidth, editorHeight);
        editor.setAccentColour (accent);
    }

    // Renders the whole component on each call, so it shows the state at that moment.
    juce::Colour pixel (int x, int y) { return juce::Colour (argbAt (renderComponent (editor), x, y)); }

    CurveEditor editor;
    SyntheticMouse mouse { editor };
};
} // namespace

TEST_F (CurveEditorPicture, FrameAndFillUnderTheCurve)
{
    // At 0.9 the curve runs at y = 9 + 0.1 * 122 = 21.2, so row 15 is above it and row 55 below.
    editor.setPoints ({ { 0.0f, 0.9f }, { 1.0f, 0.9f } });
    const auto image = renderComponent (editor);

    EXPECT_EQ (argbAt (image, 4, 60), frameFill.getARGB()) << "margin between frame and plot";
    EXPECT_EQ (argbAt (image, 40, 15), frameFill.getARGB()) << "plot above the curve";
    // Below the curve the accent lies over the frame at alpha 0.1 (byte 26).
    expectColourNear (juce::Colour (argbAt (image, 40, 55)), blended (frameFill, accent, 26), 2);
    EXPECT_EQ (argbAt (image, 0, 0), 0u) << "the frame's rounded corner leaves the corner pixel clear";
}

TEST_F (CurveEditorPicture, PlotsUnderTenPixelsShowOnlyTheFrame)
{
    // 8 px wide plot: the handle of the first point would sit at (9, 30).
    editor.setBounds (0, 0, 26, 60);
    const auto image = renderComponent (editor);
    // Height 60 leaves a 42 px plot, and the default points at 0.5 put the handle at 9 + 21 = 30.
    EXPECT_EQ (argbAt (image, 9, 30), frameFill.getARGB());
    EXPECT_EQ (argbAt (image, 9, 50), frameFill.getARGB()) << "no fill under the curve either";

    editor.setBounds (0, 0, 28, 60);
    EXPECT_EQ (argbAt (renderComponent (editor), 9, 30), accent.getARGB()) << "from 10 px on the curve is drawn";
}

TEST_F (CurveEditorPicture, GainModeDrawsADashedUnityLineAtHalfHeight)
{
    // The curve runs near the top, clear of the middle row.
    editor.setPoints ({ { 0.0f, 0.9f }, { 1.0f, 0.9f } });
    // Both images show the same curve, so any difference comes from the gain mode alone.
    const auto plain = renderComponent (editor);
    editor.setGainMode (true);
    const auto gain = renderComponent (editor);

    // The line is centred on y = 9 + 122 / 2 = 70; 4 px dashes, 4 px gaps from x = 9.
    const int row = 70;
    // The pattern repeats every 8 px: dashes are centred on 11 + 8k and gaps on 15 + 8k.
    for (const int dashCentre : { 11, 27, 43, 83, 99, 131, 211 })
        EXPECT_NE (argbAt (gain, dashCentre, row), argbAt (plain, dashCentre, row)) << "dash at x " << dashCentre;
    for (const int gapCentre : { 15, 31, 47, 87, 103, 135, 215 })
        EXPECT_EQ (argbAt (gain, gapCentre, row), argbAt (plain, gapCentre, row)) << "gap at x " << gapCentre;
    for (const int y : { 30, 50, 90, 120 })
        EXPECT_EQ (argbAt (gain, 11, y), argbAt (plain, 11, y)) << "away from the middle at y " << y;
}

TEST_F (CurveEditorPicture, TheHandleUnderTheMouseGrowsAndDarkens)
{
    // A point whose handle is centred on (100.5, 80), so that the pixel
    // column x = 100 holds whole pixels 4 to 5 px above and below the centre:
    // outside a resting handle (radius 4), inside an active one (radius 5.5).
    const juce::Point<float> centre (100.5f, 80.0f);
    const juce::Point<float> point ((centre.x - plotLeft) / plotWidth, 1.0f - (centre.y - plotTop) / plotHeight);
    editor.setPoints ({ { 0.0f, 0.5f }, point, { 1.0f, 0.5f } });

    const auto expectResting = [this]
    {
        const auto image = renderComponent (editor);
        EXPECT_EQ (argbAt (image, 100, 79), accent.getARGB());
        EXPECT_NE (argbAt (image, 100, 75), activeHandle.getARGB());
        EXPECT_NE (argbAt (image, 100, 84), activeHandle.getARGB());
        // Rejecting the accent as well shows that the resting handle does not reach this far; a
        // larger handle in its usual colour would pass the two checks above.
        EXPECT_NE (argbAt (image, 100, 75), accent.getARGB());
        EXPECT_NE (argbAt (image, 100, 84), accent.getARGB());
    };
    const auto expectActive = [this]
    {
        const auto image = renderComponent (editor);
        for (const int y : { 75, 79, 84 })
            EXPECT_EQ (argbAt (image, 100, y), activeHandle.getARGB()) << "y " << y;
    };

    {
        SCOPED_TRACE ("no mouse");
        expectResting();
    }
    {
        SCOPED_TRACE ("hovered");
        // (5, 5) is 7.1 px away: outside the drawn handle but within the 8 px that count as on it.
        mouse.moveTo (centre + juce::Point<float> (5.0f, 5.0f));
        expectActive();
    }
    {
        SCOPED_TRACE ("mouse left");
        mouse.exit ({ 300.0f, 80.0f });
        expectResting();
    }
    {
        SCOPED_TRACE ("dragged");
        // The mouse left before and has not moved since, so the press alone makes the handle
        // active and the release ends it.
        mouse.press (centre);
        expectActive();
        mouse.release();
        expectResting();
    }
}

TEST_F (CurveEditorPicture, AFlashBrightensTheFillAndFadesOverTwentyFourTicks)
{
    editor.setPoints ({ { 0.0f, 0.9f }, { 1.0f, 0.9f } });
    const juce::Point<int> underTheCurve (40, 55);

    editor.flash();
    EXPECT_EQ (editor.getFlashLevel(), 1.0f);
    EXPECT_TRUE (editor.isTimerRunning());
    // At full flash the fill's alpha is 0.1 + 0.18 = 0.28 (byte 71).
    expectColourNear (pixel (underTheCurve.x, underTheCurve.y), blended (frameFill, accent, 71), 2);

    for (int tick = 1; tick <= 23; ++tick)
    {
        // Calling the callback directly counts ticks exactly, with no wait for the real timer.
        editor.timerCallback();
        ASSERT_NEAR (editor.getFlashLevel(), std::pow (0.8, tick), 1.0e-6) << "tick " << tick;
        ASSERT_TRUE (editor.isTimerRunning()) << "tick " << tick;
    }

    // 0.8^23 is 0.0059 and 0.8^24 is 0.0047: on this tick the level is cut to exactly 0 and the
    // timer stops.
    editor.timerCallback();
    EXPECT_EQ (editor.getFlashLevel(), 0.0f);
    EXPECT_FALSE (editor.isTimerRunning());
    expectColourNear (pixel (underTheCurve.x, underTheCurve.y), blended (frameFill, accent, 26), 2);

    // A new firing starts again from full.
    editor.flash();
    editor.timerCallback();
    editor.flash();
    // One tick had brought it to 0.8; a flash sets the level to 1 and does not add to it.
    EXPECT_EQ (editor.getFlashLevel(), 1.0f);
}
