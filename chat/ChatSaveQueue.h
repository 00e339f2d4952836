#pragma once

#include "chat/ChatDataBackups.h"
#include "chat/ChatDataSnapshot.h"
#include "platform/Result.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <future>
#include <optional>

namespace Framework {
class WorkerExecutor;
}

struct ChatSaveOutcome
{
    // The failure's detail is what is logged and told with ChatManager::saveFailed.
    Platform::Result<void> saved;
    int topics = 0;
    ChatBackupReport backup;
};

// Writes the chat data file on a worker thread. Requests made during one turn of the event loop
// become one write; the snapshot is taken on the owner's thread when the write starts, so it holds
// the newest state. A request made while a write runs waits for it and is then written as the
// newest state: writes never overlap. The daily copy of the file is made on the worker too. A
// source that finds nothing new to write gives no snapshot, and nothing is written.
class ChatSaveQueue : public QObject
{
    Q_OBJECT
public:
    using SnapshotSource = std::function<std::optional<ChatDataSnapshot>()>;

    // file is the data file with its daily copies. The worker must be running for as long as the
    // queue lives.
    ChatSaveQueue(ChatDataBackups file, Framework::WorkerExecutor *worker, SnapshotSource source,
                  QObject *parent = nullptr);
    // Waits for the write in flight; what was only requested is not written.
    ~ChatSaveQueue() override;

    void request();
    // Takes the snapshot of what was requested now and queues its write behind the one in flight,
    // without waiting for it.
    void writeRequested();
    bool hasWork() const { return m_requested || !m_inFlight.empty(); }
    // Writes everything requested so far and waits until it is on disk (blocking the caller).
    // False when the last write failed.
    bool waitForIdle();

signals:
    // On the owner's thread, once per write.
    void written(const ChatSaveOutcome &outcome);

private:
    struct InFlight
    {
        quint64 id = 0;
        std::shared_future<ChatSaveOutcome> done;
    };

    void onTimer();
    void startWrite();
    void finishWrite();
    void onWorkerDone(quint64 id);

    ChatDataBackups m_file;
    Framework::WorkerExecutor *m_worker = nullptr;
    SnapshotSource m_source;
    QTimer m_turn;
    bool m_requested = false;
    bool m_lastOk = true;
    quint64 m_lastId = 0;
    // Oldest first; the worker finishes them in this order.
    std::deque<InFlight> m_inFlight;
};
