#pragma once

#include "framework/ErrorReport.h"

#include <QObject>
#include <QString>

#include <functional>

class QThread;

namespace Framework {

// One worker thread running named tasks in submission order; a task's exception becomes a
// taskError report instead of leaving the worker thread.
class WorkerExecutor : public QObject
{
    Q_OBJECT
public:
    explicit WorkerExecutor(QObject *parent = nullptr);
    ~WorkerExecutor() override;

    void start();
    void submit(const QString &taskName, std::function<void()> task);
    // Quits the worker and waits up to 3000 ms. A task still running then is detached: its thread
    // and context are deleted when it finishes, never under it.
    void stop();

    bool isRunning() const { return m_thread != nullptr; }
    QThread *workerThread() const { return m_thread; }

signals:
    void taskError(const Framework::ErrorReport &report);

private:
    QThread *m_thread = nullptr;
    QObject *m_context = nullptr;
};

} // namespace Framework
