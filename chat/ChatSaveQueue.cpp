/*
 * Merges save requests into writes of the chat data file that run on a worker thread. request()
 * sets a flag and starts a zero-interval single-shot timer, so requests made in one event-loop
 * turn become one write. The timer, writeRequested() and the end of a previous write all lead to
 * startWrite(), which takes the snapshot on the owner's thread and hands serialising and file
 * replacement to the worker. Each write waits in m_inFlight with a shared future. The worker posts
 * onWorkerDone() back to the owner's thread, where finishWrite() pops the oldest write, emits
 * written and starts the next write if more was requested meanwhile.
 */
#include "chat/ChatSaveQueue.h"

#include "chat/ChatDataWriter.h"
#include "framework/WorkerExecutor.h"

#include <QMetaObject>

#include <exception>
#include <memory>
#include <new>
#include <utility>

ChatSaveQueue::ChatSaveQueue(ChatDataBackups file, Framework::WorkerExecutor *worker, SnapshotSource source,
                             QObject *parent)
    : QObject(parent)
    , m_file(std::move(file))
    , m_worker(worker)
    , m_source(std::move(source))
{
    // With a zero interval and single shot, the timer fires once, after the events already queued
    // have been handled.
    m_turn.setSingleShot(true);
    m_turn.setInterval(0);
    connect(&m_turn, &QTimer::timeout, this, &ChatSaveQueue::onTimer);
}

ChatSaveQueue::~ChatSaveQueue()
{
    // The worker posts its notice before it reports done, so nothing touches this object later.
    for (const InFlight &write : m_inFlight)
        write.done.wait();
}

void ChatSaveQueue::request()
{
    m_requested = true;
    // While a write runs, the timer is not armed; finishWrite() sees the flag when that write
    // ends.
    if (m_inFlight.empty() && !m_turn.isActive())
        m_turn.start();
}

void ChatSaveQueue::writeRequested()
{
    // This does not wait for m_inFlight to empty, so the new write is queued behind any write
    // already there.
    if (m_requested)
        startWrite();
}

void ChatSaveQueue::onTimer()
{
    // A write may have started since the timer was armed; in that case finishWrite() handles the
    // request instead.
    if (m_requested && m_inFlight.empty())
        startWrite();
}

void ChatSaveQueue::startWrite()
{
    // The flag is cleared and the timer stopped before taking the snapshot, so the same request
    // does not start a second write.
    m_requested = false;
    m_turn.stop();
    std::optional<ChatDataSnapshot> newest = m_source();
    // No snapshot means no write and no written signal, and m_lastOk keeps its value.
    if (!newest)
        return;
    // The task holds the promise through a shared_ptr, while the queue keeps the matching future.
    auto promise = std::make_shared<std::promise<ChatSaveOutcome>>();
    const quint64 id = ++m_lastId;
    m_inFlight.push_back(InFlight{id, promise->get_future().share()});
    // Counted before the snapshot is moved into the task.
    const int topics = int(newest->units.size());
    m_worker->submit(QStringLiteral("chat-save"),
                     [this, id, promise, topics, file = m_file, snapshot = std::move(*newest)]() mutable {
                         ChatSaveOutcome outcome;
                         const auto failed = [](const QString &reason) {
                             return Platform::Failure{Platform::ErrorKind::Io, reason, reason};
                         };
                         try {
                             // std::exchange leaves the captured snapshot empty, so the task does
                             // not keep its own copy of the data.
                             const QByteArray bytes = chatDataBytes(std::exchange(snapshot, {}));
                             outcome.saved = file.replaceDataFile(bytes, &outcome.backup);
                         } catch (const std::bad_alloc &) {
                             outcome.saved = failed(QStringLiteral("内存不足"));
                         } catch (const std::exception &e) {
                             outcome.saved = failed(QString::fromLocal8Bit(e.what()));
                         } catch (...) {
                             outcome.saved = failed(QStringLiteral("未知错误"));
                         }
                         outcome.topics = topics;
                         // Posted before set_value: once the value is set, the destructor's wait
                         // can return and this object may be gone.
                         QMetaObject::invokeMethod(
                             this, [this, id] { onWorkerDone(id); }, Qt::QueuedConnection);
                         promise->set_value(outcome);
                     });
}

void ChatSaveQueue::onWorkerDone(quint64 id)
{
    // A write already finished by waitForIdle() is not finished again.
    if (!m_inFlight.empty() && m_inFlight.front().id == id)
        finishWrite();
}

void ChatSaveQueue::finishWrite()
{
    // get() can still block briefly, because the notice is posted just before the worker sets the
    // value.
    const ChatSaveOutcome outcome = m_inFlight.front().done.get();
    m_inFlight.pop_front();
    m_lastOk = outcome.saved.ok();
    emit written(outcome);
    if (m_requested && m_inFlight.empty())
        startWrite();
}

bool ChatSaveQueue::waitForIdle()
{
    // finishWrite() may start another write, so the loop runs until nothing is requested or in
    // flight.
    while (hasWork()) {
        if (!m_inFlight.empty()) {
            m_inFlight.front().done.wait();
            finishWrite();
        } else {
            // When the source gives no snapshot, startWrite() only clears the flag, which ends the
            // loop.
            startWrite();
        }
    }
    // If no write ran, this returns the result of the previous write, or true if there has never
    // been one.
    return m_lastOk;
}
