/*
 * Runs a local HTTP/1.1 server that imitates the service for the client under test: it parses
 * requests by hand, records each one with any problems found, and answers from queued replies,
 * built-in endpoints or scenario scripts. Every reply is a ScriptedReply that play writes as a
 * head and playFrom then walks write by write, honouring pauses, back-pressure and the ending.
 * Accounts, tokens and queued replies live in the server across connections, so chatting as a user
 * needs a login first. Each connection gets one reply and is closed; further requests on it are
 * only recorded.
 */
#include "tools/standin/StandInServer.h"

#include "tools/standin/DemoContent.h"
#include "tools/standin/HostileReplies.h"
#include "tools/standin/StreamScenarios.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>
#include <optional>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace StandIn {
namespace {

// Caps both an unterminated header block and a declared body; anything beyond it aborts the
// connection.
constexpr qsizetype kMaxRequestBytes = 32 * 1024 * 1024;
// A reply written faster than its client reads waits above this many unsent bytes.
constexpr qint64 kMaxQueuedBytes = 1024 * 1024;

// Lower-case hex MD5 of the UTF-8 text, the same form respondLogin expects as a password.
QString md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        // Any other status still gets some phrase so the status line stays well-formed.
        return "Status";
    }
}

// state 0 marks success and state 1 a refusal in the JSON envelope these replies share.
QJsonObject ok(const QString &message = QString())
{
    return QJsonObject{{QStringLiteral("state"), 0}, {QStringLiteral("message"), message}};
}

QJsonObject refused(const QString &message)
{
    return QJsonObject{{QStringLiteral("state"), 1}, {QStringLiteral("message"), message}};
}

// The text of the last "user" message of a chat body.
QString questionOf(const QJsonObject &body)
{
    const QJsonArray prompts = body.value(QStringLiteral("Prompts")).toArray();
    // Scans from the end so the latest user turn wins; its parts' PartContent strings are joined
    // without separators, and a body with no user message yields an empty question.
    for (qsizetype i = prompts.size() - 1; i >= 0; --i) {
        const QJsonObject message = prompts.at(i).toObject();
        if (message.value(QStringLiteral("Role")).toString() != QLatin1String("user"))
            continue;
        QString text;
        for (const QJsonValue &part : message.value(QStringLiteral("Parts")).toArray())
            text += part.toObject().value(QStringLiteral("PartContent")).toString();
        return text;
    }
    return QString();
}

// Runs next after delayMs on a timer the socket owns: a closed socket takes its pending pause with it.
template<typename Next> void afterPause(QTcpSocket *socket, int delayMs, Next next)
{
    // One reusable timer per socket, found by name, so a new pause replaces any pending one
    // instead of adding another.
    auto *pause = socket->findChild<QTimer *>(QStringLiteral("standin-pause"), Qt::FindDirectChildrenOnly);
    if (!pause) {
        pause = new QTimer(socket);
        pause->setObjectName(QStringLiteral("standin-pause"));
        pause->setSingleShot(true);
        pause->setTimerType(Qt::PreciseTimer);
    }
    // Drops the previous callback so the restarted timer runs only the newest next.
    QObject::disconnect(pause, &QTimer::timeout, nullptr, nullptr);
    QObject::connect(pause, &QTimer::timeout, socket, std::move(next));
    pause->start(delayMs);
}

bool isScenario(const QString &model)
{
    // Scenario names are those StreamScenarios lists plus whole families chosen by prefix, such as
    // fail-RateLimited.
    return StreamScenarios::names().contains(model) || model.startsWith(QLatin1String("fail-")) ||
           model.startsWith(QLatin1String("http-")) || model.startsWith(QLatin1String("redirect-"));
}

