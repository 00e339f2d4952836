/*
 * Counts crashes in windows that each open at a crash arriving after the previous window has run
 * out.
 */
#include "webview/RenderCrashWindow.h"

#include <QElapsedTimer>

namespace {

qint64 monotonicMs()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

} // namespace

RenderCrashWindow::RenderCrashWindow(std::function<qint64()> clock)
    : m_clock(clock ? std::move(clock) : std::function<qint64()>(monotonicMs))
{}

bool RenderCrashWindow::noteCrash()
{
    const qint64 now = m_clock();
    // A crash exactly WindowMs after the window start still counts in that window; only a later
    // one starts a new count.
    if (!m_started || now - m_windowStart > WindowMs) {
        m_started = true;
        m_windowStart = now;
        m_count = 0;
    }
    ++m_count;
    return m_count <= MaxReloads;
}
