#pragma once

#include "chat/exchange/RecordImportReader.h"

#include <QFutureWatcher>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

// Reads one import file on the thread pool, off the GUI thread. The worker shares only the path,
// the limits and its progress with the job; deleting the job cancels the reading, which stops
// after the part being read.
class RecordImportJob : public QObject
{
    Q_OBJECT
public:
    RecordImportJob(const QString &path, const RecordExchange::ImportLimits &limits, QSet<QString> takenGuids,
                    QObject *parent = nullptr);
    ~RecordImportJob() override;

    void cancel();
    // After finished: what was read. A failure of kind Cancelled when the job was cancelled,
    // whatever the worker got.
    Platform::Result<RecordExchange::ImportedRecords> takeOutcome();

signals:
    // fileSize is 0 when the file cannot tell it (a pipe).
    void progressed(qint64 bytesRead, qint64 fileSize);
    void finished();

private:
    struct Shared;

    std::shared_ptr<Shared> m_shared;
    QFutureWatcher<Platform::Result<RecordExchange::ImportedRecords>> m_watcher;
    bool m_cancelled = false;
};
