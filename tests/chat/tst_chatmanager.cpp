/*
 * Exercises ChatManager against its real data file. Creating, deleting, renaming and pinning
 * topics saves at once, loading reads both file layouts, and unreadable, damaged or linked files
 * are kept aside rather than overwritten. init removes every mChatData.json* entry before each
 * test, and the logger's lines are collected in m_log, so tests can check both the file and the
 * log. Save failures come from a read-only folder, a device that fails after a set number of
 * bytes, and a helper process that runs under a file size limit or is killed mid-save.
 */
#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "framework/AppContext.h"
#include "tests/support/FailingDevice.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FileMode.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <unistd.h>

namespace {
// A store mixing both layouts: t1 uses the older keys Viewer and RecordSelections with a
// record-level Prompt, and t2 uses the current Records key. The tests expect the older keys to be
// read into the current fields and the file's bytes to be copied aside once.
const QByteArray kOlderLayout = R"({
  "CurrentChatUnitGUID": "t1",
  "MChatUnits": [
    {"ChatGuid": "t1", "ChatTitle": "old", "Viewer": true,
     "RecordSelections": [{"GUID": "r1", "Ask": "q", "Answer": "a", "Prompt": "3"}]},
    {"ChatGuid": "t2", "ChatTitle": "new", "Records": []}
  ]
})";

// Two topics as a client without pins wrote them: every key of the time, in the file's layout.
QByteArray unpinnedFile()
{
    // Every topic key the tests expect an unpinned save to write, with no IsPinned. Since
    // QJsonObject sorts keys and the root is written indented, the result is the exact text that a
    // save of these topics must reproduce.
    const auto topic = [](const char *guid, const char *title, const QJsonArray &records) {
        return QJsonObject{{"AnswerCache", ""},
                           {"AskCache", ""},
                           {"AskWrapCache", true},
                           {"ChatGuid", guid},
                           {"ChatTitle", title},
                           {"DraftAsk", "<p>草稿</p>"},
                           {"DraftParticipate", false},
                           {"InvokingGuid", ""},
                           {"IsPainter", false},
                           {"IsViewer", true},
                           {"LimitCache", 2000},
                           {"RawAnswerCache", false},
                           {"Records", records},
                           {"Role", "助手"},
                           {"RoleHandlingGuid", ""},
                           {"SelectedModel", "m"},
                           {"SelectedModelShowName", "M"},
                           {"SelectedService", "s"},
                           {"ShowAsk", true},
                           {"ShowReason", false},
                           {"ShowRole", false},
                           {"ThinkCache", 80},
                           {"ThinkEffortCache", ""}};
    };
    // One record with every record key; only t1 gets it, so the file holds one record in all.
    const QJsonObject record{{"Answer", "答"},
                             {"Ask", "问"},
                             {"AskContents", QJsonArray{QJsonObject{{"PartContent", "问"}, {"PartType", "Text"}}}},
                             {"DownloadImageUrl", ""},
                             {"GUID", "r1"},
                             {"Info", QJsonObject{{"Total", "3"}}},
                             {"IsImage", false},
                             {"IsModelAnswer", true},
                             {"IsSelected", false},
                             {"ModelInfo", "s m"},
                             {"PostImageUrl", ""},
                             {"Reason", ""},
                             {"Role", "助手"}};
    // CurrentChatUnitGUID names t2, the topic without records, so a load must keep a current topic
    // other than the first.
    const QJsonObject root{{"CurrentChatUnitGUID", "t2"},
                           {"MChatUnits", QJsonArray{topic("t1", "一", QJsonArray{record}), topic("t2", "二", {})}}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
} // namespace

// Each slot runs after init has cleared the data folder, and uses the one data path the store
// itself reports; many slots save, load and then read the file directly.
class TestChatManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void createTopics();
    void deleteAndRename();
    void pinsRoundTripAndLeaveUnpinnedFilesAsTheyWere();
    void keysOfLaterVersionsAreIgnored();
    void currentTopicIsSavedAtOnce();
    void savedFileIsTheIndentedDocument();
    void loadEdgeCases_data();
    void loadEdgeCases();
    void malformedFileIsKeptAside();
    void malformedFileIsKeptAsideOnlyOnce();
    void unreadableFileIsMovedAside();
    void olderLayoutIsBackedUpOnce();
    void aLinkedStoreIsFollowedOnlyToChatData_data();
    void aLinkedStoreIsFollowedOnlyToChatData();
    void linksInPlaceOfCopiesAreNotCopies_data();
    void linksInPlaceOfCopiesAreNotCopies();
    void registersInTheServiceRegistry();
    void importAndExport();
    void writeDataChecksEveryWrite_data();
    void writeDataChecksEveryWrite();
    void saveIntoReadOnlyFolderKeepsOldFile();
    void saveRecreatesARemovedFolder();
    void diskFailingMidSaveKeepsOldFile();
    void killedWhileSavingNeverLeavesABrokenFile();
    void saveLeftoversAreRemovedOnceLoaded();
    void saveLeftoversStayBesideADamagedFile();
    void failingSavesAreReportedOncePerFailure();

private:
    QString makeSaveLeftover() const;
    QStringList damagedCopies() const;
    bool logged(const QString &line) const { return m_log.contains(line); }
    bool loggedStartingWith(const QString &prefix) const;

    // Its parent is the test object. Every ChatManager built with it logs through it, and the
    // connection made in initTestCase copies each line into m_log.
    Logger *m_logger = nullptr;
    // Lines from every logging store, in order. Tests clear it just before the step they check, so
    // earlier lines cannot satisfy logged.
    QStringList m_log;
    // Resolved once from a store's dataFilePath. All stores in the run read and write this file,
    // so the tests share it and depend on init clearing it.
    QString m_dataPath;
};

