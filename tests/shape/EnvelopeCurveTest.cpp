/*
 * Checks the gain curve that an event reads: how its templates, points and drawn tables become the
 * 1024 entries of a table, and how a table reaches playback. A drawn table goes through two steps,
 * since pushDrawn hands it over and adoptPushedTable makes it current at the start of a block.
 * followTemplateParameter runs after that and replaces the drawing once the template index has
 * moved. The last test runs pushes and blocks on two threads at once.
 */
#include "shape/EnvelopeCurve.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
CurveTable templateTable (EffectModule module, int index)
{
    CurveTable table;
    CurveTemplates::fill (module, index, table);
    return table;
}

CurveTable uniformTable (float value)
{
    CurveTable table;
    table.fill (value);
    return table;
}
} // namespace

TEST (EnvelopeCurve, TemplatesHoldTheirFormulasAtTheNamedEntries)
{
    using M = EffectModule;
    // A tolerance of 0 demands the exact float. It is used where a template should hit its value
    // without rounding, such as the flat halves and the hard step.
    struct Case
    {
        const char* name;
        M module;
        int index, entry;
        float expected, tolerance;
    };
    // Entry i stands for x = i / 1023, so no entry lies exactly at x = 0.5: 511 is at 0.4995 and
    // 512 at 0.5005. "Duck" therefore bottoms out at about 2.4e-6 there instead of 0, which the
    // tolerance of 0.00001 covers.
    const std::vector<Case> cases {
        { "Duck start", M::volumeShape, 0, 0, 1.0f, 0.0f },
        { "Duck end", M::volumeShape, 0, 1023, 1.0f, 1.0e-6f },
        { "Duck middle", M::volumeShape, 0, 511, 0.0f, 0.00001f },
        { "Duck middle", M::volumeShape, 0, 512, 0.0f, 0.00001f },
        { "Pump middle", M::volumeShape, 1, 511, 2.0f, 0.00001f },
        { "Fade In start", M::volumeShape, 2, 0, 0.0f, 0.0f },
        { "Fade In second half", M::volumeShape, 2, 600, 1.0f, 0.0f },
        { "Fade Out first half", M::volumeShape, 3, 511, 1.0f, 0.0f },
        { "Fade Out end", M::volumeShape, 3, 1023, 0.0f, 0.0f },
        { "Sine middle", M::volumeShape, 4, 511, 1.5f, 0.00001f },
        { "Sawtooth start", M::volumeShape, 5, 0, 1.0f, 0.0f },
        { "Sawtooth end", M::volumeShape, 5, 1023, 0.0f, 0.0f },
        { "Reverse Saw end", M::volumeShape, 6, 1023, 1.0f, 0.0f },
        { "Bloom start", M::reverseSwell, 0, 0, 0.0f, 0.0f },
        { "Bloom end", M::reverseSwell, 0, 1023, 1.0f, 1.0e-6f },
        { "Sigh middle", M::reverseSwell, 1, 511, 0.2495f, 0.0001f },
        { "Ghost end", M::reverseSwell, 2, 1023, 1.0f, 1.0e-6f },
        { "Spear knee", M::reverseSwell, 3, 716, 0.3f, 0.001f },
        { "Wave end", M::reverseSwell, 4, 1023, 0.0f, 1.0e-5f },
        { "Pulse before the middle", M::reverseSwell, 5, 511, 0.0f, 0.0f },
        { "Pulse after the middle", M::reverseSwell, 5, 512, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (templateTable (c.module, c.index)[static_cast<size_t> (c.entry)], c.expected, c.tolerance)
            << c.name << " (entry " << c.entry << ")";

    // "Fade Out" never rises above unity; every swell template stays in 0..1.
    const auto fadeOut = templateTable (M::volumeShape, 3);
    // ASSERT leaves the test at the first wrong entry, so a broken half reports one failure
    // instead of 512.
    for (int i = 0; i <= 511; ++i)
        ASSERT_EQ (fadeOut[static_cast<size_t> (i)], 1.0f) << i;
    // Written as two comparisons that must both hold, the check also fails on NaN.
    for (int index = 0; index < CurveTemplates::reverseSwellCount; ++index)
        for (float value : templateTable (M::reverseSwell, index))
            ASSERT_TRUE (value >= 0.0f && value <= 1.0f) << "template " << index;
}

TEST (EnvelopeCurve, AFreshCurveHoldsTemplateZero)
{
    EnvelopeCurve volume (EffectModule::volumeShape), swell (EffectModule::reverseSwell);
    EXPECT_EQ (volume.getTable(), templateTable (EffectModule::volumeShape, 0));
    EXPECT_EQ (swell.getTable(), templateTable (EffectModule::reverseSwell, 0));
    EXPECT_EQ (volume.getLoadedTemplate(), 0);
    EXPECT_EQ (swell.getLoadedTemplate(), 0);
}

TEST (EnvelopeCurve, ReadCurveInterpolatesBetweenEntriesAndHoldsTheEnds)
{
    // Squares make the slope differ between entries, so a read from the wrong pair shows up. The
    // largest, 1023 * 1023 = 1046529, is still exact in a float.
    CurveTable table;
    for (int i = 0; i < curveTableSize; ++i)
        table[static_cast<size_t> (i)] = static_cast<float> (i * i);

    EXPECT_FLOAT_EQ (readCurve (table, 10.0f), 100.0f);
    // A quarter of the way from entry 10 to entry 11: 75 + 30.25 = 105.25, where the true square
    // would be 105.06. The blend is linear.
    EXPECT_FLOAT_EQ (readCurve (table, 10.25f), 0.75f * 100.0f + 0.25f * 121.0f);
    EXPECT_FLOAT_EQ (readCurve (table, 1023.0f), 1023.0f * 1023.0f);
    // There is no entry 1024 to blend with, so a position past the last entry has to give the last
    // value. The entry before it is 2045 lower, so a tolerance of 1 still tells the two apart.
    EXPECT_NEAR (readCurve (table, 1023.75f), 1023.0f * 1023.0f, 1.0f);
}

TEST (EnvelopeCurve, RebuildTableDrawsRaisedCosineSegmentsBetweenPoints)
{
    // The point at x = 0.5 falls between entries 511 and 512, so both are close to 0 without
    // reaching it, while the outer points fall exactly on entries 0 and 1023.
    const auto dip = rebuildTable ({ { 0.0f, 0.5f }, { 0.5f, 0.0f }, { 1.0f, 0.5f } });
    EXPECT_FLOAT_EQ (dip[0], 0.5f);
    EXPECT_FLOAT_EQ (dip[1023], 0.5f);
    EXPECT_NEAR (dip[511], 0.0f, 0.00001f);
    EXPECT_NEAR (dip[512], 0.0f, 0.00001f);
    // Halfway along the first segment the raised cosine is halfway too.
    EXPECT_NEAR (rebuildTable ({ { 0.0f, 0.0f }, { 1.0f, 1.0f } })[511], 0.5f, 0.002f);

    // A segment needs two points. With fewer the table is flat at 0.5, and the single point's own
    // height of 0.9 is ignored.
    for (const auto& [name, points] : std::vector<std::pair<const char*, CurvePoints>> {
             { "empty", {} }, { "one point", { { 0.3f, 0.9f } } } })
        EXPECT_EQ (rebuildTable (points), uniformTable (0.5f)) << name;

    // Two points at the same x make a step; outside the points the ends hold.
    const auto step = rebuildTable ({ { 0.2f, 0.1f }, { 0.5f, 0.1f }, { 0.5f, 0.9f }, { 0.8f, 0.9f } });
    // Entry 0 lies before the first point at 0.2 and takes its height. Entries 511 and 512 lie on
    // either side of x = 0.5, so the jump from 0.1 to 0.9 falls between them with nothing in
    // between.
    EXPECT_FLOAT_EQ (step[0], 0.1f);
    EXPECT_FLOAT_EQ (step[511], 0.1f);
    EXPECT_FLOAT_EQ (step[512], 0.9f);
    EXPECT_FLOAT_EQ (step[1023], 0.9f);
}

TEST (EnvelopeCurve, TemplatePointsFallBackToTheFlatDefault)
{
    EXPECT_EQ (CurveTemplates::templatePoints (EffectModule::volumeShape, 4).size(), 5u);
    EXPECT_EQ (CurveTemplates::templatePoints (EffectModule::reverseSwell, 4).size(), 6u);
    // Index 7 is just past the volume templates 0 to 6, and -1 is below the range. The fallback
    // depends on the module: level at 0.5 for volumeShape, a rise from 0 to 1 for reverseSwell.
    EXPECT_EQ (CurveTemplates::templatePoints (EffectModule::volumeShape, 7),
               (CurvePoints { { 0.0f, 0.5f }, { 1.0f, 0.5f } }));
    EXPECT_EQ (CurveTemplates::templatePoints (EffectModule::reverseSwell, -1),
               (CurvePoints { { 0.0f, 0.0f }, { 1.0f, 1.0f } }));
}

TEST (EnvelopeCurve, PushedTablesAreClampedIntoTheEnginesRange)
{
    // The first five entries are the edge cases and entry 5 keeps the ordinary 0.5. Drawn heights
    // run from 0 to 1; volumeShape doubles them to gains of 0 to 2, while reverseSwell keeps them
    // as they are.
    CurveTable editor;
    editor.fill (0.5f);
    editor[0] = 1.0f;
    editor[1] = 1.5f;
    editor[2] = -0.3f;
    editor[3] = std::numeric_limits<float>::quiet_NaN();
    editor[4] = std::numeric_limits<float>::infinity();

    EnvelopeCurve volume (EffectModule::volumeShape), swell (EffectModule::reverseSwell);
    volume.pushDrawn (editor, 0);
    swell.pushDrawn (editor, 0);
    volume.adoptPushedTable();
    swell.adoptPushedTable();

    // For volumeShape 1.5 doubles to 3 and is held at 2, and 0.5 becomes a gain of 1. NaN must end
    // as 0, because a plain clamp could let it through into the audio.
    const std::vector<float> volumeExpected { 2.0f, 2.0f, 0.0f, 0.0f, 2.0f, 1.0f };
    const std::vector<float> swellExpected { 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.5f };
    for (size_t i = 0; i < volumeExpected.size(); ++i)
    {
        EXPECT_EQ (volume.getTable()[i], volumeExpected[i]) << i;
        EXPECT_EQ (swell.getTable()[i], swellExpected[i]) << i;
    }
    // A drawn table reports the index just past the module's templates: 7 after 0 to 6, and 6
    // after 0 to 5.
    EXPECT_EQ (volume.getLoadedTemplate(), 7);
    EXPECT_EQ (swell.getLoadedTemplate(), 6);
}

TEST (EnvelopeCurve, ADrawnTableStaysUntilTheTemplateParameterMoves)
{
    EnvelopeCurve curve (EffectModule::volumeShape);
    const auto drawn = rebuildTable ({ { 0.0f, 0.25f }, { 1.0f, 0.75f } });

    // The second argument is the template index in force at the time of drawing. Adopting the
    // table makes this the index to compare with, so a later block with the same index keeps the
    // drawing.
    curve.pushDrawn (drawn, 0);
    EXPECT_EQ (curve.getLoadedTemplate(), 0) << "nothing changes before the next block";

    // Each block: adopt what was pushed, then follow the template parameter.
    auto block = [&] (int templateIndex) {
        // Adopting has to come first. The other way round, a drawing pushed before a template
        // change would overwrite the template that was just loaded.
        curve.adoptPushedTable();
        curve.followTemplateParameter (templateIndex);
    };

    block (0);
    EXPECT_EQ (curve.getLoadedTemplate(), 7);
    EXPECT_FLOAT_EQ (curve.getTable()[0], 0.5f);
    EXPECT_FLOAT_EQ (curve.getTable()[1023], 1.5f);
    for (int i = 0; i < 10; ++i)
        block (0);
    EXPECT_EQ (curve.getLoadedTemplate(), 7);

    block (3);
    EXPECT_EQ (curve.getLoadedTemplate(), 3);
    EXPECT_EQ (curve.getTable(), templateTable (EffectModule::volumeShape, 3));

    // Drawing, then choosing a template before the next block: the template wins.
    curve.pushDrawn (drawn, 3);
    // The table was drawn under index 3 and the block asks for 6, so the drawing is adopted and
    // then replaced within the same block.
    block (6);
    EXPECT_EQ (curve.getLoadedTemplate(), 6);
}

TEST (EnvelopeCurve, EveryBlockReadsOneWholeTableWhilePushesArrive)
{
    EnvelopeCurve curve (EffectModule::reverseSwell);
    constexpr int pushes = 20000;
    std::atomic<bool> done { false };

    // Each pushed table is uniform and higher than the one before. Unequal entries therefore
    // reveal a mix of two tables, and a falling value reveals an older table arriving after a
    // newer one.
    std::thread messageThread ([&] {
        for (int k = 1; k <= pushes; ++k)
            curve.pushDrawn (uniformTable (static_cast<float> (k) / pushes), 0);
        done = true;
    });

    float lastSeen = 0.0f;
    int blocks = 0;
    bool sawTorn = false, wentBack = false;
    // The second condition guarantees at least one block even if the other thread finishes before
    // this loop begins.
    while (! done || blocks == 0)
    {
        curve.adoptPushedTable();
        const auto& table = curve.getTable();
        // Until the first push is adopted the curve holds template 0, whose entries differ from
        // one another and would look torn.
        if (curve.getLoadedTemplate() == 6)
        {
            sawTorn |= std::any_of (table.begin(), table.end(), [&] (float v) { return v != table[0]; });
            // Equal values are fine, as several blocks may pass between two pushes.
            wentBack |= table[0] < lastSeen;
            lastSeen = table[0];
        }
        ++blocks;
    }
    // Joining first makes certain that the last push, 20000 / 20000 = 1, is complete before the
    // final adoption. The checks wait until after it, because leaving the test with a joinable
    // thread would end the program.
    messageThread.join();

    // Once the pushes are done, the next block plays the last one.
    curve.adoptPushedTable();
    EXPECT_EQ (curve.getTable(), uniformTable (1.0f));
    EXPECT_FALSE (sawTorn);
    EXPECT_FALSE (wentBack);
}
