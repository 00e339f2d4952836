// The settings and the chat store survive the ways a save can end early: the process killed at any
// moment, the disk full, the data folder turned read-only. After each, both files load and hold
// exactly the state before or after the interrupted save, and every daily copy of the store the
// state before its day.
#include "app/Application.h"
#include "framework/logging/Logger.h"
#include "chat/ChatDataFile.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "framework/LoggerAdapter.h"
#include "services/AppSettings.h"
#include "tests/support/DiskFull.h"
#include "tests/support/FileBytes.h"
#include "tests/support/MessageBoxDriver.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TestMain.h"
#include "ui/window/MainWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <memory>

namespace {
constexpr int kTopics = 30;
constexpr int kRecords = 30;

QString dataFolder()
{
    return QFileInfo(AppSettings::configPath()).absolutePath();
}

QString backupFolder()
{
    return dataFolder() + QStringLiteral("/backups");
}

void removeData()
{
    QDir dir(dataFolder());
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        dir.remove(name);
    QDir(backupFolder()).removeRecursively();
}

// The generation in both files, or an explanation of why they do not hold one.
struct Generations
{
    qint64 settings = -1;
    qint64 chat = -1;
    QString problem;
};

// What a topic is titled after the given generation: the saver titles topic (g % kTopics) at g.
QString expectedTitle(int topic, qint64 generation)
{
    qint64 last = generation - (generation - topic) % kTopics;
    if (generation < topic || last < 1)
        return QStringLiteral("话题 %1").arg(topic);
    return QStringLiteral("第 %1 轮").arg(last);
}

Generations readGenerations()
{
    Generations found;
    AppSettingsData settings;
    try {
        settings = AppSettings::loadFromFile(AppSettings::configPath());
    } catch (const std::exception &e) {
        found.problem = QStringLiteral("settings do not load: %1").arg(QString::fromUtf8(e.what()));
        return found;
    }
    AppSettingsData expected;
    expected.userName = QStringLiteral("测试用户");
    expected.lastChatGuid = settings.lastChatGuid;
    if (settings != expected) {
        found.problem = QStringLiteral("settings changed beyond the generation");
        return found;
    }
    found.settings = settings.lastChatGuid.toLongLong();

    ChatManager store(nullptr);
    store.loadData();
    const QList<MChatUnit *> units = store.chatUnits();
    if (units.size() != kTopics) {
        found.problem = QStringLiteral("the store loads %1 topics").arg(units.size());
        return found;
    }
    found.chat = store.currentChatUnitGUID().toLongLong();
    for (int topic = 0; topic < kTopics; ++topic) {
        const MChatUnit *unit = units.at(topic);
        if (unit->recordCount() != kRecords) {
            found.problem = QStringLiteral("topic %1 holds %2 records").arg(topic).arg(unit->recordCount());
            return found;
        }
        if (unit->chatTitle() != expectedTitle(topic, found.chat)) {
            found.problem = QStringLiteral("topic %1 is titled %2 in generation %3")
                                .arg(topic)
                                .arg(unit->chatTitle())
                                .arg(found.chat);
            return found;
        }
    }
    return found;
}

// The saver dates generation g on day g after 2026-01-01, so the copy of that day, and the file held
// for it while g was being saved, hold generation g - 1 whole.
QString checkDailyCopies()
{
    const QDate firstDay(2026, 1, 1);
    const QRegularExpression name(QStringLiteral("^mChatData-(\\d{4}-\\d{2}-\\d{2})\\.json(\\.pending)?$"));
    const QDir dir(backupFolder());
    int copies = 0;
    for (const QString &file : dir.entryList(QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = name.match(file);
        if (!match.hasMatch())
            return QStringLiteral("unexpected file %1").arg(file);
        if (!match.hasCaptured(2))
            ++copies;
        const qint64 generation = firstDay.daysTo(QDate::fromString(match.captured(1), Qt::ISODate));
        if (generation == 0)
            continue; // the day the store was first filled, one topic at a time
        ChatDataRead read = readChatDataFile(dir.filePath(file), QThread::currentThread());
        if (read.status != ChatDataRead::Status::Loaded || read.units().size() != kTopics)
            return QStringLiteral("%1 does not load whole").arg(file);
        if (read.currentGuid.toLongLong() != generation - 1)
            return QStringLiteral("%1 holds generation %2").arg(file, read.currentGuid);
        for (int topic = 0; topic < kTopics; ++topic) {
            if (read.units().at(topic)->chatTitle() != expectedTitle(topic, generation - 1))
                return QStringLiteral("%1: topic %2 is titled %3")
                    .arg(file)
                    .arg(topic)
                    .arg(read.units().at(topic)->chatTitle());
        }
    }
    if (copies > 8) // seven, and the day's new one when the kill came before the oldest was removed
        return QStringLiteral("%1 daily copies").arg(copies);
    return QString();
}

// The generation the saver had begun when it died: the last one it announced.
qint64 lastAnnounced(const QByteArray &output)
{
    qint64 last = -1;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 2 && (words.first() == "ready" || words.first() == "gen"))
            last = words.last().toLongLong();
    }
    return last;
}