void TestChatManager::initTestCase()
{
    m_logger = new Logger(this);
    connect(m_logger, &Logger::logMessage, this, [this](Logger::LogLevel, const QString &line) { m_log.append(line); });
    // A store built only to ask for its path, with no logger. The folder must already exist, since
    // later writes go into it.
    m_dataPath = ChatManager(nullptr).dataFilePath();
    QCOMPARE(QFileInfo(m_dataPath).fileName(), QStringLiteral("mChatData.json"));
    QVERIFY(QFileInfo(m_dataPath).absoluteDir().exists());
}

void TestChatManager::init()
{
    QDir dir = QFileInfo(m_dataPath).absoluteDir();
    // Removes the data file and every sibling whose name starts with it (damaged copies, .duru.bak
    // backups, .link- entries and save leftovers), so each test starts with no store on disk; any
    // failed removal fails the test.
    for (const QString &name : dir.entryList({QStringLiteral("mChatData.json*")}, QDir::Files | QDir::System))
        QVERIFY(dir.remove(name));
    m_log.clear();
}

// Damaged copies are named as the data file's name, then damagedCopyMarker, then a suffix; this
// lists them in the data folder.
QStringList TestChatManager::damagedCopies() const
{
    const QFileInfo data(m_dataPath);
    return data.absoluteDir().entryList({data.fileName() + ChatManager::damagedCopyMarker() + "*"}, QDir::Files);
}

// Used for log lines that end in a path or other varying text, matching them by their start.
bool TestChatManager::loggedStartingWith(const QString &prefix) const
{
    for (const QString &line : m_log) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

// Each create saves at once, so after four creates the log reports four saved topics, and a second
// store reads them back in creation order.
void TestChatManager::createTopics()
{
    ChatManager store(m_logger);
    QSignalSpy created(&store, &ChatManager::chatUnitCreated);
    // A null title gets the default title checked below, while a title made of spaces is kept as
    // given.
    MChatUnit *unnamed = store.createChatUnit(QString());
    MChatUnit *spaces = store.createChatUnit(QStringLiteral("  "));
    MChatUnit *twinA = store.createChatUnit(QStringLiteral("twin"));
    MChatUnit *twinB = store.createChatUnit(QStringLiteral("twin"));

    QCOMPARE(unnamed->chatTitle(), QStringLiteral("新话题"));
    QCOMPARE(spaces->chatTitle(), QStringLiteral("  "));
    // Equal titles still get distinct GUIDs, written without braces.
    QVERIFY(twinA->chatGuid() != twinB->chatGuid());
    QVERIFY(!twinA->chatGuid().contains(QLatin1Char('{')));
    QCOMPARE(unnamed->role(), QStringLiteral("你是一个有用的助手"));
    QCOMPARE(unnamed->parent(), &store);
    // chatUnitCreated fires once per create and carries the new topic as its first argument.
    QCOMPARE(created.count(), 4);
    QCOMPARE(created.first().first().value<MChatUnit *>(), unnamed);
    QVERIFY(logged(QStringLiteral("创建新话题: 新话题 [%1]").arg(unnamed->chatGuid())));
    QVERIFY(logged(QStringLiteral("已保存 4 个话题")));

    ChatManager reread(m_logger);
    reread.loadData();
    QCOMPARE(reread.chatUnits().size(), 4);
    // Index 3 is the last topic created, twinB: loading keeps the file's order.
    QCOMPARE(reread.chatUnits().at(3)->chatGuid(), twinB->chatGuid());
    QCOMPARE(reread.findChatUnit(twinA->chatGuid())->chatTitle(), QStringLiteral("twin"));
}

void TestChatManager::deleteAndRename()
{
    ChatManager store(m_logger);
    MChatUnit *keep = store.createChatUnit(QStringLiteral("keep"));
    QPointer<MChatUnit> gone = store.createChatUnit(QStringLiteral("gone"));
    const QString goneGuid = gone->chatGuid();
    store.setCurrentChatUnitGUID(goneGuid);
    const QByteArray before = TestSupport::readFile(m_dataPath);
    // Cleared after the setup's saves, so the empty-log check below sees only what the failed
    // delete logs.
    m_log.clear();

    QSignalSpy deleted(&store, &ChatManager::chatUnitDeleted);
    QSignalSpy changed(&store, &ChatManager::chatUnitChanged);
    // Deleting an unknown GUID must do nothing at all: no signal, no log line, and the file
    // unchanged byte for byte.
    QVERIFY(!store.deleteChatUnit(QStringLiteral("no-such-topic")));
    QCOMPARE(deleted.count(), 0);
    QVERIFY(m_log.isEmpty());
    QCOMPARE(TestSupport::readFile(m_dataPath), before);

    // Deleting the current topic returns true, emits chatUnitDeleted with its GUID, and clears the
    // current GUID.
    QVERIFY(store.deleteChatUnit(goneGuid));
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(deleted.first().first().toString(), goneGuid);
    QCOMPARE(store.chatUnits(), QList<MChatUnit *>{keep});
    // The deleted topic is no longer the one to reopen, in memory and in the file.
    QCOMPARE(store.currentChatUnitGUID(), QString());
    QCOMPARE(QJsonDocument::fromJson(TestSupport::readFile(m_dataPath))
                 .object()
                 .value(QStringLiteral("CurrentChatUnitGUID")),
             QJsonValue(QString()));
    // The topic is removed by deferred deletion, so the QPointer stays set until posted
    // DeferredDelete events are delivered.
    QVERIFY(gone); // until the event loop runs
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!gone);
    QVERIFY(logged(QStringLiteral("删除话题: %1").arg(goneGuid)));

    // Renaming an unknown GUID emits nothing. A real rename emits chatUnitChanged once and is
    // saved, as the reread shows.
    store.renameChatUnit(QStringLiteral("no-such-topic"), QStringLiteral("x"));
    QCOMPARE(changed.count(), 0);
    store.renameChatUnit(keep->chatGuid(), QStringLiteral("renamed"));
    QCOMPARE(changed.count(), 1);

    ChatManager reread(m_logger);
    reread.loadData();
    QCOMPARE(reread.chatUnits().size(), 1);
    QCOMPARE(reread.chatUnits().first()->chatTitle(), QStringLiteral("renamed"));
    QCOMPARE(reread.currentChatUnitGUID(), QString());

    // Deleting another topic leaves the current one as it is.
    store.setCurrentChatUnitGUID(keep->chatGuid());
    // The new topic's GUID is fetched and deleted in one step; the current GUID, set to keep, must
    // survive this.
    QVERIFY(store.deleteChatUnit(store.createChatUnit(QStringLiteral("other"))->chatGuid()));
    QCOMPARE(store.currentChatUnitGUID(), keep->chatGuid());
}

