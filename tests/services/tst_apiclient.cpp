/*
 * Drives ApiClient against a local scripted HTTP server held by ClientFixture, checking what goes
 * on the wire and what comes back to callers. Each slot builds a fresh fixture, queues replies per
 * API path on f.server, and calls the client directly or through the run helpers. It then inspects
 * the recorded requests, the returned results, the emitted signals and the log lines checked with
 * f.logged. The static helpers joinUrl, parseResponse and bodyForLog are also tested with no
 * network at all. The one Logger is made in initTestCase and handed to every fixture.
 */
#include "tests/services/ClientFixture.h"
#include "tests/services/ClientProbe.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUrl>

using StandIn::ScriptedReply;

namespace {

// Parses a JSON text into an object for scripting replies; an invalid text or a document that is
// not an object yields an empty object, as QJsonDocument gives for those.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// An address on 127.0.0.1 where nothing listens: connections to it are refused.
QString closedPortUrl()
{
    // Binds a port chosen by the system, reads its number and closes it again, so the returned URL
    // names a local port with no listener; without a loopback listener the helper returns an empty
    // string.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return QString();
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/").arg(port);
}

// Logs in and keeps the event loop running until the callback has run. The shared tuple holds
// whether the callback ran, its ok flag and its info. The lambda holds the tuple too, so a late
// callback still writes to live memory after this function returns. If the wait gives up first,
// *success is false and a default LoginInfo comes back.
LoginInfo loginAs(ApiClient &client, const QString &user, const QString &password, bool *success)
{
    auto state = std::make_shared<std::tuple<bool, bool, LoginInfo>>(false, false, LoginInfo());
    client.login(user, password, [state](bool ok, const LoginInfo &info) { *state = {true, ok, info}; });
    TestSupport::waitUntil([state]() { return std::get<0>(*state); });
    *success = std::get<1>(*state);
    return std::get<2>(*state);
}

} // namespace

class TestApiClient : public QObject
{
    Q_OBJECT

private:
    // Shared by every fixture and parented to the test object, so it lives as long as the test
    // object.
    Logger *m_logger = nullptr;

private slots:
    void initTestCase() { m_logger = new Logger(this); }

    // Each row gives the suffix appended to the server address, the API name passed to the client,
    // and the raw path the server must receive.
    void urlJoining_data()
    {
        QTest::addColumn<QString>("baseSuffix");
        QTest::addColumn<QString>("api");
        QTest::addColumn<QByteArray>("rawPath");
        QTest::addRow("slash added") << QString() << QStringLiteral("Login/v2") << QByteArray("/Login/v2");
        QTest::addRow("base slash") << QStringLiteral("/") << QStringLiteral("Login/v2") << QByteArray("/Login/v2");
        QTest::addRow("name slash") << QString() << QStringLiteral("/Login/v2") << QByteArray("/Login/v2");
        // Both slashes stay in the URL; Qt's HTTP layer merges them on the wire.
        QTest::addRow("both slashes kept")
            << QStringLiteral("/") << QStringLiteral("/Login/v2") << QByteArray("/Login/v2");
        // A base with a path of its own keeps it, and the API name is appended below it.
        QTest::addRow("base with path") << QStringLiteral("/api") << QStringLiteral("Concept")
                                        << QByteArray("/api/Concept");
        // Queries in the API name reach the server unchanged, and percent-encoded bytes are
        // neither decoded nor encoded a second time.
        QTest::addRow("query passes") << QStringLiteral("/") << QStringLiteral("Register/Code?phone=13800000000&t=17")
                                      << QByteArray("/Register/Code?phone=13800000000&t=17");
        QTest::addRow("encoded query passes")
            << QStringLiteral("/") << QStringLiteral("Concept?ConceptName=%E7%94%A8&t=1")
            << QByteArray("/Concept?ConceptName=%E7%94%A8&t=1");
    }

    // Checks one joined URL in three ways: the raw path of the single request on the server, the
    // log line built from QUrl(joinUrl(...)), and, for the row with both slashes, the doubled
    // slash that joinUrl itself keeps.
    void urlJoining()
    {
        QFETCH(QString, baseSuffix);
        QFETCH(QString, api);
        QFETCH(QByteArray, rawPath);
        ClientFixture f(m_logger);
        // The fixture's server listens on a port of its own, so the address is rebuilt from that
        // port and only the suffix varies between rows.
        f.settings.setServerAddress(QStringLiteral("http://127.0.0.1:%1").arg(f.server.port()) + baseSuffix);
        runGet(*f.client, api);
        QCOMPARE(f.server.requests().size(), 1);
        QCOMPARE(f.server.requests().first().rawPath, rawPath);
        // Read back from the settings, so the log check uses exactly the base the client saw.
        const QString base = f.settings.serverAddress();
        QVERIFY(f.logged(QStringLiteral("[API] GET ") + QUrl(ApiClient::joinUrl(base, api)).toString()));
        // Only the row with a slash on both sides enters this branch.
        if (base.endsWith(QLatin1Char('/')) && api.startsWith(QLatin1Char('/')))
            QVERIFY(ApiClient::joinUrl(base, api).endsWith(QStringLiteral("//Login/v2")));
    }

