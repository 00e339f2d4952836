#include "services/ApiClient.h"

#include "app/logging/LogStream.h"
#include "app/logging/Logger.h"
#include "services/AppSettings.h"
#include "services/Crypto.h"
#include "services/EventStreamParser.h"
#include "services/LenientJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <memory>

namespace {

const QString kNetworkFailed = QStringLiteral("网络连接失败，请确认连接参数是否正确");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool isTimeout(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError;
}

// Errors of the network and proxy layers (and an address the client cannot speak to) mean the
// request never got an answer; HTTP statuses and redirect loops mean the service was reached.
bool isUnreachable(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::TooManyRedirectsError || error == QNetworkReply::InsecureRedirectError)
        return false;
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolUnknownError;
}

bool isSecretKey(const QString &key)
{
    return key == QLatin1String("Password") || key == QLatin1String("token");
}

QString textOf(const QJsonValue &value)
{
    return value.toString();
}

// "paidAmount" (or "PaidAmount" when that is missing or null), as a number or decimal text.
bool lookUpBalance(const QJsonObject &object, double *balance)
{
    QJsonValue value = object.value(QLatin1String("paidAmount"));
    if (value.isUndefined() || value.isNull())
        value = object.value(QLatin1String("PaidAmount"));
    if (value.isDouble()) {
        *balance = value.toDouble();
        return true;
    }
    if (value.isString()) {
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

// Masks "Password" and "token" members at any depth.
QJsonValue maskSecrets(const QJsonValue &value, bool *masked)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (isSecretKey(it.key())) {
                *it = QStringLiteral("***");
                *masked = true;
            } else {
                *it = maskSecrets(*it, masked);
            }
        }
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it)
            *it = maskSecrets(*it, masked);
        return array;
    }
    return value;
}

// Text that is no JSON document (cut short, or a JSON string holding one): the quoted value after
// a secret's quoted name, escaped quotes included, is replaced.
QString maskSecretsInText(const QString &text)
{
    static const QRegularExpression secret(QStringLiteral(R"((\\?"(?:Password|token)\\?"\s*:\s*\\?")[^"\\]*)"));
    QString masked = text;
    masked.replace(secret, QStringLiteral("\\1***"));
    return masked;
}

} // namespace

ApiClient::ApiClient(Logger *logger, AppSettings *settings, QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_logger(logger)
    , m_settings(settings)
{}

void ApiClient::setExtraHeader(const QString &name, const QString &value)
{
    m_extraHeaders.insert(name, value);
}

void ApiClient::clearExtraHeaders()
{
    m_extraHeaders.clear();
}

void ApiClient::clearIdentity()
{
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
    m_requestTimeoutMs = requestMs;
    m_streamTimeoutMs = streamMs;
    m_paintTimeoutMs = paintMs;
    m_watchdogGraceMs = watchdogGraceMs;
}

QString ApiClient::joinUrl(const QString &base, const QString &apiName)
{
    if (!base.endsWith(QLatin1Char('/')) && !apiName.startsWith(QLatin1Char('/')))
        return base + QLatin1Char('/') + apiName;
    return base + apiName;
}

QString ApiClient::bodyForLog(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError && (document.isObject() || document.isArray())) {
        bool masked = false;
        const QJsonValue value =
            maskSecrets(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()), &masked);
        if (!masked)
            return QString::fromUtf8(body);
        const QJsonDocument out = value.isObject() ? QJsonDocument(value.toObject()) : QJsonDocument(value.toArray());
        return QString::fromUtf8(out.toJson(QJsonDocument::Compact));
    }
    return maskSecretsInText(QString::fromUtf8(body));
}