void TestChatManager::pinsRoundTripAndLeaveUnpinnedFilesAsTheyWere()
{
    // A file written by an unpinned client must load without pins and be saved back unchanged: no
    // IsPinned false is added.
    const QByteArray unpinned = unpinnedFile();
    QVERIFY(TestSupport::writeFile(m_dataPath, unpinned));
    ChatManager store(m_logger);
    store.loadData();
    QCOMPARE(store.chatUnits().size(), 2);
    QVERIFY(!store.chatUnits().at(0)->isPinned() && !store.chatUnits().at(1)->isPinned());
    QVERIFY(store.saveData());
    QCOMPARE(TestSupport::readFile(m_dataPath), unpinned);

    QSignalSpy changed(&store, &ChatManager::chatUnitChanged);
    // Pinning emits chatUnitChanged once with the topic and saves at once, as the read of the file
    // that follows shows.
    store.setChatUnitPinned(QStringLiteral("t2"), true);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().value<MChatUnit *>(), store.findChatUnit(QStringLiteral("t2")));
    // Saved at once, with the key in the pinned topic only.
    const QByteArray pinned = TestSupport::readFile(m_dataPath);
    // Counting the exact text, with the indented writer's ": " separator, proves there is a single
    // true pin in the file.
    QCOMPARE(pinned.count("\"IsPinned\": true"), 1);
    const QJsonArray topics = QJsonDocument::fromJson(pinned).object().value("MChatUnits").toArray();
    QVERIFY(!topics.at(0).toObject().contains("IsPinned"));
    QCOMPARE(topics.at(1).toObject().value("IsPinned"), QJsonValue(true));
    // The file on disk equals what dataBytes renders now, so nothing changed after the save.
    QCOMPARE(pinned, store.dataBytes());

    // Pinning again, or a topic that is not there, changes nothing.
    store.setChatUnitPinned(QStringLiteral("t2"), true);
    // Neither the repeated pin nor the unknown GUID emits, so the count stays at one.
    store.setChatUnitPinned(QStringLiteral("no-such-topic"), true);
    QCOMPARE(changed.count(), 1);

    ChatManager reread(m_logger);
    reread.loadData();
    QVERIFY(!reread.findChatUnit(QStringLiteral("t1"))->isPinned());
    QVERIFY(reread.findChatUnit(QStringLiteral("t2"))->isPinned());
    QCOMPARE(reread.dataBytes(), pinned);

    // Unpinned, the file is the one before, byte for byte.
    reread.setChatUnitPinned(QStringLiteral("t2"), false);
    // Unpinning through a second store removes the key again, so the bytes once more equal the
    // unpinned client's file.
    QCOMPARE(TestSupport::readFile(m_dataPath), unpinned);
}

// A later version may add keys, as pins were added: a topic keeps everything it knows.
void TestChatManager::keysOfLaterVersionsAreIgnored()
{
    // Starts from the unpinned file and adds a pin, an unknown nested key in a topic, and an
    // unknown root key.
    QJsonObject root = QJsonDocument::fromJson(unpinnedFile()).object();
    QJsonArray topics = root.value("MChatUnits").toArray();
    QJsonObject first = topics.at(0).toObject();
    first.insert("IsPinned", true);
    first.insert("LaterSetting", QJsonObject{{"nested", QJsonArray{1, 2}}});
    topics.replace(0, first);
    root.insert("MChatUnits", topics);
    root.insert("LaterRootKey", "x");
    // QJsonDocument::toJson writes indented by default; this test only needs the keys to be
    // present, not exact bytes.
    QVERIFY(TestSupport::writeFile(m_dataPath, QJsonDocument(root).toJson()));

    ChatManager store(m_logger);
    // Unknown keys are not damage: dataDamaged must stay silent while the known fields still load.
    QSignalSpy damaged(&store, &ChatManager::dataDamaged);
    store.loadData();
    QCOMPARE(damaged.count(), 0);
    QCOMPARE(store.chatUnits().size(), 2);
    const MChatUnit *unit = store.chatUnits().at(0);
    QVERIFY(unit->isPinned());
    QCOMPARE(unit->chatTitle(), QStringLiteral("一"));
    QCOMPARE(unit->selectedModelShowName(), QStringLiteral("M"));
    QCOMPARE(unit->recordCount(), 1);
    QCOMPARE(unit->records().at(0)->Answer, QStringLiteral("答"));
    QCOMPARE(store.currentChatUnitGUID(), QStringLiteral("t2"));
}

// Setting the current GUID saves the file at once, even with no topics and a GUID that no topic
// has.
void TestChatManager::currentTopicIsSavedAtOnce()
{
    ChatManager store(m_logger);
    store.setCurrentChatUnitGUID(QStringLiteral("abc"));
    QCOMPARE(
        QJsonDocument::fromJson(TestSupport::readFile(m_dataPath)).object().value("CurrentChatUnitGUID").toString(),
        QStringLiteral("abc"));
}

