// The chat store once started: saves coalesced and written on the worker, loads in the background.
#include "framework/logging/Logger.h"
#include "chat/ChatDataSnapshot.h"
#include "chat/ChatDataWriter.h"
#include "chat/ChatManager.h"
#include "chat/ChatSaveQueue.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "framework/WorkerExecutor.h"
#include "tests/support/EventWait.h"
#include "tests/support/FileBytes.h"
#include "tests/support/PipeFile.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <functional>
#include <atomic>
#include <thread>

namespace {
// One turn of the event loop and whatever it posts right away.
void roundTrip()
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

bool loaded(ChatManager &store)
{
    QSignalSpy spy(&store, &ChatManager::dataLoaded);
    return !store.isLoading() || spy.wait(30000);
}
} // namespace

Q_DECLARE_METATYPE(std::function<void(MChatUnit *, MessageRecord *)>)

class TestChatBackgroundStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void requestsOfOneTurnBecomeOneWrite();
    void writesNeverOverlapAndTheNewestStateFollows();
    void aRequestedWriteQueuesBehindTheOneInFlightWithoutWaiting();
    void reusedSnapshotsSeeEveryChange_data();
    void reusedSnapshotsSeeEveryChange();
    void waitForSavesWritesWhatWasRequested();
    void failingWritesAreReportedOncePerFailure();
    void backgroundLoadMatchesTheLoadAtOnce_data();
    void backgroundLoadMatchesTheLoadAtOnce();
    void changesDuringALoadAreKeptAndSavedAfterIt();
    void loadWaitsForTheSaveInFlight();
    void destroyedWhileBusyLosesNothing();
    void shutdownWritesAndReturnsToSavingAtOnce();
    void killedWhileWritingNeverLeavesABrokenFile();

private:
    int savedLines() const { return int(m_log.filter(QRegularExpression(QStringLiteral("^已保存 "))).size()); }
    QStringList damagedCopies() const;

    Logger *m_logger = nullptr;
    QStringList m_log;
    QString m_dataPath;
};

void TestChatBackgroundStore::initTestCase()
{
    m_logger = new Logger(this);
    connect(m_logger, &Logger::logMessage, this, [this](Logger::LogLevel, const QString &line) { m_log.append(line); });
    m_dataPath = ChatManager(nullptr).dataFilePath();
}

void TestChatBackgroundStore::init()
{
    QDir dir = QFileInfo(m_dataPath).absoluteDir();
    for (const QString &name : dir.entryList({QStringLiteral("mChatData.json*")}, QDir::Files | QDir::System))
        QVERIFY(dir.remove(name));
    m_log.clear();
}

QStringList TestChatBackgroundStore::damagedCopies() const
{
    const QFileInfo data(m_dataPath);
    return data.absoluteDir().entryList({data.fileName() + ChatManager::damagedCopyMarker() + "*"}, QDir::Files);
}

// Creating a topic used to write the whole store three times; a turn of changes is one write now,
// made after the turn, of the state at its end.
void TestChatBackgroundStore::requestsOfOneTurnBecomeOneWrite()
{
    ChatManager store(m_logger);
    store.initialize();
    MChatUnit *unit = store.createChatUnit(QStringLiteral("甲"));
    store.createChatUnit(QStringLiteral("乙"));
    store.renameChatUnit(unit->chatGuid(), QStringLiteral("甲改"));
    store.setCurrentChatUnitGUID(unit->chatGuid());
    store.updateChatUnit(unit);
    QCOMPARE(savedLines(), 0);
    QVERIFY(!QFile::exists(m_dataPath)); // nothing written inside the calls

    QVERIFY(TestSupport::waitUntil([this] { return savedLines() > 0; }));
    QVERIFY(store.waitForSaves()); // nothing else was waiting
    QCOMPARE(savedLines(), 1);
    QCOMPARE(TestSupport::readFile(m_dataPath), store.dataBytes());
    QVERIFY(m_log.indexOf(QStringLiteral("创建新话题: 乙 [%1]").arg(store.chatUnits().at(1)->chatGuid())) <
            m_log.indexOf(QStringLiteral("已保存 2 个话题")));
}

