// The real client, built with its fault trigger, survives five faults within a minute and ends
// at the sixth, the way a person would meet them.
#include "app/crashguard/CrashGuard.h"
#include "chat/ChatManager.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

// The next line on the client's standard output that starts with prefix; empty when the client
// ended or stayed silent for the time given.
QString nextLine(QProcess &client, const QByteArray &prefix, int timeoutMs = 60000)
{
    for (;;) {
        while (client.canReadLine()) {
            const QByteArray line = client.readLine().trimmed();
            if (line.startsWith(prefix))
                return QString::fromUtf8(line);
        }
        if (!client.waitForReadyRead(timeoutMs))
            return QString();
    }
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
    void fiveFaultsAreSurvivedAndTheSixthEndsTheClient();
};

void TestClientCrashes::fiveFaultsAreSurvivedAndTheSixthEndsTheClient()
{
    {
        ChatManager store(nullptr);
        store.createChatUnit(QStringLiteral("saved"));
    }
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CRASHGUARD_NO_UI"), QStringLiteral("1"));
    client.setProcessEnvironment(environment);
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(QStringLiteral(QM_CLIENT_WITH_TRIGGERS), {});
    QVERIFY(client.waitForStarted());
    QCOMPARE(nextLine(client, "READY"), QStringLiteral("READY"));

    for (int fault = 1; fault <= 5; ++fault) {
        client.write("fault\n");
        // Back on the overview, no topic open, the title change held only in memory gone.
        QCOMPARE(nextLine(client, "RECOVERED"), QStringLiteral("RECOVERED page=1 chat=none title=岚舟 topics=saved"));
        QCOMPARE(dumpCount(), fault);
        QCOMPARE(crashLog().count(QStringLiteral("ERROR E_SEH_ACCESS_VIOLATION")), fault);
    }

    client.write("fault\n");
    QVERIFY(client.waitForFinished(60000));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 1);
    QCOMPARE(nextLine(client, "RECOVERED", 0), QString());
    QCOMPARE(dumpCount(), 6);
    QVERIFY2(crashLog().contains(QStringLiteral("[FTL] 程序在短时间内多次崩溃，已无法继续运行")),
             qPrintable(crashLog()));
}

QM_TEST_MAIN(TestClientCrashes)
#include "tst_clientcrashes.moc"