int killRounds()
{
    const int fromEnvironment = qEnvironmentVariableIntValue("QM_KILL_ROUNDS");
    return fromEnvironment > 0 ? fromEnvironment : 30;
}
} // namespace

class TestCrashConsistency : public QObject
{
    Q_OBJECT
private slots:
    void init() { removeData(); }
    void cleanup() { removeData(); }

    void killedSaverLeavesOldOrNewState();
    void failingFolderKeepsOldFiles_data();
    void failingFolderKeepsOldFiles();
};

void TestCrashConsistency::killedSaverLeavesOldOrNewState()
{
    const int rounds = killRounds();
    QRandomGenerator random(20261213);
    // How each kill left the two files: both at the old generation, only the settings at the new
    // one (the settings are written first), or both at the new one.
    int bothOld = 0;
    int settingsNew = 0;
    int bothNew = 0;
    qint64 highest = 0;
    for (int round = 0; round < rounds; ++round) {
        QProcess saver;
        saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        saver.start(QStringLiteral(CHAT_SAVE_HELPER),
                    {"generations", QString::number(kTopics), QString::number(kRecords)});
        QVERIFY(saver.waitForStarted());
        QVERIFY2(saver.waitForReadyRead(60000), "the saver never wrote its first generation");
        QThread::msleep(random.bounded(1, 150));
        saver.kill();
        QVERIFY(saver.waitForFinished(10000));
        QCOMPARE(saver.exitStatus(), QProcess::CrashExit);
        const qint64 announced = lastAnnounced(saver.readAll());
        QVERIFY(announced >= 0);

        const Generations found = readGenerations();
        const QString where = QStringLiteral("round %1, killed in generation %2: settings %3, chat %4 %5")
                                  .arg(round)
                                  .arg(announced)
                                  .arg(found.settings)
                                  .arg(found.chat)
                                  .arg(found.problem);
        QVERIFY2(found.problem.isEmpty(), qPrintable(where));
        const QString copies = checkDailyCopies();
        QVERIFY2(copies.isEmpty(), qPrintable(where + QStringLiteral("; ") + copies));
        if (found.settings == announced - 1 && found.chat == announced - 1)
            ++bothOld;
        else if (found.settings == announced && found.chat == announced - 1)
            ++settingsNew;
        else if (found.settings == announced && found.chat == announced)
            ++bothNew;
        else
            QFAIL(qPrintable(where));
        highest = qMax(highest, announced);
    }
    qInfo("%d kills: %d left both files old, %d the settings new and the store old, %d both new; "
          "%lld generations written",
          rounds, bothOld, settingsNew, bothNew, highest);
    // The next start leaves nothing of the killed saves beside the two files: no kept-aside copy,
    // no temporary file.
    {
        AppSettings settings;
        ChatManager(nullptr).loadData();
    }
    QCOMPARE(QDir(dataFolder()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("config.json"), QStringLiteral("mChatData.json")}));
}

void TestCrashConsistency::failingFolderKeepsOldFiles_data()
{
    QTest::addColumn<bool>("diskFull");
    QTest::addRow("disk full") << true;
    QTest::addRow("folder read-only") << false;
}