// A request made while a write runs is not started beside it, and the write that follows holds
// the newest state. The worker sees only the snapshot: changes made while it writes stay out.
void TestChatBackgroundStore::writesNeverOverlapAndTheNewestStateFollows()
{
    ChatManager store(nullptr);
    MChatUnit *unit = store.createChatUnit(QStringLiteral("话题"));
    auto *record = new MessageRecord(QStringLiteral("r1"), QString(), QStringLiteral("第一版回答"), QString(), {},
                                     {{QStringLiteral("Text"), QStringLiteral("问题")}}, unit);
    unit->addRecord(record);
    QVERIFY(QFile::remove(m_dataPath)); // this store was never started: it wrote at once

    Framework::WorkerExecutor worker;
    worker.start();
    QSemaphore gate;
    worker.submit(QStringLiteral("hold"), [&gate] { gate.acquire(); });

    int snapshots = 0;
    ChatSaveQueue queue(ChatDataBackups(m_dataPath), &worker, [&] {
        ++snapshots;
        return takeChatDataSnapshot(store.chatUnits(), store.currentChatUnitGUID());
    });
    const auto releaseOnFailure = qScopeGuard([&gate] { gate.release(); });
    QList<ChatSaveOutcome> outcomes;
    QList<QByteArray> fileAfter; // as each write reports, before the next one may start
    connect(&queue, &ChatSaveQueue::written, this, [&](const ChatSaveOutcome &o) {
        outcomes << o;
        fileAfter << TestSupport::readFile(m_dataPath);
    });

    queue.request();
    roundTrip(); // the first write starts from this snapshot and waits behind the held task
    QCOMPARE(snapshots, 1);
    const QByteArray first = chatDataBytes(store.chatUnits(), store.currentChatUnitGUID());

    // Changed in place while the worker may already hold the snapshot.
    record->setAnswer(QStringLiteral("第二版回答"));
    record->Info.insert(QStringLiteral("Total"), QStringLiteral("9"));
    unit->setChatTitle(QStringLiteral("改过的话题"));
    for (int i = 0; i < 3; ++i) {
        queue.request();
        roundTrip();
    }
    QCOMPARE(snapshots, 1); // queued behind the running write, not started beside it
    QVERIFY(!QFile::exists(m_dataPath));

    gate.release();
    QVERIFY(TestSupport::waitUntil([&outcomes] { return !outcomes.isEmpty(); }));
    QCOMPARE(fileAfter.first(), first); // the first write holds its own snapshot only
    QVERIFY(queue.waitForIdle());
    QCOMPARE(snapshots, 2);
    QCOMPARE(outcomes.size(), 2);
    QVERIFY(outcomes.at(0).saved.ok() && outcomes.at(1).saved.ok());
    QCOMPARE(TestSupport::readFile(m_dataPath), chatDataBytes(store.chatUnits(), store.currentChatUnitGUID()));
}

