#pragma once

#include "services/ApiTypes.h"
#include "services/NetworkLimits.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AppSettings;
class Logger;
class QNetworkAccessManager;
class QNetworkReply;
class QUrl;
struct ServiceCatalogue;

// The client's only door to the chat service. Results come back through callbacks, always on a
// later turn of the event loop and never once the client is gone; only the answer stream's pieces
// and its revocation are handed over directly while received data is handled.
// Every request goes to the configured server only: no redirect is followed, and a request whose
// headers would hold a line break is not sent. Replies are held to NetworkLimits.
class ApiClient : public QObject
{
    Q_OBJECT
public:
    using ResponseCallback = std::function<void(const ApiResponse &)>;
    using LoginCallback = std::function<void(bool success, const LoginInfo &info)>;
    using BalanceCallback = std::function<void(bool ok, double balance)>;
    using ChatCallback = std::function<void(const ChatResult &)>;
    using DeltaCallback = std::function<void(const QString &content, const QString &think)>;
    using RevokeCallback = std::function<void(const QString &reason)>;
    // The body; a failure of kind TooLarge when it passed the bound and was not read further, else
    // of kind Network, with the reason in its detail.
    using DownloadCallback = std::function<void(const Platform::Result<QByteArray> &)>;
    using CatalogueCallback = std::function<void(const Platform::Result<ServiceCatalogue> &)>;
    // The code the service sent, for comparing with the one the person types.
    using RegistrationCodeCallback = std::function<void(const Platform::Result<QString> &)>;
    using RegistrationCallback = std::function<void(const Platform::Result<void> &)>;
    // The text to show: the agreement, or after a refusal the reply's "result" member or else its
    // whole body; a failure when there is nothing to show.
    using AgreementCallback = std::function<void(const Platform::Result<QString> &)>;
    // The service's message, which may be empty.
    using AppealCallback = std::function<void(const Platform::Result<QString> &)>;
    // Names a chat request for cancel(); 0 names none.
    using RequestId = quint64;

    ApiClient(Logger *logger, AppSettings *settings, QObject *parent = nullptr);

    void get(const QString &apiName, ResponseCallback callback);
    void post(const QString &apiName, const QByteArray &body, ResponseCallback callback);
    void postJson(const QString &apiName, const QJsonObject &body, ResponseCallback callback);

    void login(const QString &userName, const QString &password, LoginCallback callback);
    void getPointsBalance(BalanceCallback callback);

    // The services and their models, read within the default CatalogueLimits.
    void fetchServiceCatalogue(CatalogueCallback callback);
    // Asks the service to send a registration code to the phone number.
    void requestRegistrationCode(const QString &phone, RegistrationCodeCallback callback);
    // Makes an account. The password is sent hashed; the station is that of the last log-in, or
    // "网站" without one.
    void registerAccount(const RegistrationForm &form, RegistrationCallback callback);
    void fetchAgreement(AgreementCallback callback);
    void submitAppeal(const QString &userName, const QString &reason, AppealCallback callback);

    RequestId streamChat(const QJsonObject &body, DeltaCallback onDelta, ChatCallback onFinished,
                         RevokeCallback onRevoked);
    RequestId chat(const QJsonObject &body, ChatCallback callback);
    RequestId paint(const QJsonObject &body, ChatCallback callback);
    // Fetches an http or https address, such as a painting's picture, carrying nothing of the
    // client's identity. A body beyond maxBytes is refused as soon as it passes the bound; redirects
    // are refused too.
    void download(const QUrl &url, qint64 maxBytes, DownloadCallback callback);
    // Ends a chat request at once; none of its callbacks runs afterwards. An ended one is ignored.
    void cancel(RequestId id);

    // Forgets the identity of the last log-in, so later requests carry none of it.
    void clearIdentity();

    void setExtraHeader(const QString &name, const QString &value);
    void clearExtraHeaders();

    QString userName() const { return m_userName; }
    QString password() const { return m_password; }
    QString station() const { return m_station; }
    QString authCode() const { return m_authCode; }
    QString token() const { return m_token; }
    int think() const { return m_think; }
    int limit() const { return m_limit; }

    // Test seam only: the transfer time-outs of the three kinds of request and the watchdog's
    // grace beyond them (2000 ms in the program). An answer stream times out after streamMs
    // without a complete event.
    void setTimeoutsForTesting(int requestMs, int streamMs, int paintMs, int watchdogGraceMs);
    // Test seam only: the longest an answer stream and a plain reply may take in all.
    void setDurationLimitsForTesting(int streamMs, int replyMs);

    static ApiResponse parseResponse(const QByteArray &body);
    static ChatResult parseChatResult(const QJsonObject &object);
    static ChatUsage parseUsage(const QJsonObject &otherInfo);
    // The base address and the api name joined with at most one added "/".
    static QString joinUrl(const QString &base, const QString &apiName);
    // A request or reply body as it is logged: the value of any "Password" or "token" member, at any
    // depth, shown as "***"; cut to NetworkLimits::kLoggedBodyBytes with its full length noted.
    static QString bodyForLog(const QByteArray &body);

signals:
    void requestStarted(const QString &apiName);
    void requestFinished(const QString &apiName, bool success);
    void networkError(const QString &error);

private:
    enum class ChatKind { Stream, Plain, Paint };

    QNetworkRequest buildRequest(const QString &apiName, int timeoutMs) const;
    void addChatHeaders(QNetworkRequest &request, ChatKind kind) const;
    // Sends the request, unless a header could not go on the wire as it is: then nothing is sent and
    // the failure's message says why.
    Platform::Result<QNetworkReply *> send(const QNetworkRequest &request, const QByteArray *body);
    // A chat request that was never sent: its failure comes on a later turn unless cancelled.
    RequestId refuseUnsent(const QString &message, ChatCallback callback);
    void sendPlain(const QString &apiName, const QByteArray *body, ResponseCallback callback);
    void armWatchdog(QNetworkReply *reply, int timeoutMs);
    RequestId sendChat(ChatKind kind, const QJsonObject &body, ChatCallback callback);
    RequestId track(QNetworkReply *reply);
    template<typename Result> void deliver(std::function<void(const Result &)> callback, const Result &result);

    QNetworkAccessManager *m_manager = nullptr;
    Logger *m_logger = nullptr;
    AppSettings *m_settings = nullptr;
    QString m_userName;
    QString m_password;
    QString m_station;
    QString m_authCode;
    QString m_token;
    int m_think = 80;
    int m_limit = 2000;
    QMap<QString, QString> m_extraHeaders;
    QHash<RequestId, QPointer<QNetworkReply>> m_chatReplies; // null for one refused before sending
    RequestId m_lastRequestId = 0;
    int m_requestTimeoutMs = 30000;
    int m_streamTimeoutMs = NetworkLimits::kStreamSilenceMs;
    int m_paintTimeoutMs = 600000;
    int m_downloadTimeoutMs = 60000;
    int m_watchdogGraceMs = 2000;
    int m_maxStreamMs = NetworkLimits::kMaxStreamMs;
    int m_maxReplyMs = NetworkLimits::kMaxReplyMs;
};
