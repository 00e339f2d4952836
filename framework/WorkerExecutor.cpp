#include "framework/WorkerExecutor.h"

#include "framework/ThreadStopper.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <memory>

namespace Framework {
namespace {

// Lives in the worker thread; reports from there, so a detached task never touches the executor.
class WorkerContext : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void run(const QString &taskName, const std::function<void()> &task)
    {
        ErrorReport report;
        try {
            task();
            return;
        } catch (const std::exception &e) {
            report = ErrorReport::fromException(e);
        } catch (...) {
            report = ErrorReport::fromUnknown();
        }
        report.task = taskName;
        emit taskError(report);
    }

signals:
    void taskError(const Framework::ErrorReport &report);
};

} // namespace

WorkerExecutor::WorkerExecutor(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<Framework::ErrorReport>("Framework::ErrorReport");
}

WorkerExecutor::~WorkerExecutor()
{
    stop();
}

void WorkerExecutor::start()
{
    if (m_thread)
        return;
    m_thread = new QThread;
    auto *context = new WorkerContext;
    context->moveToThread(m_thread);
    connect(context, &WorkerContext::taskError, this, &WorkerExecutor::taskError, Qt::DirectConnection);
    m_context = context;
    m_thread->start(QThread::InheritPriority);
}

void WorkerExecutor::submit(const QString &taskName, std::function<void()> task)
{
    auto *context = static_cast<WorkerContext *>(m_context);
    if (!context)
        return;
    QMetaObject::invokeMethod(
        context, [context, taskName, task = std::move(task)] { context->run(taskName, task); }, Qt::QueuedConnection);
}

void WorkerExecutor::stop()
{
    if (!m_thread)
        return;
    QThread *thread = m_thread;
    QObject *context = m_context;
    m_thread = nullptr;
    m_context = nullptr;

    thread->quit();
    if (thread->wait(QDeadlineTimer(kThreadStopTimeoutMs))) {
        delete thread;
        delete context;
        return;
    }
    // Still busy: detach. The context is deleted on its own thread as that thread ends, the thread
    // object later by its owner's event loop. The thread may finish while the connections are
    // made, so finished() may or may not reach them: whoever claims the context deletes it.
    disconnect(context, nullptr, this, nullptr);
    const auto claimed = std::make_shared<std::atomic<bool>>(false);
    connect(
        thread, &QThread::finished, context,
        [context, claimed] {
            if (!claimed->exchange(true))
                delete context;
        },
        Qt::DirectConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished()) {
        // Only the end of QThread's own finishing is left; afterwards nothing runs on the thread.
        thread->wait();
        if (!claimed->exchange(true))
            delete context;
        delete thread; // also drops a deleteLater that finished() may have posted
    }
}

} // namespace Framework

#include "WorkerExecutor.moc"
