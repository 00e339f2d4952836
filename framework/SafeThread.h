#pragma once

#include "framework/ErrorReport.h"

#include <QThread>

#include <functional>

namespace Framework {

// A thread that reports an exception escaping its body as threadError instead of terminating the
// process. Without a body it runs an event loop, like QThread.
class SafeThread : public QThread
{
    Q_OBJECT
public:
    explicit SafeThread(QObject *parent = nullptr);
    explicit SafeThread(std::function<void()> body, QObject *parent = nullptr);

signals:
    void threadError(const Framework::ErrorReport &report);

protected:
    void run() override;

private:
    std::function<void()> m_body;
};

} // namespace Framework
