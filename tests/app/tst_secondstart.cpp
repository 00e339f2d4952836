// The real client started a second time on a profile that is in use: the second start brings the
// running client's window to the front and ends, without reading or writing the profile's files.
#include "app/crashguard/CrashGuard.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "services/AppSettings.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TestMain.h"
#include "tools/standin/StandInServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

namespace {

const QByteArray kActivationLine = "LOG 另一次启动请求显示窗口";

// What a client writes to its standard output, read line by line while the event loop runs (the
// stand-in answers the client meanwhile).
class ClientOutput
{
public:
    explicit ClientOutput(QProcess &client)
        : m_client(client)
    {}

    // The next line after the one found last that starts with prefix; empty when the client ended
    // or stayed silent for the time given.
    QString next(const QByteArray &prefix, int timeoutMs = 60000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            readAvailable();
            while (m_next < m_lines.size()) {
                const QByteArray &line = m_lines.at(m_next++);
                if (line.startsWith(prefix))
                    return QString::fromUtf8(line);
            }
            if (m_client.state() == QProcess::NotRunning || deadline.hasExpired())
                return QString();
            QEventLoop loop;
            QObject::connect(&m_client, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
            QObject::connect(&m_client, &QProcess::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(deadline.remainingTime(), &loop, &QEventLoop::quit);
            loop.exec();
        }
    }

    // How many of the lines read so far start with prefix.
    qsizetype count(const QByteArray &prefix)
    {
        readAvailable();
        return std::count_if(m_lines.cbegin(), m_lines.cend(),
                             [&prefix](const QByteArray &line) { return line.startsWith(prefix); });
    }

private:
    void readAvailable()
    {
        while (m_client.canReadLine())
            m_lines << m_client.readLine().trimmed();
    }

    QProcess &m_client;
    QList<QByteArray> m_lines;
    qsizetype m_next = 0;
};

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

void startClient(QProcess &client, const QString &program)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CRASHGUARD_NO_UI"), QStringLiteral("1"));
    client.setProcessEnvironment(environment);
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(program, {});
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

    QProcess first;
    ClientOutput output(first);
    startClient(first, QStringLiteral(QM_CLIENT_WITH_TRIGGERS));
    QCOMPARE(output.next("READY"), QStringLiteral("READY"));
    QCOMPARE(output.next("LOG 用户已登录"), QStringLiteral("LOG 用户已登录，显示主界面"));
    for (const char *command : {"topic 话题一\n", "topic 话题二\n"}) {
        first.write(command);
        QVERIFY(output.next("SAVED").startsWith(QStringLiteral("SAVED topics=")));
    }
    first.write("minimize\nwindow\n");
    QCOMPARE(output.next("WINDOW"), QStringLiteral("WINDOW visible=1 minimized=1"));
    const QMap<QString, QByteArray> before = profileFiles();
    QVERIFY(before.contains(QStringLiteral("mChatData.json")));
    QVERIFY(before.contains(QStringLiteral("config.json")));

    QProcess second;
    QElapsedTimer secondRun;
    secondRun.start();
    startClient(second, QStringLiteral(QM_CLIENT));
    QVERIFY(waitForEnd(second));
    qInfo("the second start ended after %lld ms", secondRun.elapsed());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    QCOMPARE(output.next(kActivationLine), QStringLiteral("LOG 另一次启动请求显示窗口，已将主窗口置于前台"));
    first.write("window\n");
    QCOMPARE(output.next("WINDOW"), QStringLiteral("WINDOW visible=1 minimized=0"));
    QCOMPARE(profileFiles(), before);

    // The first goes on as the only one: what it adds after the second start is kept as well.
    first.write("topic 话题三\n");
    QVERIFY(output.next("SAVED").startsWith(QStringLiteral("SAVED topics=")));
    first.write("close\n");
    QVERIFY(waitForEnd(first));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(output.count(kActivationLine), 1);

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