// Takes the first complete request off the front of data; nothing while it is incomplete.
// *tooLarge when it can never be accepted.
std::optional<RecordedRequest> takeRequest(QByteArray &data, bool *tooLarge)
{
    // Headers must end with CR LF CR LF; until then the buffer only grows, up to kMaxRequestBytes.
    const qsizetype headerEnd = data.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        *tooLarge = data.size() > kMaxRequestBytes;
        return std::nullopt;
    }
    // Header lines are split on LF and trimmed, which removes the CR; the request line is split on
    // single spaces into method and path.
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    RecordedRequest request;
    request.method = requestLine.value(0);
    request.rawPath = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or starting with one, are skipped rather than rejected.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        // A repeated Content-Length keeps the last value, and one that is not a number reads as 0.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // Example: Content-Length 40000000 exceeds the 33554432-byte cap, so the connection is aborted
    // before the body arrives.
    if (contentLength < 0 || contentLength > kMaxRequestBytes) {
        *tooLarge = true;
        return std::nullopt;
    }
    // The 4 skips the blank line; a body that has not fully arrived leaves data untouched for the
    // next read.
    if (data.size() - headerEnd - 4 < contentLength)
        return std::nullopt;
    request.body = data.mid(headerEnd + 4, contentLength);
    // Removing the consumed bytes lets the caller loop over pipelined requests in the same buffer.
    data.remove(0, headerEnd + 4 + contentLength);
    return request;
}

// The length of a reply's body, or -1 when it has no end.
qint64 bodyLength(const ScriptedReply &reply)
{
    // once counts every write, repeated only those from repeatFrom on.
    qint64 once = 0;
    qint64 repeated = 0;
    for (qsizetype i = 0; i < reply.writes.size(); ++i) {
        once += reply.writes.at(i).bytes.size();
        if (i >= reply.repeatFrom)
            repeated += reply.writes.at(i).bytes.size();
    }
    if (reply.ending != ScriptedReply::Ending::Repeat)
        return once;
    if (reply.repeatTimes <= 0)
        return -1;
    // Example: writes of 10 and 64 bytes, repeatFrom 1 and repeatTimes 3 give 74 + 2 × 64 = 202
    // bytes, matching playFrom's first full round and two more from repeatFrom.
    return once + (reply.repeatTimes - 1) * repeated;
}

} // namespace

StandInServer::StandInServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    // The demo account exists from the start, stored under the MD5 of its password just as
    // registered accounts are.
    m_accounts.insert(QString::fromLatin1(kDemoUser), {md5Hex(QString::fromLatin1(kDemoPassword)), kDemoPoints});
    connect(m_server, &QTcpServer::newConnection, this, &StandInServer::onNewConnection);
}

StandInServer::~StandInServer() = default;

bool StandInServer::listen(quint16 port)
{
    // Binds to the loopback address only; port 0 lets the system choose, which port() then
    // reports.
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 StandInServer::port() const
{
    return m_server->serverPort();
}

QString StandInServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

void StandInServer::queueReply(const QString &apiName, const ScriptedReply &reply)
{
    // Replies queue per api name and are used first in, first out before any built-in answer.
    m_queued[apiName].append(reply);
}

QList<RecordedRequest> StandInServer::requestsTo(const QString &apiName) const
{
    QList<RecordedRequest> found;
    for (const RecordedRequest &request : m_requests) {
        // Compares decoded api names, so query strings and leading slashes do not matter.
        if (request.apiName() == apiName)
            found.append(request);
    }
    return found;
}

int StandInServer::writeToStalledReplies(const QByteArray &bytes)
{
    // Collected first: a failed write may end its connection, which leaves m_connections.
    QList<QPair<QTcpSocket *, bool>> stalled;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (it->stalled && it.key()->state() == QAbstractSocket::ConnectedState)
            stalled.append({it.key(), it->chunked});
    }
    for (const auto &[socket, chunked] : std::as_const(stalled)) {
        // Chunked replies get the extra bytes framed as one hex-length chunk, as playFrom frames
        // its writes.
        socket->write(chunked ? QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n" : bytes);
        socket->flush();
    }
    // Returns how many connections were written to.
    return int(stalled.size());
}

double StandInServer::points(const QString &userName) const
{
    // An unknown user reads as a default-constructed Account's points.
    return m_accounts.value(userName).points;
}

void StandInServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Each connection gets its own buffer and flags; m_openConnections counts sockets until
        // they are destroyed, not merely disconnected.
        m_connections.insert(socket, Connection());
        ++m_openConnections;
        connect(socket, &QObject::destroyed, this, [this]() { --m_openConnections; });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            // Removed on disconnect, so later data for this socket falls into the unknown-socket
            // branch of onReadyRead.
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void StandInServer::onReadyRead(QTcpSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end()) {
        // Data for a socket no longer tracked is drained and ignored.
        socket->readAll();
        return;
    }
    it->received.append(socket->readAll());
    QList<RecordedRequest> complete;
    bool tooLarge = false;
    // Takes every complete request now buffered, so pipelined requests arriving in one read are
    // all seen.
    while (std::optional<RecordedRequest> request = takeRequest(it->received, &tooLarge))
        complete.append(*request);
    // An oversized request aborts the whole connection, and complete requests parsed from the same
    // read are then neither answered nor recorded.
    if (tooLarge) {
        socket->abort();
        return;
    }
    // Whether this connection had already received its one reply before this read.
    const bool answered = it->answered;
    it->answered = answered || !complete.isEmpty();
    for (qsizetype i = 0; i < complete.size(); ++i) {
        RecordedRequest &request = complete[i];
        // Only the first request on a connection is answered; any further one, in the same read or
        // a later one, is recorded as smuggled and gets no reply.
        if (i > 0 || answered) {
            request.problems << QString::fromLatin1(kSmuggledProblem);
            m_requests.append(request);
            emit requestReceived(request);
            continue;
        }
        // respond runs before recording, so the problems it adds appear in the stored copy and in
        // the signal.
        const ScriptedReply reply = respond(request);
        m_requests.append(request);
        emit requestReceived(request);
        play(socket, reply);
    }
}

