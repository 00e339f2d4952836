/*
 * Keeps a painting record's picture in three steps. keep() asks the API for a download,
 * onDownloaded() hands the bytes to a thread-pool job that sniffs and writes them through
 * PictureStore, and onWritten() names the file in the record and asks the store to save. m_busy
 * marks records in flight and m_refused those never to be tried again; both are keyed by record
 * pointer and cleared through forget() when a record is destroyed. Each failure goes through
 * refuse(), which logs it, tells the person, and decides whether a later keep() may retry.
 */
#include "chat/asking/PictureKeeper.h"

#include "framework/logging/LogStream.h"
#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "chat/PictureStore.h"
#include "services/ApiClient.h"
#include "services/ApiTypes.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Appended to the notices of refusals that are not retried, saying that only the picture's address
// was kept.
const QString kKeptNothing = QStringLiteral("，只保留了图片地址");

} // namespace

PictureKeeper::PictureKeeper(Logger *logger, ApiClient *api, ChatManager *chatManager, QObject *parent)
    : QObject(parent)
    , m_logger(logger)
    , m_api(api)
    , m_chatManager(chatManager)
{}

PictureKeeper::~PictureKeeper() = default;

QString PictureKeeper::keptFile(const MessageRecord *record) const
{
    // Empty for a record that is not a picture, names no file, or has no store to look in.
    if (!record || !record->IsImage || record->LocalImageFile.isEmpty() || !m_chatManager)
        return QString();
    // A name counts only while PictureStore reports the folder still holds the file, so a file
    // removed from disk makes the record eligible for keep() again.
    return PictureStore(m_chatManager->pictureFolder()).holds(record->LocalImageFile) ? record->LocalImageFile
                                                                                      : QString();
}

void PictureKeeper::keep(MChatUnit *topic, const MessageRecord *shown)
{
    if (!topic || !shown || !shown->IsImage || shown->DownloadImageUrl.isEmpty() || !m_api || !m_chatManager)
        return;
    const QList<MessageRecord *> records = topic->records();
    // The record is found by pointer among the topic's own records. The writable pointer used from
    // here on comes from that list, and a record the topic does not own is ignored.
    const auto found = std::find(records.cbegin(), records.cend(), shown);
    if (found == records.cend())
        return;
    MessageRecord *record = *found;
    // These checks allow at most one download per record at a time, and none for a record already
    // kept or refused for good.
    if (m_busy.contains(record) || m_refused.contains(record) || !keptFile(record).isEmpty())
        return;
    // UniqueConnection keeps repeated keep() calls after retryable failures from stacking
    // connections. The destroyed signal drops the record from both sets, so a new record at the
    // same address is not mistaken for it.
    connect(record, &QObject::destroyed, this, &PictureKeeper::forget, Qt::UniqueConnection);
    m_busy.insert(record);
    // The reply may arrive after the keeper or the record is destroyed. Both are guarded, and the
    // topic is captured by guid so it is looked up again when the reply arrives.
    const QPointer<PictureKeeper> self(this);
    const QPointer<MessageRecord> guarded(record);
    m_api->download(QUrl(record->DownloadImageUrl, QUrl::StrictMode), PictureStore::kMaxBytes,
                    [self, guid = topic->chatGuid(), guarded](const Platform::Result<QByteArray> &download) {
                        if (self)
                            self->onDownloaded(guid, guarded, download);
                    });
}

void PictureKeeper::forget(QObject *record)
{
    m_busy.remove(static_cast<MessageRecord *>(record));
    m_refused.remove(static_cast<MessageRecord *>(record));
}

MessageRecord *PictureKeeper::stillStored(const QString &topicGuid, const QPointer<MessageRecord> &record) const
{
    MChatUnit *topic = m_chatManager ? m_chatManager->findChatUnit(topicGuid) : nullptr;
    return topic && record && topic->records().contains(record.data()) ? record.data() : nullptr;
}