    // Logs in first so that the common headers carry a token, then sends one GET with three extra
    // headers set out of name order.
    void commonHeaders()
    {
        ClientFixture f(m_logger);
        f.server.queueReply(QStringLiteral("Login/v2"),
                            ScriptedReply::json(object(
                                R"({"state":0,"data":{"token":"tok-0123456789abcdef-tail","userName":"张 三"}})")));
        // The reply's userName contains a space and non-ASCII text, and the Y-Username check below
        // expects its percent-encoded UTF-8 form.
        f.settings.setAuthName(QStringLiteral("岚舟 站"));
        f.settings.setAuthCode(QStringLiteral("ac/1"));
        bool ok = false;
        loginAs(*f.client, QStringLiteral("zs"), QStringLiteral("pw"), &ok);
        QVERIFY(ok);
        f.client->setExtraHeader(QStringLiteral("Z-Last"), QStringLiteral("z"));
        f.client->setExtraHeader(QStringLiteral("A-First"), QStringLiteral("值"));
        f.client->setExtraHeader(QStringLiteral("Y-Station"), QStringLiteral("override"));
        runGet(*f.client, QStringLiteral("AI/v2/GetServiceModel"));

        // requestsTo filters by API path, so the earlier Login/v2 request is not the one picked.
        const StandIn::RecordedRequest r = f.server.requestsTo(QStringLiteral("AI/v2/GetServiceModel")).first();
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(r.header("Accept"), QByteArray("application/json"));
        // The bearer token is the one taken from the login reply's data object.
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok-0123456789abcdef-tail"));
        QCOMPARE(r.header("Y-AuthCode"), QByteArray("ac/1"));
        QCOMPARE(r.header("Y-Username"), QByteArray("%E5%BC%A0%20%E4%B8%89"));
        // Extra header values go out as plain UTF-8 bytes, without the percent-encoding used for
        // Y-Username.
        QCOMPARE(r.header("A-First"), QString::fromUtf8("值").toUtf8());
        QCOMPARE(r.header("Y-Station"), QByteArray("override")); // an extra header replaces a common one
        // The order checks expect the common headers in the order Authorization, Y-AuthCode,
        // Y-Username, and the extra headers in name order, although they were set as Z, A, Y.
        const QList<QByteArray> names = r.headerNames();
        QVERIFY(names.indexOf("Authorization") < names.indexOf("Y-AuthCode"));
        QVERIFY(names.indexOf("Y-AuthCode") < names.indexOf("Y-Username"));
        QVERIFY(names.indexOf("A-First") < names.indexOf("Y-Station"));
        QVERIFY(names.indexOf("Y-Station") < names.indexOf("Z-Last"));
        // The log shows the token cut to its first 16 characters followed by three dots, never the
        // whole token.
        QVERIFY(f.logged(QStringLiteral("[API] Authorization: Bearer tok-0123456789ab...")));
    }

    // Runs chatHeaders once for each request kind: streaming chat, plain chat and painting.
    void chatHeaders_data()
    {
        QTest::addColumn<int>("kind"); // 0 stream, 1 chat, 2 paint
        QTest::addRow("stream") << 0;
        QTest::addRow("chat") << 1;
        QTest::addRow("paint") << 2;
    }

