/*
 * Stores the module's point list and pushes the matching curve within the same lock, so a caller
 * never reads a list belonging to a different push than isDrawn reports on.
 */
#include "processor/PointList.h"

PointList::PointList (EnvelopeCurve& engineCurveToFeed)
    : engineCurve (engineCurveToFeed)
{
}

CurvePoints PointList::getPoints() const
{
    const std::scoped_lock guard (lock);
    return points;
}

void PointList::setDrawn (const CurvePoints& newPoints, int templateIndexNow)
{
    // Rendered before locking, which keeps the wait short for other threads.
    const auto table = rebuildTable (sortedByX (newPoints));

    const std::scoped_lock guard (lock);
    points = newPoints;
    engineCurve.pushDrawn (table, templateIndexNow);
}

void PointList::setTemplate (const CurvePoints& newPoints, int templateIndex)
{
    const std::scoped_lock guard (lock);
    points = newPoints;
    engineCurve.pushTemplate (templateIndex);
}

bool PointList::isDrawn (int templateIndexNow) const
{
    const std::scoped_lock guard (lock);
    return engineCurve.playsLastDrawnPush (templateIndexNow);
}