QString StandInServer::checkIdentity(RecordedRequest &request, bool chatHeaders) const
{
    const QByteArray authorization = request.header("Authorization");
    // The first 7 bytes are skipped as "Bearer "; the prefix check on the next line keeps another
    // scheme from matching a token.
    const QString token = QString::fromUtf8(authorization.mid(7));
    const QString user = authorization.startsWith("Bearer ") ? m_tokens.value(token) : QString();
    if (user.isEmpty())
        request.problems << QStringLiteral("no known bearer token");
    // Y-Username is percent-decoded before it is compared with the token's owner.
    if (!user.isEmpty() && QUrl::fromPercentEncoding(request.header("Y-Username")) != user)
        request.problems << QStringLiteral("Y-Username does not name the logged-in user");
    if (chatHeaders) {
        // Chat requests must carry all four headers; each missing one becomes a problem of its
        // own.
        for (const char *name : {"Y-Username", "Y-Station", "Y-ServiceName", "Y-Model"}) {
            if (!request.hasHeader(name))
                request.problems << QStringLiteral("missing header %1").arg(QLatin1String(name));
        }
    }
    // An empty result means no valid login; callers refuse only when m_requireLogin is set.
    return user;
}

ScriptedReply StandInServer::respond(RecordedRequest &request)
{
    const QString api = request.apiName();
    auto queued = m_queued.find(api);
    // A queued reply overrides every built-in answer, login and the control endpoint included.
    if (queued != m_queued.end() && !queued->isEmpty()) {
        const ScriptedReply reply = queued->takeFirst();
        // Emptied lists are erased so the map holds only apis with pending replies.
        if (queued->isEmpty())
            m_queued.erase(queued);
        return reply;
    }

    // With no '?', indexOf gives -1 and mid(0) takes the whole path as the query; only
    // Register/Code reads it.
    const QUrlQuery query(QString::fromUtf8(request.rawPath.mid(request.rawPath.indexOf('?') + 1)));
    if (api == QLatin1String("Login/v2"))
        return respondLogin(request);
    if (api == QLatin1String("User/GetBasicUserInfo")) {
        const QString user = checkIdentity(request, false);
        // Without a login the info is still returned, with an empty userName, unless
        // m_requireLogin is set.
        if (user.isEmpty() && m_requireLogin)
            return ScriptedReply::json(refused(QStringLiteral("请先登录")), 401);
        return ScriptedReply::json(
            QJsonObject{{QStringLiteral("status"), 0},
                        {QStringLiteral("message"), QStringLiteral("ok")},
                        {QStringLiteral("result"), QJsonObject{{QStringLiteral("userName"), user},
                                                               {QStringLiteral("paidAmount"), points(user)}}}});
    }
    if (api == QLatin1String("AI/v2/GetServiceModel")) {
        QJsonObject reply = ok();
        reply.insert(QStringLiteral("data"), DemoContent::serviceCatalogue());
        return ScriptedReply::json(reply);
    }
    // Every other AI/v2/ api is handled as a chat, StreamChat and Paint included.
    if (api.startsWith(QLatin1String("AI/v2/")))
        return respondChat(request, api);
    if (api.startsWith(QLatin1String("images/")) && api.endsWith(QLatin1String(".png"))) {
        // Example: images/3.png gives mid(7, 12 - 11) = "3" and seed 3; a name that is not a
        // number gives seed 0.
        const int seed = api.mid(7, api.size() - 11).toInt();
        return ScriptedReply::raw(DemoContent::paintedPng(seed), 200, "image/png");
    }
    if (api == QLatin1String("Register/Code")) {
        // Accepts 11 digits starting with 1; the verification code comes back in the reply itself
        // and is the same every time.
        static const QRegularExpression phone(QStringLiteral("^1\\d{10}$"));
        if (!phone.match(query.queryItemValue(QStringLiteral("phone"), QUrl::FullyDecoded)).hasMatch())
            return ScriptedReply::json(refused(QStringLiteral("手机号格式不正确")));
        QJsonObject reply = ok(QStringLiteral("验证码已发送"));
        reply.insert(QStringLiteral("result"), QStringLiteral("246810"));
        return ScriptedReply::json(reply);
    }
    if (api == QLatin1String("Concept")) {
        QJsonObject reply = ok();
        reply.insert(QStringLiteral("data"), DemoContent::agreementText());
        return ScriptedReply::json(reply);
    }
    if (api == QLatin1String("Register"))
        return respondRegister(request);
    if (api == QLatin1String("Account/Appeal")) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (body.value(QStringLiteral("UserName")).toString().isEmpty() ||
            body.value(QStringLiteral("AppealReason")).toString().isEmpty())
            return ScriptedReply::json(refused(QStringLiteral("请填写账号和申诉理由")));
        return ScriptedReply::json(ok(QStringLiteral("申诉已提交，我们会尽快处理")));
    }
    if (api == QLatin1String("__standin/next")) {
        // Control request: {"api": "AI/v2/StreamChat", "scenario": "reset"} shapes the next reply;
        // a redirect's target may be given as "location".
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString scenario = body.value(QStringLiteral("scenario")).toString();
        const QString location = body.value(QStringLiteral("location")).toString();
        // A redirect- scenario with a location queues a redirect whose status is the number after
        // the prefix; without a location the name goes to StreamScenarios::build like any other
        // scenario.
        queueReply(body.value(QStringLiteral("api")).toString(),
                   scenario.startsWith(QLatin1String("redirect-")) && !location.isEmpty()
                       ? Hostile::redirect(scenario.mid(9).toInt(), location.toUtf8())
                       : StreamScenarios::build(scenario, StreamScenarios::fixedScript()));
        return ScriptedReply::json(ok(QStringLiteral("ok")));
    }
    return ScriptedReply::json(refused(QStringLiteral("未找到: %1").arg(api)), 404);
}

