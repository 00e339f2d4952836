/*
 * Reads an import file on the global thread pool, starting as soon as the job is constructed. The
 * worker's progress callback stores the byte counts in shared atomics and bumps the promise's
 * progress value. The watcher, on the GUI thread, turns that bump into progressed() and the
 * promise's end into finished(). cancel() or deletion cancels the future, and the callback sees
 * this at its next call. After finished, takeOutcome() hands over the single result.
 */
#include "ui/chatpage/records/RecordImportJob.h"

#include <QPromise>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <utility>

using RecordExchange::ImportedRecords;

// What the worker and the job share. The promise's progress value only counts the parts read:
// it wakes the job, which then reads the latest figures here.
struct RecordImportJob::Shared
{
    QPromise<Platform::Result<ImportedRecords>> promise;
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
    // Started on the GUI thread before the worker is queued, so the future is already running when
    // the first progress or result arrives.
    m_shared->promise.start();

    QThreadPool::globalInstance()->start(
        [shared = m_shared, path, limits, takenGuids = std::move(takenGuids)]() mutable {
            int parts = 0;
            // Returns false once the future is cancelled; otherwise it publishes the figures.
            const auto progress = [&shared, &parts](qint64 bytesRead, qint64 fileSize) {
                if (shared->promise.isCanceled())
                    return false;
                shared->bytesRead.store(bytesRead);
                shared->fileSize.store(fileSize);
                // Each call sets a new value, so every part read changes the progress; any value
                // the watcher skips loses nothing, because the latest figures are read from the
                // atomics.
                shared->promise.setProgressValue(++parts);
                return true;
            };
            Platform::Result<ImportedRecords> outcome;
            try {
                outcome = RecordExchange::readImportFile(path, limits, std::move(takenGuids), progress);
            } catch (const std::exception &e) {
                // A std::exception from the reader becomes an Io failure carrying its text, so a
                // result is still added and the promise still finished.
                outcome = Platform::Failure{Platform::ErrorKind::Io, QStringLiteral("无法读取文件"),
                                            QString::fromLocal8Bit(e.what())};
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

Platform::Result<ImportedRecords> RecordImportJob::takeOutcome()
{
    QFuture<Platform::Result<ImportedRecords>> future = m_watcher.future();
    // takeResult() leaves the future invalid, so a second call takes this Cancelled path too.
    if (m_cancelled || !future.isValid() || future.resultCount() == 0)
        return Platform::Failure{Platform::ErrorKind::Cancelled, QStringLiteral("已取消"), {}};
    return future.takeResult();
}
