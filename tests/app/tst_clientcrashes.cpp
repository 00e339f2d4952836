// The real client, built with its fault trigger, run the way a person meets it: it logs in, is
// closed, or faults five times within a minute and ends at the sixth.
#include "app/crashguard/CrashGuard.h"
#include "chat/ChatManager.h"
#include "services/AppSettings.h"
#include "tests/support/TestMain.h"
#include "tools/standin/StandInServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

namespace {

// The next line on the client's standard output that starts with prefix; empty when the client
// ended or stayed silent for the time given. The event loop runs meanwhile (the stand-in answers).
QString nextLine(QProcess &client, const QByteArray &prefix, int timeoutMs = 60000)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        while (client.canReadLine()) {
            const QByteArray line = client.readLine().trimmed();
            if (line.startsWith(prefix))
                return QString::fromUtf8(line);
        }
        if (client.state() == QProcess::NotRunning || deadline.hasExpired())
            return QString();
        QEventLoop loop;
        QObject::connect(&client, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        QObject::connect(&client, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(deadline.remainingTime(), &loop, &QEventLoop::quit);
        loop.exec();
    }
}

bool waitForEnd(QProcess &client)
{
    if (client.state() == QProcess::NotRunning)
        return true;
    QEventLoop loop;
    QObject::connect(&client, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return client.state() == QProcess::NotRunning;
}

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

private:
    void startClient(QProcess &client);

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

void TestClientCrashes::startClient(QProcess &client)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CRASHGUARD_NO_UI"), QStringLiteral("1"));
    client.setProcessEnvironment(environment);
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QStringLiteral(QM_CLIENT_WITH_TRIGGERS), {});
    QVERIFY(client.waitForStarted());
    QCOMPARE(nextLine(client, "READY"), QStringLiteral("READY"));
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

    QProcess client;
    startClient(client);
    QCOMPARE(nextLine(client, "LOG 用户已登录"), QStringLiteral("LOG 用户已登录，显示主界面"));
    QVERIFY(!m_server.requestsTo(QStringLiteral("Login/v2")).isEmpty());
    client.write("close\n");
    QVERIFY(waitForEnd(client));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 0);
    QCOMPARE(dumpCount(), 0);
}

void TestClientCrashes::fiveFaultsAreSurvivedAndTheSixthEndsTheClient()
{
    QProcess client;
    startClient(client);
    for (int fault = 1; fault <= 5; ++fault) {
        client.write("fault\n");
        // Back on the overview, no topic open, the title change held only in memory gone.
        QCOMPARE(nextLine(client, "RECOVERED"), QStringLiteral("RECOVERED page=1 chat=none title=岚舟 topics=saved"));
        QCOMPARE(dumpCount(), fault);
        QCOMPARE(crashLog().count(QStringLiteral("ERROR E_SEH_ACCESS_VIOLATION")), fault);
    }

    client.write("fault\n");
    QVERIFY(waitForEnd(client));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 1);
    QCOMPARE(nextLine(client, "RECOVERED", 0), QString());
    QCOMPARE(dumpCount(), 6);
    QVERIFY2(crashLog().contains(QStringLiteral("[FTL] 程序在短时间内多次崩溃，已无法继续运行")),
             qPrintable(crashLog()));
}

QM_TEST_MAIN(TestClientCrashes)
#include "tst_clientcrashes.moc"