ScriptedReply StandInServer::respondLogin(RecordedRequest &request)
{
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QString user = body.value(QStringLiteral("UserName")).toString();
    const QString digest = body.value(QStringLiteral("Password")).toString();
    // The digest's form is only recorded as a problem; login still succeeds or fails by exact
    // comparison with the stored digest.
    static const QRegularExpression md5(QStringLiteral("^[0-9a-f]{32}$"));
    if (!md5.match(digest).hasMatch())
        request.problems << QStringLiteral("Password is not a lower-case MD5 digest");
    if (!body.value(QStringLiteral("Station")).isString())
        request.problems << QStringLiteral("Station missing");
    const auto account = m_accounts.constFind(user);
    if (account == m_accounts.cend() || account->md5 != digest)
        return ScriptedReply::json(refused(QStringLiteral("用户名或密码错误")));

    // Each login gets a fresh token, the SHA-256 hex of a random 64-bit number, and earlier tokens
    // stay valid because m_tokens keeps them all.
    const QString token =
        QString::fromLatin1(QCryptographicHash::hash(QByteArray::number(QRandomGenerator::global()->generate64()),
                                                     QCryptographicHash::Sha256)
                                .toHex());
    m_tokens.insert(token, user);
    QJsonObject reply = ok(QStringLiteral("登录成功"));
    reply.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("token"), token},
                                                     {QStringLiteral("think"), 80},
                                                     {QStringLiteral("limit"), 2000},
                                                     {QStringLiteral("userName"), user}});
    return ScriptedReply::json(reply);
}

