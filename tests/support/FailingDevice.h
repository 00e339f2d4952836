#pragma once

#include <QBuffer>

namespace TestSupport {

// A device that accepts the first failAfter bytes and fails every write after that.
class FailingDevice : public QBuffer
{
    Q_OBJECT
public:
    explicit FailingDevice(qint64 failAfter, QObject *parent = nullptr);

    qint64 bytesAccepted() const { return m_written; }

protected:
    qint64 writeData(const char *data, qint64 len) override;

private:
    qint64 m_failAfter;
    qint64 m_written = 0;
};

} // namespace TestSupport
