#include "framework/logging/Logger.h"
#include "services/ApiClient.h"
#include "services/AppSettings.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestMain.h"
#include "tools/standin/StandInServer.h"
#include "tools/standin/StreamScenarios.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

// Turns a one-shot callback into a blocking wait. The flag and the result live behind a
// shared_ptr, so the callback's copy stays valid even if it runs after the Waiter is gone.
// callback stores {true, result}, and wait polls until the flag is set. wait ignores waitUntil's
// return value, so if the wait gives up it returns the value-initialized Result.
template<typename Result> struct Waiter
{
    std::shared_ptr<std::pair<bool, Result>> state = std::make_shared<std::pair<bool, Result>>();
    std::function<void(const Result &)> callback()
    {
        auto s = state;
        return [s](const Result &r) { *s = {true, r}; };
    }
    Result wait()
    {
        auto s = state;
        TestSupport::waitUntil([s]() { return s->first; });
        return s->second;
    }
};

// Blocking GET through a local QNetworkAccessManager; the reply is read and deleted before the
// manager goes out of scope. status receives the HTTP status attribute, which becomes 0 when the
// reply carries none, because toInt of an empty QVariant gives 0.
QByteArray fetch(const QString &url, int *status)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    TestSupport::waitUntil([reply]() { return reply->isFinished(); });
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}

} // namespace

class TestStandIn : public QObject
{
    Q_OBJECT

private:
    // Created once in initTestCase and owned by the test object, so every client built in init
    // shares it.
    Logger *m_logger = nullptr;
    // Recreated for every test, so recorded requests, open connections and points always start
    // fresh.
    std::unique_ptr<StandIn::StandInServer> m_server;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<ApiClient> m_client;

    // A single user prompt with one text part: the request body that every streamed chat in these
    // tests sends.
    static QJsonObject question()
    {
        return QJsonObject{
            {QStringLiteral("Prompts"),
             QJsonArray{
                 QJsonObject{{QStringLiteral("Role"), QStringLiteral("user")},
                             {QStringLiteral("Parts"),
                              QJsonArray{QJsonObject{{QStringLiteral("PartType"), QStringLiteral("Text")},
                                                     {QStringLiteral("PartContent"), QStringLiteral("快速排序")}}}}}}}};
    }

    // Streams with no delta callback and blocks until the completion callback hands over the
    // result.
    void streamed(ChatResult *result)
    {
        Waiter<ChatResult> done;
        m_client->streamChat(question(), {}, done.callback(), {});
        *result = done.wait();
    }

    bool logIn(const QString &model)
    {
        auto login = std::make_shared<std::pair<bool, bool>>();
        m_client->login(QStringLiteral("demo"), QStringLiteral("demo123"), [login](bool ok, const LoginInfo &) {
            *login = {true, ok};
        });
        if (!TestSupport::waitUntil([login]() { return login->first; }) || !login->second)
            return false;
        m_client->setExtraHeader(QStringLiteral("Y-ServiceName"), QStringLiteral("岚舟通用"));
        m_client->setExtraHeader(QStringLiteral("Y-Model"), model);
        return true;
    }

private slots:
    void initTestCase() { m_logger = new Logger(this); }

    // listen must succeed before baseUrl can be stored in the settings that the client is built
    // with.
    void init()
    {
        m_server = std::make_unique<StandIn::StandInServer>();
        QVERIFY(m_server->listen());
        m_server->setRequireLogin(true);
        m_settings = std::make_unique<AppSettings>();
        m_settings->setServerAddress(m_server->baseUrl());
        m_client = std::make_unique<ApiClient>(m_logger, m_settings.get());
    }

    // The client goes first because it was given a raw pointer to the settings, and the server
    // goes last so it outlives any connection the client closes.
    void cleanup()
    {
        m_client.reset();
        m_settings.reset();
        m_server.reset();
    }

