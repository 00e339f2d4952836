#include "platform/SingleInstance.h"

#include "platform/PrivateFiles.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <unistd.h>

namespace Platform {
namespace {

const QByteArray kActivateRequest = QByteArrayLiteral("activate\n");
// A request is one short line; a peer that sends more is not one of ours.
constexpr qint64 kMaxRequestBytes = 64;
constexpr unsigned long kRetryIntervalMs = 50;
// A holder creates the lock file and fills it in at once; an empty one older than this was left by
// a start that died (or a machine that went down) in between.
constexpr qint64 kUnfilledLockGraceMs = 5000;
// Room for the folder, the name and the temporary name Qt binds to first, within sun_path (108).
constexpr qsizetype kMaxServerPathLength = 100;

int remainingMs(const QDeadlineTimer &deadline)
{
    return static_cast<int>(qMax<qint64>(0, deadline.remainingTime()));
}

} // namespace

SingleInstance::SingleInstance(const QString &profileFolder, QObject *parent)
    : QObject(parent)
    , m_folder(QDir::cleanPath(QDir(profileFolder).absolutePath()))
{}

// The socket goes before the lock: once the lock is free, the next holder's socket may take its
// place, and closing ours then would remove theirs.
SingleInstance::~SingleInstance()
{
    delete m_server;
    m_lock.reset();
}

QString SingleInstance::lockFilePath() const
{
    return m_folder + QStringLiteral("/instance.lock");
}

QString SingleInstance::serverPath() const
{
    // The canonical path, so that a link to the folder names the same profile; the user's number
    // too, so that two users' profiles at one path never share a name in a shared folder.
    const QString canonical = QFileInfo(m_folder).canonicalFilePath();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QFile::encodeName(canonical.isEmpty() ? m_folder : canonical));
    hash.addData(QByteArray::number(::getuid()).prepend('\n'));
    QString prefix = QCoreApplication::applicationName().toLower();
    if (prefix.isEmpty())
        prefix = QStringLiteral("instance");
    const QString name = prefix + QLatin1Char('-') + QString::fromLatin1(hash.result().toHex().left(24));

    // The runtime folder is the user's own (0700); the socket is made for the user only as well.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString inRuntime = runtime + QLatin1Char('/') + name;
    if (!runtime.isEmpty() && inRuntime.size() <= kMaxServerPathLength)
        return inRuntime;
    return QDir::tempPath() + QLatin1Char('/') + name;
}

bool SingleInstance::isHolder() const
{
    return m_lock && m_lock->isLocked();
}

bool SingleInstance::claim()
{
    if (isHolder())
        return true;
    const QString path = lockFilePath();
    if (!PrivateFiles::makeFolder(m_folder)) {
        qWarning("单实例: 无法创建资料目录 %s，不再检查其他实例", qUtf8Printable(m_folder));
        return true;
    }
    m_lock = std::make_unique<QLockFile>(path);
    // Never stale by age: only a holder that no longer runs gives the lock up.
    m_lock->setStaleLockTime(0);
    qint64 previousPid = 0;
    const bool leftBefore = m_lock->getLockInfo(&previousPid, nullptr, nullptr);

    bool locked = m_lock->tryLock(0);
    if (!locked && m_lock->error() == QLockFile::LockFailedError)
        locked = takeOverLeftLock();
    if (!locked) {
        const QLockFile::LockError error = m_lock->error();
        qint64 holderPid = 0;
        m_lock->getLockInfo(&holderPid, nullptr, nullptr);
        m_lock.reset();
        if (error == QLockFile::LockFailedError) {
            if (holderPid > 0)
                qInfo("单实例: 资料目录 %s 正由进程 %lld 使用", qUtf8Printable(m_folder), holderPid);
            else
                qInfo("单实例: 资料目录 %s 正由一个刚启动的进程使用", qUtf8Printable(m_folder));
            return false;
        }
        // Nothing can be written to the folder, the chat data included: running cannot lose any.
        qWarning("单实例: 无法在 %s 建立锁文件（错误 %d），不再检查其他实例", qUtf8Printable(m_folder),
                 static_cast<int>(error));
        return true;
    }
    PrivateFiles::restrictFile(path);
    if (leftBefore)
        qInfo("单实例: 已接管进程 %lld 留下的锁 %s", previousPid, qUtf8Printable(path));
    else
        qInfo("单实例: 已取得锁 %s", qUtf8Printable(path));
    listen();
    return true;
}