void TestChatManager::savedFileIsTheIndentedDocument()
{
    ChatManager store(m_logger);
    MChatUnit *unit = store.createChatUnit(QStringLiteral("主题"));
    unit->addRecord(new MessageRecord("r", "", "答案", "", {{"Total", "5"}}, {{"Text", "问"}}, unit));
    store.setCurrentChatUnitGUID(unit->chatGuid());

    QJsonObject root;
    root.insert("MChatUnits", QJsonArray{unit->toJson()});
    root.insert("CurrentChatUnitGUID", unit->chatGuid());
    // The expected file is the topic's own toJson inside a root written indented by QJsonDocument;
    // both dataBytes and the saved file must equal it.
    const QByteArray expected = QJsonDocument(root).toJson(QJsonDocument::Indented);
    QCOMPARE(store.dataBytes(), expected);
    QCOMPARE(TestSupport::readFile(m_dataPath), expected);
}

// Columns: the file bytes, whether the file exists, a log line that must appear, the topic count
// and current GUID after the load, and whether a damaged copy is kept.
void TestChatManager::loadEdgeCases_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<int>("topics");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("keptAside");

    // With no file, the load logs and skips, yet the topic created beforehand is gone: the store
    // ends up with none.
    QTest::addRow("no file") << QByteArray() << false << "未找到聊天数据文件，跳过加载" << 0 << "" << false;
    // A missing topics key is not damage: zero topics load, and the current GUID is still read.
    QTest::addRow("topics missing") << QByteArray(R"({"CurrentChatUnitGUID":"g"})") << true
                                    << "已加载聊天数据: 0 个话题, 0 条记录" << 0 << "g" << false;
    // Topics that are there but cannot be read are damage: the next save would destroy them.
    QTest::addRow("topics an object") << QByteArray(R"({"MChatUnits":{"ChatTitle":"x"},"CurrentChatUnitGUID":"g"})")
                                      << true << "聊天数据文件格式错误" << 0 << "" << true;
    QTest::addRow("topics a string") << QByteArray(R"({"MChatUnits":"[{\"ChatTitle\":\"x\"}]"})") << true
                                     << "聊天数据文件格式错误" << 0 << "" << true;
    QTest::addRow("topics null") << QByteArray(R"({"MChatUnits":null})") << true << "聊天数据文件格式错误" << 0 << ""
                                 << true;
    // Two topics with records plus a bare 7 make three topics; the records of the two objects add
    // up to three.
    QTest::addRow("counts") << QByteArray(R"({"MChatUnits":[{"Records":[{},{}]},{"Records":[{}]},7]})") << true
                            << "已加载聊天数据: 3 个话题, 3 条记录" << 3 << "" << false;
    // Any file that is not an object, is cut short or is empty counts as damage: it is kept aside
    // and nothing loads from it.
    QTest::addRow("array at top level") << QByteArray("[1,2]") << true << "聊天数据文件格式错误" << 0 << "" << true;
    QTest::addRow("cut short") << QByteArray(R"({"MChatUnits":[{"ChatGuid":"a")") << true << "聊天数据文件格式错误" << 0
                               << "" << true;
    QTest::addRow("empty file") << QByteArray("") << true << "聊天数据文件格式错误" << 0 << "" << true;
}

void TestChatManager::loadEdgeCases()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, present);
    QFETCH(QString, logLine);
    QFETCH(int, topics);
    QFETCH(QString, current);
    QFETCH(bool, keptAside);

    ChatManager store(m_logger);
    // The store saves a topic first, then its file is replaced or removed, so the load must drop
    // what memory held.
    store.createChatUnit(QStringLiteral("replaced by the load"));
    if (present)
        QVERIFY(TestSupport::writeFile(m_dataPath, content));
    else
        QVERIFY(QFile::remove(m_dataPath));
    QSignalSpy loaded(&store, &ChatManager::dataLoaded);
    QSignalSpy damaged(&store, &ChatManager::dataDamaged);
    // Cleared so that the expected log line can only come from loadData.
    m_log.clear();
    store.loadData();
    QCOMPARE(loaded.count(), 1);
    QVERIFY2(logged(logLine), qPrintable(m_log.join('\n')));
    QCOMPARE(store.chatUnits().size(), topics);
    QCOMPARE(store.currentChatUnitGUID(), current);
    QCOMPARE(damagedCopies().size(), keptAside ? 1 : 0);
    QCOMPARE(damaged.count(), keptAside ? 1 : 0);
    // The damaged copy's path is the dataDamaged argument, and a later save over the data file
    // must leave the copy's bytes as they were.
    if (keptAside) {
        const QString copy = QFileInfo(m_dataPath).absoluteDir().filePath(damagedCopies().first());
        QCOMPARE(damaged.first().first().toString(), copy);
        store.createChatUnit(QStringLiteral("saved over the damaged file"));
        QCOMPARE(TestSupport::readFile(copy), content);
    }
}

void TestChatManager::malformedFileIsKeptAside()
{
    // A truncated object padded with 5000 bytes, so the kept copy must hold every byte of a file
    // well beyond a few bytes.
    const QByteArray broken = QByteArray(R"({"MChatUnits":[{"ChatTitle":"precious",)") + QByteArray(5000, 'x');
    QVERIFY(TestSupport::writeFile(m_dataPath, broken));
    // Mode 0644 on the original shows that the copy's 0600 is set by the store, not inherited.
    QVERIFY(TestSupport::setFileMode(m_dataPath, 0644)); // as an earlier version left it
    ChatManager store(m_logger);
    store.loadData();
    QCOMPARE(store.chatUnits().size(), 0);
    const QStringList copies = damagedCopies();
    QCOMPARE(copies.size(), 1);
    const QString copy = QFileInfo(m_dataPath).absoluteDir().filePath(copies.first());
    // The copy's name ends in .damaged- followed by groups of 8, 6 and 3 digits separated by
    // underscores.
    QVERIFY(copy.contains(QRegularExpression(R"(\.damaged-\d{8}_\d{6}_\d{3}$)")));
    QCOMPARE(TestSupport::readFile(copy), broken);
    QCOMPARE(TestSupport::fileMode(copy), 0600);
    QVERIFY(logged(QStringLiteral("无法加载的聊天数据已另存为: %1").arg(copy)));

    // The next save replaces the data file, for the owner only; the copy stays.
    store.createChatUnit(QStringLiteral("fresh start"));
    QCOMPARE(TestSupport::readFile(copy), broken);
    // A save after the damage writes a new data file with mode 0600, and a later load reads its
    // one topic without making another copy.
    QCOMPARE(TestSupport::fileMode(m_dataPath), 0600);
    store.loadData();
    QCOMPARE(store.chatUnits().size(), 1);
    QCOMPARE(damagedCopies().size(), 1);
}