    // Walks one session in order: a stream before log-in fails, then log-in, balance, catalogue, a
    // paid stream and a painting. Each step relies on the server state that the earlier steps left
    // behind.
    void demoSession()
    {
        ChatResult result;
        streamed(&result);
        QVERIFY(!result.success); // 401 before log-in
        QVERIFY(m_server->requests().last().problems.contains(QStringLiteral("no known bearer token")));

        auto login = std::make_shared<std::pair<bool, bool>>();
        m_client->login(QStringLiteral("demo"), QStringLiteral("demo123"), [login](bool ok, const LoginInfo &) {
            *login = {true, ok};
        });
        QVERIFY(TestSupport::waitUntil([login]() { return login->first; }));
        QVERIFY(login->second);

        // The flag is the ok result itself, so a failed balance request makes the wait time out
        // rather than pass.
        auto balance = std::make_shared<std::pair<bool, double>>(false, 0);
        m_client->getPointsBalance([balance](bool ok, double value) { *balance = {ok, value}; });
        QVERIFY(TestSupport::waitUntil([balance]() { return balance->first; }));
        QCOMPARE(balance->second, StandIn::StandInServer::kDemoPoints);

        Waiter<ApiResponse> catalogue;
        m_client->get(QStringLiteral("AI/v2/GetServiceModel"), catalogue.callback());
        const QJsonArray services = catalogue.wait().data.value(QStringLiteral("data")).toArray();
        QVERIFY(services.size() >= 2);
        const QJsonObject first = services.first().toObject();
        QVERIFY(first.value(QStringLiteral("basePromptPrice")).isDouble());
        const QJsonArray models = first.value(QStringLiteral("modelInfos")).toArray();
        QVERIFY(models.size() >= 2);
        QVERIFY(models.first().toObject().value(QStringLiteral("priceRate")).isDouble());
        bool hasPainter = false;
        for (const QJsonValue &model : models)
            hasPainter |= model.toObject().value(QStringLiteral("isPainter")).toBool();
        QVERIFY(hasPainter);

        // Set by hand, because log-in already happened above and logIn would log in again.
        m_client->setExtraHeader(QStringLiteral("Y-ServiceName"), QStringLiteral("x"));
        m_client->setExtraHeader(QStringLiteral("Y-Model"), QStringLiteral("lan-pro"));
        streamed(&result);
        QVERIFY(result.success);
        QVERIFY(result.message.contains(QStringLiteral("```")));
        QVERIFY(!result.think.isEmpty());
        const double cost = result.usage.points.toDouble();
        QVERIFY(cost > 0);
        // The client's reported cost must match the server's deduction: with kDemoPoints at 100
        // and a cost of 1.5, the server must hold 98.5.
        QCOMPARE(m_server->points(QStringLiteral("demo")), StandIn::StandInServer::kDemoPoints - cost);
        const StandIn::RecordedRequest chat = m_server->requestsTo(QStringLiteral("AI/v2/StreamChat")).last();
        QVERIFY2(chat.problems.isEmpty(), qPrintable(chat.problems.join(QLatin1Char(';'))));

        Waiter<ChatResult> painted;
        m_client->paint(QJsonObject(), painted.callback());
        const ChatResult picture = painted.wait();
        QVERIFY(picture.success);
        int status = 0;
        // The image URL is fetched outside ApiClient, so the PNG must be served at a plain URL
        // without the client's headers.
        const QImage image = QImage::fromData(fetch(picture.imageUrl, &status), "PNG");
        QCOMPARE(status, 200);
        QCOMPARE(image.size(), QSize(256, 256));
    }

