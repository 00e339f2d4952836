// The daily copies of the chat store: the file before each day's first save, the newest seven.
#include "framework/logging/Logger.h"
#include "chat/ChatDataBackups.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FileMode.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

namespace {
const QDate kFirstDay(2026, 5, 1);

QDateTime morningOf(int day)
{
    return QDateTime(kFirstDay.addDays(day), QTime(9, 30));
}
} // namespace

class TestChatDataBackups : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void firstSaveOfADayKeepsTheFileBeforeIt();
    void copiesAreTheOwnersOnly();
    void eightDaysKeepTheNewestSeven();
    void unwritableBackupFolderDoesNotFailTheSave();
    void failedSaveKeepsNoCopy();
    void copyHeldByAKilledSaveIsKept();
    void startedStoreCopiesOnItsWorker();
    void linksInPlaceOfTheCopiesAreNeverWrittenThrough_data();
    void linksInPlaceOfTheCopiesAreNeverWrittenThrough();

private:
    QStringList copyNames() const;
    QString copyPath(int day) const { return ChatDataBackups(m_dataPath).copyPath(kFirstDay.addDays(day)); }
    QByteArray copyOf(int day) const { return TestSupport::readFile(copyPath(day)); }
    bool logged(const QString &line) const { return m_log.contains(line); }

    Logger *m_logger = nullptr;
    QStringList m_log;
    QString m_dataPath;
    QString m_folder;
    TestSupport::FakeClock m_clock;
};

void TestChatDataBackups::initTestCase()
{
    m_logger = new Logger(this);
    connect(m_logger, &Logger::logMessage, this, [this](Logger::LogLevel, const QString &line) { m_log.append(line); });
    ChatManager store(nullptr);
    m_dataPath = store.dataFilePath();
    m_folder = store.backupFolder();
    QCOMPARE(m_folder, QFileInfo(m_dataPath).absolutePath() + QStringLiteral("/backups"));
}

void TestChatDataBackups::init()
{
    // A link is removed itself, never what it points at.
    const QDir data = QFileInfo(m_dataPath).absoluteDir();
    for (const QString &name : data.entryList({QStringLiteral("backups*"), QStringLiteral("elsewhere")},
                                              QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(data.filePath(name)).isSymLink())
            QVERIFY(QFile::remove(data.filePath(name)));
        else
            QVERIFY(QDir(data.filePath(name)).removeRecursively());
    }
    QVERIFY(QDir(m_folder).removeRecursively());
    QFile::remove(m_dataPath);
    m_log.clear();
    m_clock.set(morningOf(0));
}

