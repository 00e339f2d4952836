// The bounds on what the service sends (see NetworkLimits): each ends its reply as a failure with
// its own message, after what arrived up to it has been handed over.
#include "tests/services/ClientFixture.h"
#include "tests/support/TestMain.h"
#include "tools/standin/HostileReplies.h"

#include <QJsonDocument>

#include <optional>

using StandIn::ScriptedReply;
namespace Events = StandIn::Events;
namespace Hostile = StandIn::Hostile;

namespace {

const QString kStreamTimeout = QStringLiteral("模型响应超时，请重试或切换模型。");
const QString kBodyTooLarge = QStringLiteral("服务返回的数据超过 32 MB，已停止接收。");
const QString kReplyTooSlow = QStringLiteral("服务回复太慢，15 分钟仍未收完，已停止接收。");
const QString kInflatedTooFar = QStringLiteral("回复过大，已停止接收：服务返回的压缩数据解压后过大。");

// Time bounds in the tests: short where a row is about them, long elsewhere (a flood from the
// stand-in on this thread can hold back the client's reads for a while).
constexpr int kShortSilenceMs = 300;
constexpr int kLongSilenceMs = 30000;
constexpr int kShortDurationMs = 700;
constexpr int kLongDurationMs = 60000;
// The longest a test waits for an outcome.
constexpr int kWaitMs = 30000;

// An endless stream: the given event, every delayMs.
ScriptedReply repeating(const QByteArray &event, int delayMs)
{
    return ScriptedReply::eventStream({event}, delayMs, ScriptedReply::Ending::Repeat);
}

// A JSON reply body of exactly `bytes` bytes.
QByteArray bodyOfSize(qint64 bytes)
{
    const QByteArray head = "{\"state\":0,\"data\":\"";
    const QByteArray tail = "\"}";
    return head + QByteArray(bytes - head.size() - tail.size(), 'x') + tail;
}

} // namespace

class TestReplyBounds : public QObject
{
    Q_OBJECT

private:
    Logger *m_logger = nullptr;

private slots:
    void initTestCase() { m_logger = new Logger(this); }

    void streamBounds_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<int>("silenceMs");
        QTest::addColumn<int>("durationMs");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("errorCode");
        QTest::addColumn<QString>("contents"); // every piece handed over, joined; "a*" for all 'a'
        QTest::addColumn<qsizetype>("contentChars");
        QTest::addColumn<qsizetype>("thinkChars");