// What a reload after a crash relies on: the requested state is snapshotted now and written
// behind the write in flight, the caller never waiting for either.
void TestChatBackgroundStore::aRequestedWriteQueuesBehindTheOneInFlightWithoutWaiting()
{
    ChatManager store(nullptr);
    MChatUnit *unit = store.createChatUnit(QStringLiteral("话题"));
    QVERIFY(QFile::remove(m_dataPath)); // this store was never started: it wrote at once

    Framework::WorkerExecutor worker;
    worker.start();
    QSemaphore gate;
    worker.submit(QStringLiteral("hold"), [&gate] { gate.acquire(); });
    ChatSaveQueue queue(ChatDataBackups(m_dataPath), &worker,
                        [&] { return takeChatDataSnapshot(store.chatUnits(), store.currentChatUnitGUID()); });
    QList<ChatSaveOutcome> outcomes;
    connect(&queue, &ChatSaveQueue::written, this, [&](const ChatSaveOutcome &o) { outcomes << o; });

    // A queue that waited below would hold this thread until the watchdog let the worker go.
    QSemaphore returned;
    std::thread watchdog([&] {
        if (!returned.tryAcquire(1, 10000))
            gate.release();
    });
    queue.request();
    queue.writeRequested();
    unit->setChatTitle(QStringLiteral("第二次"));
    queue.request();
    queue.writeRequested();
    const QByteArray requested = chatDataBytes(store.chatUnits(), store.currentChatUnitGUID());
    unit->setChatTitle(QStringLiteral("只在内存里"));
    returned.release();
    watchdog.join();
    QVERIFY(!QFile::exists(m_dataPath)); // neither write has run yet
    QVERIFY(queue.hasWork());

    // Stopping the worker drops what it has not begun: the check is awaited before it stops.
    std::atomic<int> afterBoth{0}; // 1 when the file held the last requested state, 2 when not
    worker.submit(QStringLiteral("after"),
                  [&] { afterBoth = TestSupport::readFile(m_dataPath) == requested ? 1 : 2; });
    gate.release();
    QVERIFY(TestSupport::waitUntil([&outcomes] { return outcomes.size() == 2; }));
    QVERIFY(outcomes.at(0).saved.ok() && outcomes.at(1).saved.ok());
    QVERIFY(!queue.hasWork());
    QVERIFY(queue.waitForIdle());
    QVERIFY(TestSupport::waitUntil([&afterBoth] { return afterBoth != 0; }));
    worker.stop();
    QCOMPARE(afterBoth.load(), 1); // work queued later sees the last requested state
    QCOMPARE(TestSupport::readFile(m_dataPath), requested);
}

// A snapshot that reuses the records of the last one must still see any change of a record,
// however it was made: through a setter, a public field, in place, or by swapping records.
void TestChatBackgroundStore::reusedSnapshotsSeeEveryChange_data()
{
    using Change = std::function<void(MChatUnit *, MessageRecord *)>;
    QTest::addColumn<Change>("change");
    QTest::addRow("answer set") << Change([](MChatUnit *, MessageRecord *r) { r->setAnswer(QStringLiteral("新")); });
    QTest::addRow("answer appended in place") << Change([](MChatUnit *, MessageRecord *r) { r->Answer += u'!'; });
    QTest::addRow("answer edited in place") << Change([](MChatUnit *, MessageRecord *r) { r->Answer[0] = u'X'; });
    QTest::addRow("another literal of the same size")
        << Change([](MChatUnit *, MessageRecord *r) { r->Role = QStringLiteral("bbbb"); });
    QTest::addRow("usage added") << Change([](MChatUnit *, MessageRecord *r) { r->Info.insert("Total", "7"); });
    QTest::addRow("question part edited")
        << Change([](MChatUnit *, MessageRecord *r) { r->AskContents.first().content = QStringLiteral("改"); });
    QTest::addRow("selected") << Change([](MChatUnit *, MessageRecord *r) { r->setIsSelected(!r->IsSelected); });
    QTest::addRow("model answer flag") << Change([](MChatUnit *, MessageRecord *r) { r->IsModelAnswer = true; });
    QTest::addRow("record removed") << Change([](MChatUnit *u, MessageRecord *r) { u->removeRecord(r->GUID); });
    QTest::addRow("record added") << Change([](MChatUnit *u, MessageRecord *) {
        u->addRecord(new MessageRecord(QStringLiteral("r9"), QString(), QStringLiteral("答"), QString(), {}, {}, u));
    });
    QTest::addRow("topic setting") << Change([](MChatUnit *u, MessageRecord *) { u->setShowReason(true); });
}