// tryLock() takes a lock over when its holder's process is gone. Left to do here: a lock whose
// process number now belongs to another run of the same program, and a lock file that was never
// filled in. A holder locks the file natively before it writes to it, and the system drops that lock
// with the process: removeStaleLockFile() only succeeds on a file nobody holds.
bool SingleInstance::takeOverLeftLock()
{
    const QString path = lockFilePath();
    {
        // One start at a time removes a left lock, as QLockFile does.
        QLockFile removal(path + QStringLiteral(".rmlock"));
        if (!removal.tryLock(0))
            return false;
        qint64 pid = 0;
        QString host;
        if (m_lock->getLockInfo(&pid, &host, nullptr)) {
            // Another machine's, in a shared folder: its process cannot be checked from here.
            if (!host.isEmpty() && host != QSysInfo::machineHostName())
                return false;
        } else {
            // Not filled in yet: a start may be between creating and locking it.
            const qint64 age = QFileInfo(path).lastModified().msecsTo(QDateTime::currentDateTime());
            if (qAbs(age) < kUnfilledLockGraceMs)
                return false;
        }
        if (!m_lock->removeStaleLockFile())
            return false;
        qInfo("单实例: 锁 %s 无人持有（进程 %lld），已移除", qUtf8Printable(path), pid);
    }
    return m_lock->tryLock(0);
}

void SingleInstance::listen()
{
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Bound under a temporary name and renamed into place, which also replaces a socket left by a
    // holder that died.
    const QString path = serverPath();
    if (!server->listen(path)) {
        qWarning("单实例: 无法监听 %s: %s", qUtf8Printable(path), qUtf8Printable(server->errorString()));
        delete server;
        return;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *peer = m_server->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { readRequest(peer); });
        if (peer->bytesAvailable() > 0)
            readRequest(peer);
    }
}

void SingleInstance::readRequest(QLocalSocket *peer)
{
    if (!peer->canReadLine()) {
        if (peer->bytesAvailable() > kMaxRequestBytes)
            peer->abort();
        return;
    }
    // One request per connection.
    disconnect(peer, &QLocalSocket::readyRead, this, nullptr);
    const QByteArray request = peer->readLine(kMaxRequestBytes + 1);
    peer->disconnectFromServer();
    if (request != kActivateRequest) {
        qWarning("单实例: 忽略了无法识别的请求");
        return;
    }
    qInfo("单实例: 收到另一次启动的激活请求");
    emit activationRequested();
}

bool SingleInstance::activateRunning(int timeoutMs)
{
    const QString path = serverPath();
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(path, QIODevice::WriteOnly);
        if (socket.waitForConnected(remainingMs(deadline))) {
            socket.write(kActivateRequest);
            const bool sent = socket.waitForBytesWritten(remainingMs(deadline));
            socket.disconnectFromServer();
            if (sent)
                qInfo("单实例: 已请求正在运行的实例显示窗口");
            else
                qWarning("单实例: 激活请求未能发出: %s", qUtf8Printable(socket.errorString()));
            return sent;
        }
        if (deadline.hasExpired()) {
            qWarning("单实例: 无法联系正在运行的实例 (%s): %s", qUtf8Printable(path),
                     qUtf8Printable(socket.errorString()));
            return false;
        }
        // The holder may have claimed the folder a moment ago and not be listening yet.
        QThread::msleep(kRetryIntervalMs);
    }
}

} // namespace Platform
