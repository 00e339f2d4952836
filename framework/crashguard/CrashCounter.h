#pragma once

#include <QtGlobal>

#include <deque>
#include <functional>

// Counts caught crashes in a sliding window: more than kMaxCrashes within any kWindowMs is too many.
class CrashCounter
{
public:
    using Clock = std::function<qint64()>;
    static constexpr int kMaxCrashes = 5;
    static constexpr qint64 kWindowMs = 60000;

    explicit CrashCounter(Clock clock);

    // Records one crash at the clock's current time; true when it makes too many.
    bool recordCrash();
    int total() const { return m_total; }

private:
    Clock m_clock;
    std::deque<qint64> m_recent;
    int m_total = 0;
};