void TestChatBackgroundStore::reusedSnapshotsSeeEveryChange()
{
    using Change = std::function<void(MChatUnit *, MessageRecord *)>;
    QFETCH(Change, change);
    QObject owner;
    QList<MChatUnit *> units;
    for (int t = 0; t < 3; ++t) {
        auto *unit = new MChatUnit(&owner);
        unit->setChatGuid(QStringLiteral("t%1").arg(t));
        for (int r = 0; r < 3; ++r) {
            auto *record = new MessageRecord(QStringLiteral("r%1").arg(r), QString(), QStringLiteral("回答 %1").arg(r),
                                             QString(), {{QStringLiteral("Total"), QStringLiteral("1")}},
                                             {{QStringLiteral("Text"), QStringLiteral("问题")}}, unit);
            record->setRole(QStringLiteral("aaaa"));
            unit->addRecord(record);
        }
        units << unit;
    }
    ChatSnapshotTaker taker;
    const QByteArray before = chatDataBytes(taker.take(units, QString()));
    QCOMPARE(before, chatDataBytes(takeChatDataSnapshot(units, QString())));

    change(units.at(1), units.at(1)->records().at(1));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QByteArray after = chatDataBytes(taker.take(units, QString()));
    QVERIFY(after != before);
    QCOMPARE(after, chatDataBytes(takeChatDataSnapshot(units, QString())));
}

void TestChatBackgroundStore::waitForSavesWritesWhatWasRequested()
{
    ChatManager store(m_logger);
    store.initialize();
    store.createChatUnit(QStringLiteral("关闭前的话题"));
    store.setCurrentChatUnitGUID(QStringLiteral("guid"));
    QVERIFY(store.waitForSaves()); // without any turn of the event loop
    const QJsonObject saved = QJsonDocument::fromJson(TestSupport::readFile(m_dataPath)).object();
    QCOMPARE(saved.value(QStringLiteral("CurrentChatUnitGUID")).toString(), QStringLiteral("guid"));
    QCOMPARE(TestSupport::readFile(m_dataPath), store.dataBytes());
    QCOMPARE(savedLines(), 1);
}

void TestChatBackgroundStore::failingWritesAreReportedOncePerFailure()
{
    ChatManager store(m_logger);
    store.initialize();
    store.createChatUnit(QStringLiteral("saved"));
    QVERIFY(store.waitForSaves());
    const QByteArray before = TestSupport::readFile(m_dataPath);
    QSignalSpy failed(&store, &ChatManager::saveFailed);
    {
        TestSupport::ReadOnlyFolder readOnly(QFileInfo(m_dataPath).absolutePath());
        if (!readOnly.isReadOnly())
            QSKIP("this system cannot make a folder read-only for the current user");
        store.createChatUnit(QStringLiteral("first change"));
        QVERIFY(TestSupport::waitUntil([&failed] { return failed.count() > 0; }));
        store.createChatUnit(QStringLiteral("second change"));
        QVERIFY(!store.waitForSaves());
        QCOMPARE(failed.count(), 1);
        QVERIFY(!failed.first().first().toString().isEmpty());
        QVERIFY(m_log.contains(QStringLiteral("无法保存聊天数据: %1").arg(m_dataPath)));
    }
    QCOMPARE(TestSupport::readFile(m_dataPath), before);
    store.createChatUnit(QStringLiteral("the next change saves everything"));
    QVERIFY(store.waitForSaves());
    ChatManager reread(nullptr);
    reread.loadData();
    QCOMPARE(reread.chatUnits().size(), 4);
}

