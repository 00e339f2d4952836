// What a service can make the client send: no redirect is followed, so credentials and bodies go
// to the configured server only, and nothing it sends can add a header line or a request.
#include "tests/services/ClientFixture.h"
#include "tests/services/ClientProbe.h"
#include "tests/support/TestMain.h"
#include "tools/standin/HostileReplies.h"

#include <QScopeGuard>

using StandIn::RecordedRequest;
namespace Hostile = StandIn::Hostile;

namespace {

const QString kLogin = QStringLiteral("Login/v2");
const QString kStream = QStringLiteral("AI/v2/StreamChat");
const QString kChat = QStringLiteral("AI/v2/Chat");
const QString kPaint = QStringLiteral("AI/v2/Paint");
const QString kCatalogue = QStringLiteral("AI/v2/GetServiceModel");

struct Answer
{
    bool success = false;
    QString message;
    QString errorCode;
};

// One request of the kind the api name stands for, through the client, and how it ended.
Answer ask(ApiClient &client, const QString &api)
{
    if (api == kLogin) {
        const LoginOutcome login = runLogin(client);
        return {login.success, login.info.message, QString()};
    }
    if (api == kStream) {
        const StreamOutcome stream = runStream(client);
        return {stream.result.success, stream.result.message, stream.result.errorCode};
    }
    if (api == kChat || api == kPaint) {
        const ChatResult result = runChat(client, api == kPaint);
        return {result.success, result.message, result.errorCode};
    }
    const ApiResponse response = runGet(client, api);
    return {response.success, response.message, QString()};
}

QStringList apiNames(const QList<RecordedRequest> &requests)
{
    QStringList names;
    for (const RecordedRequest &request : requests)
        names << request.apiName();
    return names;
}

} // namespace

class TestHostileService : public QObject
{
    Q_OBJECT

private:
    Logger *m_logger = nullptr;

private slots:
    void initTestCase() { m_logger = new Logger(this); }

