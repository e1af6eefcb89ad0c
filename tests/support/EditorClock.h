#pragma once

#include "editor/CurveEditor.h"
#include "editor/OrvaContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// Collects every area of a component tree that asks to be repainted, as the
// window's peer would, without a window: it sits in the top component's
// cached-image slot, where JUCE reports each repaint of the tree. The top
// component owns it; get it back with RepaintLog::of.
class RepaintLog final : public juce::CachedComponentImage
{
public:
    // Installs a log on `topLevel` and makes it visible: hidden components
    // never ask to be repainted.
    static RepaintLog& attachTo (juce::Component& topLevel)
    {
        auto* log = new RepaintLog (topLevel);
        topLevel.setCachedComponentImage (log);
        topLevel.setVisible (true);
        return *log;
    }

    const juce::RectangleList<int>& getDirtyArea() const noexcept { return dirty; }
    bool isClean() const noexcept { return dirty.isEmpty(); }
    void clear() noexcept { dirty.clear(); }

    // Paints the areas asked for into `image` (the top component's size), as
    // the peer does at its next frame, and forgets them.
    void paintDirtyArea (juce::Image& image)
    {
        if (dirty.isEmpty())
            return;

        juce::Graphics g (image);
        g.reduceClipRegion (dirty);
        owner.paintEntireComponent (g, true);
        dirty.clear();
    }

    bool invalidateAll() override
    {
        dirty.add (owner.getLocalBounds());
        return true;
    }

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        dirty.add (area.getIntersection (owner.getLocalBounds()));
        return true;
    }

    // Painting goes through paintEntireComponent, never through here.
    void paint (juce::Graphics&) override {}
    void releaseResources() override {}

private:
    explicit RepaintLog (juce::Component& topLevel) : owner (topLevel) {}

    juce::Component& owner;
    juce::RectangleList<int> dirty;
};

// Drives the window's timers by hand, each at its own interval and in time
// order, as JUCE's timer thread would: for tests and benchmarks that run
// without a message loop. The window's clock polls for every part of it; the
// curve editors' flash timers run while they are started.
class EditorClock
{
public:
    explicit EditorClock (OrvaContent& content)
    {
        add (OrvaContent::clockIntervalMs, [&content] { content.timerCallback(); });

        for (auto* panel : { content.getSwellPanel(), content.getShapePanel() })
            if (auto* curve = dynamic_cast<CurveEditor*> (panel->findChildWithID ("curve")))
                timers.push_back ({ [curve] { return curve->isTimerRunning() ? curve->getTimerInterval() : 0; },
                                    [curve] { curve->timerCallback(); } });
    }

    // Runs every timer that falls due in the next `milliseconds`, calling
    // `eachMillisecond` (if given) before each millisecond's timers.
    void advance (int milliseconds, const std::function<void (int now)>& eachMillisecond = {})
    {
        for (int step = 0; step < milliseconds; ++step)
        {
            ++now;
            if (eachMillisecond)
                eachMillisecond (now);

            for (auto& timed : timers)
            {
                const int interval = timed.interval();
                if (interval <= 0)
                {
                    timed.due = 0;
                    continue;
                }

                // A timer started just now first fires one interval later.
                if (timed.due == 0)
                    timed.due = now + interval;

                if (now >= timed.due)
                {
                    timed.tick();
                    timed.due = now + interval;
                }
            }
        }
    }

private:
    struct Timed
    {
        std::function<int()> interval; // 0 while stopped
        std::function<void()> tick;
        int due = 0;
    };

    void add (int interval, std::function<void()> tick)
    {
        timers.push_back ({ [interval] { return interval; }, std::move (tick) });
    }

    std::vector<Timed> timers;
    int now = 0;
};