void TestChatBackgroundStore::backgroundLoadMatchesTheLoadAtOnce_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<int>("topics");
    QTest::addColumn<bool>("keptAside");
    QTest::addColumn<bool>("backedUp");
    QTest::addRow("no file") << QByteArray() << 0 << false << false;
    QTest::addRow("current layout")
        << QByteArray(R"({"CurrentChatUnitGUID":"b","MChatUnits":[{"ChatGuid":"a","Records":[{"GUID":"r"}]},)"
                      R"({"ChatGuid":"b","ChatTitle":"乙"}]})")
        << 2 << false << false;
    QTest::addRow("older layout")
        << QByteArray(R"({"MChatUnits":[{"ChatGuid":"a","RecordSelections":[{"GUID":"r","Ask":"<p>问</p>"}]}]})") << 1
        << false << true;
    QTest::addRow("cut short") << QByteArray(R"({"MChatUnits":[{"ChatGuid":"a")") << 0 << true << false;
    QTest::addRow("topics not an array") << QByteArray(R"({"MChatUnits":{"ChatGuid":"a"}})") << 0 << true << false;
}

void TestChatBackgroundStore::backgroundLoadMatchesTheLoadAtOnce()
{
    QFETCH(QByteArray, content);
    QFETCH(int, topics);
    QFETCH(bool, keptAside);
    QFETCH(bool, backedUp);

    // The same file through both roads gives the same store, the same lines and the same copies.
    QStringList lines[2];
    QByteArray bytes[2];
    for (const bool background : {false, true}) {
        init();
        if (!content.isEmpty())
            QVERIFY(TestSupport::writeFile(m_dataPath, content));
        ChatManager store(m_logger);
        if (background)
            store.initialize();
        QSignalSpy damaged(&store, &ChatManager::dataDamaged);
        store.startLoading();
        QCOMPARE(store.isLoading(), background);
        QVERIFY(loaded(store));
        QCOMPARE(store.chatUnits().size(), topics);
        for (const MChatUnit *unit : store.chatUnits()) {
            QCOMPARE(unit->parent(), &store);
            QCOMPARE(unit->thread(), QThread::currentThread());
            for (const MessageRecord *record : unit->records())
                QCOMPARE(record->thread(), QThread::currentThread());
        }
        QCOMPARE(damaged.count(), keptAside ? 1 : 0);
        QCOMPARE(damagedCopies().size(), keptAside ? 1 : 0);
        QCOMPARE(QFile::exists(m_dataPath + QStringLiteral(".duru.bak")), backedUp);
        lines[background] = m_log.replaceInStrings(QRegularExpression(QStringLiteral(R"(damaged-[\d_]+)")),
                                                   QStringLiteral("damaged-*"));
        bytes[background] = store.dataBytes();
    }
    QCOMPARE(lines[1], lines[0]);
    QCOMPARE(bytes[1], bytes[0]);
}

// While the file is read the store is empty; saving then would replace the file with nothing.
void TestChatBackgroundStore::changesDuringALoadAreKeptAndSavedAfterIt()
{
    const QByteArray file = R"({"CurrentChatUnitGUID":"a","MChatUnits":[{"ChatGuid":"a","ChatTitle":"文件里的话题"}]})";
    TestSupport::PipeFile pipe(m_dataPath);
    if (!pipe.isReady())
        QSKIP("named pipes are not available here");
    ChatManager store(m_logger);
    store.initialize();
    QSignalSpy loadedSpy(&store, &ChatManager::dataLoaded);
    store.startLoading();
    QVERIFY(store.isLoading());

    MChatUnit *created = store.createChatUnit(QStringLiteral("加载时新建"));
    store.setCurrentChatUnitGUID(created->chatGuid());
    roundTrip();
    QCOMPARE(savedLines(), 0);
    QCOMPARE(loadedSpy.count(), 0);

    QVERIFY(pipe.feed(file));
    QVERIFY(loaded(store));
    QCOMPARE(loadedSpy.count(), 1);
    QCOMPARE(store.chatUnits().size(), 2);
    QCOMPARE(store.chatUnits().first()->chatTitle(), QStringLiteral("文件里的话题"));
    QCOMPARE(store.chatUnits().last(), created);
    QCOMPARE(store.currentChatUnitGUID(), created->chatGuid());
    QVERIFY(store.waitForSaves());
    ChatManager reread(nullptr);
    reread.loadData();
    QCOMPARE(reread.chatUnits().size(), 2);
    QCOMPARE(reread.currentChatUnitGUID(), created->chatGuid());
}

