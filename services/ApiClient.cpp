/*
 * Sends JSON requests to the service named in the settings and hands each outcome to a callback
 * that runs from the event loop, after the starting call has returned. buildRequest adds the
 * service headers to every request: identity from the last good login, and the extra headers. send
 * refuses a request whose headers hold control characters before anything goes out. A ReplyGuard
 * on each reply bounds its size, duration or silence. Plain get/post results pass through
 * parseResponse. chat, paint and streamChat return an id that cancel() can abort; streamChat feeds
 * pieces to an EventStreamParser as they arrive, and both chat paths end in parseChatResult.
 */
#include "services/ApiClient.h"

#include "framework/logging/LogStream.h"
#include "framework/logging/Logger.h"
#include "services/AppSettings.h"
#include "services/Crypto.h"
#include "services/EventStreamParser.h"
#include "services/HeaderSafety.h"
#include "services/LenientJson.h"
#include "services/LoggedBody.h"
#include "services/NetworkLimits.h"
#include "services/ReplyGuard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <memory>

namespace {

// The message put in results for a transport error that the guard did not cause; the system's own
// error text only goes to the log, and in sendPlain also to networkError.
const QString kNetworkFailed = QStringLiteral("网络连接失败，请确认连接参数是否正确");
// Used twice: as the guard's message when a stream falls silent, and as the result when the reply
// itself ends in a timeout.
const QString kStreamTimeout = QStringLiteral("模型响应超时，请重试或切换模型。");

// A download that brought no body; reason is for the log.
Platform::Failure downloadFailure(const QString &reason, Platform::ErrorKind kind = Platform::ErrorKind::Network)
{
    // The kind is Network unless the caller passes another; download passes TooLarge when the
    // guard stopped the body for size.
    return {kind, QStringLiteral("下载失败"), reason};
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool isTimeout(QNetworkReply::NetworkError error)
{
    // A transfer timeout set with setTransferTimeout and the watchdog's abort() both end a reply
    // with OperationCanceledError, so it counts as a timeout. cancel() disconnects before it
    // aborts, so its abort never reaches a handler that calls this.
    return error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError;
}

// Errors of the network and proxy layers (and an address the client cannot speak to) mean the
// request never got an answer; HTTP statuses and redirect loops mean the service was reached.
bool isUnreachable(QNetworkReply::NetworkError error)
{
    // The range below also covers the two redirect errors, so they are ruled out first.
    if (error == QNetworkReply::TooManyRedirectsError || error == QNetworkReply::InsecureRedirectError)
        return false;
    // For example, a refused connection or an unknown host gives true, while an HTTP 404 or 500
    // gives false, because those codes sit at or above ContentAccessDenied.
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolUnknownError;
}

QString textOf(const QJsonValue &value)
{
    return value.toString();
}

// "paidAmount" (or "PaidAmount" when that is missing or null), as a number or decimal text.
bool lookUpBalance(const QJsonObject &object, double *balance)
{
    // The lower-case key wins; the capitalised one is read only when the first is absent or null,
    // not when it holds text that fails to parse.
    QJsonValue value = object.value(QLatin1String("paidAmount"));
    if (value.isUndefined() || value.isNull())
        value = object.value(QLatin1String("PaidAmount"));
    // The balance is written only on success, so a caller's value stays untouched when this
    // returns false.
    if (value.isDouble()) {
        *balance = value.toDouble();
        return true;
    }
    if (value.isString()) {
        // Surrounding spaces are dropped first: " 12.5 " gives 12.5, while "12,5" or "abc" gives
        // false.
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        if (ok)
            *balance = parsed;
        return ok;
    }
    return false;
}

QJsonObject unwrapBalance(const QJsonObject &object)
{
    // "result" is tried before "data", and the first that holds an object wins. Inside it, a
    // nested "result" object is preferred. For example, {"data":{"result":{"paidAmount":3}}} gives
    // {"paidAmount":3}. When neither key holds an object, the object comes back unchanged.
    for (const char *key : {"result", "data"}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isObject()) {
            const QJsonObject inner = value.toObject();
            const QJsonValue result = inner.value(QLatin1String("result"));
            return result.isObject() ? result.toObject() : inner;
        }
    }
    return object;
}

QString errorCodeOf(ReplyGuard::Breach breach)
{
    // The code tells the caller which bound stopped the reply; Breach::None maps to an empty code.
    switch (breach) {
    case ReplyGuard::Breach::Redirect:
        return chatErrorCode(ChatErrorKind::Redirected);
    case ReplyGuard::Breach::TooLarge:
        return chatErrorCode(ChatErrorKind::TooLarge);
    case ReplyGuard::Breach::TooLong:
        return chatErrorCode(ChatErrorKind::TooLong);
    case ReplyGuard::Breach::Silent:
        return chatErrorCode(ChatErrorKind::Timeout);
    case ReplyGuard::Breach::None:
        break;
    }
    return QString();
}

QString overflowMessage(EventStreamParser::Overflow overflow)
{
    // These are shown to the person. The division is in integers, so each figure is the limit
    // rounded down to whole MB or whole ten-thousands of characters.
    switch (overflow) {
    case EventStreamParser::Overflow::Line:
        return QStringLiteral("回答中的一条数据超过 %1 MB 仍未结束，已停止接收。")
            .arg(NetworkLimits::kMaxEventLineBytes / (1024 * 1024));
    case EventStreamParser::Overflow::Answer:
        return QStringLiteral("回答超过 %1 万字，已停止接收。").arg(NetworkLimits::kMaxAnswerChars / 10000);
    case EventStreamParser::Overflow::Think:
        return QStringLiteral("思考过程超过 %1 万字，已停止接收。").arg(NetworkLimits::kMaxReasoningChars / 10000);
    case EventStreamParser::Overflow::None:
        break;
    }
    return QString();
}

QString overflowReason(EventStreamParser::Overflow overflow)
{
    // These are for the log only and give the exact limits, unlike overflowMessage.
    switch (overflow) {
    case EventStreamParser::Overflow::Line:
        return QStringLiteral("一行超过 %1 字节").arg(NetworkLimits::kMaxEventLineBytes);
    case EventStreamParser::Overflow::Answer:
        return QStringLiteral("回答超过 %1 字符").arg(NetworkLimits::kMaxAnswerChars);
    case EventStreamParser::Overflow::Think:
        return QStringLiteral("思考超过 %1 字符").arg(NetworkLimits::kMaxReasoningChars);
    case EventStreamParser::Overflow::None:
        break;
    }
    return QString();
}

// A header name as it can be shown: anything outside a token percent-encoded, cut short.
QString shownHeaderName(const QByteArray &name)
{
    // The name is cut to 64 bytes before encoding, so the shown text is at most 192 characters.
    // For example, "X\r\nY" is shown as "X%0D%0AY".
    return QString::fromLatin1(name.left(64).toPercentEncoding("-_.!#$&'*+^`|~"));
}

} // namespace