void TestChatManager::malformedFileIsKeptAsideOnlyOnce()
{
    QVERIFY(TestSupport::writeFile(m_dataPath, "{ not json"));
    ChatManager store(m_logger);
    store.loadData();
    store.loadData();
    // Three loads of the same bytes, the last from a new store, keep one copy; the repeats log a
    // line that differs from the one logged for the first copy.
    ChatManager(m_logger).loadData(); // a later run that also never saved
    QCOMPARE(damagedCopies().size(), 1);
    QVERIFY(loggedStartingWith(QStringLiteral("无法加载的聊天数据已另存于: ")));

    // Different damaged bytes make a second copy.
    QVERIFY(TestSupport::writeFile(m_dataPath, "{ damaged differently"));
    store.loadData();
    QCOMPARE(damagedCopies().size(), 2);
}

void TestChatManager::unreadableFileIsMovedAside()
{
    const QByteArray precious(R"({"MChatUnits":[{"ChatTitle":"precious"}]})");
    QVERIFY(TestSupport::writeFile(m_dataPath, precious));
    // Clears every permission; if the file can still be opened, the user ignores permissions and
    // the test cannot run.
    QFile::setPermissions(m_dataPath, QFileDevice::Permissions());
    if (QFile(m_dataPath).open(QIODevice::ReadOnly))
        QSKIP("the current user reads files without read permission");

    ChatManager store(m_logger);
    store.loadData();
    QVERIFY(logged(QStringLiteral("无法读取聊天数据: %1").arg(m_dataPath)));
    QCOMPARE(store.chatUnits().size(), 0);
    const QStringList copies = damagedCopies();
    QCOMPARE(copies.size(), 1);
    // The unreadable file is moved aside, not copied: the data path is free, and the next create
    // saves a fresh file there.
    QVERIFY(!QFile::exists(m_dataPath));

    QVERIFY(store.createChatUnit(QStringLiteral("fresh")));
    const QString copy = QFileInfo(m_dataPath).absoluteDir().filePath(copies.first());
    // Read permission is given back to the copy only to check that it holds the original bytes.
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(TestSupport::readFile(copy), precious);
}

void TestChatManager::registersInTheServiceRegistry()
{
    Framework::AppContext context;
    context.registerService<Logger>();
    // The registry builds the store with its Logger dependency and leaves it without a QObject
    // parent; get returns that same instance.
    ChatManager *store = context.registerService<ChatManager, Logger>();
    QVERIFY(store);
    QCOMPARE(store->parent(), nullptr);
    QCOMPARE(context.get<ChatManager>().data(), store);
    context.shutdown();
}

void TestChatManager::olderLayoutIsBackedUpOnce()
{
    // The older layout's bytes are copied once to this name beside the data file.
    const QString backup = m_dataPath + QStringLiteral(".duru.bak");
    QVERIFY(TestSupport::writeFile(m_dataPath, kOlderLayout));
    // Mode 0644 on the source shows that the backup's 0600 comes from the store.
    QVERIFY(TestSupport::setFileMode(m_dataPath, 0644));
    ChatManager store(m_logger);
    store.loadData();
    QCOMPARE(TestSupport::readFile(backup), kOlderLayout);
    QCOMPARE(TestSupport::fileMode(backup), 0600);
    QVERIFY(logged(QStringLiteral("已备份 DURU 聊天数据: %1").arg(backup)));
    QCOMPARE(store.currentChatUnitGUID(), QStringLiteral("t1"));
    QCOMPARE(store.chatUnits().size(), 2);
    MChatUnit *old = store.findChatUnit(QStringLiteral("t1"));
    QVERIFY(old->isViewer());
    QCOMPARE(old->recordCount(), 1);
    // A record-level Prompt from the older layout ends up in the record's Info.
    QCOMPARE(old->records().first()->Info.value("Prompt"), QStringLiteral("3"));

    // A second load of a file still in the older layout leaves the backup alone.
    QByteArray changed = kOlderLayout;
    // The file changes but is still in the older layout; the backup must keep the first bytes, and
    // nothing about a backup may be logged.
    changed.replace("\"old\"", "\"edited\"");
    QVERIFY(TestSupport::writeFile(m_dataPath, changed));
    m_log.clear();
    store.loadData();
    QCOMPARE(TestSupport::readFile(backup), kOlderLayout);
    QVERIFY(!loggedStartingWith(QStringLiteral("已备份 DURU")));

    // The next save writes the current layout only.
    QVERIFY(store.saveData());
    const QByteArray saved = TestSupport::readFile(m_dataPath);
    // After a save, the file has no older keys left and uses Records.
    QVERIFY(!saved.contains("RecordSelections") && !saved.contains("\"Viewer\""));
    QVERIFY(saved.contains("\"Records\""));
}

