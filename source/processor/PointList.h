#pragma once

#include "shape/EnvelopeCurve.h"

#include <mutex>

// One module's point list as the processor owns it: the list that the editor
// shows and the saved state carries, and whether that list or the template's
// formula is what the engine plays. The processor keeps the engine in step
// itself, so what plays never depends on whether an editor is open.
//
// Written and read by the message thread (editor, presets) and by whatever
// thread the host saves and restores state on; the lock is taken only there.
// The audio thread never touches this object: it receives curves through the
// engine curve's hand-over, which never makes it wait.
class PointList
{
public:
    explicit PointList (EnvelopeCurve& engineCurveToFeed);

    CurvePoints getPoints() const;

    // The list is the curve: rendered as the editor renders it (sorted by x)
    // and handed to the engine. templateIndexNow is the template parameter's
    // index now; a template chosen after this call replaces the drawn curve.
    void setDrawn (const CurvePoints& newPoints, int templateIndexNow);

    // The list is kept for the editor and the state, and the template's
    // formula plays from the engine's next block on.
    void setTemplate (const CurvePoints& newPoints, int templateIndex);

    // Whether the list, rather than a template's formula, is what plays.
    bool isDrawn (int templateIndexNow) const;

private:
    EnvelopeCurve& engineCurve;
    mutable std::mutex lock;
    CurvePoints points;
};
