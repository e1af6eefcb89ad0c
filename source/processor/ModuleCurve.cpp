/*
 * Keeps a module's points and its engine curve in step: each setter stores the points and pushes a
 * table or template index under one lock.
 */
#include "processor/ModuleCurve.h"

ModuleCurve::ModuleCurve (EnvelopeCurve& engineCurveToFeed)
    : engineCurve (engineCurveToFeed)
{
}

CurvePoints ModuleCurve::getPoints() const
{
    const std::scoped_lock guard (lock);
    return points;
}

void ModuleCurve::setDrawn (const CurvePoints& newPoints, int templateIndexNow)
{
    // Built before locking, so the lock is held only briefly; the stored points keep the caller's
    // order.
    const auto table = rebuildTable (sortedByX (newPoints));

    const std::scoped_lock guard (lock);
    points = newPoints;
    engineCurve.pushDrawn (table, templateIndexNow);
}

void ModuleCurve::setTemplate (const CurvePoints& newPoints, int templateIndex)
{
    const std::scoped_lock guard (lock);
    points = newPoints;
    engineCurve.pushTemplate (templateIndex);
}

bool ModuleCurve::isDrawn (int templateIndexNow) const
{
    const std::scoped_lock guard (lock);
    return engineCurve.playsLastDrawnPush (templateIndexNow);
}