// mChatData.json as a symbolic link: followed to chat data of the person's own, and across a save
// the link keeps working; anything else is never written: the link goes aside and is told.
void TestChatManager::aLinkedStoreIsFollowedOnlyToChatData_data()
{
    // behind names what the link points at: a file, a file of another owner, a folder, or nothing.
    // followed says whether the store must read and write through the link.
    QTest::addColumn<QString>("behind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("followed");
    const QByteArray store = R"({"CurrentChatUnitGUID": "t1", "MChatUnits": [{"ChatGuid": "t1", "ChatTitle": "同步"}]})";
    QTest::addRow("chat data") << "file" << store << true;
    // Not chat data: loading must not treat it as a damaged store, and saving must not write over
    // it.
    QTest::addRow("shell start-up file") << "file" << QByteArray("export PATH=$HOME/bin:$PATH\n") << false;
    QTest::addRow("chat data of another owner") << "foreign" << store << false;
    QTest::addRow("folder") << "folder" << QByteArray() << false;
    QTest::addRow("dangling") << "nothing" << QByteArray() << false;
}

void TestChatManager::aLinkedStoreIsFollowedOnlyToChatData()
{
    QFETCH(QString, behind);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, followed);
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    if (behind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(target));
    else if (behind != QLatin1String("nothing"))
        QVERIFY(TestSupport::writeFile(target, bytes));
    if (behind != QLatin1String("nothing"))
        QVERIFY(TestSupport::setFileMode(target, 0644));
    if (behind == QLatin1String("foreign")) {
        if (::geteuid() != 0)
            QSKIP("giving a file to another owner needs root");
        // Hands the target to another user and group id, which requires running as root.
        QCOMPARE(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
    }
    // m_dataPath becomes a symbolic link to target; init removes it before the next test.
    QVERIFY(QFile::link(target, m_dataPath));

    ChatManager store(m_logger);
    QSignalSpy moved(&store, &ChatManager::linkSetAside);
    QSignalSpy damaged(&store, &ChatManager::dataDamaged);
    store.loadData();
    QVERIFY(store.createChatUnit(QStringLiteral("新话题")));
    QVERIFY(store.saveData());
    // The target keeps mode 0644 in every row, or, in the dangling row, still does not exist.
    QCOMPARE(TestSupport::fileMode(target), behind == QLatin1String("nothing") ? -1 : 0644);
    QCOMPARE(damaged.count(), 0);
    QVERIFY(damagedCopies().isEmpty());
    // Followed: no link is moved, the link still points at target, and a new store reads both
    // topics through it.
    if (followed) {
        QCOMPARE(moved.count(), 0);
        QVERIFY(QFileInfo(m_dataPath).isSymLink());
        QCOMPARE(QFileInfo(m_dataPath).symLinkTarget(), target);
        ChatManager again(m_logger);
        again.loadData();
        QCOMPARE(again.chatUnits().size(), 2);
        QVERIFY(TestSupport::readFile(target).contains("新话题"));
        return;
    }
    // Not followed: linkSetAside reports the data path, the target and the aside name, which
    // starts with .link- and still points at target.
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.first().at(0).toString(), m_dataPath);
    QCOMPARE(moved.first().at(1).toString(), target);
    const QString aside = moved.first().at(2).toString();
    QVERIFY2(aside.startsWith(m_dataPath + QStringLiteral(".link-")), qPrintable(aside));
    QCOMPARE(QFileInfo(aside).symLinkTarget(), target);
    // The store goes on in a file of its own; what the link points at keeps its bytes.
    QVERIFY(!QFileInfo(m_dataPath).isSymLink());
    QVERIFY(TestSupport::readFile(m_dataPath).contains("新话题"));
    if (!bytes.isEmpty())
        QCOMPARE(TestSupport::readFile(target), bytes);
    else if (behind == QLatin1String("nothing"))
        QVERIFY(!QFileInfo::exists(target));
}

// A link in the name of a damaged copy or of the older layout's copy is no copy: the store makes
// one of its own, and what the link points at keeps its bytes and mode.
void TestChatManager::linksInPlaceOfCopiesAreNotCopies_data()
{
    // copyName is the exact name the store would give its damaged copy or its older-layout backup.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("copyName");
    const QByteArray damaged = "{ damaged";
    QTest::addRow("damaged copy") << damaged << "mChatData.json.damaged-20200101_000000_000";
    QTest::addRow("older layout's copy") << kOlderLayout << "mChatData.json.duru.bak";
}

void TestChatManager::linksInPlaceOfCopiesAreNotCopies()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, copyName);
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    QVERIFY(TestSupport::writeFile(target, data)); // the same bytes, so it would pass for a copy
    QVERIFY(TestSupport::setFileMode(target, 0644));
    // The link sits in the data folder under the copy's name, while the data file itself holds the
    // same bytes.
    const QString link = QFileInfo(m_dataPath).absoluteDir().filePath(copyName);
    QVERIFY(QFile::link(target, link));
    QVERIFY(TestSupport::writeFile(m_dataPath, data));

    ChatManager store(m_logger);
    QSignalSpy damagedSpy(&store, &ChatManager::dataDamaged);
    store.loadData();
    QVERIFY(store.createChatUnit(QStringLiteral("新话题")));
    QCOMPARE(TestSupport::readFile(target), data);
    QCOMPARE(TestSupport::fileMode(target), 0644);
    // For the backup name, the store replaces the link with a real file of its own, mode 0600,
    // holding the data.
    if (copyName.endsWith(QLatin1String(".duru.bak"))) {
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(TestSupport::readFile(link), data);
        QCOMPARE(TestSupport::fileMode(link), 0600);
    } else {
        // For the damaged-copy name, the store keeps its copy under another name and leaves the
        // link where it was.
        QCOMPARE(damagedSpy.count(), 1);
        const QString kept = damagedSpy.first().first().toString();
        QVERIFY(kept != link);
        QVERIFY(!QFileInfo(kept).isSymLink());
        QCOMPARE(TestSupport::readFile(kept), data);
        QVERIFY(QFileInfo(link).isSymLink());
    }
}

