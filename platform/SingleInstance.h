#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace Platform {

// One running process per profile folder. The first start claims the folder and keeps it until it
// ends; a claim left behind by a process that died is taken over by the next start. A later start
// of the same profile does not run: it asks the holder to come to the front and ends.
//
// Here the claim is a lock file in the folder and the request travels over a local socket whose
// name is derived from the folder's path, in the user's private runtime folder.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // How long a later start tries to reach the holder: the holder listens right after it claimed
    // the folder, so this only has to cover that moment on a busy machine.
    static constexpr int kActivationTimeoutMs = 5000;

    explicit SingleInstance(const QString &profileFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process may use the profile: it holds the claim now and listens for later
    // starts. Also true when the folder refuses a lock file (read-only, full): nothing could be
    // written there by anyone. False when a living process holds it; then call activateRunning().
    bool claim();
    bool isHolder() const;
    // Asks the holder to come to the front; false when it could not be reached in time.
    bool activateRunning(int timeoutMs = kActivationTimeoutMs);

    QString lockFilePath() const;
    // The local socket's full path; the same for every process of this user and profile.
    QString serverPath() const;

signals:
    // A later start of this profile asked to be shown; once per start.
    void activationRequested();

private:
    bool takeOverLeftLock();
    void listen();
    void acceptConnections();
    void readRequest(QLocalSocket *peer);

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace Platform
