#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

struct RemoteThumbnailLimits
{
    qint64 maxBytes = 20 * 1024 * 1024;
    int transferTimeoutMs = 30000;
    // The picture is shrunk to fit, keeping its aspect; smaller ones stay as they are.
    QSize box = QSize(240, 96);
};

// Small pictures of http(s) addresses and of the kept copies of paintings (file: addresses of files
// directly in the local folder, see setLocalFolder), loaded once and kept in memory by address. Redirects are not
// followed, a reply or file is cut off beyond a size limit, and the picture is read, decoded and shrunk on a worker
// thread. Failures are remembered as well, so an address is asked for once.
class RemoteThumbnails : public QObject
{
    Q_OBJECT
public:
    using Limits = RemoteThumbnailLimits;

    enum class Status {
        Unusable, // not an http or https address nor a file in the local folder: never asked for
        Loading,
        Ready,
        Failed,
    };

    explicit RemoteThumbnails(QObject *parent = nullptr, Limits limits = Limits());
    ~RemoteThumbnails() override;

    // What is known of the address; starts loading it when nothing is. With Ready, the picture
    // is put in thumbnail.
    Status request(const QString &address, QImage *thumbnail = nullptr);

    // The folder of the kept pictures; no other local file is ever read. Empty: none.
    void setLocalFolder(const QString &folder) { m_localFolder = folder; }

    static bool isLoadable(const QUrl &url);
    // The picture in bytes, shrunk to fit box; null when it cannot be read.
    static QImage decode(const QByteArray &bytes, const QSize &box);

signals:
    // The address is Ready or Failed now.
    void finished(const QString &address);

private:
    struct Loading
    {
        QPointer<QNetworkReply> reply; // null while the bytes are decoded
        QByteArray bytes;
    };

    void start(const QString &address, const QUrl &url);
    // Runs work on a worker thread; its picture settles the address.
    void decodeLater(const QString &address, std::function<QImage()> work);
    void onReadyRead(const QString &address, QNetworkReply *reply);
    void onReplyFinished(const QString &address, QNetworkReply *reply);
    void settle(const QString &address, const QImage &image);

    Limits m_limits;
    QString m_localFolder;
    QNetworkAccessManager *m_network;
    QHash<QString, Loading> m_loading;
    // A null picture marks a failed address.
    QCache<QString, QImage> m_done;
};
