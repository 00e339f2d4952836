// The real client started a second time on a profile that is in use: the second start brings the
// running client's window to the front and ends, without reading or writing the profile's files.
#include "framework/crashguard/CrashGuard.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "services/AppSettings.h"
#include "tests/app/ClientProcess.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TestMain.h"
#include "tools/standin/StandInServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>

namespace {

const QByteArray kActivationLine = "LOG 另一次启动请求显示窗口";

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// Every file of the profile's data folder with its bytes; the log aside, which the running client
// writes to.
QMap<QString, QByteArray> profileFiles()
{
    QMap<QString, QByteArray> files;
    const QStringList names = QDir(dataFolder()).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        if (!name.startsWith(QStringLiteral("Quillmarsh.log")))
            files.insert(name, TestSupport::readFile(dataFolder() + QLatin1Char('/') + name));
    }
    return files;
}

} // namespace

class TestSecondStart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_server.listen()); }

    void secondStartBringsTheFirstForwardAndLeavesTheDataAlone();

private:
    StandIn::StandInServer m_server;
};

void TestSecondStart::secondStartBringsTheFirstForwardAndLeavesTheDataAlone()
{
    AppSettingsData settings;
    settings.serverAddress = m_server.baseUrl();
    settings.userName = QStringLiteral("demo");
    settings.password = QStringLiteral("demo123");
    settings.isRemember = true;
    QVERIFY(AppSettings::saveToFile(settings, AppSettings::configPath()));

    ClientProcess first(QStringLiteral(QM_CLIENT_WITH_TRIGGERS));
    QVERIFY(first.start());
    QCOMPARE(first.nextLine("LOG 用户已登录"), QStringLiteral("LOG 用户已登录，显示主界面"));
    for (const char *command : {"topic 话题一", "topic 话题二"}) {
        first.send(command);
        QVERIFY(first.nextLine("SAVED").startsWith(QStringLiteral("SAVED topics=")));
    }
    first.send("minimize\nwindow");
    QCOMPARE(first.nextLine("WINDOW"), QStringLiteral("WINDOW visible=1 minimized=1"));
    const QMap<QString, QByteArray> before = profileFiles();
    QVERIFY(before.contains(QStringLiteral("mChatData.json")));
    QVERIFY(before.contains(QStringLiteral("config.json")));

    ClientProcess second(QStringLiteral(QM_CLIENT));
    QElapsedTimer secondRun;
    secondRun.start();
    QVERIFY(second.launch());
    QVERIFY(second.waitForEnd());
    qInfo("the second start ended after %lld ms", secondRun.elapsed());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    QCOMPARE(first.nextLine(kActivationLine), QStringLiteral("LOG 另一次启动请求显示窗口，已将主窗口置于前台"));
    first.send("window");
    QCOMPARE(first.nextLine("WINDOW"), QStringLiteral("WINDOW visible=1 minimized=0"));
    QCOMPARE(profileFiles(), before);

    // The first goes on as the only one: what it adds after the second start is kept as well.
    first.send("topic 话题三");
    QVERIFY(first.nextLine("SAVED").startsWith(QStringLiteral("SAVED topics=")));
    first.send("close");
    QVERIFY(first.waitForEnd());
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(first.count(kActivationLine), 1);

    ChatManager store(nullptr);
    store.loadData();
    QStringList titles;
    for (const MChatUnit *unit : store.chatUnits())
        titles << unit->chatTitle();
    for (const QString &title : {QStringLiteral("话题一"), QStringLiteral("话题二"), QStringLiteral("话题三")})
        QVERIFY2(titles.contains(title), qPrintable(titles.join(QLatin1Char(','))));

    // The second start never came as far as its services, and the first gave the profile up.
    const QString log = QString::fromUtf8(TestSupport::readFile(dataFolder() + QStringLiteral("/Quillmarsh.log")));
    QCOMPARE(log.count(QStringLiteral("岚舟 AI 对话客户端启动")), 1);
    const QString crashLog = QString::fromUtf8(TestSupport::readFile(CrashGuard::crashLogPath()));
    QVERIFY2(crashLog.contains(QStringLiteral("岚舟已在此资料目录中运行，本次启动结束")), qPrintable(crashLog));
    QVERIFY(!QFileInfo::exists(dataFolder() + QStringLiteral("/instance.lock")));
}

QM_TEST_MAIN(TestSecondStart)
#include "tst_secondstart.moc"