void TestCrashConsistency::failingFolderKeepsOldFiles()
{
    QFETCH(bool, diskFull);
    // Mounted before the client starts, so its log file lives on the full disk too.
    std::unique_ptr<TestSupport::DiskFull> disk;
    if (diskFull)
        disk = std::make_unique<TestSupport::DiskFull>(dataFolder());
    TestSupport::MessageBoxDriver boxes;
    Application::setSplashEnabled(false);
    Application application;
    QVERIFY(application.initialize());
    application.show();
    auto *settings = Application::service<AppSettings>();
    auto *store = Application::service<ChatManager>();
    for (int topic = 0; topic < 3; ++topic)
        store->createChatUnit(QStringLiteral("话题 %1").arg(topic));
    settings->setLastChatGuid(QStringLiteral("1"));
    store->setCurrentChatUnitGUID(QStringLiteral("1"));
    QVERIFY(store->waitForSaves());
    const QString configPath = AppSettings::configPath();
    const QString dataPath = store->dataFilePath();
    const QByteArray configBefore = TestSupport::readFile(configPath);
    const QByteArray dataBefore = TestSupport::readFile(dataPath);
    QVERIFY(!configBefore.isEmpty() && !dataBefore.isEmpty());

    {
        std::unique_ptr<TestSupport::ReadOnlyFolder> readOnly;
        if (diskFull) {
            QVERIFY2(disk->fill(), qPrintable(disk->mechanism()));
            qInfo("the disk runs full by a %s", qPrintable(disk->mechanism()));
        } else {
            readOnly = std::make_unique<TestSupport::ReadOnlyFolder>(dataFolder());
            if (!readOnly->isReadOnly())
                QSKIP("this system cannot make a folder read-only for the current user");
        }
        // A generation that cannot be written, with more data than before.
        settings->setLastChatGuid(QStringLiteral("2"));
        store->createChatUnit(QStringLiteral("话题 3"));
        store->renameChatUnit(store->chatUnits().constFirst()->chatGuid(), QStringLiteral("第 2 轮"));
        store->setCurrentChatUnitGUID(QStringLiteral("2"));
        QVERIFY(!store->waitForSaves());
        QCOMPARE(TestSupport::readFile(configPath), configBefore);
        QCOMPARE(TestSupport::readFile(dataPath), dataBefore);
        if (disk)
            disk->drain();
    }

    QCOMPARE(AppSettings::loadFromFile(configPath).lastChatGuid, QStringLiteral("1"));
    {
        ChatManager reread(nullptr);
        reread.loadData();
        QCOMPARE(reread.chatUnits().size(), 3);
        QCOMPARE(reread.currentChatUnitGUID(), QStringLiteral("1"));
        QCOMPARE(reread.chatUnits().constFirst()->chatTitle(), QStringLiteral("话题 0"));
    }
    // Both failures reach the log, and the person in one box.
    const QStringList log = Application::service<Logger>()->adapter()->recentLines();
    QVERIFY2(log.contains(QStringLiteral("无法保存聊天数据: %1").arg(dataPath)), qPrintable(log.join('\n')));
    QVERIFY2(log.contains(QStringLiteral("无法保存设置: %1").arg(configPath)), qPrintable(log.join('\n')));
    QVERIFY(boxes.waitForCount(1));
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().constFirst().title, QStringLiteral("错误"));
    QVERIFY(boxes.seen().constFirst().text.contains(QDir::toNativeSeparators(dataPath)));
    QVERIFY(boxes.seen().constFirst().text.contains(QDir::toNativeSeparators(configPath)));

    // What stayed in memory reaches the files with the next change, once there is room again.
    settings->setLastChatGuid(QStringLiteral("3"));
    store->setCurrentChatUnitGUID(QStringLiteral("3"));
    QVERIFY(store->waitForSaves());
    QCOMPARE(AppSettings::loadFromFile(configPath).lastChatGuid, QStringLiteral("3"));
    ChatManager reread(nullptr);
    reread.loadData();
    QCOMPARE(reread.chatUnits().size(), 4);
    QCOMPARE(reread.chatUnits().constFirst()->chatTitle(), QStringLiteral("第 2 轮"));
    QCOMPARE(reread.currentChatUnitGUID(), QStringLiteral("3"));

    application.mainWindow()->close();
    application.shutdown();
}

QM_TEST_MAIN(TestCrashConsistency)
#include "tst_crashconsistency.moc"