QStringList TestChatDataBackups::copyNames() const
{
    QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

// The copy of a day is the state its changes started from, so a mistaken deletion can be undone;
// later saves of the same day leave it alone.
void TestChatDataBackups::firstSaveOfADayKeepsTheFileBeforeIt()
{
    ChatManager store(m_logger);
    store.setBackupClock([this] { return m_clock.now(); });
    MChatUnit *kept = store.createChatUnit(QStringLiteral("要留下的话题"));
    QVERIFY(copyNames().isEmpty()); // there was no file before
    const QByteArray endOfFirstDay = TestSupport::readFile(m_dataPath);

    m_clock.set(morningOf(1));
    QVERIFY(store.deleteChatUnit(kept->chatGuid())); // the mistake
    QCOMPARE(copyNames(), QStringList{QStringLiteral("mChatData-2026-05-02.json")});
    QCOMPARE(copyOf(1), endOfFirstDay);
    QVERIFY(logged(QStringLiteral("已备份聊天数据: %1").arg(copyPath(1))));

    m_log.clear();
    m_clock.advance(12 * 3600 * 1000); // 21:30, the same day
    store.createChatUnit(QStringLiteral("后来的话题"));
    QCOMPARE(copyNames().size(), 1);
    QCOMPARE(copyOf(1), endOfFirstDay);
    QCOMPARE(m_log.filter(QStringLiteral("备份")), QStringList()); // not even tried

    // Written over in place, as a restore by hand does: the copy is a file of its own.
    QVERIFY(TestSupport::writeFile(m_dataPath, "{}"));
    QCOMPARE(copyOf(1), endOfFirstDay);

    // Restored by copying it over the store, the topic is back.
    QVERIFY(TestSupport::writeFile(m_dataPath, copyOf(1)));
    ChatManager restored(nullptr);
    restored.loadData();
    QCOMPARE(restored.chatUnits().size(), 1);
    QCOMPARE(restored.chatUnits().first()->chatTitle(), QStringLiteral("要留下的话题"));
}

// The copies hold the whole conversation history: 0600 in a 0700 folder, also when an earlier
// version had left the store readable by others.
void TestChatDataBackups::copiesAreTheOwnersOnly()
{
    ChatManager store(nullptr);
    store.setBackupClock([this] { return m_clock.now(); });
    store.createChatUnit(QStringLiteral("私密"));
    QVERIFY(TestSupport::setFileMode(m_dataPath, 0644));
    m_clock.set(morningOf(1));
    store.createChatUnit(QStringLiteral("第二天"));
    QCOMPARE(TestSupport::fileMode(m_folder), 0700);
    QCOMPARE(TestSupport::fileMode(copyPath(1)), 0600);
    QCOMPARE(TestSupport::fileMode(m_dataPath), 0600);
}

// Each day's copy holds the day before; the eighth day's copy pushes out the first. Only this
// store's copies and the leftovers of its interrupted saves are removed.
void TestChatDataBackups::eightDaysKeepTheNewestSeven()
{
    const QStringList others{QStringLiteral("notes.txt"), QStringLiteral("mChatData-2026-13-40.json"),
                             QStringLiteral("mChatData-2020-01-01.json.bak"), QStringLiteral("mChatData-2020-01-01")};
    const QString interrupted = QStringLiteral("mChatData-2020-01-01.json.pending");
    QVERIFY(QDir().mkpath(m_folder));
    for (const QString &name : others + QStringList{interrupted})
        QVERIFY(TestSupport::writeFile(m_folder + QLatin1Char('/') + name, "x"));

    ChatManager store(m_logger);
    store.setBackupClock([this] { return m_clock.now(); });
    MChatUnit *unit = store.createChatUnit(QStringLiteral("day 0"));
    QList<QByteArray> endOfDay{TestSupport::readFile(m_dataPath)};
    for (int day = 1; day <= 8; ++day) {
        m_clock.set(morningOf(day));
        store.renameChatUnit(unit->chatGuid(), QStringLiteral("day %1").arg(day));
        endOfDay << TestSupport::readFile(m_dataPath);
    }

    QStringList expected = others;
    for (int day = 2; day <= 8; ++day) {
        expected << QStringLiteral("mChatData-%1.json").arg(kFirstDay.addDays(day).toString(Qt::ISODate));
        QCOMPARE(copyOf(day), endOfDay.at(day - 1));
    }
    expected.sort();
    QCOMPARE(copyNames(), expected);
    QVERIFY(logged(QStringLiteral("已删除较早的聊天数据备份: %1").arg(copyPath(1))));
    QVERIFY(logged(QStringLiteral("已删除较早的聊天数据备份: %1/%2").arg(m_folder, interrupted)));
}

void TestChatDataBackups::unwritableBackupFolderDoesNotFailTheSave()
{
    ChatManager store(m_logger);
    store.setBackupClock([this] { return m_clock.now(); });
    store.createChatUnit(QStringLiteral("第一天"));
    QVERIFY(QDir().mkpath(m_folder));
    QSignalSpy failed(&store, &ChatManager::saveFailed);
    m_clock.set(morningOf(1));
    {
        TestSupport::ReadOnlyFolder readOnly(m_folder);
        if (!readOnly.isReadOnly())
            QSKIP("this system cannot make a folder read-only for the current user");
        QVERIFY(store.createChatUnit(QStringLiteral("第二天")));
        QVERIFY(store.saveData());
    }
    QCOMPARE(failed.count(), 0);
    QVERIFY(copyNames().isEmpty());
    QCOMPARE(TestSupport::readFile(m_dataPath), store.dataBytes());
    QVERIFY(m_log.filter(QStringLiteral("无法备份聊天数据: ")).size() >= 1);
    QVERIFY(logged(QStringLiteral("已保存 2 个话题")));
}

// A save that did not replace the file makes no copy; the next one that does makes it, of the
// same file.
void TestChatDataBackups::failedSaveKeepsNoCopy()
{
    ChatManager store(m_logger);
    store.setBackupClock([this] { return m_clock.now(); });
    store.createChatUnit(QStringLiteral("第一天"));
    const QByteArray endOfFirstDay = TestSupport::readFile(m_dataPath);
    QVERIFY(QDir().mkpath(m_folder));
    m_clock.set(morningOf(1));
    {
        TestSupport::ReadOnlyFolder readOnly(QFileInfo(m_dataPath).absolutePath());
        if (!readOnly.isReadOnly())
            QSKIP("this system cannot make a folder read-only for the current user");
        store.createChatUnit(QStringLiteral("未能保存"));
        QVERIFY(!store.saveData());
    }
    QVERIFY(copyNames().isEmpty());
    QVERIFY(store.saveData());
    QCOMPARE(copyNames().size(), 1);
    QCOMPARE(copyOf(1), endOfFirstDay);
}

// A save killed after replacing the file but before its copy was in place left the file it replaced
// held: that is still the day's starting point, not the file the killed save wrote.
void TestChatDataBackups::copyHeldByAKilledSaveIsKept()
{
    const QByteArray beforeTheDay = "{\"MChatUnits\": []}";
    QVERIFY(QDir().mkpath(m_folder));
    QVERIFY(TestSupport::writeFile(copyPath(1) + QStringLiteral(".pending"), beforeTheDay));
    QVERIFY(TestSupport::writeFile(m_dataPath, "{\"CurrentChatUnitGUID\": \"written by the killed save\"}"));
    ChatManager store(nullptr);
    store.setBackupClock([this] { return m_clock.now(); });
    m_clock.set(morningOf(1));
    store.createChatUnit(QStringLiteral("被中断后重写"));
    QCOMPARE(copyNames(), QStringList{QStringLiteral("mChatData-2026-05-02.json")});
    QCOMPARE(copyOf(1), beforeTheDay);
}

// Once started, the copy is made with the save on the worker thread; the window never waits for it.
void TestChatDataBackups::startedStoreCopiesOnItsWorker()
{
    QSet<QThread *> askedFrom;
    ChatManager store(nullptr);
    store.setBackupClock([this, &askedFrom] {
        askedFrom.insert(QThread::currentThread());
        return m_clock.now();
    });
    store.initialize();
    store.createChatUnit(QStringLiteral("第一天"));
    QVERIFY(store.waitForSaves());
    const QByteArray endOfFirstDay = TestSupport::readFile(m_dataPath);
    m_clock.set(morningOf(1));
    store.createChatUnit(QStringLiteral("第二天"));
    QVERIFY(store.waitForSaves());
    QCOMPARE(copyOf(1), endOfFirstDay);
    QVERIFY(!askedFrom.isEmpty());
    QVERIFY(!askedFrom.contains(QThread::currentThread()));
    store.shutdown();
}




// A link in place of the backups folder is followed only to a folder of the owner inside the data
// folder; one in place of a day's copy is never a copy. Any other link is moved aside unfollowed,
// the person is told, and the copy goes into a folder or file of the store's own.
void TestChatDataBackups::linksInPlaceOfTheCopiesAreNeverWrittenThrough_data()
{
    QTest::addColumn<QString>("name"); // "backups" or today's copy
    QTest::addColumn<QString>("behind");
    QTest::addColumn<bool>("followed");
    QTest::addRow("folder inside the data folder") << "backups" << "inside" << true;
    QTest::addRow("folder elsewhere") << "backups" << "outside" << false;
    QTest::addRow("a file in place of the folder") << "backups" << "file" << false;
    QTest::addRow("dangling folder link") << "backups" << "nothing" << false;
    QTest::addRow("today's copy, a file elsewhere") << "copy" << "file" << false;
    QTest::addRow("today's copy, dangling") << "copy" << "nothing" << false;
}

void TestChatDataBackups::linksInPlaceOfTheCopiesAreNeverWrittenThrough()
{
    QFETCH(QString, name);
    QFETCH(QString, behind);
    QFETCH(bool, followed);
    QTemporaryDir outside;
    const QString dataFolder = QFileInfo(m_dataPath).absolutePath();
    QString target = outside.filePath(QStringLiteral("target"));
    const QByteArray theirs = "# ~/.profile\n";
    if (behind == QLatin1String("inside"))
        target = dataFolder + QStringLiteral("/elsewhere");
    if (behind == QLatin1String("inside") || behind == QLatin1String("outside"))
        QVERIFY(QDir().mkpath(target));
    else if (behind == QLatin1String("file"))
        QVERIFY(TestSupport::writeFile(target, theirs));
    if (behind != QLatin1String("nothing"))
        QVERIFY(TestSupport::setFileMode(target, 0755));

    ChatManager store(m_logger);
    store.setBackupClock([this] { return m_clock.now(); });
    QSignalSpy moved(&store, &ChatManager::linkSetAside);
    store.createChatUnit(QStringLiteral("第一天"));
    const QByteArray endOfFirstDay = TestSupport::readFile(m_dataPath);
    m_clock.set(morningOf(1));
    const QString link = name == QLatin1String("backups") ? m_folder : copyPath(1);
    QVERIFY(QDir().mkpath(m_folder));
    if (name == QLatin1String("backups"))
        QVERIFY(QDir(m_folder).removeRecursively());
    QVERIFY(QFile::link(target, link));
    store.createChatUnit(QStringLiteral("第二天"));

    // Today's copy is there, in a folder of the store's own or the one followed.
    QCOMPARE(copyOf(1), endOfFirstDay);
    QCOMPARE(QFileInfo(copyPath(1)).isSymLink(), false);
    QCOMPARE(QFileInfo(link).isSymLink(), followed);
    if (behind != QLatin1String("nothing"))
        QCOMPARE(TestSupport::fileMode(target), 0755);
    if (followed) {
        QCOMPARE(moved.count(), 0);
        QVERIFY(QFileInfo::exists(target + QStringLiteral("/mChatData-2026-05-02.json")));
        return;
    }
    QCOMPARE(moved.count(), 1);
    const QString aside = moved.first().at(2).toString();
    QCOMPARE(moved.first().at(0).toString(), link);
    QCOMPARE(moved.first().at(1).toString(), target);
    QVERIFY2(aside.startsWith(link + QStringLiteral(".link-")), qPrintable(aside));
    QVERIFY(QFileInfo(aside).isSymLink());
    QCOMPARE(QFileInfo(aside).symLinkTarget(), target);
    if (behind == QLatin1String("file"))
        QCOMPARE(TestSupport::readFile(target), theirs);
    else if (behind == QLatin1String("outside"))
        QVERIFY(QDir(target).isEmpty(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot));
    else
        QVERIFY(!QFileInfo::exists(target));
    if (name == QLatin1String("backups"))
        QCOMPARE(TestSupport::fileMode(m_folder), 0700);
}

QM_TEST_GUILESS_MAIN(TestChatDataBackups)
#include "tst_chatdatabackups.moc"