    // Sets the chat extra headers in a scrambled order and expects the client to send them in a
    // fixed sequence for each kind rather than in name order.
    void chatHeaders()
    {
        QFETCH(int, kind);
        ClientFixture f(m_logger);
        // X-Other is set last, yet it must come first among the X- and Y- headers.
        f.client->setExtraHeader(QStringLiteral("Y-ForceEffort"), QStringLiteral("high"));
        f.client->setExtraHeader(QStringLiteral("Y-AskForImage"), QStringLiteral("false"));
        f.client->setExtraHeader(QStringLiteral("Y-ServiceName"), QStringLiteral("%E5%B2%9A"));
        f.client->setExtraHeader(QStringLiteral("Y-Model"), QStringLiteral("normal"));
        f.client->setExtraHeader(QStringLiteral("Y-ForceThink"), QStringLiteral("80"));
        f.client->setExtraHeader(QStringLiteral("Y-ForceLimit"), QStringLiteral("2000"));
        f.client->setExtraHeader(QStringLiteral("X-Other"), QStringLiteral("o"));
        if (kind == 0)
            QVERIFY(runStream(*f.client).result.success);
        else
            QVERIFY(runChat(*f.client, kind == 2).success);

        // Only one request is made, so the first recorded request is the chat request.
        const StandIn::RecordedRequest r = f.server.requests().first();
        QList<QByteArray> order;
        // Only the X- and Y- headers are compared here; Accept and Cache-Control are checked
        // separately below.
        for (const QByteArray &name : r.headerNames()) {
            if (name.startsWith("Y-") || name.startsWith("X-"))
                order << name;
        }
        // Plain and streaming chat put Y-AskForImage before Y-ForceEffort, and painting swaps
        // those two. Y-Username and Y-Station come last in every kind.
        const QList<QByteArray> expected =
            kind == 2
                ? QList<QByteArray>{"X-Other",       "Y-ServiceName", "Y-Model",    "Y-ForceThink", "Y-ForceLimit",
                                    "Y-ForceEffort", "Y-AskForImage", "Y-Username", "Y-Station"}
                : QList<QByteArray>{"X-Other",       "Y-ServiceName", "Y-Model",    "Y-ForceThink", "Y-ForceLimit",
                                    "Y-AskForImage", "Y-ForceEffort", "Y-Username", "Y-Station"};
        QCOMPARE(order, expected);
        // Painting sends true whatever the extra header says; the other kinds pass the extra value
        // false through.
        QCOMPARE(r.header("Y-AskForImage"), kind == 2 ? QByteArray("true") : QByteArray("false"));
        // Before any log-in, Y-Username is sent with an empty value rather than left out.
        QVERIFY(r.hasHeader("Y-Username"));
        QCOMPARE(r.header("Y-Username"), QByteArray());
        QCOMPARE(r.header("Y-Station"), QByteArray("%E7%BD%91%E7%AB%99")); // "网站" before any log-in
        // Only the streaming request asks for an event stream and sends Cache-Control no-cache;
        // the other kinds send no Cache-Control header at all.
        QCOMPARE(r.header("Accept"), kind == 0 ? QByteArray("text/event-stream") : QByteArray("application/json"));
        QCOMPARE(r.header("Cache-Control"), kind == 0 ? QByteArray("no-cache") : QByteArray());
    }

    // Each row gives the raw reply body, the expected success flag, the message and the compact
    // JSON of the parsed data. A text state counts as success only when it is exactly ok or 成功,
    // and a numeric state or status only when it is 0. success counts only as the boolean true. An
    // object with none of these keys succeeds, while an empty object fails.
    void envelope_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("data");

