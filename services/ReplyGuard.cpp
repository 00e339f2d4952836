#include "services/ReplyGuard.h"

#include "services/NetworkLimits.h"

#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

constexpr qsizetype kShownAddressChars = 200;

// The address a redirect names, resolved against the request, without user name, password,
// query or fragment, and cut to a length that fits a message.
QString shownTarget(const QNetworkReply *reply)
{
    const QByteArray location = reply->rawHeader("Location");
    if (location.isEmpty())
        return QStringLiteral("（未给出地址）");
    const QUrl target = reply->url().resolved(QUrl::fromEncoded(location));
    QString shown =
        target.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
    if (shown.size() > kShownAddressChars)
        shown = shown.left(kShownAddressChars) + QStringLiteral("…");
    return shown;
}

} // namespace

ReplyGuard::ReplyGuard(QNetworkReply *reply)
    : QObject(reply)
    , m_reply(reply)
{
    // A POST starts on the next turn of the event loop, and a size set before then does not reach
    // the network thread: set now (a GET has started) and again once the request has started.
    reply->setReadBufferSize(NetworkLimits::kUnreadReplyBytes);
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_reply)
                m_reply->setReadBufferSize(NetworkLimits::kUnreadReplyBytes);
        },
        Qt::QueuedConnection);
    connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyGuard::inspectHeaders);
    // Reported from inside a read, which the refusal's abort must not re-enter.
    connect(reply, &QNetworkReply::errorOccurred, this, &ReplyGuard::inspectContent, Qt::QueuedConnection);
}

void ReplyGuard::collectBody(qint64 maxBytes)
{
    m_maxBodyBytes = maxBytes;
    connect(m_reply, &QNetworkReply::readyRead, this, &ReplyGuard::collect);
}

void ReplyGuard::collect()
{
    if (!m_reply || isRefused())
        return;
    const qint64 available = m_reply->bytesAvailable();
    if (available <= 0)
        return;
    if (m_body.size() + available > m_maxBodyBytes) {
        refuse(
            Breach::TooLarge,
            QStringLiteral("服务返回的数据超过 %1 MB，已停止接收。").arg(m_maxBodyBytes / (1024 * 1024)),
            QStringLiteral("回复体超过 %1 字节（已收到 %2 字节）").arg(m_maxBodyBytes).arg(m_body.size() + available));
        return;
    }
    m_body += m_reply->read(available);
}

QByteArray ReplyGuard::takeBody()
{
    collect();
    if (isRefused())
        return QByteArray();
    return std::exchange(m_body, QByteArray());
}

void ReplyGuard::limitDuration(int ms, const QString &message)
{
    QTimer::singleShot(ms, this, [this, ms, message] {
        if (m_reply && m_reply->isRunning())
            refuse(Breach::TooLong, message, QStringLiteral("%1 毫秒后仍未结束").arg(ms));
    });
}

void ReplyGuard::limitSilence(int ms, const QString &message)
{
    m_silence = new QTimer(this);
    m_silence->setSingleShot(true);
    m_silence->setInterval(ms);
    connect(m_silence, &QTimer::timeout, this, [this, ms, message] {
        if (m_reply && m_reply->isRunning())
            refuse(Breach::Silent, message, QStringLiteral("%1 毫秒没有收到完整的事件").arg(ms));
    });
    m_silence->start();
}

void ReplyGuard::noteProgress()
{
    if (m_silence && m_silence->isActive())
        m_silence->start();
}

void ReplyGuard::inspectHeaders()
{
    if (!m_reply || isRefused())
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400) {
        const QString target = shownTarget(m_reply);
        refuse(Breach::Redirect,
               QStringLiteral("服务器要求转到另一地址 %1，为保护账号信息已拒绝。请检查服务器地址设置。").arg(target),
               QStringLiteral("HTTP %1 要求转到 %2：任何转址都不跟随，凭据和请求内容只发往设置的服务器")
                   .arg(status)
                   .arg(target));
        return;
    }
    if (m_maxBodyBytes < 0)
        return;
    bool known = false;
    const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && length > m_maxBodyBytes)
        refuse(Breach::TooLarge,
               QStringLiteral("服务返回的数据超过 %1 MB，已停止接收。").arg(m_maxBodyBytes / (1024 * 1024)),
               QStringLiteral("回复声明长度 %1 字节，超过 %2 字节").arg(length).arg(m_maxBodyBytes));
}

void ReplyGuard::inspectEnding()
{
    inspectHeaders();
    inspectContent();
}

void ReplyGuard::inspectContent()
{
    if (!m_reply || isRefused())
        return;
    // The network layer reports a body that inflates out of all proportion as an error of content
    // while the status line said success, and goes on receiving. (A body that does not inflate at
    // all fails so too; Qt 6.4 gives no reason that tells the two apart.)
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_reply->error() == QNetworkReply::UnknownContentError && status >= 200 && status < 300 &&
        m_reply->hasRawHeader("Content-Encoding"))
        refuse(Breach::TooLarge, QStringLiteral("回复过大，已停止接收：服务返回的压缩数据解压后过大。"),
               QStringLiteral("压缩的回复体解压后超过 %1 字节且远大于压缩数据（%2）")
                   .arg(NetworkLimits::kDecompressionCheckBytes)
                   .arg(m_reply->errorString()));
}

void ReplyGuard::refuse(Breach breach, const QString &message, const QString &reason)
{
    if (isRefused() || !m_reply)
        return;
    m_refusal = {breach, message, reason};
    m_body = QByteArray();
    if (m_silence)
        m_silence->stop();
    // Aborting emits finished at once, which then reads the refusal.
    if (m_reply->isRunning())
        m_reply->abort();
}