ScriptedReply StandInServer::respondChat(RecordedRequest &request, const QString &api)
{
    const QString user = checkIdentity(request, true);
    if (user.isEmpty() && m_requireLogin)
        return ScriptedReply::json(refused(QStringLiteral("请先登录")), 401);
    const QString model = QUrl::fromPercentEncoding(request.header("Y-Model"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const bool stream = api == QLatin1String("AI/v2/StreamChat");

    // Scenario models other than normal replay a fixed script; faults that change the status, the
    // ending or the headers are returned as they are even to non-stream apis.
    if (isScenario(model) && model != QLatin1String("normal")) {
        const ScriptedReply streamed = StreamScenarios::build(model, StreamScenarios::fixedScript());
        if (stream || streamed.status != 200 || streamed.ending != ScriptedReply::Ending::Finish ||
            !streamed.sendHeaders)
            return streamed;
        // For a plain chat, a fail- model becomes a failure object whose code is the name after
        // the prefix, e.g. RateLimited.
        if (model.startsWith(QLatin1String("fail-")))
            return ScriptedReply::json(Events::failure(QStringLiteral("请求过于频繁，请稍后再试"), model.mid(5)));
        if (model == QLatin1String("partial-then-error"))
            return ScriptedReply::json(
                Events::failure(QStringLiteral("服务暂时不可用"), QStringLiteral("ServerError")));
    }

    // Scenario models, normal included, take their scripted answer; any other model gets demo
    // content chosen by the last user question.
    AnswerScript script =
        isScenario(model) ? StreamScenarios::scriptOf(model) : DemoContent::answerFor(questionOf(body), model);
    // Paint costs a flat 4 points and answers only that the picture is ready.
    if (api == QLatin1String("AI/v2/Paint")) {
        script.points = 4;
        script.answer = QStringLiteral("图片已生成。");
    }
    if (!user.isEmpty()) {
        Account &account = m_accounts[user];
        // Points are checked and charged before the reply is played, so a reply that later breaks
        // is still charged; requests without a login are free.
        if (account.points < script.points)
            return ScriptedReply::json(Events::failure(QStringLiteral("积分不足"), QStringLiteral("NoPoints")));
        // Rounded to two decimals, e.g. 100 − 0.83 gives 99.17.
        account.points = std::round((account.points - script.points) * 100) / 100;
    }
    if (stream) {
        // Streams use the server-wide delay and the normal scenario's shape, carrying this script.
        script.delayMs = m_streamDelayMs;
        return StreamScenarios::build(QStringLiteral("normal"), script);
    }
    QJsonObject reply = Events::finalObject(script);
    QJsonObject data = reply.value(QStringLiteral("data")).toObject();
    data.insert(QStringLiteral("Message"), script.answer);
    data.insert(QStringLiteral("Think"), script.think);
    if (api == QLatin1String("AI/v2/Paint")) {
        QJsonObject other = data.value(QStringLiteral("OtherInfo")).toObject();
        // Each painted reply takes the next image number, and the URL points back at this server's
        // images/ endpoint, which uses that number as the seed.
        other.insert(QStringLiteral("ImageUrl"), QStringLiteral("%1images/%2.png").arg(baseUrl()).arg(++m_images));
        data.insert(QStringLiteral("OtherInfo"), other);
    }
    reply.insert(QStringLiteral("data"), data);
    return ScriptedReply::json(reply);
}

ScriptedReply StandInServer::respondRegister(RecordedRequest &request)
{
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QString user = body.value(QStringLiteral("UserName")).toString();
    const QString digest = body.value(QStringLiteral("Password")).toString();
    static const QRegularExpression md5(QStringLiteral("^[0-9a-f]{32}$"));
    if (!md5.match(digest).hasMatch())
        request.problems << QStringLiteral("Password is not a lower-case MD5 digest");
    if (user.isEmpty())
        return ScriptedReply::json(refused(QStringLiteral("请填写账号")));
    if (m_accounts.contains(user))
        return ScriptedReply::json(refused(QStringLiteral("用户名已存在")));
    // New accounts start with 100 points and store the digest as sent, even when it failed the MD5
    // check.
    m_accounts.insert(user, {digest, 100});
    return ScriptedReply::json(ok(QStringLiteral("注册成功")));
}

void StandInServer::play(QTcpSocket *socket, const ScriptedReply &reply)
{
    if (reply.sendHeaders) {
        // Example: status 429 gives "HTTP/1.1 429 Too Many Requests".
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
        head += "Content-Type: " + reply.contentType + "\r\n";
        for (const auto &[name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        const qint64 length = bodyLength(reply);
        // Chunked takes precedence over a length; an endless unchunked body gets neither and ends
        // with the connection.
        if (reply.chunked)
            head += "Transfer-Encoding: chunked\r\nCache-Control: no-cache\r\n";
        else if (length >= 0)
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        // Every reply closes its connection, which is why only one request per connection is
        // answered.
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        socket->flush();
    }
    // Round 1 plays every write from index 0.
    playFrom(socket, reply, 0, 1);
}

void StandInServer::playFrom(QTcpSocket *socket, const ScriptedReply &reply, int index, int round, bool paused)
{
    // A client that went away ends the reply.
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (index < reply.writes.size()) {
        const ScriptedReply::Write &write = reply.writes.at(index);
        // paused means this write's delay has already been waited, so the retry writes instead of
        // pausing again.
        if (write.delayMs > 0 && !paused) {
            afterPause(socket, write.delayMs,
                       [this, socket, reply, index, round]() { playFrom(socket, reply, index, round, true); });
            return;
        }
        // Back-pressure: above 1 MiB unsent, playing resumes once some bytes are written, through
        // a one-shot connection so resumes do not pile up.
        if (socket->bytesToWrite() > kMaxQueuedBytes) {
            connect(
                socket, &QTcpSocket::bytesWritten, this,
                [this, socket, reply, index, round]() { playFrom(socket, reply, index, round, true); },
                Qt::SingleShotConnection);
            return;
        }
        if (reply.chunked) {
            // An empty write is skipped because a zero-size chunk would end the chunked body.
            if (!write.bytes.isEmpty())
                socket->write(QByteArray::number(write.bytes.size(), 16) + "\r\n" + write.bytes + "\r\n");
        } else {
            socket->write(write.bytes);
        }
        socket->flush();
        // Writes without delays recurse straight on, one call deeper per write, within a single
        // round.
        playFrom(socket, reply, index + 1, round);
        return;
    }
    ScriptedReply::Ending ending = reply.ending;
    // Example: repeatTimes 3 finishes after round 3, while repeatTimes 0 keeps repeating.
    if (ending == ScriptedReply::Ending::Repeat && reply.repeatTimes > 0 && round >= reply.repeatTimes)
        ending = ScriptedReply::Ending::Finish;
    switch (ending) {
    case ScriptedReply::Ending::Finish:
        if (reply.chunked)
            socket->write("0\r\n\r\n");
        // The chunked terminator is written before disconnectFromHost, which lets queued bytes go
        // out before closing.
        socket->disconnectFromHost();
        break;
    case ScriptedReply::Ending::Reset:
#ifdef Q_OS_UNIX
    {
        // A zero linger time makes the close send a TCP reset instead of a clean end.
        const struct linger zero = {1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &zero, sizeof zero);
    }
#endif
        socket->abort();
        break;
    case ScriptedReply::Ending::Stall:
        // The socket stays open and marked, so writeToStalledReplies can push more bytes to it
        // later.
        if (const auto it = m_connections.find(socket); it != m_connections.end()) {
            it->stalled = true;
            it->chunked = reply.chunked;
        }
        break;
    case ScriptedReply::Ending::Repeat:
        // Always from a later turn of the event loop, so writes without pauses cannot recurse forever;
        // queued behind what is already posted, so a client on this thread gets its turn to read.
        if (reply.repeatFrom < reply.writes.size())
            QMetaObject::invokeMethod(
                socket, [this, socket, reply, round]() { playFrom(socket, reply, reply.repeatFrom, round + 1); },
                Qt::QueuedConnection);
        // A repeatFrom at or past the end plays nothing more and leaves the connection open.
        break;
    }
}

} // namespace StandIn