QNetworkRequest ApiClient::buildRequest(const QString &apiName, int timeoutMs) const
{
    const QString base = m_settings ? m_settings->serverAddress() : QString();
    QNetworkRequest request(QUrl(joinUrl(base, apiName), QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(timeoutMs);
    if (!m_token.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
        LogStream(m_logger, Logger::Info, QStringLiteral("[API] Authorization: Bearer %1...")).arg(m_token.left(16));
    }
    if (!m_authCode.isEmpty())
        request.setRawHeader("Y-AuthCode", m_authCode.toUtf8());
    if (!m_userName.isEmpty())
        request.setRawHeader("Y-Username", QUrl::toPercentEncoding(m_userName));
    if (!m_station.isEmpty())
        request.setRawHeader("Y-Station", QUrl::toPercentEncoding(m_station));
    for (auto it = m_extraHeaders.cbegin(); it != m_extraHeaders.cend(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    return request;
}

void ApiClient::addChatHeaders(QNetworkRequest &request, ChatKind kind) const
{
    // Setting a header again moves it to the end, so the wire order is the order below.
    static const char *const kChatHeaders[] = {"Y-ServiceName", "Y-Model",       "Y-ForceThink",
                                               "Y-ForceLimit",  "Y-AskForImage", "Y-ForceEffort"};
    for (const char *name : kChatHeaders) {
        const QString key = QString::fromLatin1(name);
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

template<typename Result> void ApiClient::deliver(std::function<void(const Result &)> callback, const Result &result)
{
    if (!callback)
        return;
    QTimer::singleShot(0, this, [callback = std::move(callback), result]() { callback(result); });
}

void ApiClient::armWatchdog(QNetworkReply *reply, int timeoutMs)
{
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

void ApiClient::sendPlain(const QString &apiName, const QByteArray *body, ResponseCallback callback)
{
    emit requestStarted(apiName);
    const QNetworkRequest request = buildRequest(apiName, m_requestTimeoutMs);
    const QString url = request.url().toString();
    QNetworkReply *reply = nullptr;
    if (body) {
        LogStream(m_logger, Logger::Info, QStringLiteral("[API] POST %1")).arg(url);
        LogStream(m_logger, Logger::Info, QStringLiteral("[API] → 请求体:\n%1")).arg(bodyForLog(*body));
        reply = m_manager->post(request, *body);
    } else {
        LogStream(m_logger, Logger::Info, QStringLiteral("[API] GET %1")).arg(url);
        reply = m_manager->get(request);
    }
    armWatchdog(reply, m_requestTimeoutMs);
    const bool isPost = body != nullptr;
    connect(reply, &QNetworkReply::finished, this, [this, reply, apiName, isPost, callback]() {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            const QString error = reply->errorString();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QString body = reply->isOpen() ? bodyForLog(reply->readAll()) : QString();
            LogStream(m_logger, Logger::Error,
                      isPost ? QStringLiteral("[API] %1 请求失败 (HTTP %2): %3\n响应体:\n%4")
                             : QStringLiteral("[API] %1 GET 失败 (HTTP %2): %3\n响应体:\n%4"))
                .arg(apiName)
                .arg(status)
                .arg(error)
                .arg(body);
            emit networkError(error);
            ApiResponse failed;
            failed.message = kNetworkFailed;
            failed.serverUnreachable = isUnreachable(reply->error());
            deliver(callback, failed);
            emit requestFinished(apiName, false);
            return;
        }
        const QByteArray body = reply->readAll();
        LogStream(m_logger, Logger::Info, QStringLiteral("[API] %1 响应:\n%2")).arg(apiName).arg(bodyForLog(body));
        const ApiResponse response = parseResponse(body);
        if (!response.success)
            LogStream(m_logger, Logger::Warning, QStringLiteral("[API] %1 业务失败: %2"))
                .arg(apiName)
                .arg(response.message);
        deliver(callback, response);
        emit requestFinished(apiName, response.success);
    });
}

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
    response.data = object;

    if (object.contains(QLatin1String("state"))) {
        const QJsonValue state = object.value(QLatin1String("state"));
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
        if (!object.contains(QLatin1String("data")) && object.contains(QLatin1String("result")))
            response.data = object.value(QLatin1String("result")).toObject();
    } else if (object.contains(QLatin1String("success"))) {
        response.success = object.value(QLatin1String("success")).toBool(false);
    } else {
        response.success = !object.isEmpty();
    }
    return response;
}

void ApiClient::login(const QString &userName, const QString &password, LoginCallback callback)
{
    LoginInfo prepared;
    prepared.userName = userName;
    prepared.password = password;
    prepared.station = m_settings ? m_settings->authName() : QString();
    prepared.authCode = m_settings ? m_settings->authCode() : QString();

    QJsonObject body;
    body.insert(QStringLiteral("UserName"), userName);
    body.insert(QStringLiteral("Password"), Crypto::md5Hex(password));
    body.insert(QStringLiteral("Station"), prepared.station);

    postJson(QStringLiteral("Login/v2"), body, [this, prepared, callback](const ApiResponse &response) {
        if (response.success && response.data.contains(QLatin1String("data"))) {
            const QJsonObject data = response.data.value(QLatin1String("data")).toObject();
            LoginInfo info = prepared;
            info.token = data.value(QLatin1String("token")).toString();
            info.think = data.value(QLatin1String("think")).toInt(80);
            info.limit = data.value(QLatin1String("limit")).toInt(2000);
            info.userName = data.value(QLatin1String("userName")).toString(prepared.userName);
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
        LogStream(m_logger, Logger::Error, QStringLiteral("登录失败: %1")).arg(response.message);
        LoginInfo failed = prepared;
        failed.serverUnreachable = response.serverUnreachable;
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
    if (!reply)
        return;
    // Cut off before aborting: abort() emits finished, which must reach nobody.
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
    LogStream(m_logger, Logger::Info, QStringLiteral("[API] 请求已取消: %1")).arg(reply->url().path());
}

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

    QNetworkReply *reply = m_manager->post(request, bytes);
    const RequestId id = track(reply);
    armWatchdog(reply, m_streamTimeoutMs);
    auto parser = std::make_shared<EventStreamParser>(std::move(onDelta), std::move(onRevoked));
    connect(reply, &QNetworkReply::readyRead, this, [reply, parser]() { parser->feed(reply->readAll()); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, parser, onFinished]() {
        reply->deleteLater();
        ChatResult result;
        if (reply->error() != QNetworkReply::NoError) {
            LogStream(m_logger, Logger::Error, QStringLiteral("[API] 流式聊天失败: %1")).arg(reply->errorString());
            if (isTimeout(reply->error())) {
                result.message = QStringLiteral("模型响应超时，请重试或切换模型。");
                result.errorCode = QStringLiteral("Timeout");
            } else {
                result.message = kNetworkFailed;
            }
            deliver(onFinished, result);
            return;
        }
        parser->feed(reply->readAll());
        parser->finish();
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

    QNetworkReply *reply = m_manager->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    const RequestId id = track(reply);
    armWatchdog(reply, timeoutMs);
    connect(reply, &QNetworkReply::finished, this, [this, reply, painting, callback]() {
        reply->deleteLater();
        ChatResult result;
        if (reply->error() != QNetworkReply::NoError) {
            if (isTimeout(reply->error())) {
                result.message = QStringLiteral("请求超时，请检查网络后重试");
                result.errorCode = QStringLiteral("Timeout");
            } else {
                result.message = kNetworkFailed;
            }
            LogStream(m_logger, Logger::Error,
                      painting ? QStringLiteral("[API] 绘画失败: %1") : QStringLiteral("[API] 非流式聊天失败: %1"))
                .arg(reply->errorString());
            deliver(callback, result);
            return;
        }
        const std::optional<QJsonObject> object = LenientJson::readObject(reply->readAll());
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
        if (data.isObject())
            result.errorCode =
                textOf(data.toObject().value(QLatin1String("OtherInfo")).toObject().value(QLatin1String("ErrorCode")));
        return result;
    }
    result.success = true;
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
    auto tokens = [&otherInfo](const char *key) {
        const QJsonValue value = otherInfo.value(QLatin1String(key));
        return value.isString() ? value.toString().toInt() : 0;
    };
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
