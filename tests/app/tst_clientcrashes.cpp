// The real client, built with its fault trigger, run the way a person meets it: it logs in, is
// closed, or faults five times within a minute and ends at the sixth.
#include "framework/crashguard/CrashGuard.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "services/AppSettings.h"
#include "tests/app/ClientProcess.h"
#include "tests/support/TestMain.h"
#include "tools/standin/StandInServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

int dumpCount()
{
    return QDir(CrashGuard::dataDirectory()).entryList({QStringLiteral("Quillmarsh_*.dmp")}, QDir::Files).size();
}

QString crashLog()
{
    QFile file(CrashGuard::crashLogPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestClientCrashes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_server.listen()); }
    void init();
    void cleanup();

    void loggedInClientEndsCleanlyWhenClosed();
    void fiveFaultsAreSurvivedAndTheSixthEndsTheClient();
    void aTickSurvivesAKillOneSaveLater();

private:
    StandIn::StandInServer m_server;
};

void TestClientCrashes::init()
{
    ChatManager store(nullptr);
    store.createChatUnit(QStringLiteral("saved"));
}

void TestClientCrashes::cleanup()
{
    QDir(CrashGuard::dataDirectory()).removeRecursively();
    QDir(QFileInfo(AppSettings::configPath()).absolutePath()).removeRecursively();
}

// A whole run, from start through an automatic log-in to shut-down. In the sanitizer run this is
// where a leak of the client's own objects shows: the exit code is then not 0.
void TestClientCrashes::loggedInClientEndsCleanlyWhenClosed()
{
    AppSettingsData settings;
    settings.serverAddress = m_server.baseUrl();
    settings.userName = QStringLiteral("demo");
    settings.password = QStringLiteral("demo123");
    settings.isRemember = true;
    QVERIFY(AppSettings::saveToFile(settings, AppSettings::configPath()));

    ClientProcess client(QStringLiteral(QM_CLIENT_WITH_TRIGGERS));
    QVERIFY(client.start());
    QCOMPARE(client.nextLine("LOG 用户已登录"), QStringLiteral("LOG 用户已登录，显示主界面"));
    QVERIFY(!m_server.requestsTo(QStringLiteral("Login/v2")).isEmpty());
    client.send("close");
    QVERIFY(client.waitForEnd());
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 0);
    QCOMPARE(dumpCount(), 0);
}

void TestClientCrashes::fiveFaultsAreSurvivedAndTheSixthEndsTheClient()
{
    ClientProcess client(QStringLiteral(QM_CLIENT_WITH_TRIGGERS));
    QVERIFY(client.start());
    for (int fault = 1; fault <= 5; ++fault) {
        client.send("fault");
        // Back on the overview, no topic open, the title change held only in memory gone.
        QCOMPARE(client.nextLine("RECOVERED"), QStringLiteral("RECOVERED page=1 chat=none title=岚舟 topics=saved"));
        QCOMPARE(dumpCount(), fault);
        QCOMPARE(crashLog().count(QStringLiteral("ERROR E_SEH_ACCESS_VIOLATION")), fault);
    }

    client.send("fault");
    QVERIFY(client.waitForEnd());
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 1);
    QCOMPARE(client.nextLine("RECOVERED", 0), QString());
    QCOMPARE(dumpCount(), 6);
    QVERIFY2(crashLog().contains(QStringLiteral("[FTL] 程序在短时间内多次崩溃，已无法继续运行")),
             qPrintable(crashLog()));
}

// A tick as context is saved like any other change: killed as soon as that save is written (and
// long before the window closes), the client has it on disk.
void TestClientCrashes::aTickSurvivesAKillOneSaveLater()
{
    {
        ChatManager store(nullptr);
        store.loadData();
        MChatUnit *topic = store.chatUnits().constFirst();
        topic->addRecord(new MessageRecord(QStringLiteral("rec-1"), QString(), QStringLiteral("回答"), QString(), {},
                                           {{QStringLiteral("Text"), QStringLiteral("问题")}}, topic));
        QVERIFY(store.saveData());
    }
    {
        ClientProcess client(QStringLiteral(QM_CLIENT_WITH_TRIGGERS));
        QVERIFY(client.start());
        client.send("tick");
        QCOMPARE(client.nextLine("TICKED"), QStringLiteral("TICKED checked=1"));
        QCOMPARE(client.nextLine("LOG 已保存"), QStringLiteral("LOG 已保存 1 个话题"));
    } // killed (SIGKILL) here

    ChatManager store(nullptr);
    store.loadData();
    QCOMPARE(store.chatUnits().size(), 1);
    QCOMPARE(store.chatUnits().constFirst()->recordCount(), 1);
    QVERIFY(store.chatUnits().constFirst()->records().constFirst()->IsSelected);
}

QM_TEST_MAIN(TestClientCrashes)
#include "tst_clientcrashes.moc"
