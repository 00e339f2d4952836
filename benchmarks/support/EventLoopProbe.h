#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace BenchSupport {

// The longest gap between the ticks of a 1 ms timer while it runs: the longest time the event
// loop could not turn.
class GapMonitor
{
public:
    GapMonitor();
    void start();
    double stop(); // the longest gap in milliseconds

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    double m_longest = 0;
};

// Runs the event loop for the given time.
void settle(int ms);

} // namespace BenchSupport