void TestChatManager::importAndExport()
{
    ChatManager store(m_logger);
    // Exporting an unknown GUID gives an empty string.
    QCOMPARE(store.exportChatUnitJson(QStringLiteral("none")), QString());
    MChatUnit *unit = store.createChatUnit(QStringLiteral("源"));
    unit->addRecord(new MessageRecord("r", "", "a", "", {}, {{"Text", "q"}}, unit));
    const QString json = store.exportChatUnitJson(unit->chatGuid());
    // Export is indented, with the topic's keys four spaces in.
    QVERIFY(json.contains(QStringLiteral("\n    \"ChatTitle\": \"源\"")));

    QSignalSpy created(&store, &ChatManager::chatUnitCreated);
    // A JSON array or unparsable text is refused with nullptr and no signal.
    QCOMPARE(store.importChatUnit(QStringLiteral("[]")), nullptr);
    QCOMPARE(store.importChatUnit(QStringLiteral("{broken")), nullptr);
    QCOMPARE(created.count(), 0);

    // Importing gives the copy a new GUID but keeps the title and records; it emits
    // chatUnitCreated, logs and saves, as the reread with two topics shows.
    MChatUnit *copy = store.importChatUnit(json);
    QVERIFY(copy);
    QVERIFY(copy->chatGuid() != unit->chatGuid());
    QCOMPARE(copy->chatTitle(), QStringLiteral("源"));
    QCOMPARE(copy->recordCount(), 1);
    QCOMPARE(created.count(), 1);
    QVERIFY(logged(QStringLiteral("导入话题: 源")));
    ChatManager reread(m_logger);
    reread.loadData();
    QCOMPARE(reread.chatUnits().size(), 2);
}

void TestChatManager::writeDataChecksEveryWrite_data()
{
    // The device fails after share * size + adjust bytes.
    QTest::addColumn<double>("share");
    QTest::addColumn<int>("adjust");
    // For a 1000-byte document, the rows fail after 0, 1, 500 and 999 bytes.
    QTest::addRow("at once") << 0.0 << 0;
    QTest::addRow("after one byte") << 0.0 << 1;
    QTest::addRow("half way") << 0.5 << 0;
    QTest::addRow("one byte short") << 1.0 << -1;
}

void TestChatManager::writeDataChecksEveryWrite()
{
    QFETCH(double, share);
    QFETCH(int, adjust);
    ChatManager store(nullptr);
    for (int i = 0; i < 20; ++i)
        store.createChatUnit(QStringLiteral("topic %1").arg(i));
    // The bytes a complete write must produce, rendered before any device is used.
    const QByteArray bytes = store.dataBytes();

    TestSupport::FailingDevice device(qint64(bytes.size() * share) + adjust);
    QVERIFY(device.open(QIODevice::WriteOnly));
    // A partial write must come back as a failure carrying the device's own detail, whichever byte
    // the device stops at.
    const Platform::Result<void> failed = store.writeData(device);
    QVERIFY(!failed);
    QCOMPARE(failed.failure().detail, QStringLiteral("simulated device failure"));

    // A device with room for exactly the document succeeds, so the failing rows cannot be put down
    // to size alone.
    TestSupport::FailingDevice roomy(bytes.size());
    QVERIFY(roomy.open(QIODevice::WriteOnly));
    QVERIFY(store.writeData(roomy));
    QCOMPARE(roomy.data(), bytes);
}

void TestChatManager::saveIntoReadOnlyFolderKeepsOldFile()
{
    ChatManager store(m_logger);
    for (int i = 0; i < 3; ++i)
        store.createChatUnit(QStringLiteral("saved %1").arg(i));
    const QByteArray before = TestSupport::readFile(m_dataPath);
    m_log.clear();
    {
        // The test relies on leaving this scope to make the folder writable again, as the
        // successful save after it shows.
        TestSupport::ReadOnlyFolder readOnly(QFileInfo(m_dataPath).absolutePath());
        if (!readOnly.isReadOnly())
            QSKIP("this system cannot make a folder read-only for the current user");
        // These changes try to save and fail, so they exist only in memory.
        store.createChatUnit(QStringLiteral("never saved"));
        store.renameChatUnit(store.chatUnits().first()->chatGuid(), QStringLiteral("renamed"));
        // The old file must stay untouched, with a failure logged and no success logged.
        QVERIFY(!store.saveData());
    }
    QCOMPARE(TestSupport::readFile(m_dataPath), before);
    QVERIFY(logged(QStringLiteral("无法保存聊天数据: %1").arg(m_dataPath)));
    QVERIFY(!loggedStartingWith(QStringLiteral("已保存")));
    QCOMPARE(store.chatUnits().size(), 4); // memory keeps the changes for the next save

    // With the folder writable again, one save writes all four topics.
    QVERIFY(store.saveData());
    ChatManager reread(m_logger);
    reread.loadData();
    QCOMPARE(reread.chatUnits().size(), 4);
}

void TestChatManager::saveRecreatesARemovedFolder()
{
    ChatManager store(nullptr);
    store.createChatUnit(QStringLiteral("kept in memory"));
    // The whole data folder is removed; saveData must create it again.
    QVERIFY(QDir(QFileInfo(m_dataPath).absolutePath()).removeRecursively());
    QVERIFY(store.saveData());
    ChatManager reread(nullptr);
    reread.loadData();
    QCOMPARE(reread.chatUnits().size(), 1);
}

