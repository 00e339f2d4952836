/*
 * Accepts writes up to m_failAfter bytes in total and fails every write after that.
 */
#include "tests/support/FailingDevice.h"

namespace TestSupport {

FailingDevice::FailingDevice(qint64 failAfter, QObject *parent)
    : QBuffer(parent)
    , m_failAfter(failAfter)
{}

qint64 FailingDevice::writeData(const char *data, qint64 len)
{
    // With failAfter 10, 8 bytes already written and len 5, only 2 bytes are accepted. The next
    // write fails with -1.
    const qint64 room = m_failAfter - m_written;
    if (room <= 0) {
        setErrorString(QStringLiteral("simulated device failure"));
        return -1;
    }
    const qint64 accepted = QBuffer::writeData(data, qMin(len, room));
    if (accepted > 0)
        m_written += accepted;
    return accepted;
}

} // namespace TestSupport