    // Posts raw JSON past ApiClient to see exactly what the server records. It answers with state
    // 1, yet lists problems for the plain-text password and the missing Station field, so requests
    // are graded without being refused.
    void checksTheLogInBody()
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(m_server->baseUrl() + QStringLiteral("Login/v2")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply *reply = manager.post(request, R"({"UserName":"demo","Password":"demo123"})");
        TestSupport::waitUntil([reply]() { return reply->isFinished(); });
        QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("state")).toInt(), 1);
        delete reply;
        const StandIn::RecordedRequest r = m_server->requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.rawPath, QByteArray("/Login/v2"));
        QCOMPARE(r.header("content-type"), QByteArray("application/json"));
        QCOMPARE(r.body, QByteArray(R"({"UserName":"demo","Password":"demo123"})"));
        QVERIFY(r.problems.contains(QStringLiteral("Password is not a lower-case MD5 digest")));
        QVERIFY(r.problems.contains(QStringLiteral("Station missing")));
    }

    // Covers the code lookup, where a too-short phone number fails, then registering and logging
    // in as the new user, an appeal and a concept text. The concept name is sent percent-encoded,
    // and the returned text must contain it. Last, the control request arms http-503 for the next
    // AI/v2/Chat call, and the client turns that into its network failure message.
    void registrationAndControlRequests()
    {
        Waiter<ApiResponse> code;
        m_client->get(QStringLiteral("Register/Code?phone=13800000000&t=1"), code.callback());
        QCOMPARE(code.wait().data.value(QStringLiteral("result")).toString(), QStringLiteral("246810"));
        Waiter<ApiResponse> badPhone;
        m_client->get(QStringLiteral("Register/Code?phone=12&t=1"), badPhone.callback());
        QVERIFY(!badPhone.wait().success);

        Waiter<ApiResponse> registered;
        m_client->postJson(
            QStringLiteral("Register"),
            QJsonObject{{QStringLiteral("UserName"), QStringLiteral("新人")},
                        {QStringLiteral("Password"), QStringLiteral("0c9669ec677a29edba9daea8a68227df")}},
            registered.callback());
        QVERIFY(registered.wait().success);
        auto login = std::make_shared<std::pair<bool, bool>>();
        m_client->login(QStringLiteral("新人"), QStringLiteral("a"), [login](bool ok, const LoginInfo &) {
            *login = {true, ok};
        });
        QVERIFY(TestSupport::waitUntil([login]() { return login->first; }));
        QVERIFY(login->second);

        Waiter<ApiResponse> appeal;
        m_client->postJson(QStringLiteral("Account/Appeal"),
                           QJsonObject{{QStringLiteral("UserName"), QStringLiteral("u")},
                                       {QStringLiteral("AppealReason"), QStringLiteral("忘记密码")}},
                           appeal.callback());
        QVERIFY(appeal.wait().success);
        Waiter<ApiResponse> concept;
        m_client->get(QStringLiteral("Concept?ConceptName=%E7%94%A8%E6%88%B7%E5%8D%8F%E8%AE%AE&t=1"),
                      concept.callback());
        QVERIFY(concept.wait().data.value(QStringLiteral("data")).toString().contains(QStringLiteral("用户协议")));

        Waiter<ApiResponse> control;
        m_client->postJson(QStringLiteral("__standin/next"),
                           QJsonObject{{QStringLiteral("api"), QStringLiteral("AI/v2/Chat")},
                                       {QStringLiteral("scenario"), QStringLiteral("http-503")}},
                           control.callback());
        QVERIFY(control.wait().success);
        Waiter<ChatResult> chat;
        m_client->chat(QJsonObject(), chat.callback());
        QCOMPARE(chat.wait().message, QStringLiteral("网络连接失败，请确认连接参数是否正确"));
    }

    // Each row names a model that picks the reply, the deltas it must stream joined together, and
    // the expected result fields. Both failing rows stream the same partial pieces; they differ
    // only in errorCode, empty or ServerError, and only the full 100 KiB answer carries points.
    void streamedScenarios_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("pieces"); // the deltas' content, joined
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("errorCode");
        QTest::addColumn<QString>("points");

        const QString partial = StandIn::StreamScenarios::partialPieces().join(QString());
        QTest::newRow("long-100k") << "long-100k" << StandIn::StreamScenarios::longAnswer(100 * 1024) << true
                                   << QString() << "12.5";
        QTest::newRow("partial-then-fail") << "partial-then-fail" << partial << false << QString() << QString();
        QTest::newRow("partial-then-error") << "partial-then-error" << partial << false << "ServerError" << QString();
    }

    // The wait is raised to 60 s for the long answer. The reply must arrive in more than one
    // delta, and only on success must the message equal the joined deltas. Exactly one stream
    // request must be recorded, with no problems, and all server connections must close
    // afterwards.
    void streamedScenarios()
    {
        QFETCH(QString, model);
        QFETCH(QString, pieces);
        QFETCH(bool, success);
        QFETCH(QString, errorCode);
        QFETCH(QString, points);
        QVERIFY(logIn(model));

        QString received;
        int deltas = 0;
        Waiter<ChatResult> done;
        m_client->streamChat(question(),
                             [&](const QString &content, const QString &) {
                                 received += content;
                                 ++deltas;
                             },
                             done.callback(), {});
        QVERIFY(TestSupport::waitUntil([&]() { return done.state->first; }, 60000));
        const ChatResult result = done.state->second;

        QCOMPARE(received, pieces);
        QVERIFY2(deltas > 1, "the reply came in one piece");
        QCOMPARE(result.success, success);
        QCOMPARE(result.errorCode, errorCode);
        QCOMPARE(result.usage.points, points);
        if (success)
            QCOMPARE(result.message, pieces);
        const QList<StandIn::RecordedRequest> chats = m_server->requestsTo(QStringLiteral("AI/v2/StreamChat"));
        QCOMPARE(chats.size(), 1);
        QVERIFY2(chats.first().problems.isEmpty(), qPrintable(chats.first().problems.join(QLatin1Char(';'))));
        QVERIFY(TestSupport::waitUntil([&]() { return m_server->openConnections() == 0; }));
    }

    // Waits for at least two trickled characters, which must be a prefix of kTrickleText while the
    // request is still open, and then cancels. The server must drop the connection within 3 s and
    // keep no QTimer children, so the trickle's timer ends with it, and the client must not retry.
    void trickleStopsWhenTheClientLeaves()
    {
        QVERIFY(logIn(QStringLiteral("trickle")));
        QString received;
        bool finished = false;
        const ApiClient::RequestId id = m_client->streamChat(
            question(), [&](const QString &content, const QString &) { received += content; },
            [&](const ChatResult &) { finished = true; }, {});
        QVERIFY(TestSupport::waitUntil([&]() { return received.size() >= 2; }, 10000));
        QVERIFY(!finished);
        QVERIFY2(QString::fromUtf8(StandIn::StreamScenarios::kTrickleText).startsWith(received), qPrintable(received));
        QCOMPARE(m_server->openConnections(), 1);

        m_client->cancel(id);
        QVERIFY(TestSupport::waitUntil([&]() { return m_server->openConnections() == 0; }, 3000));
        QVERIFY(m_server->findChildren<QTimer *>().isEmpty());
        QCOMPARE(m_server->requestsTo(QStringLiteral("AI/v2/StreamChat")).size(), 1);
    }

    // The hostile replies by name, shaped through the control request, as the client meets them.
    void hostileScenariosByName_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("outcome"); // error code, message or what was read
        QTest::newRow("redirect-307") << "redirect-307"
                                      << "AI/v2/StreamChat"
                                      << "Redirected";
        QTest::newRow("crlf-token") << "crlf-token"
                                    << "Login/v2"
                                    << "服务器发来的登录令牌含有换行等控制字符，已拒绝登录。";
        QTest::newRow("huge-line") << "huge-line"
                                   << "AI/v2/StreamChat"
                                   << "TooLarge";
        QTest::newRow("flood") << "flood"
                               << "AI/v2/StreamChat"
                               << "TooLarge";
        QTest::newRow("flood-think") << "flood-think"
                                     << "AI/v2/StreamChat"
                                     << "TooLarge";
        QTest::newRow("byte-drip") << "byte-drip"
                                   << "AI/v2/StreamChat"
                                   << "Timeout";
        QTest::newRow("huge-body") << "huge-body"
                                   << "Concept"
                                   << "服务返回的数据超过 32 MB，已停止接收。";
        QTest::newRow("huge-catalogue") << "huge-catalogue"
                                        << "AI/v2/GetServiceModel"
                                        << "100001 services";
    }

    // A second server, target, is given to the control request as location, and it must receive no
    // requests. This shows that a redirect is not followed and that no other scenario reaches it.
    // Each branch uses the client call that matches api and reduces the outcome to one string: the
    // stream error code, the log-in message, or the service count or message for the other APIs.
    void hostileScenariosByName()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, api);
        QFETCH(QString, outcome);
        StandIn::StandInServer target;
        QVERIFY(target.listen());
        // A short silence only where it is the point: a flood from the stand-in on this thread can
        // hold back the client's reads for a while.
        m_client->setTimeoutsForTesting(30000, scenario == QLatin1String("byte-drip") ? 300 : 30000, 30000, 2000);
        Waiter<ApiResponse> control;
        m_client->postJson(QStringLiteral("__standin/next"),
                           QJsonObject{{QStringLiteral("api"), api},
                                       {QStringLiteral("scenario"), scenario},
                                       {QStringLiteral("location"), target.baseUrl()}},
                           control.callback());
        QVERIFY(control.wait().success);

        QString seen;
        if (api == QLatin1String("AI/v2/StreamChat")) {
            Waiter<ChatResult> done;
            m_client->streamChat(question(), {}, done.callback(), {});
            // The wait here outlasts the 300 ms byte-drip timeout, so a Timeout result can arrive
            // before the wait gives up.
            QVERIFY(TestSupport::waitUntil([&]() { return done.state->first; }, 30000));
            seen = done.state->second.errorCode;
        } else if (api == QLatin1String("Login/v2")) {
            auto login = std::make_shared<std::pair<bool, LoginInfo>>();
            m_client->login(QStringLiteral("demo"), QStringLiteral("demo123"), [login](bool, const LoginInfo &info) {
                *login = {true, info};
            });
            QVERIFY(TestSupport::waitUntil([login]() { return login->first; }));
            seen = login->second.message;
        } else {
            Waiter<ApiResponse> reply;
            m_client->get(api, reply.callback());
            QVERIFY(TestSupport::waitUntil([&]() { return reply.state->first; }, 30000));
            const ApiResponse response = reply.state->second;
            const QJsonArray services = response.data.value(QStringLiteral("data")).toArray();
            seen = services.isEmpty() ? response.message : QStringLiteral("%1 services").arg(services.size());
            if (!services.isEmpty())
                QCOMPARE(services.first().toObject().value(QStringLiteral("name")).toString().size(), 10 << 20);
        }
        QCOMPARE(seen, outcome);
        QVERIFY(target.requests().isEmpty());
        // Even hostile replies must leave no connection open on the main server.
        QVERIFY(TestSupport::waitUntil([&]() { return m_server->openConnections() == 0; }));
    }

    // Bytes after a request on its connection are read as a further request, recorded, never answered.
    void recordsWhatFollowsARequestOnItsConnection()
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_server->port());
        QVERIFY(socket.waitForConnected());
        // Both requests are sent in one write on one connection. The server must split them,
        // answer the first cleanly, and record the second with kSmuggledProblem as its only
        // problem.
        socket.write("GET /Concept HTTP/1.1\r\nHost: x\r\n\r\nGET /Smuggled HTTP/1.1\r\nX-A: b\r\n\r\n");
        QVERIFY(TestSupport::waitUntil([&]() { return m_server->requests().size() == 2; }));
        const QList<StandIn::RecordedRequest> requests = m_server->requests();
        QCOMPARE(requests.at(0).apiName(), QStringLiteral("Concept"));
        QVERIFY(requests.at(0).problems.isEmpty());
        QCOMPARE(requests.at(1).apiName(), QStringLiteral("Smuggled"));
        QCOMPARE(requests.at(1).header("X-A"), QByteArray("b"));
        QCOMPARE(requests.at(1).problems, QStringList{QString::fromLatin1(StandIn::StandInServer::kSmuggledProblem)});
    }

    // Starts the server executable on port 0, so the system picks a free port, and reads the line
    // it prints first. The base URL is that line's last space-separated word, and a catalogue
    // fetch there must return 200 with modelInfos. The process is killed and then waited on, so it
    // doesn't outlive the test.
    void runsAsItsOwnProgram()
    {
        QProcess process;
        process.start(QStringLiteral(QM_STANDIN_EXE), {QStringLiteral("--port"), QStringLiteral("0")});
        QVERIFY(process.waitForStarted());
        QVERIFY(TestSupport::waitUntil([&]() { return process.canReadLine(); }));
        const QString first = QString::fromUtf8(process.readLine()).trimmed();
        QVERIFY2(first.startsWith(QStringLiteral("quillmarsh-standin listening on http://127.0.0.1:")),
                 qPrintable(first));
        const QString base = first.section(QLatin1Char(' '), -1);
        int status = 0;
        const QByteArray body = fetch(base + QStringLiteral("AI/v2/GetServiceModel"), &status);
        QCOMPARE(status, 200);
        QVERIFY(body.contains("modelInfos"));
        process.kill();
        process.waitForFinished();
    }
};

QM_TEST_GUILESS_MAIN(TestStandIn)
#include "tst_standin.moc"
