/*
 * Stops a thread with quit, then with terminate once the timeout passes, waiting for it after
 * each.
 */
#include "framework/ThreadStopper.h"

#include <QDeadlineTimer>
#include <QThread>

namespace Framework {

bool stopThread(QThread *thread, int timeoutMs)
{
    if (!thread)
        return true;
    thread->quit();
    if (thread->wait(QDeadlineTimer(timeoutMs)))
        return true;
    thread->terminate();
    // The wait after terminate is bounded by kThreadTerminateWaitMs, and its result is returned.
    return thread->wait(QDeadlineTimer(kThreadTerminateWaitMs));
}

} // namespace Framework