// The manager is a child of this client, so it is deleted with it. The logger and settings are
// only used, and the settings may be null: buildRequest and login check for that.
ApiClient::ApiClient(Logger *logger, AppSettings *settings, QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_logger(logger)
    , m_settings(settings)
{
    // Redirects are refused where replies are read (see ReplyGuard), never followed.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

void ApiClient::setExtraHeader(const QString &name, const QString &value)
{
    // Inserting a name that is already there replaces its value. Every request built later carries
    // these headers.
    m_extraHeaders.insert(name, value);
}

void ApiClient::clearExtraHeaders()
{
    m_extraHeaders.clear();
}

void ApiClient::clearIdentity()
{
    // Resets exactly what a successful login writes. think and limit go back to the same defaults
    // that login uses when its reply lacks them.
    m_userName.clear();
    m_password.clear();
    m_station.clear();
    m_authCode.clear();
    m_token.clear();
    m_think = 80;
    m_limit = 2000;
}

void ApiClient::setTimeoutsForTesting(int requestMs, int streamMs, int paintMs, int watchdogGraceMs)
{
    // Values are taken as given. A request timeout of zero or less turns the watchdog off, because
    // armWatchdog returns early.
    m_requestTimeoutMs = requestMs;
    m_streamTimeoutMs = streamMs;
    m_paintTimeoutMs = paintMs;
    m_watchdogGraceMs = watchdogGraceMs;
}

void ApiClient::setDurationLimitsForTesting(int streamMs, int replyMs)
{
    m_maxStreamMs = streamMs;
    m_maxReplyMs = replyMs;
}

QString ApiClient::joinUrl(const QString &base, const QString &apiName)
{
    if (!base.endsWith(QLatin1Char('/')) && !apiName.startsWith(QLatin1Char('/')))
        return base + QLatin1Char('/') + apiName;
    return base + apiName;
}

QString ApiClient::bodyForLog(const QByteArray &body)
{
    return LoggedBody::forLog(body);
}

QNetworkRequest ApiClient::buildRequest(const QString &apiName, int timeoutMs) const
{
    // With no settings the base is empty, and the URL becomes the bare API name.
    const QString base = m_settings ? m_settings->serverAddress() : QString();
    QNetworkRequest request(QUrl(joinUrl(base, apiName), QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setDecompressedSafetyCheckThreshold(NetworkLimits::kDecompressionCheckBytes);
    // The full token goes in the header, but only its first 16 characters reach the log.
    if (!m_token.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
        LogStream(m_logger, Logger::Info, QStringLiteral("[API] Authorization: Bearer %1...")).arg(m_token.left(16));
    }
    if (!m_authCode.isEmpty())
        request.setRawHeader("Y-AuthCode", m_authCode.toUtf8());
    // The user name and station may hold non-ASCII text, so they are percent-encoded for the
    // header. The auth code is sent as raw UTF-8.
    if (!m_userName.isEmpty())
        request.setRawHeader("Y-Username", QUrl::toPercentEncoding(m_userName));
    if (!m_station.isEmpty())
        request.setRawHeader("Y-Station", QUrl::toPercentEncoding(m_station));
    // Extra headers are set last, so one with the same name as a header above replaces it.
    for (auto it = m_extraHeaders.cbegin(); it != m_extraHeaders.cend(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    return request;
}

// Runs after buildRequest and resets the chat headers in a fixed order. Unlike buildRequest, it
// always sends Y-Username and Y-Station, with the station falling back to a fixed name when none
// is known.
void ApiClient::addChatHeaders(QNetworkRequest &request, ChatKind kind) const
{
    // Setting a header again moves it to the end, so the wire order is the order below.
    static const char *const kChatHeaders[] = {"Y-ServiceName", "Y-Model",       "Y-ForceThink",
                                               "Y-ForceLimit",  "Y-AskForImage", "Y-ForceEffort"};
    for (const char *name : kChatHeaders) {
        const QString key = QString::fromLatin1(name);
        // For painting, a user-set Y-AskForImage is ignored; the value below always replaces it.
        if (kind == ChatKind::Paint && key == QLatin1String("Y-AskForImage"))
            continue;
        const auto it = m_extraHeaders.constFind(key);
        if (it != m_extraHeaders.cend())
            request.setRawHeader(name, it.value().toUtf8());
    }
    if (kind == ChatKind::Paint)
        request.setRawHeader("Y-AskForImage", "true");
    // A null value would remove the header; the user name is sent even when empty.
    QByteArray user = QUrl::toPercentEncoding(m_userName);
    if (user.isNull())
        user = QByteArray("");
    request.setRawHeader("Y-Username", user);
    request.setRawHeader("Y-Station",
                         QUrl::toPercentEncoding(m_station.isEmpty() ? QStringLiteral("网站") : m_station));
}

// The result is copied into a queued call, so the callback runs from the event loop after the
// current call returns. A null callback is dropped at once. Because the timer uses this client as
// its context, a pending call is discarded if the client is destroyed first.
template<typename Result> void ApiClient::deliver(std::function<void(const Result &)> callback, const Result &result)
{
    if (!callback)
        return;
    QTimer::singleShot(0, this, [callback = std::move(callback), result]() { callback(result); });
}

Platform::Result<QNetworkReply *> ApiClient::send(const QNetworkRequest &request, const QByteArray *body)
{
    // The check runs on the finished request, extra headers included, so a bad value set with
    // setExtraHeader is caught here too.
    const QByteArray unsendable = HeaderSafety::firstUnsendable(request);
    if (!unsendable.isEmpty()) {
        const QString name = shownHeaderName(unsendable);
        LogStream(m_logger, Logger::Error, QStringLiteral("[API] 请求未发送: 请求头 %1 的名称或值含有控制字符 (%2)"))
            .arg(name)
            .arg(request.url().path());
        return Platform::Failure{
            Platform::ErrorKind::Network, QStringLiteral("请求头 %1 含有换行等控制字符，请求未发送。").arg(name), {}};
    }
    // A non-null body means POST and a null one means GET; the body pointer only has to live for
    // this call.
    return body ? m_manager->post(request, *body) : m_manager->get(request);
}

// Gives an unsendable chat request a real id, so callers can treat it like any other. The null
// entry lets cancel(id) remove it before the queued call runs, and the queued call reports only if
// it can still remove that entry. So a cancelled id gets no callback.
ApiClient::RequestId ApiClient::refuseUnsent(const QString &message, ChatCallback callback)
{
    const RequestId id = ++m_lastRequestId;
    m_chatReplies.insert(id, nullptr);
    ChatResult result;
    result.message = message;
    result.errorCode = chatErrorCode(ChatErrorKind::Unsendable);
    QTimer::singleShot(0, this, [this, id, callback = std::move(callback), result] {
        if (m_chatReplies.remove(id) && callback)
            callback(result);
    });
    return id;
}

void ApiClient::armWatchdog(QNetworkReply *reply, int timeoutMs)
{
    // Disarmed by any readyRead: the watchdog aborts only a reply that has sent no data at all.
    // For example, a 30000 ms timeout with a 2000 ms grace checks once at 32000 ms. The flag is
    // shared so that both lambdas see it, and the QPointer covers a reply deleted before the
    // check.
    if (timeoutMs <= 0)
        return;
    auto noData = std::make_shared<bool>(true);
    connect(reply, &QNetworkReply::readyRead, this, [noData]() { *noData = false; });
    QPointer<QNetworkReply> guarded(reply);
    QTimer::singleShot(timeoutMs + m_watchdogGraceMs, this, [guarded, noData]() {
        if (guarded && guarded->isRunning() && *noData)
            guarded->abort();
    });
}

void ApiClient::get(const QString &apiName, ResponseCallback callback)
{
    sendPlain(apiName, nullptr, std::move(callback));
}

void ApiClient::post(const QString &apiName, const QByteArray &body, ResponseCallback callback)
{
    sendPlain(apiName, &body, std::move(callback));
}

void ApiClient::postJson(const QString &apiName, const QJsonObject &body, ResponseCallback callback)
{
    post(apiName, QJsonDocument(body).toJson(QJsonDocument::Compact), std::move(callback));
}

// Each path emits requestFinished exactly once after requestStarted: false for an unsent request,
// a refusal or a transport error, and otherwise the parsed success.
void ApiClient::sendPlain(const QString &apiName, const QByteArray *body, ResponseCallback callback)
{
    emit requestStarted(apiName);
    const QNetworkRequest request = buildRequest(apiName, m_requestTimeoutMs);
    const QString url = request.url().toString();
    if (body) {
        LogStream(m_logger, Logger::Info, QStringLiteral("[API] POST %1")).arg(url);
        LogStream(m_logger, Logger::Info, QStringLiteral("[API] → 请求体:\n%1")).arg(bodyForLog(*body));
    } else {
        LogStream(m_logger, Logger::Info, QStringLiteral("[API] GET %1")).arg(url);
    }
    const Platform::Result<QNetworkReply *> sent = send(request, body);
    if (!sent) {
        ApiResponse failed;
        failed.message = sent.failure().message;
        deliver(callback, failed);
        emit requestFinished(apiName, false);
        return;
    }
    QNetworkReply *reply = sent.value();
    auto *guard = new ReplyGuard(reply);
    // The body is read through the guard, capped at the reply limit, and later taken from it, not
    // from the reply.
    guard->collectBody(NetworkLimits::kMaxReplyBytes);
    guard->limitDuration(
        m_maxReplyMs,
        QStringLiteral("服务回复太慢，%1 分钟仍未收完，已停止接收。").arg(NetworkLimits::kMaxReplyMs / 60000));
    armWatchdog(reply, m_requestTimeoutMs);
    const bool isPost = body != nullptr;
    // The reply and guard are captured as raw pointers; the reply is freed by the deleteLater
    // below, on every path.
    connect(reply, &QNetworkReply::finished, this, [this, reply, guard, apiName, isPost, callback]() {
        reply->deleteLater();
        guard->inspectEnding();
        const QByteArray body = guard->takeBody();
        // A refusal is checked before the reply's own error, so the person sees the guard's
        // message rather than the transport's.
        if (guard->isRefused()) {
            LogStream(m_logger, Logger::Error, QStringLiteral("[API] %1 请求失败: 已中止，%2"))
                .arg(apiName)
                .arg(guard->refusal().reason);
            emit networkError(guard->refusal().message);
            ApiResponse failed;
            failed.message = guard->refusal().message;
            deliver(callback, failed);
            emit requestFinished(apiName, false);
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            const QString error = reply->errorString();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            LogStream(m_logger, Logger::Error,
                      isPost ? QStringLiteral("[API] %1 请求失败 (HTTP %2): %3\n响应体:\n%4")
                             : QStringLiteral("[API] %1 GET 失败 (HTTP %2): %3\n响应体:\n%4"))
                .arg(apiName)
                .arg(status)
                .arg(error)
                .arg(bodyForLog(body));
            emit networkError(error);
            ApiResponse failed;
            failed.message = kNetworkFailed;
            // Lets a caller tell "never reached the service" from a service that answered with an
            // HTTP error.
            failed.serverUnreachable = isUnreachable(reply->error());
            deliver(callback, failed);
            emit requestFinished(apiName, false);
            return;
        }
        LogStream(m_logger, Logger::Info, QStringLiteral("[API] %1 响应:\n%2")).arg(apiName).arg(bodyForLog(body));
        // A business failure is logged as a warning but still delivered as a normal response with
        // success false.
        const ApiResponse response = parseResponse(body);
        if (!response.success)
            LogStream(m_logger, Logger::Warning, QStringLiteral("[API] %1 业务失败: %2"))
                .arg(apiName)
                .arg(response.message);
        deliver(callback, response);
        emit requestFinished(apiName, response.success);
    });
}

// The raw text is kept even when parsing fails. Success is then decided by the first key present:
// "state", then "status", then "success". For example, {"state":"成功"} and {"state":0} succeed,
// {"state":2} fails, {"status":0,"result":{...}} succeeds, and with none of these keys any
// non-empty object succeeds while {} fails.
ApiResponse ApiClient::parseResponse(const QByteArray &body)
{
    ApiResponse response;
    response.rawBody = QString::fromUtf8(body);
    const std::optional<QJsonObject> parsed = LenientJson::readObject(body);
    if (!parsed) {
        response.message = QStringLiteral("JSON 解析失败");
        return response;
    }
    const QJsonObject &object = *parsed;
    // By default data is the whole object, not its "data" member; callers look inside it
    // themselves.
    response.data = object;

    if (object.contains(QLatin1String("state"))) {
        const QJsonValue state = object.value(QLatin1String("state"));
        // A "state" that is neither text nor a number sets nothing, so success keeps its default.
        if (state.isString()) {
            response.message = state.toString();
            response.success = response.message == QStringLiteral("成功") || response.message == QLatin1String("ok");
        } else if (state.isDouble()) {
            response.success = state.toDouble() == 0;
            response.message = object.value(QLatin1String("message")).toString();
        }
    } else if (object.contains(QLatin1String("status"))) {
        response.success = object.value(QLatin1String("status")).toInt(-1) == 0;
        response.message = object.value(QLatin1String("message")).toString();
        // The "result" object stands in for data only when there is no "data" key at all.
        if (!object.contains(QLatin1String("data")) && object.contains(QLatin1String("result")))
            response.data = object.value(QLatin1String("result")).toObject();
    } else if (object.contains(QLatin1String("success"))) {
        response.success = object.value(QLatin1String("success")).toBool(false);
    } else {
        response.success = !object.isEmpty();
    }
    return response;
}

// The station and auth code come from the settings at call time. The password is sent as its MD5
// hex, with the station in the body. The client's identity changes only on a successful reply
// carrying a clean token, so a failed login keeps the previous identity for later requests.
void ApiClient::login(const QString &userName, const QString &password, LoginCallback callback)
{
    LoginInfo prepared;
    prepared.userName = userName;
    prepared.password = password;
    prepared.station = m_settings ? m_settings->authName() : QString();
    prepared.authCode = m_settings ? m_settings->authCode() : QString();

    // The station and the auth code become header values of every later request.
    QString refusal;
    if (HeaderSafety::hasControlCharacters(prepared.station))
        refusal = QStringLiteral("站点名称含有换行等控制字符，无法登录，请检查设置。");
    else if (HeaderSafety::hasControlCharacters(prepared.authCode))
        refusal = QStringLiteral("授权码含有换行等控制字符，无法登录，请检查设置。");
    if (!refusal.isEmpty()) {
        LogStream(m_logger, Logger::Error, QStringLiteral("登录失败: %1")).arg(refusal);
        LoginInfo failed = prepared;
        failed.message = refusal;
        // A local refusal is still reported through the event loop, like every other result.
        QTimer::singleShot(0, this, [callback, failed] {
            if (callback)
                callback(false, failed);
        });
        return;
    }

    QJsonObject body;
    body.insert(QStringLiteral("UserName"), userName);
    body.insert(QStringLiteral("Password"), Crypto::md5Hex(password));
    body.insert(QStringLiteral("Station"), prepared.station);

    postJson(QStringLiteral("Login/v2"), body, [this, prepared, callback](const ApiResponse &response) {
        LoginInfo failed = prepared;
        failed.serverUnreachable = response.serverUnreachable;
        // The failure message is chosen in advance: a success without "data" means the account
        // data is missing, and a failure with no message gets a generic one.
        failed.message = response.success ? QStringLiteral("服务器的登录回复缺少账号数据，登录失败。")
                         : response.message.isEmpty() ? QStringLiteral("登录失败")
                                                      : response.message;
        if (response.success && response.data.contains(QLatin1String("data"))) {
            const QJsonObject data = response.data.value(QLatin1String("data")).toObject();
            LoginInfo info = prepared;
            info.token = data.value(QLatin1String("token")).toString();
            // A value that is missing or not an integer falls back to the same defaults that
            // clearIdentity uses.
            info.think = data.value(QLatin1String("think")).toInt(80);
            info.limit = data.value(QLatin1String("limit")).toInt(2000);
            // The server's spelling of the user name wins; the typed name is used only when the
            // reply has no text for it.
            info.userName = data.value(QLatin1String("userName")).toString(prepared.userName);
            if (!HeaderSafety::hasControlCharacters(info.token)) {
                m_userName = info.userName;
                m_password = info.password;
                m_station = info.station;
                m_authCode = info.authCode;
                m_token = info.token;
                m_think = info.think;
                m_limit = info.limit;
                LogStream(m_logger, Logger::Info, QStringLiteral("登录成功: %1")).arg(info.userName);
                if (callback)
                    callback(true, info);
                return;
            }
            // It would go into the Authorization header of every later request.
            failed.message = QStringLiteral("服务器发来的登录令牌含有换行等控制字符，已拒绝登录。");
        }
        LogStream(m_logger, Logger::Error, QStringLiteral("登录失败: %1")).arg(failed.message);
        if (callback)
            callback(false, failed);
    });
}

void ApiClient::getPointsBalance(BalanceCallback callback)
{
    get(QStringLiteral("User/GetBasicUserInfo"), [this, callback](const ApiResponse &response) {
        bool ok = false;
        double balance = 0;
        if (response.success) {
            const QJsonObject &reply = response.data;
            QJsonObject unwrapped = unwrapBalance(reply);
            if (unwrapped.isEmpty())
                unwrapped = unwrapBalance(reply.value(QLatin1String("data")).toObject());
            ok = lookUpBalance(unwrapped, &balance);
            if (!ok && !reply.isEmpty())
                ok = lookUpBalance(reply, &balance);
            if (!ok)
                balance = 0;
        }
        LogStream(m_logger, Logger::Info, QStringLiteral("[API] 积分余额查询: ok=%1 value=%2"))
            .arg(boolText(ok))
            .arg(balance);
        if (callback)
            callback(ok, balance);
    });
}

// Ids only grow and are never reused. The entry goes away when the reply is destroyed, after the
// deleteLater in its finished handler, so cancelling a finished request does nothing.
ApiClient::RequestId ApiClient::track(QNetworkReply *reply)
{
    const RequestId id = ++m_lastRequestId;
    m_chatReplies.insert(id, reply);
    connect(reply, &QObject::destroyed, this, [this, id] { m_chatReplies.remove(id); });
    return id;
}

void ApiClient::cancel(RequestId id)
{
    const QPointer<QNetworkReply> reply = m_chatReplies.take(id);
    // An unknown id, a finished reply or an unsent request's null entry all return here. take()
    // has already removed the entry, which is what silences refuseUnsent's queued call.
    if (!reply)
        return;
    // Cut off before aborting: abort() emits finished, which must reach nobody.
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
    LogStream(m_logger, Logger::Info, QStringLiteral("[API] 请求已取消: %1")).arg(reply->url().path());
}

// No body is collected here: pieces go to the parser as they arrive and reach onDelta through it.
// The stream is bounded by a total duration and by a silence limit instead of the watchdog. The
// request's transfer timeout uses the same stream timeout.
ApiClient::RequestId ApiClient::streamChat(const QJsonObject &body, DeltaCallback onDelta, ChatCallback onFinished,
                                           RevokeCallback onRevoked)
{
    QNetworkRequest request = buildRequest(QStringLiteral("AI/v2/StreamChat"), m_streamTimeoutMs);
    request.setRawHeader("Accept", "text/event-stream");
    request.setRawHeader("Cache-Control", "no-cache");
    addChatHeaders(request, ChatKind::Stream);
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    LogStream(m_logger, Logger::Info, QStringLiteral("[API] 流式 POST %1")).arg(request.url().toString());
    LogStream(m_logger, Logger::Info, QStringLiteral("[API] → 请求体:\n%1")).arg(bodyForLog(bytes));

    const Platform::Result<QNetworkReply *> sent = send(request, &bytes);
    if (!sent)
        return refuseUnsent(sent.failure().message, std::move(onFinished));
    QNetworkReply *reply = sent.value();
    const RequestId id = track(reply);
    auto *guard = new ReplyGuard(reply);
    guard->limitDuration(
        m_maxStreamMs,
        QStringLiteral("回答超过 %1 分钟仍未结束，已停止接收。").arg(NetworkLimits::kMaxStreamMs / 60000));
    // Counted in complete events: bytes that never finish an event do not keep the stream alive.
    guard->limitSilence(m_streamTimeoutMs, kStreamTimeout);
    auto parser = std::make_shared<EventStreamParser>(std::move(onDelta), std::move(onRevoked));
    // Only this lambda holds the guard as a QPointer, because feed() can call into the caller, and
    // the caller may cancel or delete the client during it.
    connect(reply, &QNetworkReply::readyRead, this, [reply, guard = QPointer<ReplyGuard>(guard), parser]() {
        if (guard->isRefused())
            return;
        // The count is taken before feeding, so progress is noted only when at least one whole
        // event was completed.
        const qint64 events = parser->eventCount();
        parser->feed(reply->readAll());
        // A piece's receiver may have cancelled the request, or ended the client with it.
        if (!guard)
            return;
        if (parser->overflow() != EventStreamParser::Overflow::None) {
            guard->refuse(ReplyGuard::Breach::TooLarge, overflowMessage(parser->overflow()),
                          overflowReason(parser->overflow()));
            return;
        }
        if (parser->eventCount() != events)
            guard->noteProgress();
    });
    // The tail of the body is fed, and the parser finished, only on a clean ending. An overflow
    // found at that point becomes a refusal like one found while streaming.
    connect(reply, &QNetworkReply::finished, this, [this, reply, guard, parser, onFinished]() {
        reply->deleteLater();
        guard->inspectEnding();
        if (!guard->isRefused() && reply->error() == QNetworkReply::NoError) {
            parser->feed(reply->readAll());
            parser->finish();
            if (parser->overflow() != EventStreamParser::Overflow::None)
                guard->refuse(ReplyGuard::Breach::TooLarge, overflowMessage(parser->overflow()),
                              overflowReason(parser->overflow()));
        }
        ChatResult result;
        if (guard->isRefused()) {
            // What arrived up to the bound has been handed over piece by piece already.
            LogStream(m_logger, Logger::Error,
                      QStringLiteral("[API] 流式聊天失败: 已中止，%1；已收到 %2 字符，思考 %3 字符"))
                .arg(guard->refusal().reason)
                .arg(parser->answer().size())
                .arg(parser->think().size());
            result.message = guard->refusal().message;
            result.errorCode = errorCodeOf(guard->refusal().breach);
            deliver(onFinished, result);
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            LogStream(m_logger, Logger::Error, QStringLiteral("[API] 流式聊天失败: %1")).arg(reply->errorString());
            if (isTimeout(reply->error())) {
                result.message = kStreamTimeout;
                result.errorCode = chatErrorCode(ChatErrorKind::Timeout);
            } else {
                result.message = kNetworkFailed;
            }
            deliver(onFinished, result);
            return;
        }
        // With a final payload, its verdict decides. A successful one with an empty message or
        // think falls back to the text gathered piece by piece, while a failing one keeps only its
        // own message. Without a final payload, the gathered text counts as success, and usage
        // stays at its defaults.
        if (parser->hasFinal()) {
            result = parseChatResult(parser->finalPayload());
            if (result.success) {
                if (result.message.isEmpty())
                    result.message = parser->answer();
                if (result.think.isEmpty())
                    result.think = parser->think();
            }
        } else {
            result.success = true;
            result.message = parser->answer();
            result.think = parser->think();
        }
        LogStream(m_logger, Logger::Info,
                  QStringLiteral("[API] 流式聊天完成, 累积 %1 字符, 思考 %2 字符, 消耗 P=%3 C=%4 T=%5 积分=%6"))
            .arg(parser->answer().size())
            .arg(parser->think().size())
            .arg(result.usage.promptTokens)
            .arg(result.usage.completionTokens)
            .arg(result.usage.totalTokens)
            .arg(result.usage.points);
        deliver(onFinished, result);
    });
    return id;
}

ApiClient::RequestId ApiClient::chat(const QJsonObject &body, ChatCallback callback)
{
    return sendChat(ChatKind::Plain, body, std::move(callback));
}

ApiClient::RequestId ApiClient::paint(const QJsonObject &body, ChatCallback callback)
{
    return sendChat(ChatKind::Paint, body, std::move(callback));
}

// Chat and paint differ only in path, timeout, header set and log text. Painting uses its own,
// separate timeout for both the transfer timeout and the watchdog. Unlike streamChat, this path
// does not log the request body.
ApiClient::RequestId ApiClient::sendChat(ChatKind kind, const QJsonObject &body, ChatCallback callback)
{
    const bool painting = kind == ChatKind::Paint;
    const int timeoutMs = painting ? m_paintTimeoutMs : m_requestTimeoutMs;
    QNetworkRequest request =
        buildRequest(painting ? QStringLiteral("AI/v2/Paint") : QStringLiteral("AI/v2/Chat"), timeoutMs);
    addChatHeaders(request, kind);
    LogStream(m_logger, Logger::Info,
              painting ? QStringLiteral("[API] 绘画 POST %1") : QStringLiteral("[API] 非流式 POST %1"))
        .arg(request.url().toString());

    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const Platform::Result<QNetworkReply *> sent = send(request, &bytes);
    if (!sent)
        return refuseUnsent(sent.failure().message, std::move(callback));
    QNetworkReply *reply = sent.value();
    const RequestId id = track(reply);
    auto *guard = new ReplyGuard(reply);
    guard->collectBody(NetworkLimits::kMaxReplyBytes);
    guard->limitDuration(
        m_maxReplyMs,
        QStringLiteral("服务回复太慢，%1 分钟仍未收完，已停止接收。").arg(NetworkLimits::kMaxReplyMs / 60000));
    armWatchdog(reply, timeoutMs);
    connect(reply, &QNetworkReply::finished, this, [this, reply, guard, painting, callback]() {
        reply->deleteLater();
        guard->inspectEnding();
        const QByteArray body = guard->takeBody();
        ChatResult result;
        if (guard->isRefused()) {
            LogStream(m_logger, Logger::Error,
                      painting ? QStringLiteral("[API] 绘画失败: 已中止，%1")
                               : QStringLiteral("[API] 非流式聊天失败: 已中止，%1"))
                .arg(guard->refusal().reason);
            result.message = guard->refusal().message;
            result.errorCode = errorCodeOf(guard->refusal().breach);
            deliver(callback, result);
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            if (isTimeout(reply->error())) {
                result.message = QStringLiteral("请求超时，请检查网络后重试");
                result.errorCode = chatErrorCode(ChatErrorKind::Timeout);
            } else {
                result.message = kNetworkFailed;
            }
            LogStream(m_logger, Logger::Error,
                      painting ? QStringLiteral("[API] 绘画失败: %1") : QStringLiteral("[API] 非流式聊天失败: %1"))
                .arg(reply->errorString());
            deliver(callback, result);
            return;
        }
        // An HTTP success whose body is not a JSON object still fails, with its own message.
        const std::optional<QJsonObject> object = LenientJson::readObject(body);
        if (!object) {
            result.message = QStringLiteral("响应解析失败");
            deliver(callback, result);
            return;
        }
        result = parseChatResult(*object);
        if (painting)
            LogStream(m_logger, Logger::Info, QStringLiteral("[API] 绘画完成: success=%1 图片=%2"))
                .arg(boolText(result.success))
                .arg(result.imageUrl.isEmpty() ? QStringLiteral("无") : QStringLiteral("有"));
        else
            LogStream(m_logger, Logger::Info, QStringLiteral("[API] 非流式聊天完成: success=%1 积分=%2"))
                .arg(boolText(result.success))
                .arg(result.usage.points);
        deliver(callback, result);
    });
    return id;
}

// Accepts only valid http or https URLs with a host. The request carries none of the service
// headers, is not tracked and so cannot be cancelled, and has no watchdog; the caller's maxBytes
// caps the body.
void ApiClient::download(const QUrl &url, qint64 maxBytes, DownloadCallback callback)
{
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        const QString reason = QStringLiteral("不是 http(s) 地址");
        deliver(std::move(callback), Platform::Result<QByteArray>(downloadFailure(reason)));
        return;
    }
    // No token, user or station: the address may name another host than the service.
    QNetworkRequest request(url);
    request.setTransferTimeout(m_downloadTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setDecompressedSafetyCheckThreshold(NetworkLimits::kDecompressionCheckBytes);
    // The logged form drops user info, query and fragment, so no credentials or query data end up
    // in the log.
    const QString shown = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    LogStream(m_logger, Logger::Info, QStringLiteral("[API] 下载 %1")).arg(shown);
    const Platform::Result<QNetworkReply *> sent = send(request, nullptr);
    if (!sent) {
        deliver(std::move(callback), Platform::Result<QByteArray>(downloadFailure(sent.failure().message)));
        return;
    }
    QNetworkReply *reply = sent.value();
    auto *guard = new ReplyGuard(reply);
    guard->collectBody(maxBytes);
    guard->limitDuration(m_maxReplyMs, QStringLiteral("下载太慢，已停止接收。"));
    connect(reply, &QNetworkReply::finished, this, [this, reply, guard, shown, callback]() {
        reply->deleteLater();
        guard->inspectEnding();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The result starts as the body and is replaced by the first failure found: a refusal,
        // then a transport error, then a status outside 200–299. A reply with no status reads as 0
        // and so fails too.
        Platform::Result<QByteArray> result = guard->takeBody();
        if (guard->isRefused()) {
            const bool tooLarge = guard->refusal().breach == ReplyGuard::Breach::TooLarge;
            result = downloadFailure(guard->refusal().reason,
                                     tooLarge ? Platform::ErrorKind::TooLarge : Platform::ErrorKind::Network);
        } else if (reply->error() != QNetworkReply::NoError) {
            result = downloadFailure(reply->errorString());
        } else if (status < 200 || status > 299) {
            result = downloadFailure(QStringLiteral("HTTP %1").arg(status));
        }
        if (result.ok())
            LogStream(m_logger, Logger::Info, QStringLiteral("[API] 下载完成: %1 (%2 字节)"))
                .arg(shown)
                .arg(result.value().size());
        else
            LogStream(m_logger, Logger::Warning, QStringLiteral("[API] 下载失败: %1 (%2)"))
                .arg(shown)
                .arg(result.failure().detail);
        deliver(callback, result);
    });
}

// A state fails when it is present, not null, and either not a number or nonzero after truncation:
// 0.5 passes, while "ok" or 2 fails. A missing or null data also fails. The failure message is the
// first found of: a non-empty "message", a data string, data.Message, or a generic text.
ChatResult ApiClient::parseChatResult(const QJsonObject &object)
{
    ChatResult result;
    const QJsonValue state = object.value(QLatin1String("state"));
    const QJsonValue data = object.value(QLatin1String("data"));
    const bool stateFails =
        !state.isUndefined() && !state.isNull() && (!state.isDouble() || std::trunc(state.toDouble()) != 0);
    if (stateFails || data.isUndefined() || data.isNull()) {
        const QJsonValue message = object.value(QLatin1String("message"));
        if (message.isString() && !message.toString().isEmpty())
            result.message = message.toString();
        else if (data.isString())
            result.message = data.toString();
        else if (data.isObject())
            result.message = data.toObject().value(QLatin1String("Message")).toString();
        else
            result.message = QStringLiteral("请求失败");
        // The error code is read only when it is text; any other type gives an empty code.
        if (data.isObject())
            result.errorCode =
                textOf(data.toObject().value(QLatin1String("OtherInfo")).toObject().value(QLatin1String("ErrorCode")));
        return result;
    }
    result.success = true;
    // Data of any other type, such as a number or an array, still counts as success but with an
    // empty message.
    if (data.isObject()) {
        const QJsonObject payload = data.toObject();
        const QJsonObject otherInfo = payload.value(QLatin1String("OtherInfo")).toObject();
        result.message = textOf(payload.value(QLatin1String("Message")));
        result.think = textOf(payload.value(QLatin1String("Think")));
        result.usage = parseUsage(otherInfo);
        result.imageUrl = textOf(otherInfo.value(QLatin1String("ImageUrl")));
    } else if (data.isString()) {
        result.message = data.toString();
    }
    return result;
}

ChatUsage ApiClient::parseUsage(const QJsonObject &otherInfo)
{
    ChatUsage usage;
    // Token counts are read only from text: "120" gives 120, while the number 120 or a non-numeric
    // string gives 0.
    auto tokens = [&otherInfo](const char *key) {
        const QJsonValue value = otherInfo.value(QLatin1String(key));
        return value.isString() ? value.toString().toInt() : 0;
    };
    // Numeric points are kept to six significant digits, so 0.1234567 becomes "0.123457". Text is
    // kept as it is, and any other type gives an empty string.
    auto points = [&otherInfo](const char *key) {
        const QJsonValue value = otherInfo.value(QLatin1String(key));
        if (value.isDouble())
            return QString::number(value.toDouble(), 'g', 6);
        return value.isString() ? value.toString() : QString();
    };
    usage.promptTokens = tokens("Prompt");
    usage.completionTokens = tokens("Completion");
    usage.totalTokens = tokens("Total");
    usage.points = points("Points");
    usage.pointsPrompt = points("PointsPrompt");
    usage.pointsCompletion = points("PointsCompletion");
    return usage;
}
