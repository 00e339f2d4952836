/*
 * Loads small pictures for the cards, either from a file directly inside the local picture folder
 * or from an http(s) address, and keeps them in a cache bounded by size in KiB. request() answers
 * from the cache, reports Loading while an entry for the address is in m_loading, or starts a
 * load. Network bytes collect in m_loading up to maxBytes, then decoding runs on the global thread
 * pool. Every load that ends goes through settle(), which caches the image (a null image marks a
 * failure) and emits finished(address), so the next request gets Ready or Failed.
 */
#include "ui/chatpage/records/RemoteThumbnails.h"

#include "chat/PictureStore.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QThreadPool>
#include <QUrl>

#include <memory>
#include <utility>

namespace {

// Kept pictures, in KiB: a few hundred thumbnails.
constexpr int kCacheKiB = 24 * 1024;
// Larger pictures are not decoded at all.
constexpr qint64 kMaxPixels = qint64(8192) * 8192;

// Returns the size unchanged when it already fits. Otherwise it scales the size down keeping the
// aspect ratio, with at least 1 pixel per side. For a 200x200 box, 4000x1000 becomes 200x50, and
// 8000x10 becomes 200x1.
QSize fitting(const QSize &size, const QSize &box)
{
    if (size.width() <= box.width() && size.height() <= box.height())
        return size;
    const QSize scaled = size.scaled(box, Qt::KeepAspectRatio);
    return QSize(qMax(1, scaled.width()), qMax(1, scaled.height()));
}

} // namespace

// The cache's maximum cost is kCacheKiB, and each entry costs its image size in KiB.
RemoteThumbnails::RemoteThumbnails(QObject *parent, Limits limits)
    : QObject(parent)
    , m_limits(limits)
    , m_network(new QNetworkAccessManager(this))
    , m_done(kCacheKiB)
{}

RemoteThumbnails::~RemoteThumbnails()
{
    // The manager aborts what is still loading; nothing of that may come back here.
    for (const Loading &loading : std::as_const(m_loading)) {
        if (loading.reply)
            loading.reply->disconnect(this);
    }
}

// Needs a valid URL with the http or https scheme and a non-empty host.
bool RemoteThumbnails::isLoadable(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

RemoteThumbnails::Status RemoteThumbnails::request(const QString &address, QImage *thumbnail)
{
    // A cached null image means Failed, so a failed address is not tried again while its entry
    // stays in the cache. A null thumbnail pointer only asks for the status.
    if (const QImage *done = m_done.object(address)) {
        if (done->isNull())
            return Status::Failed;
        if (thumbnail)
            *thumbnail = *done;
        return Status::Ready;
    }
    if (m_loading.contains(address))
        return Status::Loading;
    const QUrl url(address, QUrl::StrictMode);
    if (url.isLocalFile()) {
        const QFileInfo file(url.toLocalFile());
        // Accepts only a plain file name whose absolute folder equals the local folder. A file in
        // a subfolder, or any file when no folder is set, is Unusable.
        if (m_localFolder.isEmpty() || !PictureStore::isPlainName(file.fileName()) ||
            file.absolutePath() != QFileInfo(m_localFolder).absoluteFilePath())
            return Status::Unusable;
        // A local load has no reply, so network signals never match its entry.
        m_loading.insert(address, Loading{});
        decodeLater(address, [path = url.toLocalFile(), limits = m_limits] {
            QFile file(path);
            // A file larger than maxBytes gives a null image and so ends as Failed.
            if (!file.open(QIODevice::ReadOnly) || file.size() > limits.maxBytes)
                return QImage();
            return decode(file.read(limits.maxBytes), limits.box);
        });
        return Status::Loading;
    }
    if (!isLoadable(url))
        return Status::Unusable;
    start(address, url);
    return Status::Loading;
}

void RemoteThumbnails::start(const QString &address, const QUrl &url)
{
    QNetworkRequest request(url);
    // Redirects are not followed. A 3xx reply fails the 2xx check in onReplyFinished.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_limits.transferTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    m_loading.insert(address, Loading{reply, QByteArray()});
    connect(reply, &QNetworkReply::readyRead, this, [this, address, reply] { onReadyRead(address, reply); });
    connect(reply, &QNetworkReply::finished, this, [this, address, reply] { onReplyFinished(address, reply); });
}

void RemoteThumbnails::onReadyRead(const QString &address, QNetworkReply *reply)
{
    const auto loading = m_loading.find(address);
    if (loading == m_loading.end() || loading->reply != reply)
        return;
    // Reads at most one byte more than maxBytes in total, so going over the limit can be seen. For
    // example, with maxBytes 1000 and 990 bytes held, it reads at most 11.
    loading->bytes += reply->read(m_limits.maxBytes + 1 - loading->bytes.size());
    // Ends the reply at once: it finishes as aborted.
    if (loading->bytes.size() > m_limits.maxBytes)
        reply->abort();
}

void RemoteThumbnails::onReplyFinished(const QString &address, QNetworkReply *reply)
{
    // Deleting the reply first frees it on every path, including an ignored stale reply.
    reply->deleteLater();
    const auto loading = m_loading.find(address);
    if (loading == m_loading.end() || loading->reply != reply)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        settle(address, QImage());
        return;
    }
    loading->bytes += reply->read(m_limits.maxBytes + 1 - loading->bytes.size());
    if (loading->bytes.size() > m_limits.maxBytes) {
        settle(address, QImage());
        return;
    }
    // Clearing the reply means later signals no longer match the entry. The entry stays, so
    // requests still report Loading while decoding runs.
    loading->reply = nullptr;
    decodeLater(address,
                [bytes = std::exchange(loading->bytes, {}), box = m_limits.box] { return decode(bytes, box); });
}

void RemoteThumbnails::decodeLater(const QString &address, std::function<QImage()> work)
{
    // The worker holds only its work and the promise; the watcher goes with this object.
    auto promise = std::make_shared<QPromise<QImage>>();
    // The watcher lives on this object's thread, so settle runs there and not on the worker
    // thread.
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, address] {
        const QFuture<QImage> future = watcher->future();
        watcher->deleteLater();
        // If the future has no result, the load ends as a null image, which means Failed.
        settle(address, future.resultCount() > 0 ? future.result() : QImage());
    });
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
}

void RemoteThumbnails::settle(const QString &address, const QImage &image)
{
    m_loading.remove(address);
    // Never dearer than the whole cache, so the insertion always holds.
    const qsizetype cost = qBound<qsizetype>(1, image.sizeInBytes() / 1024, m_done.maxCost());
    m_done.insert(address, new QImage(image), cost);
    emit finished(address);
}

QImage RemoteThumbnails::decode(const QByteArray &bytes, const QSize &box)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Checks the size announced in the header before decoding, so oversized pictures are rejected
    // without being decoded, and large ones are decoded directly at the scaled size.
    const QSize size = reader.size();
    if (size.isValid()) {
        if (qint64(size.width()) * size.height() > kMaxPixels)
            return QImage();
        if (fitting(size, box) != size)
            reader.setScaledSize(fitting(size, box));
    }
    QImage image = reader.read();
    if (image.isNull())
        return QImage();
    // A turned picture, or one whose size the reader could not tell in advance.
    const QSize target = fitting(image.size(), box);
    if (target != image.size())
        image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}