        const QString partial = StandIn::StreamScenarios::partialPieces().join(QString());
        QTest::addRow("a line without end")
            << Hostile::hugeLine(NetworkLimits::kMaxEventLineBytes + 256 * 1024) << kLongSilenceMs << kLongDurationMs
            << "回答中的一条数据超过 4 MB 仍未结束，已停止接收。"
            << "TooLarge" << partial << partial.size() << qsizetype(0);
        QTest::addRow("answer without end")
            << Hostile::flood(100000, false) << kLongSilenceMs << kLongDurationMs << "回答超过 838 万字，已停止接收。"
            << "TooLarge"
            << "a*" << NetworkLimits::kMaxAnswerChars << qsizetype(0);
        QTest::addRow("reasoning without end")
            << Hostile::flood(100000, true) << kLongSilenceMs << kLongDurationMs
            << "思考过程超过 838 万字，已停止接收。"
            << "TooLarge" << QString() << qsizetype(0) << NetworkLimits::kMaxReasoningChars;
        QTest::addRow("bytes that never complete an event")
            << Hostile::byteDrip(20) << kShortSilenceMs << kLongDurationMs << kStreamTimeout << "Timeout" << partial
            << partial.size() << qsizetype(0);
        QTest::addRow("comments that are no events")
            << repeating(": keep-alive\n", 20) << kShortSilenceMs << kLongDurationMs << kStreamTimeout << "Timeout"
            << QString() << qsizetype(0) << qsizetype(0);
        QTest::addRow("events without end")
            << repeating(Events::delta(QStringLiteral("慢"), QString()), 20) << kShortSilenceMs << kShortDurationMs
            << "回答超过 30 分钟仍未结束，已停止接收。"
            << "TooLong"
            << "慢*" << qsizetype(-1) << qsizetype(0);
    }

    void streamBounds()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(int, silenceMs);
        QFETCH(int, durationMs);
        QFETCH(QString, message);
        QFETCH(QString, errorCode);
        QFETCH(QString, contents);
        QFETCH(qsizetype, contentChars);
        QFETCH(qsizetype, thinkChars);
        ClientFixture f(m_logger);
        f.client->setTimeoutsForTesting(30000, silenceMs, 30000, 2000);
        f.client->setDurationLimitsForTesting(durationMs, kLongDurationMs);
        f.server.queueReply(QStringLiteral("AI/v2/StreamChat"), reply);

        const StreamOutcome out = runStream(*f.client, QJsonObject(), kWaitMs);
        QVERIFY(out.finished);
        QVERIFY(!out.result.success);
        QCOMPARE(out.result.message, message);
        QCOMPARE(out.result.errorCode, errorCode);
        const QString received = out.contents.join(QString());
        if (contents.endsWith(QLatin1Char('*'))) {
            QVERIFY(!received.isEmpty());
            QCOMPARE(received, QString(received.size(), contents.at(0)));
        } else {
            QCOMPARE(received, contents);
        }
        if (contentChars >= 0)
            QCOMPARE(received.size(), contentChars);
        QCOMPARE(out.thinks.join(QString()).size(), thinkChars);
        QVERIFY(f.logged(QStringLiteral("[API] 流式聊天失败: ")));
        // The client has gone away: the stand-in stops writing.
        QVERIFY(TestSupport::waitUntil([&f] { return f.server.openConnections() == 0; }));
    }

    // Plain replies are read as they arrive and given up past the bound, whether the length is
    // told up front or not; a body of exactly the bound is read whole.
    void plainBodyBound_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<bool>("refused");

        const qint64 bound = NetworkLimits::kMaxReplyBytes;
        ScriptedReply overChunked = ScriptedReply::raw(bodyOfSize(bound + 1));
        overChunked.chunked = true;
        QTest::addRow("one byte over, length told") << "Concept" << ScriptedReply::raw(bodyOfSize(bound + 1)) << true;
        QTest::addRow("one byte over, chunked") << "Concept" << overChunked << true;
        QTest::addRow("exactly the bound") << "Concept" << ScriptedReply::raw(bodyOfSize(bound)) << false;
        QTest::addRow("without end") << "Concept" << Hostile::hugeBody(-1, false) << true;
        QTest::addRow("log-in") << "Login/v2" << Hostile::hugeBody(bound + 1024 * 1024, false) << true;
        QTest::addRow("catalogue, length told")
            << "AI/v2/GetServiceModel" << Hostile::hugeBody(bound + 1024 * 1024, true) << true;
        QTest::addRow("chat") << "AI/v2/Chat" << Hostile::hugeBody(bound + 1024 * 1024, false) << true;
        QTest::addRow("paint, length told") << "AI/v2/Paint" << Hostile::hugeBody(bound + 1024 * 1024, true) << true;
    }

    void plainBodyBound()
    {
        QFETCH(QString, api);
        QFETCH(ScriptedReply, reply);
        QFETCH(bool, refused);
        ClientFixture f(m_logger);
        f.server.queueReply(api, reply);
        const bool chat = api.startsWith(QLatin1String("AI/v2/")) && api != QLatin1String("AI/v2/GetServiceModel");
        QString message;
        QString errorCode;
        QString data;
        if (api == QLatin1String("Login/v2")) {
            const LoginOutcome login = runLogin(*f.client, QStringLiteral("demo"), QStringLiteral("demo123"), kWaitMs);
            QVERIFY(login.finished);
            QVERIFY(!login.success);
            message = login.info.message;
        } else if (chat) {
            const ChatResult result = runChat(*f.client, api == QLatin1String("AI/v2/Paint"), QJsonObject(), kWaitMs);
            QVERIFY(!result.success);
            message = result.message;
            errorCode = result.errorCode;
        } else {
            const ApiResponse response = runGet(*f.client, api, kWaitMs);
            QCOMPARE(response.success, !refused);
            message = response.message;
            data = response.data.value(QStringLiteral("data")).toString();
        }
        if (refused) {
            QCOMPARE(message, kBodyTooLarge);
            if (chat)
                QCOMPARE(errorCode, QStringLiteral("TooLarge"));
            QVERIFY(f.logged(QStringLiteral("失败: 已中止，回复")));
            QVERIFY(TestSupport::waitUntil([&f] { return f.server.openConnections() == 0; }));
        } else {
            QCOMPARE(data.size(), NetworkLimits::kMaxReplyBytes - 21);
        }
    }

    // A compressed body that inflates out of all proportion is stopped early and told as too
    // large, on every path, never as a broken connection.
    void compressionBomb_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("message");

        const ScriptedReply json = Hostile::compressionBomb('x', "application/json; charset=utf-8");
        QTest::addRow("get") << "Concept" << json << kInflatedTooFar;
        QTest::addRow("log-in") << "Login/v2" << json << kInflatedTooFar;
        QTest::addRow("catalogue") << "AI/v2/GetServiceModel" << json << kInflatedTooFar;
        QTest::addRow("chat") << "AI/v2/Chat" << json << kInflatedTooFar;
        QTest::addRow("paint") << "AI/v2/Paint" << json << kInflatedTooFar;
        QTest::addRow("stream of empty lines")
            << "AI/v2/StreamChat" << Hostile::compressionBomb('\n', "text/event-stream; charset=utf-8")
            << kInflatedTooFar;
        // The line bound and the inflation bound race (Qt inflates ahead of the reader): either
        // tells the person the reply was too large.
        QTest::addRow("stream, one line without end")
            << "AI/v2/StreamChat" << Hostile::compressionBomb('x', "text/event-stream; charset=utf-8")
            << kInflatedTooFar + "|回答中的一条数据超过 4 MB 仍未结束，已停止接收。";
        QTest::addRow("picture") << "picture.png" << Hostile::compressionBomb('x', "image/png") << QString();
    }

    void compressionBomb()
    {
        QFETCH(QString, api);
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, message);
        ClientFixture f(m_logger);
        f.server.queueReply(api, reply);
        QString told;
        QString errorCode;
        if (api == QLatin1String("Login/v2")) {
            const LoginOutcome login = runLogin(*f.client, QStringLiteral("demo"), QStringLiteral("demo123"), kWaitMs);
            QVERIFY(login.finished);
            QVERIFY(!login.success);
            told = login.info.message;
        } else if (api == QLatin1String("AI/v2/StreamChat")) {
            const StreamOutcome out = runStream(*f.client, QJsonObject(), kWaitMs);
            QVERIFY(out.finished);
            QVERIFY(!out.result.success);
            told = out.result.message;
            errorCode = out.result.errorCode;
        } else if (api == QLatin1String("AI/v2/Chat") || api == QLatin1String("AI/v2/Paint")) {
            const ChatResult result = runChat(*f.client, api == QLatin1String("AI/v2/Paint"), QJsonObject(), kWaitMs);
            QVERIFY(!result.success);
            told = result.message;
            errorCode = result.errorCode;
        } else if (api == QLatin1String("picture.png")) {
            std::optional<Platform::Result<QByteArray>> result;
            f.client->download(QUrl(f.server.baseUrl() + api), NetworkLimits::kMaxReplyBytes,
                               [&result](const Platform::Result<QByteArray> &r) { result = r; });
            QVERIFY(TestSupport::waitUntil([&result] { return result.has_value(); }, kWaitMs));
            QVERIFY(!result->ok());
            QCOMPARE(result->failure().kind, Platform::ErrorKind::TooLarge);
            QVERIFY(f.logged(QStringLiteral("解压后超过")));
            told = message;
        } else {
            const ApiResponse response = runGet(*f.client, api, kWaitMs);
            QVERIFY(!response.success);
            told = response.message;
        }
        QVERIFY2(message.split(QLatin1Char('|')).contains(told), qPrintable(told));
        if (api.startsWith(QLatin1String("AI/v2/")) && api != QLatin1String("AI/v2/GetServiceModel"))
            QCOMPARE(errorCode, QStringLiteral("TooLarge"));
        QVERIFY(TestSupport::waitUntil([&f] { return f.server.openConnections() == 0; }));
    }

    // A plain reply trickling in without end is given up at its time bound.
    void plainReplyDuration_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addRow("get") << "Concept";
        QTest::addRow("chat") << "AI/v2/Chat";
    }

    void plainReplyDuration()
    {
        QFETCH(QString, api);
        ClientFixture f(m_logger);
        f.client->setTimeoutsForTesting(kShortSilenceMs, kShortSilenceMs, kShortSilenceMs, 2000);
        f.client->setDurationLimitsForTesting(kLongDurationMs, kShortDurationMs);
        ScriptedReply drip = ScriptedReply::raw("{\"state\":0,\"data\":\"");
        drip.chunked = true;
        drip.writes.append({"x", 20});
        drip.repeatFrom = 1;
        drip.ending = ScriptedReply::Ending::Repeat;
        f.server.queueReply(api, drip);
        if (api == QLatin1String("AI/v2/Chat")) {
            const ChatResult result = runChat(*f.client, false);
            QCOMPARE(result.message, kReplyTooSlow);
            QCOMPARE(result.errorCode, QStringLiteral("TooLong"));
        } else {
            const ApiResponse response = runGet(*f.client, api);
            QVERIFY(!response.success);
            QCOMPARE(response.message, kReplyTooSlow);
        }
        QVERIFY(TestSupport::waitUntil([&f] { return f.server.openConnections() == 0; }));
    }

    // A large reply goes into the log cut short, its length noted and its secrets masked.
    void largeBodiesAreLoggedInPart()
    {
        ClientFixture f(m_logger);
        const QByteArray body = "{\"state\":0,\"data\":{\"token\":\"secret-token-value\",\"text\":\"" +
                                QByteArray(3 * 1024 * 1024, 'x') + "\"}}";
        f.server.queueReply(QStringLiteral("Concept"), ScriptedReply::raw(body));
        QVERIFY(runGet(*f.client, QStringLiteral("Concept")).success);
        QString line;
        for (const auto &entry : std::as_const(f.logs)) {
            if (entry.second.startsWith(QStringLiteral("[API] Concept 响应:")))
                line = entry.second;
        }
        QVERIFY(line.contains(QStringLiteral("\"token\":\"***\"")));
        QVERIFY(!line.contains(QStringLiteral("secret-token-value")));
        QVERIFY(line.endsWith(QStringLiteral("…（共 %1 字节，只记下前 4096 字节）").arg(body.size())));
        QVERIFY2(line.size() < 4096 + 100, qPrintable(QString::number(line.size())));
    }
};

QM_TEST_GUILESS_MAIN(TestReplyBounds)
#include "tst_replybounds.moc"