// A load, also the reload after a crash, reads what was requested before it, never an older file.
void TestChatBackgroundStore::loadWaitsForTheSaveInFlight()
{
    ChatManager store(m_logger);
    store.initialize();
    for (int i = 0; i < 50; ++i)
        store.createChatUnit(QStringLiteral("话题 %1").arg(i));
    roundTrip(); // the write is on its way
    store.createChatUnit(QStringLiteral("最后一个"));
    store.loadData();
    QCOMPARE(store.chatUnits().size(), 51);

    store.createChatUnit(QStringLiteral("再一个"));
    store.startLoading();
    QVERIFY(loaded(store));
    QCOMPARE(store.chatUnits().size(), 52);
}

void TestChatBackgroundStore::destroyedWhileBusyLosesNothing()
{
    QVERIFY(TestSupport::writeFile(m_dataPath, R"({"MChatUnits":[{"ChatGuid":"a"}]})"));
    {
        ChatManager store(m_logger);
        store.initialize();
        store.startLoading(); // dropped with the store
    }
    {
        ChatManager store(m_logger);
        store.initialize();
        store.loadData();
        store.createChatUnit(QStringLiteral("新的"));
        roundTrip();
        store.renameChatUnit(store.chatUnits().first()->chatGuid(), QStringLiteral("改名"));
    }
    ChatManager reread(nullptr);
    reread.loadData();
    QCOMPARE(reread.chatUnits().size(), 2);
    QCOMPARE(reread.chatUnits().first()->chatTitle(), QStringLiteral("改名"));
}

void TestChatBackgroundStore::shutdownWritesAndReturnsToSavingAtOnce()
{
    ChatManager store(m_logger);
    store.initialize();
    store.createChatUnit(QStringLiteral("关闭时"));
    store.shutdown();
    QCOMPARE(TestSupport::readFile(m_dataPath), store.dataBytes());
    store.createChatUnit(QStringLiteral("之后"));
    QCOMPARE(TestSupport::readFile(m_dataPath), store.dataBytes()); // written inside the call again
    QVERIFY(store.saveData());
}

// The worker writes through the same save file: a kill at any moment leaves the old or the new file.
void TestChatBackgroundStore::killedWhileWritingNeverLeavesABrokenFile()
{
    constexpr int kTopics = 30;
    constexpr int kRecords = 30;
    QRandomGenerator random(20261216);
    for (int round = 0; round < 15; ++round) {
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QStringLiteral(CHAT_BACKGROUND_SAVE_HELPER),
                     {QString::number(kTopics), QString::number(kRecords)});
        QVERIFY(helper.waitForStarted());
        QVERIFY2(helper.waitForReadyRead(60000), "the helper never finished its first save");
        QCOMPARE(helper.readAll(), QByteArray("ready\n"));
        QThread::msleep(random.bounded(1, 120));
        helper.kill();
        QVERIFY(helper.waitForFinished(10000));
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);

        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(TestSupport::readFile(m_dataPath), &error);
        QVERIFY2(document.isObject(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(error.errorString())));
        ChatManager store(nullptr);
        store.loadData();
        QCOMPARE(store.chatUnits().size(), kTopics);
        for (const MChatUnit *unit : store.chatUnits())
            QCOMPARE(unit->recordCount(), kRecords);
    }
    QVERIFY(damagedCopies().isEmpty());
}

QM_TEST_GUILESS_MAIN(TestChatBackgroundStore)
#include "tst_chatbackgroundstore.moc"
