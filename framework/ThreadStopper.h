#pragma once

class QThread;

namespace Framework {

constexpr int kThreadStopTimeoutMs = 3000;
constexpr int kThreadTerminateWaitMs = 2000;

// Quits the thread and waits up to timeoutMs; a thread that ignores quit() is terminated and
// then waited for (bounded), so its QThread object is never deleted under a running thread.
// Returns true when the thread has finished.
bool stopThread(QThread *thread, int timeoutMs);

} // namespace Framework
