/*
 * Measures event-loop stalls: a precise 1 ms timer records the longest interval between its ticks
 * from start() to stop(), and settle() spins a local event loop for a fixed time.
 */
#include "benchmarks/support/EventLoopProbe.h"

#include <QEventLoop>

#include <algorithm>

namespace BenchSupport {

GapMonitor::GapMonitor()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        // Nanoseconds divided by 1e6 give milliseconds.
        m_longest = std::max(m_longest, m_sinceTick.nsecsElapsed() / 1e6);
        m_sinceTick.restart();
    });
}

void GapMonitor::start()
{
    m_longest = 0;
    m_sinceTick.start();
    m_timer.start();
}

double GapMonitor::stop()
{
    m_timer.stop();
    // Also counts the time since the last tick, so a stall still under way when stop() is called
    // is reported.
    return std::max(m_longest, m_sinceTick.nsecsElapsed() / 1e6);
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace BenchSupport
