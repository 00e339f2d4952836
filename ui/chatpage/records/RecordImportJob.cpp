#include "ui/chatpage/records/RecordImportJob.h"

#include <QPromise>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <utility>

using RecordExchange::ImportOutcome;

// What the worker and the job share. The promise's progress value only counts the parts read:
// it wakes the job, which then reads the latest figures here.
struct RecordImportJob::Shared
{
    QPromise<ImportOutcome> promise;
    std::atomic<qint64> bytesRead{0};
    std::atomic<qint64> fileSize{0};
};

RecordImportJob::RecordImportJob(const QString &path, const RecordExchange::ImportLimits &limits,
                                 QSet<QString> takenGuids, QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    connect(&m_watcher, &QFutureWatcherBase::progressValueChanged, this,
            [this] { emit progressed(m_shared->bytesRead.load(), m_shared->fileSize.load()); });
    connect(&m_watcher, &QFutureWatcherBase::finished, this, &RecordImportJob::finished);
    m_watcher.setFuture(m_shared->promise.future());
    m_shared->promise.start();

    QThreadPool::globalInstance()->start(
        [shared = m_shared, path, limits, takenGuids = std::move(takenGuids)]() mutable {
            int parts = 0;
            const auto progress = [&shared, &parts](qint64 bytesRead, qint64 fileSize) {
                if (shared->promise.isCanceled())
                    return false;
                shared->bytesRead.store(bytesRead);
                shared->fileSize.store(fileSize);
                shared->promise.setProgressValue(++parts);
                return true;
            };
            ImportOutcome outcome;
            try {
                outcome = RecordExchange::readImportFile(path, limits, std::move(takenGuids), progress);
            } catch (const std::exception &e) {
                outcome = ImportOutcome();
                outcome.status = ImportOutcome::CannotRead;
                outcome.error = QString::fromLocal8Bit(e.what());
            }
            shared->promise.addResult(std::move(outcome));
            shared->promise.finish();
        });
}

RecordImportJob::~RecordImportJob()
{
    m_watcher.future().cancel();
}

void RecordImportJob::cancel()
{
    m_cancelled = true;
    m_watcher.future().cancel();
}

ImportOutcome RecordImportJob::takeOutcome()
{
    QFuture<ImportOutcome> future = m_watcher.future();
    if (m_cancelled || !future.isValid() || future.resultCount() == 0) {
        ImportOutcome cancelled;
        cancelled.status = ImportOutcome::Cancelled;
        return cancelled;
    }
    return future.takeResult();
}
