#pragma once

#include <QtGlobal>

#include <functional>

// Counts render-process crashes within a window of 60 s that starts at the window's first crash:
// the first three in a window may reload the page, later ones may not.
class RenderCrashWindow
{
public:
    static constexpr qint64 WindowMs = 60000;
    static constexpr int MaxReloads = 3;

    // clock: monotonic milliseconds; empty uses QElapsedTimer's clock.
    explicit RenderCrashWindow(std::function<qint64()> clock = {});

    // Notes one crash; true when the page may be loaded again.
    bool noteCrash();
    int count() const { return m_count; }

private:
    std::function<qint64()> m_clock;
    bool m_started = false;
    qint64 m_windowStart = 0;
    int m_count = 0;
};
