#pragma once

#include <QDateTime>

namespace TestSupport {

// A clock that moves only when told to.
class FakeClock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678)))
        : m_now(std::move(start))
    {}

    QDateTime now() const { return m_now; }
    qint64 msecsSinceEpoch() const { return m_now.toMSecsSinceEpoch(); }
    void advance(qint64 ms) { m_now = m_now.addMSecs(ms); }
    void set(const QDateTime &when) { m_now = when; }

private:
    QDateTime m_now;
};

} // namespace TestSupport