void TestChatManager::diskFailingMidSaveKeepsOldFile()
{
    ChatManager store(m_logger);
    for (int i = 0; i < 3; ++i)
        store.createChatUnit(QStringLiteral("topic %1").arg(i));
    const QByteArray before = TestSupport::readFile(m_dataPath);

    // The helper adds data and saves under a file size limit below the new size: the disk
    // refuses part of the write.
    QProcess helper;
    // The helper runs with a file size limit of the old size plus 100 bytes, below what the larger
    // save needs.
    helper.start(QStringLiteral(CHAT_SAVE_HELPER), {"fsize", QString::number(before.size() + 100)});
    QVERIFY(helper.waitForFinished(30000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    if (helper.exitCode() == 4)
        QSKIP("file size limits are not available here");
    QCOMPARE(helper.exitCode(), 0); // the save reported its failure
    // The old bytes must survive the refused write.
    QCOMPARE(TestSupport::readFile(m_dataPath), before);
}

void TestChatManager::killedWhileSavingNeverLeavesABrokenFile()
{
    constexpr int kTopics = 30;
    constexpr int kRounds = 25;
    // A fixed seed repeats the same kill delays on every run.
    QRandomGenerator random(20261212);
    for (int round = 0; round < kRounds; ++round) {
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The helper keeps saving 30 topics in a loop, and each round kills it at a random point.
        helper.start(QStringLiteral(CHAT_SAVE_HELPER), {"loop", QString::number(kTopics), "30"});
        QVERIFY(helper.waitForStarted());
        QVERIFY2(helper.waitForReadyRead(60000), "the helper never finished its first save");
        // The helper prints ready after its first complete save, so a valid store exists before
        // the kill.
        QCOMPARE(helper.readAll(), QByteArray("ready\n"));
        // bounded excludes its upper end, so delays run from 1 to 119 ms.
        QThread::msleep(random.bounded(1, 120));
        helper.kill();
        QVERIFY(helper.waitForFinished(10000));
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);

        // Whenever the kill lands, the file must parse as a whole object and hold every topic with
        // all 30 records: the old save or the new one, never a mix.
        const QByteArray bytes = TestSupport::readFile(m_dataPath);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        QVERIFY2(document.isObject(), qPrintable(QStringLiteral("round %1: %2 at %3 of %4 bytes")
                                                     .arg(round)
                                                     .arg(error.errorString())
                                                     .arg(error.offset)
                                                     .arg(bytes.size())));
        ChatManager store(nullptr);
        store.loadData();
        QCOMPARE(store.chatUnits().size(), kTopics);
        for (const MChatUnit *unit : store.chatUnits())
            QCOMPARE(unit->recordCount(), 30);
    }
    // No round left a file that the store took for damaged.
    QVERIFY(damagedCopies().isEmpty());
}

// A temporary file named as QSaveFile names its own, as a save killed before its rename leaves it.
QString TestChatManager::makeSaveLeftover() const
{
    // The six X characters become random characters, giving the name pattern the store treats as
    // its own save leftover.
    QTemporaryFile leftover(m_dataPath + QStringLiteral(".XXXXXX"));
    // Keeps the file on disk after the QTemporaryFile is destroyed; an empty return means it could
    // not be created.
    leftover.setAutoRemove(false);
    if (!leftover.open())
        return QString();
    leftover.write(R"({"MChatUnits":[],"CurrentChatUnitGUID":""})");
    return leftover.fileName();
}

void TestChatManager::saveLeftoversAreRemovedOnceLoaded()
{
    ChatManager store(m_logger);
    store.createChatUnit(QStringLiteral("saved"));
    const QString leftover = makeSaveLeftover();
    const QString second = makeSaveLeftover();
    QVERIFY(QFile::exists(leftover) && QFile::exists(second));
    // Names beside the store that are not leftovers of its saves stay.
    QDir folder = QFileInfo(m_dataPath).absoluteDir();
    // Near misses of the leftover name: wrong suffix lengths, other characters, a missing dot, a
    // prefix, or another base name. The load must keep all of them.
    const QStringList others{"mChatData.json.duru.bak", "mChatData.json.damaged-20261212_101010_000",
                             "mChatData.json.abcde",    "mChatData.json.abcdefg",
                             "mChatData.json.ab-def",   "mChatData.json.abc123",
                             "mChatData.jsonXabcdef",   "xmChatData.json.abcdef",
                             "config.json.abcdef"};
    for (const QString &name : others)
        QVERIFY(TestSupport::writeFile(folder.filePath(name), "keep"));

    store.loadData();
    QCOMPARE(store.chatUnits().size(), 1);
    QVERIFY(!QFile::exists(leftover));
    QVERIFY(!QFile::exists(second));
    for (const QString &name : others)
        QVERIFY2(TestSupport::readFile(folder.filePath(name)) == "keep", qPrintable(name));
    // These two fall outside init's mChatData.json* pattern, so the test removes them itself.
    QVERIFY(folder.remove(QStringLiteral("config.json.abcdef")));
    QVERIFY(folder.remove(QStringLiteral("xmChatData.json.abcdef")));
}

// While the store itself cannot be read, a leftover may be the newest good copy of the topics.
void TestChatManager::saveLeftoversStayBesideADamagedFile()
{
    // With the data file damaged, the load keeps the file aside but must leave the leftover in
    // place.
    QVERIFY(TestSupport::writeFile(m_dataPath, "{ damaged"));
    const QString leftover = makeSaveLeftover();
    ChatManager store(m_logger);
    store.loadData();
    QCOMPARE(damagedCopies().size(), 1);
    QVERIFY(QFile::exists(leftover));
}

void TestChatManager::failingSavesAreReportedOncePerFailure()
{
    ChatManager store(m_logger);
    store.createChatUnit(QStringLiteral("saved"));
    QSignalSpy failed(&store, &ChatManager::saveFailed);
    {
        TestSupport::ReadOnlyFolder readOnly(QFileInfo(m_dataPath).absolutePath());
        if (!readOnly.isReadOnly())
            QSKIP("this system cannot make a folder read-only for the current user");
        store.createChatUnit(QStringLiteral("first change"));
        store.createChatUnit(QStringLiteral("second change"));
        // Two creates and an explicit save all fail inside the read-only folder, yet saveFailed
        // fires only once, with a non-empty message.
        QVERIFY(!store.saveData());
        QCOMPARE(failed.count(), 1); // one report for the whole failure
        QVERIFY(!failed.first().first().toString().isEmpty());
    }
    // The first save that works writes every change made while saves were failing.
    store.createChatUnit(QStringLiteral("the next change saves everything"));
    ChatManager reread(m_logger);
    reread.loadData();
    QCOMPARE(reread.chatUnits().size(), 4);
    {
        TestSupport::ReadOnlyFolder readOnly(QFileInfo(m_dataPath).absolutePath());
        store.renameChatUnit(store.chatUnits().first()->chatGuid(), QStringLiteral("a new failure"));
        // After a success, the next failure is reported again.
        QCOMPARE(failed.count(), 2);
    }
}

QM_TEST_MAIN(TestChatManager)
#include "tst_chatmanager.moc"
