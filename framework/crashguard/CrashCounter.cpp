/*
 * Records crashes against an injected clock and reports when the sliding window holds more than
 * kMaxCrashes.
 */
#include "framework/crashguard/CrashCounter.h"

CrashCounter::CrashCounter(Clock clock)
    : m_clock(std::move(clock))
{}

bool CrashCounter::recordCrash()
{
    const qint64 now = m_clock();
    ++m_total;
    m_recent.push_back(now);
    // Times kWindowMs or more old drop out, so a sixth crash inside one minute returns true.
    while (!m_recent.empty() && now - m_recent.front() >= kWindowMs)
        m_recent.pop_front();
    return static_cast<int>(m_recent.size()) > kMaxCrashes;
}
