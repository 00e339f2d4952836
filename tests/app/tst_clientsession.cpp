// The real client, built with its triggers, in one whole session against the stand-in: it logs in
// by itself, is asked one question through its editor, stores the streamed answer and is closed.
// In the sanitizer build this is the run of the whole client under AddressSanitizer, LeakSanitizer
// and UndefinedBehaviorSanitizer: a report of any of them fails the test, whatever the exit code.
#include "framework/crashguard/CrashGuard.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "services/AppSettings.h"
#include "tests/app/ClientProcess.h"
#include "tests/support/TestMain.h"
#include "tools/standin/StandInServer.h"
#include "tools/standin/StreamScenarios.h"

#include <QDir>
#include <QTest>

#include <memory>

namespace {

const QString kQuestion = QStringLiteral("给我一个表格和一段代码");

StandIn::AnswerScript answerScript()
{
    StandIn::AnswerScript script;
    script.think = QStringLiteral("先列表格，再给代码。");
    script.answer = QStringLiteral("## 结果\n\n| 列 | 值 |\n|---|---|\n| 甲 | 1 |\n\n```cpp\nint answer = 42;\n```\n");
    script.promptTokens = 20;
    script.completionTokens = 60;
    script.points = 1.25;
    script.pieceChars = 5;
    script.delayMs = 5;
    return script;
}

} // namespace

class TestClientSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void logsInAnswersAQuestionAndEndsCleanly();

private:
    StandIn::StandInServer m_server;
    std::unique_ptr<ClientProcess> m_client;
};

void TestClientSession::initTestCase()
{
    QVERIFY(m_server.listen());
    m_server.setRequireLogin(true);

    AppSettingsData settings;
    settings.serverAddress = m_server.baseUrl();
    settings.userName = QStringLiteral("demo");
    settings.password = QStringLiteral("demo123");
    settings.isRemember = true;
    QVERIFY(AppSettings::saveToFile(settings, AppSettings::configPath()));

    ChatManager store(nullptr);
    MChatUnit *topic = store.createChatUnit(QStringLiteral("问答"));
    topic->setSelectedService(QStringLiteral("岚舟通用"));
    topic->setSelectedModel(QStringLiteral("lan-pro"));
    topic->setSelectedModelShowName(QStringLiteral("岚·专业"));
    QVERIFY(store.saveData());
}

// After a failure, what the client wrote to standard error: a sanitizer's report when there is one.
void TestClientSession::cleanup()
{
    if (m_client && QTest::currentTestFailed()) {
        const QString report = m_client->sanitizerReport();
        qWarning("The client's standard error:\n%s", qUtf8Printable(report.isEmpty() ? m_client->errorTail() : report));
    }
    m_client.reset();
}

void TestClientSession::logsInAnswersAQuestionAndEndsCleanly()
{
    m_server.queueReply(QStringLiteral("AI/v2/StreamChat"),
                        StandIn::StreamScenarios::build(QStringLiteral("normal"), answerScript()));
    m_client = std::make_unique<ClientProcess>(QStringLiteral(QM_CLIENT_WITH_TRIGGERS));
    ClientProcess &client = *m_client;
    QVERIFY(client.start());
    QCOMPARE(client.nextLine("LOG 用户已登录"), QStringLiteral("LOG 用户已登录，显示主界面"));

    client.send("ask " + kQuestion.toUtf8());
    QString expected = answerScript().answer;
    expected.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    QCOMPARE(client.nextLine("ANSWERED"), QStringLiteral("ANSWERED records=1 end=complete answer=") + expected);
    const QList<StandIn::RecordedRequest> asked = m_server.requestsTo(QStringLiteral("AI/v2/StreamChat"));
    QCOMPARE(asked.size(), 1);
    QVERIFY(QString::fromUtf8(asked.first().body).contains(kQuestion));
    QVERIFY2(asked.first().problems.isEmpty(), qPrintable(asked.first().problems.join(QLatin1Char(';'))));

    client.send("close");
    QVERIFY(client.waitForEnd());
    QVERIFY2(client.sanitizerReport().isEmpty(), "a sanitizer reported on the client (its report follows)");
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 0);
    QVERIFY(QDir(CrashGuard::dataDirectory()).entryList({QStringLiteral("Quillmarsh_*.dmp")}, QDir::Files).isEmpty());
}

QM_TEST_MAIN(TestClientSession)
#include "tst_clientsession.moc"