    // The redirect's target never hears of the client, and its body (a log-in success) is not used.
    void redirectsAreNeverFollowed_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("toOtherServer");
        QTest::addColumn<QString>("errorCode");
        for (int status : {301, 302, 303, 307, 308})
            QTest::addRow("log-in, %d", status) << kLogin << status << true << QString();
        QTest::addRow("log-in, same server") << kLogin << 302 << false << QString();
        QTest::addRow("stream, 302") << kStream << 302 << true << "Redirected";
        QTest::addRow("stream, 307") << kStream << 307 << true << "Redirected";
        QTest::addRow("stream, same server") << kStream << 307 << false << "Redirected";
        QTest::addRow("catalogue, 302") << kCatalogue << 302 << true << QString();
        QTest::addRow("catalogue, same server") << kCatalogue << 301 << false << QString();
        QTest::addRow("chat, 307") << kChat << 307 << true << "Redirected";
        QTest::addRow("paint, 308") << kPaint << 308 << true << "Redirected";
    }

    void redirectsAreNeverFollowed()
    {
        QFETCH(QString, api);
        QFETCH(int, status);
        QFETCH(bool, toOtherServer);
        QFETCH(QString, errorCode);
        ClientFixture f(m_logger);
        StandIn::StandInServer target;
        QVERIFY(target.listen());
        const auto restore = qScopeGuard([&f] {
            f.settings.setAuthName(QString());
            f.settings.setAuthCode(QString());
        });
        f.settings.setAuthName(QStringLiteral("测试站"));
        f.settings.setAuthCode(QStringLiteral("AC-1"));
        const LoginOutcome first = runLogin(*f.client);
        QVERIFY(first.success);

        const QString location = (toOtherServer ? target.baseUrl() : f.server.baseUrl()) + QStringLiteral("Elsewhere");
        f.server.queueReply(api, Hostile::redirect(status, location.toUtf8()));
        ClientProbe probe(f.client.get(), &f.server);
        const Answer answer = ask(*f.client, api);

        QVERIFY(!answer.success);
        QCOMPARE(
            answer.message,
            QStringLiteral("服务器要求转到另一地址 %1，为保护账号信息已拒绝。请检查服务器地址设置。").arg(location));
        QCOMPARE(answer.errorCode, errorCode);
        QVERIFY(f.logged(QStringLiteral("HTTP %1 要求转到 %2：任何转址都不跟随").arg(status).arg(location)));
        // The one request, and nothing after it, here or there.
        QCOMPARE(probe.roundTrip(), QStringList{api});
        QVERIFY(target.requests().isEmpty());
        QVERIFY(f.server.requestsTo(QStringLiteral("Elsewhere")).isEmpty());
        QCOMPARE(f.client->token(), first.info.token);
    }

    // A token that could end its header line is refused; the identity stays as it was.
    void logInRefusesATokenWithControlCharacters_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addRow("CR LF, a header and a request") << Hostile::injectingToken();
        QTest::addRow("line feed alone") << QStringLiteral("t0k\nX-Injected: yes");
        QTest::addRow("NUL") << QString::fromLatin1("t0k\0X-Injected", 14);
        QTest::addRow("escape") << QStringLiteral("t0k\x1b[2J");
    }

    void logInRefusesATokenWithControlCharacters()
    {
        QFETCH(QString, token);
        ClientFixture f(m_logger);
        const LoginOutcome first = runLogin(*f.client);
        QVERIFY(first.success);
        f.server.queueReply(kLogin, Hostile::loginWithToken(token));

        const LoginOutcome login = runLogin(*f.client);
        QVERIFY(!login.success);
        QCOMPARE(login.info.message, QStringLiteral("服务器发来的登录令牌含有换行等控制字符，已拒绝登录。"));
        QVERIFY(login.info.token.isEmpty());
        QCOMPARE(f.client->token(), first.info.token);
        QVERIFY(f.logged(QStringLiteral("登录失败: 服务器发来的登录令牌含有换行等控制字符")));
        QVERIFY(!f.logged(QStringLiteral("t0k")));

        runGet(*f.client, QStringLiteral("Concept"));
        QVERIFY(runStream(*f.client).result.success);
        QCOMPARE(apiNames(f.server.requests()), QStringList({kLogin, kLogin, QStringLiteral("Concept"), kStream}));
        for (const RecordedRequest &request : f.server.requests().mid(1)) {
            QCOMPARE(request.header("Authorization"), "Bearer " + first.info.token.toUtf8());
            QVERIFY(!request.hasHeader(Hostile::kInjectedHeader));
        }
    }

    // The station and the auth code become header values: holding a control character, the
    // log-in is refused before anything is sent.
    void logInRefusesSettingsWithControlCharacters_data()
    {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("authCode");
        QTest::addColumn<QString>("message");
        const QString stationRefused = QStringLiteral("站点名称含有换行等控制字符，无法登录，请检查设置。");
        const QString codeRefused = QStringLiteral("授权码含有换行等控制字符，无法登录，请检查设置。");
        QTest::addRow("station with CR LF") << QStringLiteral("站\r\nX-Injected: yes") << QString() << stationRefused;
        QTest::addRow("auth code with CR LF") << QString() << QStringLiteral("ac\r\nX-Injected: yes") << codeRefused;
        QTest::addRow("auth code with NUL") << QString() << QString::fromLatin1("ac\0", 3) << codeRefused;
    }

    void logInRefusesSettingsWithControlCharacters()
    {
        QFETCH(QString, station);
        QFETCH(QString, authCode);
        QFETCH(QString, message);
        ClientFixture f(m_logger);
        // The settings outlive the fixture in the test's profile.
        const auto restore = qScopeGuard([&f] {
            f.settings.setAuthName(QString());
            f.settings.setAuthCode(QString());
        });
        f.settings.setAuthName(station);
        f.settings.setAuthCode(authCode);
        ClientProbe probe(f.client.get(), &f.server);
        const LoginOutcome login = runLogin(*f.client);
        QVERIFY(!login.success);
        QCOMPARE(login.info.message, message);
        QVERIFY(f.logged(QStringLiteral("登录失败: ") + message));
        QCOMPARE(probe.roundTrip(), QStringList());
        QVERIFY(f.client->token().isEmpty());
    }

    // Whatever header the client was given, a request that would carry a line break, a NUL or a
    // name that is no header name is not sent at all.
    void headersThatCouldEndTheirLineAreNotSent_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("errorCode");
        const QString injected = QStringLiteral("normal\r\nX-Injected: yes");
        QTest::addRow("value CR LF, get") << "Concept"
                                          << "Y-Model" << injected << "Y-Model" << QString();
        QTest::addRow("value CR LF, stream") << kStream << "Y-Model" << injected << "Y-Model"
                                             << "Unsendable";
        QTest::addRow("value CR LF, chat") << kChat << "Y-ServiceName" << injected << "Y-ServiceName"
                                           << "Unsendable";
        QTest::addRow("value CR LF, paint") << kPaint << "X-Other" << injected << "X-Other"
                                            << "Unsendable";
        QTest::addRow("value line feed, log-in") << kLogin << "X-Other"
                                                 << "a\nX-Injected: yes"
                                                 << "X-Other" << QString();
        QTest::addRow("value NUL, stream")
            << kStream << "Y-ForceThink" << QString::fromLatin1("80\0", 3) << "Y-ForceThink"
            << "Unsendable";
        QTest::addRow("name with CR LF, get") << "Concept"
                                              << "X-A\r\nX-Injected"
                                              << "yes"
                                              << "X-A%0D%0AX-Injected" << QString();
        QTest::addRow("name with a space, stream") << kStream << "X Injected"
                                                   << "yes"
                                                   << "X%20Injected"
                                                   << "Unsendable";
    }

    void headersThatCouldEndTheirLineAreNotSent()
    {
        QFETCH(QString, api);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, shownName);
        QFETCH(QString, errorCode);
        ClientFixture f(m_logger);
        f.client->setExtraHeader(name, value);
        ClientProbe probe(f.client.get(), &f.server);
        const Answer answer = ask(*f.client, api);
        QVERIFY(!answer.success);
        const QString message = QStringLiteral("请求头 %1 含有换行等控制字符，请求未发送。").arg(shownName);
        QCOMPARE(answer.message, message);
        QCOMPARE(answer.errorCode, errorCode);
        QVERIFY(f.logged(QStringLiteral("[API] 请求未发送: 请求头 %1 ").arg(shownName)));
        QVERIFY(!f.logged(QStringLiteral("X-Injected: yes")));
        f.client->clearExtraHeaders();
        probe.roundTrip();
        QCOMPARE(apiNames(f.server.requests()), QStringList{QLatin1String(ClientProbe::kApi)});

        // Once the header is gone the same request goes out.
        ask(*f.client, api);
        QCOMPARE(f.server.requestsTo(api).size(), 1);
    }

    void aRequestNotSentCanStillBeCancelled()
    {
        ClientFixture f(m_logger);
        f.client->setExtraHeader(QStringLiteral("Y-Model"), QStringLiteral("a\r\nb"));
        int calls = 0;
        const ApiClient::RequestId id = f.client->streamChat(
            QJsonObject(), [&](const QString &, const QString &) { ++calls; }, [&](const ChatResult &) { ++calls; },
            [&](const QString &) { ++calls; });
        QVERIFY(id != 0);
        f.client->cancel(id);
        ClientProbe probe(f.client.get(), &f.server);
        QCOMPARE(probe.roundTrip(), QStringList());
        QCOMPARE(calls, 0);
    }
};

QM_TEST_GUILESS_MAIN(TestHostileService)
#include "tst_hostileservice.moc"