        QTest::addRow("state ok") << QByteArray(R"({"state":"ok"})") << true << "ok" << QByteArray(R"({"state":"ok"})");
        QTest::addRow("state 成功") << QByteArray(R"({"state":"成功"})") << true << "成功"
                                    << QByteArray(R"({"state":"成功"})");
        // Matching of a text state is case-sensitive.
        QTest::addRow("state OK respects case")
            << QByteArray(R"({"state":"OK"})") << false << "OK" << QByteArray(R"({"state":"OK"})");
        QTest::addRow("state 0 with message") << QByteArray(R"({"state":0,"message":"done"})") << true << "done"
                                              << QByteArray(R"({"message":"done","state":0})");
        QTest::addRow("state 1") << QByteArray(R"({"state":1,"message":"bad"})") << false << "bad"
                                 << QByteArray(R"({"message":"bad","state":1})");
        // A message that is not a string gives an empty message but leaves the success flag alone.
        QTest::addRow("state 0 message not text")
            << QByteArray(R"({"state":0,"message":5})") << true << "" << QByteArray(R"({"message":5,"state":0})");
        QTest::addRow("state null") << QByteArray(R"({"state":null})") << false << ""
                                    << QByteArray(R"({"state":null})");
        // With status and a result object but no data key, data is the result object itself.
        // Compact JSON lists keys in sorted order, which is why other rows show the whole reply
        // reordered.
        QTest::addRow("status result") << QByteArray(R"({"status":0,"result":{"a":1}})") << true << ""
                                       << QByteArray(R"({"a":1})");
        // Once a data key is present, data stays the whole reply even when result is there too.
        QTest::addRow("status data kept") << QByteArray(R"({"status":0,"data":{},"result":{"a":1}})") << true << ""
                                          << QByteArray(R"({"data":{},"result":{"a":1},"status":0})");
        QTest::addRow("status 2") << QByteArray(R"({"status":2,"message":"no"})") << false << "no"
                                  << QByteArray(R"({"message":"no","status":2})");
        // A status given as the string 0 is not accepted.
        QTest::addRow("status text") << QByteArray(R"({"status":"0"})") << false << ""
                                     << QByteArray(R"({"status":"0"})");
        QTest::addRow("success true") << QByteArray(R"({"success":true})") << true << ""
                                      << QByteArray(R"({"success":true})");
        QTest::addRow("success text") << QByteArray(R"({"success":"true"})") << false << ""
                                      << QByteArray(R"({"success":"true"})");
        QTest::addRow("empty object") << QByteArray("{}") << false << "" << QByteArray("{}");
        QTest::addRow("other object") << QByteArray(R"({"x":1})") << true << "" << QByteArray(R"({"x":1})");
        // A JSON string whose content is an object is unwrapped once, after the surrounding
        // blanks; the message then comes from the inner object.
        QTest::addRow("encoded object") << QByteArray(" \"{\\\"state\\\":0,\\\"message\\\":\\\"m\\\"}\" ") << true
                                        << "m" << QByteArray(R"({"message":"m","state":0})");
        // An encoded empty object counts as a parse failure, unlike the bare {} row, which fails
        // without the parse-failure message.
        QTest::addRow("encoded empty object") << QByteArray(R"("{}")") << false << "JSON 解析失败" << QByteArray("{}");
        // Anything that does not yield an object, including an empty body, fails with the
        // parse-failure message and an empty data object.
        QTest::addRow("not json") << QByteArray("<html>") << false << "JSON 解析失败" << QByteArray("{}");
        QTest::addRow("array") << QByteArray("[1]") << false << "JSON 解析失败" << QByteArray("{}");
        QTest::addRow("empty body") << QByteArray() << false << "JSON 解析失败" << QByteArray("{}");
    }

    // rawBody must always equal the body read as UTF-8, whatever the outcome of the parse.
    void envelope()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(QByteArray, data);
        const ApiResponse parsed = ApiClient::parseResponse(body);
        QCOMPARE(parsed.success, success);
        QCOMPARE(parsed.message, message);
        QCOMPARE(QJsonDocument(parsed.data).toJson(QJsonDocument::Compact), data);
        QCOMPARE(parsed.rawBody, QString::fromUtf8(body));
    }

    // Covers three paths through a real socket: a business failure with HTTP 200, an HTTP error
    // status with a JSON body, and a POST.
    void replyThroughTheWire()
    {
        ClientFixture f(m_logger);
        // Both spies count across the whole slot, so later counts include the earlier requests.
        QSignalSpy finished(f.client.get(), &ApiClient::requestFinished);
        QSignalSpy errors(f.client.get(), &ApiClient::networkError);
        f.server.queueReply(QStringLiteral("Concept"), ScriptedReply::json(object(R"({"state":1,"message":"不行"})")));
        ApiResponse r = runGet(*f.client, QStringLiteral("Concept"));
        QVERIFY(!r.success);
        QCOMPARE(r.message, QStringLiteral("不行"));
        QCOMPARE(r.rawBody, QStringLiteral(R"({"message":"不行","state":1})"));
        QVERIFY(f.logged(QStringLiteral("[API] Concept 业务失败: 不行")));
        QCOMPARE(finished.size(), 1);
        // The second argument of requestFinished is false for this business failure.
        QCOMPARE(finished.first().at(1).toBool(), false);

        // A 503 is treated as a network failure even though its body is JSON. The body is only
        // logged, and the result carries the generic network message with empty rawBody and data.
        f.server.queueReply(QStringLiteral("Concept"),
                            ScriptedReply::json(object(R"({"state":1,"message":"坏了"})"), 503));
        r = runGet(*f.client, QStringLiteral("Concept"));
        QVERIFY(!r.success);
        QCOMPARE(r.message, QStringLiteral("网络连接失败，请确认连接参数是否正确"));
        QVERIFY(r.rawBody.isEmpty());
        QVERIFY(r.data.isEmpty());
        // networkError has fired once so far, for the HTTP error only and not for the earlier
        // business failure.
        QCOMPARE(errors.size(), 1);
        QVERIFY(f.logged(QStringLiteral("[API] Concept GET 失败 (HTTP 503): ")));
        QVERIFY(f.logged(QStringLiteral("响应体:\n{\"message\":\"坏了\",\"state\":1}")));

        // The callback captures done by reference, and waitUntil keeps the event loop running
        // until it turns true.
        bool done = false;
        f.client->postJson(QStringLiteral("Register"), QJsonObject{{QStringLiteral("UserName"), QString()}},
                           [&](const ApiResponse &response) {
                               done = true;
                               QCOMPARE(response.message, QStringLiteral("请填写账号"));
                           });
        QVERIFY(TestSupport::waitUntil([&]() { return done; }));
        // An empty QString is sent as an empty JSON string in compact form, and the method is
        // POST.
        QCOMPARE(f.server.requestsTo(QStringLiteral("Register")).first().body, QByteArray(R"({"UserName":""})"));
        QCOMPARE(f.server.requestsTo(QStringLiteral("Register")).first().method, QByteArray("POST"));
    }

    // Logs in with credentials that the default Login/v2 reply here accepts, then makes a failing
    // log-in, checking what the client keeps, sends and logs.
    void loginSuccessKeepsIdentity()
    {
        ClientFixture f(m_logger);
        f.settings.setAuthName(QStringLiteral("测试站"));
        f.settings.setAuthCode(QStringLiteral("AC-1"));
        bool ok = false;
        const LoginInfo info = loginAs(*f.client, QStringLiteral("demo"), QStringLiteral("demo123"), &ok);
        QVERIFY(ok);
        QCOMPARE(info.userName, QStringLiteral("demo"));
        QCOMPARE(info.password, QStringLiteral("demo123"));
        QCOMPARE(info.station, QStringLiteral("测试站"));
        QCOMPARE(info.authCode, QStringLiteral("AC-1"));
        // The token is expected to be 64 characters long, and think to default to 80.
        QCOMPARE(info.token.size(), 64);
        QCOMPARE(info.think, 80);
        QCOMPARE(f.client->token(), info.token);
        QCOMPARE(f.client->station(), QStringLiteral("测试站"));
        QCOMPARE(f.client->password(), QStringLiteral("demo123"));

        const StandIn::RecordedRequest r = f.server.requestsTo(QStringLiteral("Login/v2")).first();
        // problems lists what the server found wrong with the request; the failure text joins its
        // entries with semicolons.
        QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.join(QLatin1Char(';'))));
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        // The Password field carries this fixed digest and not the plain password.
        QCOMPARE(body.value(QStringLiteral("Password")).toString(), QStringLiteral("629ecde99b6124eda55916d7ee4a0ae8"));
        QCOMPARE(body.value(QStringLiteral("Station")).toString(), QStringLiteral("测试站"));
        QVERIFY(!r.hasHeader("Authorization")); // no identity before the first log-in

        // The digest is the credential: it never reaches the log, the rest of the body does.
        QVERIFY(f.logged(QStringLiteral("[API] → 请求体:\n")));
        // Masking keeps the key and puts *** in place of its value.
        QVERIFY(f.logged(QStringLiteral("\"Password\":\"***\"")));
        QVERIFY(f.logged(QStringLiteral("\"UserName\":\"demo\"")));
        QVERIFY(!f.logged(QStringLiteral("629ecde99b6124eda55916d7ee4a0ae8")));
        QVERIFY(f.logged(QStringLiteral("登录成功: demo")));
        // The session token in the reply is a credential too: only the shortened header line shows it.
        QVERIFY(!f.logged(info.token));
        QVERIFY(f.logged(QStringLiteral("\"token\":\"***\"")));

        // A later failed log-in leaves the identity as it was and hands back what was prepared.
        f.settings.setAuthName(QStringLiteral("别的站"));
        // The returned info is built from the settings at call time, so it shows the new station
        // even though the client keeps its earlier one.
        const LoginInfo failed = loginAs(*f.client, QStringLiteral("demo"), QStringLiteral("wrong"), &ok);
        QVERIFY(!ok);
        QCOMPARE(failed.userName, QStringLiteral("demo"));
        QCOMPARE(failed.station, QStringLiteral("别的站"));
        QVERIFY(failed.token.isEmpty());
        // The token and station held by the client are unchanged by the failed log-in.
        QCOMPARE(f.client->token(), info.token);
        QCOMPARE(f.client->station(), QStringLiteral("测试站"));
        QVERIFY(f.logged(QStringLiteral("登录失败: 用户名或密码错误")));
        // The second log-in carries the identity of the first.
        QCOMPARE(f.server.requestsTo(QStringLiteral("Login/v2")).at(1).header("Authorization"),
                 "Bearer " + info.token.toUtf8());
    }

    // A reply with state 0 but no data object is not a successful log-in. The returned info still
    // carries the default think of 80 and limit of 2000, and no user name is stored.
    void loginWithoutDataFails()
    {
        ClientFixture f(m_logger);
        f.server.queueReply(QStringLiteral("Login/v2"), ScriptedReply::json(object(R"({"state":0,"message":"ok"})")));
        bool ok = true;
        const LoginInfo info = loginAs(*f.client, QStringLiteral("u"), QStringLiteral("p"), &ok);
        QVERIFY(!ok);
        QCOMPARE(info.think, 80);
        QCOMPARE(info.limit, 2000);
        QVERIFY(f.client->userName().isEmpty());
    }

    // Rows pair a body with its expected log text. Password and token values become *** as a
    // quoted string, and the Password key is matched case-sensitively. A body that masks nothing
    // is logged byte for byte, while a masked JSON body comes back as compact JSON with sorted
    // keys.
    void maskedBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("logged");
        QTest::addRow("top level") << QByteArray(R"({"Password":"abc","UserName":"u"})")
                                   << QStringLiteral(R"({"Password":"***","UserName":"u"})");
        QTest::addRow("nested") << QByteArray(R"({"a":[{"Password":"x"}]})")
                                << QStringLiteral(R"({"a":[{"Password":"***"}]})");
        QTest::addRow("no password unchanged")
            << QByteArray("{ \"password\" : 1 }") << QStringLiteral("{ \"password\" : 1 }");
        QTest::addRow("not json") << QByteArray("Password=abc") << QStringLiteral("Password=abc");
        // The masked reply is serialised again, so its keys are sorted and its spacing dropped.
        QTest::addRow("reply token at depth") << QByteArray(R"({"state":0,"data":{"token":"t-1","think":80}})")
                                              << QStringLiteral(R"({"data":{"think":80,"token":"***"},"state":0})");
        // A token of any JSON type, here a number, is replaced by the string ***.
        QTest::addRow("token of another kind")
            << QByteArray(R"({"data":{"token":12345}})") << QStringLiteral(R"({"data":{"token":"***"}})");
        // A reply encoded inside a JSON string is masked inside and then encoded as a string
        // again.
        QTest::addRow("reply in a JSON string")
            << QByteArray("\"{\\\"data\\\":{\\\"token\\\":\\\"t-1\\\",\\\"limit\\\":5}}\"")
            << QStringLiteral("\"{\\\"data\\\":{\\\"token\\\":\\\"***\\\",\\\"limit\\\":5}}\"");
        // Cut-off text that is not valid JSON is masked as text: everything after the token's
        // opening quote becomes ***.
        QTest::addRow("reply cut short") << QByteArray("{\"data\":{\"token\" : \"t-12345")
                                         << QStringLiteral("{\"data\":{\"token\" : \"***");
        // Only a key named exactly token is masked; tokens is left alone.
        QTest::addRow("no token unchanged")
            << QByteArray(R"({"data":{"tokens":3}})") << QStringLiteral(R"({"data":{"tokens":3}})");

        // Longer than 4096 bytes: the head alone, masked as text, and the full length.
        const QByteArray pad(5000, 'x');
        // The text before the pad is 22 bytes, and the body is 22 + 5000 + 2 = 5024 bytes. The
        // first 4096 bytes keep 4074 x. Masking abc as *** keeps the length, so the log shows 4096
        // - 22 x followed by the total.
        QTest::addRow("long body cut") << QByteArray("{\"token\":\"abc\",\"pad\":\"" + pad + "\"}")
                                       << QStringLiteral("{\"token\":\"***\",\"pad\":\"") +
                                              QString(4096 - 22, QLatin1Char('x')) +
                                              QStringLiteral("…（共 5024 字节，只记下前 4096 字节）");
        // The 8 bytes before the pad, 4069 x and the 14 bytes up to the secret's opening quote
        // make 4091 bytes. The 4096-byte cut therefore falls five characters into the 16-character
        // secret. That fragment is still masked, and the total is 4091 + 16 + 2 = 4109.
        QTest::addRow("secret cut by the end of the head")
            << QByteArray("{\"pad\":\"" + QByteArray(4069, 'x') + "\",\"Password\":\"0123456789abcdef\"}")
            << QStringLiteral("{\"pad\":\"") + QString(4069, QLatin1Char('x')) +
                   QStringLiteral("\",\"Password\":\"***…（共 4109 字节，只记下前 4096 字节）");
        // The 30 bytes before the pad keep their length when 12345 becomes a quoted ***, leaving
        // 4096 - 30 x; the total is 30 + 5000 + 3 = 5033.
        QTest::addRow("number token in a long body")
            << QByteArray("{\"data\":{\"token\":12345,\"pad\":\"" + pad + "\"}}")
            << QStringLiteral("{\"data\":{\"token\":\"***\",\"pad\":\"") + QString(4096 - 30, QLatin1Char('x')) +
                   QStringLiteral("…（共 5033 字节，只记下前 4096 字节）");
        // The three-byte UTF-8 character would straddle the 4096th byte, so the cut stops at 4095
        // bytes and drops the character whole; the total is 4095 + 3 + 5000.
        QTest::addRow("cut never splits a character")
            << QByteArray(QByteArray(4095, 'x') + "文" + pad)
            << QString(4095, QLatin1Char('x')) +
                   QStringLiteral("…（共 %1 字节，只记下前 4096 字节）").arg(4095 + 3 + 5000);
    }

    void maskedBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, logged);
        // bodyForLog is static, so the masking is checked without any client or server.
        QCOMPARE(ApiClient::bodyForLog(body), logged);
    }

    // Only a service that could not be reached is told apart; every answer it gave is a plain failure.
    void unreachableServiceIsToldApart_data()
    {
        // Each row names how the log-in fails: no listener, a server that never answers, an HTTP
        // 500, or a wrong password.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("unreachable");
        QTest::addRow("connection refused") << QStringLiteral("refused") << true;
        QTest::addRow("no answer in time") << QStringLiteral("silent") << true;
        QTest::addRow("HTTP error status") << QStringLiteral("http-500") << false;
        QTest::addRow("password refused") << QStringLiteral("wrong") << false;
    }

    void unreachableServiceIsToldApart()
    {
        QFETCH(QString, how);
        QFETCH(bool, unreachable);
        ClientFixture f(m_logger);
        // Short time-outs keep the silent row quick. The fourth argument is the grace, which the
        // watchdog slots set below zero instead.
        f.client->setTimeoutsForTesting(300, 300, 300, 2000);
        // The refused row points the client at a port where nothing listens instead of at the
        // fixture's server.
        if (how == QLatin1String("refused"))
            f.settings.setServerAddress(closedPortUrl());
        else if (how == QLatin1String("silent"))
            f.server.queueReply(QStringLiteral("Login/v2"), ScriptedReply::silent());
        else if (how == QLatin1String("http-500"))
            f.server.queueReply(QStringLiteral("Login/v2"), ScriptedReply::json(object(R"({"state":1})"), 500));
        bool ok = true;
        // Only the wrong-password row sends a password other than demo123.
        const LoginInfo info =
            loginAs(*f.client, QStringLiteral("demo"),
                    how == QLatin1String("wrong") ? QStringLiteral("nope") : QStringLiteral("demo123"), &ok);
        QVERIFY(!ok);
        QCOMPARE(info.serverUnreachable, unreachable);
        // A plain request afterwards carries the same flag in its ApiResponse. It is checked only
        // for the refused address, where every request fails to connect.
        const ApiResponse plain = runGet(*f.client, QStringLiteral("Concept"));
        if (how == QLatin1String("refused"))
            QVERIFY(plain.serverUnreachable);
    }

    // Rows cover where the amount may sit: result, data.result, result.result, data or the top
    // level. It may be under paidAmount or PaidAmount, as a number or as numeric text. Text that
    // is not a number, an empty object, a business failure and an HTTP error all report false with
    // 0.
    void pointsBalance_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("balance");
        QTest::addRow("status result") << QByteArray(R"({"status":0,"result":{"paidAmount":12.5}})") << 200 << true
                                       << 12.5;
        QTest::addRow("data result text")
            << QByteArray(R"({"state":0,"data":{"result":{"paidAmount":"88.25"}}})") << 200 << true << 88.25;
        QTest::addRow("result result capital")
            << QByteArray(R"({"state":0,"result":{"result":{"PaidAmount":3}}})") << 200 << true << 3.0;
        // A null paidAmount falls through to PaidAmount in the same object.
        QTest::addRow("null falls to capital")
            << QByteArray(R"({"state":0,"data":{"paidAmount":null,"PaidAmount":7}})") << 200 << true << 7.0;
        QTest::addRow("letters") << QByteArray(R"({"state":0,"data":{"paidAmount":"abc"}})") << 200 << false << 0.0;
        // A data object without any amount falls back to the top-level paidAmount.
        QTest::addRow("top level fallback")
            << QByteArray(R"({"state":0,"paidAmount":5,"data":{"x":1}})") << 200 << true << 5.0;
        QTest::addRow("empty inner") << QByteArray(R"({"state":0,"data":{"result":{}}})") << 200 << false << 0.0;
        QTest::addRow("business failure") << QByteArray(R"({"state":1,"paidAmount":5})") << 200 << false << 0.0;
        QTest::addRow("http error") << QByteArray(R"({"paidAmount":5})") << 500 << false << 0.0;
    }

    void pointsBalance()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(bool, ok);
        QFETCH(double, balance);
        ClientFixture f(m_logger);
        f.server.queueReply(QStringLiteral("User/GetBasicUserInfo"), ScriptedReply::raw(body, status));
        // The value starts at -1, so the compared balance can only match a row if the callback
        // wrote it.
        auto state = std::make_shared<std::tuple<bool, bool, double>>(false, false, -1);
        f.client->getPointsBalance([state](bool okay, double value) { *state = {true, okay, value}; });
        QVERIFY(TestSupport::waitUntil([state]() { return std::get<0>(*state); }));
        QCOMPARE(std::get<1>(*state), ok);
        QCOMPARE(std::get<2>(*state), balance);
        // Only the prefix with the outcome flag is checked, not the number that follows it.
        QVERIFY(f.logged(QStringLiteral("[API] 积分余额查询: ok=%1 value=").arg(ok ? "true" : "false")));
    }

    // Starts four requests of different kinds back to back and records the order in which signals
    // and callbacks arrive.
    void callbacksComeLaterAndAfterTheSignal()
    {
        ClientFixture f(m_logger);
        QStringList events;
        connect(f.client.get(), &ApiClient::requestFinished, this, [&]() { events << QStringLiteral("signal"); });
        connect(f.client.get(), &ApiClient::requestStarted, this, [&]() { events << QStringLiteral("started"); });
        f.client->get(QStringLiteral("Concept"), [&](const ApiResponse &) { events << QStringLiteral("callback"); });
        f.client->getPointsBalance([&](bool, double) { events << QStringLiteral("balance"); });
        f.client->chat(QJsonObject(), [&](const ChatResult &) { events << QStringLiteral("chat"); });
        f.client->streamChat(QJsonObject(), {}, [&](const ChatResult &) { events << QStringLiteral("stream"); }, {});
        // Right after the four calls only two requestStarted signals have been seen and no
        // callback has run, so no callback fires inside the call that started it.
        QCOMPARE(events, QStringList({"started", "started"}));
        // Eight events are awaited in all, including both started signals and the four callbacks.
        QVERIFY(TestSupport::waitUntil([&]() { return events.size() == 8; }));
        // requestFinished is emitted before the get callback runs.
        QVERIFY(events.indexOf(QStringLiteral("signal")) < events.indexOf(QStringLiteral("callback")));
        QVERIFY(events.contains(QStringLiteral("balance")));
        QVERIFY(events.contains(QStringLiteral("chat")));
        QVERIFY(events.contains(QStringLiteral("stream")));
    }

    // Queues delayed replies for a GET, a stream and a chat, destroys the client while they are
    // still pending, and checks that none of its callbacks run.
    void callbacksDroppedWhenClientGone()
    {
        ClientFixture f(m_logger);
        int calls = 0;
        for (const char *api : {"Concept", "AI/v2/StreamChat", "AI/v2/Chat"}) {
            ScriptedReply slow = ScriptedReply::json(object(R"({"state":0,"data":"x"})"));
            // Each first write is held back 100 ms, so the client is gone before any reply data
            // arrives.
            slow.writes.first().delayMs = 100;
            f.server.queueReply(QString::fromLatin1(api), slow);
        }
        f.client->get(QStringLiteral("Concept"), [&](const ApiResponse &) { ++calls; });
        f.client->streamChat(
            QJsonObject(), [&](const QString &, const QString &) { ++calls; }, [&](const ChatResult &) { ++calls; },
            [&](const QString &) { ++calls; });
        f.client->chat(QJsonObject(), [&](const ChatResult &) { ++calls; });
        // All three requests must have reached the server before the client is destroyed.
        QVERIFY(TestSupport::waitUntil([&]() { return f.server.requests().size() == 3; }));
        // Answered by the stand-in after the three slow replies were written.
        ClientProbe probe(f.client.get(), &f.server, 150);
        // Destroys the client while its three replies are in flight.
        f.client.reset();
        // A second client on the same logger and settings carries the probe's round trip. An empty
        // list and calls still at 0 show that nothing of the destroyed client fired.
        ApiClient other(f.logger, &f.settings);
        QCOMPARE(probe.roundTripThrough(&other), QStringList());
        QCOMPARE(calls, 0);
    }

    void watchdogAbortsWhenNoData()
    {
        ClientFixture f(m_logger);
        // Grace below zero puts the watchdog ahead of the transfer time-out.
        f.client->setTimeoutsForTesting(2000, 2000, 2000, -1900);
        // The first argument of networkError is the reply's error text.
        QSignalSpy errors(f.client.get(), &ApiClient::networkError);
        f.server.queueReply(QStringLiteral("Concept"), ScriptedReply::silent());
        QElapsedTimer clock;
        clock.start();
        const ApiResponse r = runGet(*f.client, QStringLiteral("Concept"));
        // Well under the 2000 ms transfer time-out, so it was the watchdog that ended the request.
        QVERIFY(clock.elapsed() < 1500);
        QCOMPARE(r.message, QStringLiteral("网络连接失败，请确认连接参数是否正确"));
        QCOMPARE(errors.size(), 1);
        // Operation canceled is the text Qt gives an aborted reply, so the reply was aborted
        // rather than timed out.
        QCOMPARE(errors.first().at(0).toString(), QStringLiteral("Operation canceled"));
    }

    // The stream sends one delta and then stalls. Because data arrived, the watchdog must leave
    // the reply alone, and the transfer time-out ends it instead.
    void watchdogLeavesAReplyWithData()
    {
        ClientFixture f(m_logger);
        f.client->setTimeoutsForTesting(300, 300, 300, -250);
        f.server.queueReply(QStringLiteral("AI/v2/StreamChat"),
                            ScriptedReply::eventStream({StandIn::Events::delta(QStringLiteral("半"), QString())}, 0,
                                                       ScriptedReply::Ending::Stall));
        QElapsedTimer clock;
        clock.start();
        const StreamOutcome out = runStream(*f.client);
        QVERIFY(out.finished);
        // Finishing at 250 ms or later rules out an early abort by the watchdog.
        QVERIFY2(clock.elapsed() >= 250, "aborted by the watchdog although data had arrived");
        QCOMPARE(out.contents, QStringList{QStringLiteral("半")});
        // The received delta is kept, and the outcome is reported as a Timeout.
        QCOMPARE(out.result.errorCode, QStringLiteral("Timeout"));
    }

    // Plain chat and painting each hang on a silent server. Both must end within a second with the
    // time-out message and code, and each logs its own failure line.
    void transferTimeout()
    {
        ClientFixture f(m_logger);
        f.client->setTimeoutsForTesting(150, 150, 150, 2000);
        f.server.queueReply(QStringLiteral("AI/v2/Chat"), ScriptedReply::silent());
        f.server.queueReply(QStringLiteral("AI/v2/Paint"), ScriptedReply::silent());
        // One silent reply is queued for each kind, and they are used in this order.
        for (bool painting : {false, true}) {
            QElapsedTimer clock;
            clock.start();
            const ChatResult r = runChat(*f.client, painting);
            QVERIFY(clock.elapsed() < 1000);
            QVERIFY(!r.success);
            QCOMPARE(r.message, QStringLiteral("请求超时，请检查网络后重试"));
            QCOMPARE(r.errorCode, QStringLiteral("Timeout"));
        }
        QVERIFY(f.logged(QStringLiteral("[API] 非流式聊天失败: ")));
        QVERIFY(f.logged(QStringLiteral("[API] 绘画失败: ")));
    }
};

QM_TEST_GUILESS_MAIN(TestApiClient)
#include "tst_apiclient.moc"