void PictureKeeper::onDownloaded(const QString &topicGuid, const QPointer<MessageRecord> &record,
                                 const Platform::Result<QByteArray> &download)
{
    // The topic was deleted, or the record left it, during the download. forget() clears the busy
    // mark and nothing is written.
    if (!stillStored(topicGuid, record)) {
        forget(record.data());
        return;
    }
    // An oversized download is refused for good. The limit is shown in whole MB by integer
    // division; for example, 10485760 bytes reads 10.
    if (!download && download.failure().kind == Platform::ErrorKind::TooLarge) {
        refuse(record,
               QStringLiteral("绘画图片超过 %1 MB，未保存到本地").arg(PictureStore::kMaxBytes / (1024 * 1024)) +
                   kKeptNothing,
               download.failure().detail, false);
        return;
    }
    // Any other download failure is retryable: the record stays out of m_refused, so the next
    // keep() downloads again.
    if (!download) {
        refuse(record, QStringLiteral("绘画图片下载失败，只保留了图片地址，下次查看这条记录时再试"),
               download.failure().detail, true);
        return;
    }
    // Sniffed and written on a worker: the file may be megabytes.
    auto promise = std::make_shared<QPromise<Platform::Result<QString>>>();
    auto *watcher = new QFutureWatcher<Platform::Result<QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, topicGuid, record] {
        const QFuture<Platform::Result<QString>> future = watcher->future();
        watcher->deleteLater();
        // If the job added no result, the write counts as an Io failure, which falls into the
        // retryable branch of onWritten().
        onWritten(topicGuid, record,
                  future.resultCount() > 0
                      ? future.result()
                      : Platform::Result<QString>(Platform::Failure{Platform::ErrorKind::Io, {}, {}}));
    });
    watcher->setFuture(promise->future());
    // The promise is started before the job is queued, so the future is already running when the
    // job adds its result.
    promise->start();
    QThreadPool::globalInstance()->start(
        [promise, store = PictureStore(m_chatManager->pictureFolder()), bytes = download.value()] {
            promise->addResult(store.keep(bytes));
            promise->finish();
        });
}

void PictureKeeper::onWritten(const QString &topicGuid, const QPointer<MessageRecord> &record,
                              const Platform::Result<QString> &file)
{
    // The record is checked again because it or its topic may have been deleted while the file was
    // written.
    MessageRecord *stored = stillStored(topicGuid, record);
    if (!stored) {
        // Deleted while the file was written: nothing may name it.
        if (file && m_chatManager)
            PictureStore(m_chatManager->pictureFolder()).remove({file.value()});
        forget(record.data());
        return;
    }
    if (!file) {
        const QString &reason = file.failure().detail;
        // NotAnImage and TooLarge are refused for good. Any other kind is retried at the next
        // keep().
        switch (file.failure().kind) {
        case Platform::ErrorKind::NotAnImage:
            refuse(record,
                   QStringLiteral("服务返回的绘画结果不是 PNG、JPEG、GIF 或 WebP 图片，未保存到本地") + kKeptNothing,
                   reason, false);
            return;
        case Platform::ErrorKind::TooLarge:
            refuse(record, QStringLiteral("绘画图片过大，未保存到本地") + kKeptNothing, reason, false);
            return;
        default:
            refuse(record, QStringLiteral("无法保存绘画图片，只保留了图片地址，下次查看这条记录时再试"), reason, true);
            return;
        }
    }
    const QString &name = file.value();
    // Success clears the busy mark here; every failure path clears it in refuse().
    m_busy.remove(stored);
    stored->LocalImageFile = name;
    // stillStored() has just found this topic, so the lookup by guid cannot yield null here.
    MChatUnit *topic = m_chatManager->findChatUnit(topicGuid);
    m_chatManager->updateChatUnit(topic);
    LogStream(m_logger, Logger::Info, QStringLiteral("绘画图片已保存到本地: %1")).arg(name);
    emit kept(topic, stored);
}

void PictureKeeper::refuse(const QPointer<MessageRecord> &record, const QString &notice, const QString &logLine,
                           bool again)
{
    m_busy.remove(record.data());
    // A retryable failure leaves the record out of m_refused, so only m_busy has been cleared and
    // keep() may start again.
    if (!again)
        m_refused.insert(record.data());
    LogStream(m_logger, Logger::Warning, QStringLiteral("绘画图片未保存到本地: %1")).arg(logLine);
    emit notKept(notice);
}
