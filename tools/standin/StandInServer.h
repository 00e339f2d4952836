#pragma once

#include "tools/standin/RecordedRequest.h"
#include "tools/standin/ScriptedReply.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace StandIn {

// A local stand-in of the chat service: HTTP/1.1 on 127.0.0.1, one request per connection. It
// records every request, checks the log-in body and the identity headers, and answers from its
// demo data, from a scenario named by the request's model, or from a reply queued by a test.
// Anything sent on a connection after its request is recorded as a further request that is never
// answered, marked with the problem kSmuggledProblem.
class StandInServer : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kDemoUser = "demo";
    static constexpr const char *kDemoPassword = "demo123";
    static constexpr double kDemoPoints = 1000;
    static constexpr const char *kSmuggledProblem = "a further request on a connection that already carried one";

    explicit StandInServer(QObject *parent = nullptr);
    ~StandInServer() override;

    // Listens on 127.0.0.1 (port 0: any free port).
    bool listen(quint16 port = 0);
    quint16 port() const;
    // "http://127.0.0.1:<port>/"
    QString baseUrl() const;

    // Demo pacing: the pause between the pieces of a streamed answer.
    void setStreamDelay(int delayMs) { m_streamDelayMs = delayMs; }
    // Refuse chat and user requests without a known bearer token (HTTP 401).
    void setRequireLogin(bool require) { m_requireLogin = require; }

    // The next request to apiName (path without "/" and query) gets this reply.
    void queueReply(const QString &apiName, const ScriptedReply &reply);

    QList<RecordedRequest> requests() const { return m_requests; }
    QList<RecordedRequest> requestsTo(const QString &apiName) const;
    void clearRequests() { m_requests.clear(); }
    double points(const QString &userName) const;
    // Connections accepted and not yet closed and released; a reply stops when its client goes away.
    int openConnections() const { return m_openConnections; }
    // Writes bytes as one more piece of every reply that stalled and whose connection is still up;
    // returns how many were written to.
    int writeToStalledReplies(const QByteArray &bytes);

signals:
    void requestReceived(const StandIn::RecordedRequest &request);

private:
    struct Account
    {
        QString md5;
        double points = 0;
    };
    struct Connection
    {
        QByteArray received; // not yet read as a request
        bool answered = false;
        bool stalled = false;
        bool chunked = false;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    ScriptedReply respond(RecordedRequest &request);
    ScriptedReply respondLogin(RecordedRequest &request);
    ScriptedReply respondChat(RecordedRequest &request, const QString &api);
    ScriptedReply respondRegister(RecordedRequest &request);
    QString checkIdentity(RecordedRequest &request, bool chatHeaders) const;
    void play(QTcpSocket *socket, const ScriptedReply &reply);
    void playFrom(QTcpSocket *socket, const ScriptedReply &reply, int index, int round, bool paused = false);

    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, Connection> m_connections;
    QList<RecordedRequest> m_requests;
    QHash<QString, QList<ScriptedReply>> m_queued;
    QHash<QString, Account> m_accounts;
    QHash<QString, QString> m_tokens; // token -> user
    int m_streamDelayMs = 0;
    bool m_requireLogin = false;
    int m_images = 0;
    int m_openConnections = 0;
};

} // namespace StandIn
