/*
 * Checks the topic model that ChatManager keeps, and the pinned-first proxy built on it, while the
 * store creates, imports, renames, pins, marks busy, deletes and reloads topics. Each test gets a
 * new store whose data file is removed before loading, so it starts with no topics.
 * QAbstractItemModelTester checks every change signal the models send, and rows are compared by
 * the titles they display.
 */
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/TopicListModel.h"
#include "chat/TopicOrder.h"
#include "framework/logging/Logger.h"
#include "tests/support/TestMain.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>

#include <memory>

namespace {

// Reads the display text of column 0 for every row, in row order.
QStringList titles(const QAbstractItemModel &model)
{
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row)
        shown << model.index(row, 0).data().toString();
    return shown;
}

} // namespace

// The store's topic model follows the store alone, and the pinned-first order follows the model.
class TestTopicListModel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void followsEveryChangeOfTheStore();
    void loadsReplaceTheRows_data();
    void loadsReplaceTheRows();
    void busyFollowsTheAwaitedTopic();
    void pinnedComeFirst_data();
    void pinnedComeFirst();

private:
    std::unique_ptr<Logger> m_logger;
    std::unique_ptr<ChatManager> m_store;
};

void TestTopicListModel::init()
{
    // The store is handed the logger's pointer, so the logger is made first and, in cleanup,
    // destroyed last.
    m_logger = std::make_unique<Logger>();
    m_store = std::make_unique<ChatManager>(m_logger.get());
    // Removing the data file before loadData keeps topics saved by earlier tests or runs out of
    // the model.
    QFile::remove(m_store->dataFilePath());
    m_store->loadData();
}

void TestTopicListModel::cleanup()
{
    m_store.reset();
    m_logger.reset();
}

void TestTopicListModel::followsEveryChangeOfTheStore()
{
    TopicListModel *model = m_store->topicModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QString a = m_store->createChatUnit(QStringLiteral("甲"))->chatGuid();
    const QString b = m_store->createChatUnit(QStringLiteral("乙"))->chatGuid();
    // Exporting a topic and importing it back adds a third row with the same title at the end.
    m_store->importChatUnit(m_store->exportChatUnitJson(a));
    QCOMPARE(titles(*model), (QStringList{"甲", "乙", "甲"}));
    QCOMPARE(model->index(1).data(TopicListModel::GuidRole).toString(), b);
    QCOMPARE(model->rowOf(b), 1);

    // Renaming and pinning each send exactly one dataChanged, and the pin's signal names row 1
    // alone.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    m_store->renameChatUnit(b, QStringLiteral("改名"));
    m_store->setChatUnitPinned(b, true);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 1);
    QCOMPARE(model->index(1).data(TopicListModel::TitleRole).toString(), QStringLiteral("改名"));
    QCOMPARE(model->index(1).data(Qt::ToolTipRole).toString(), QStringLiteral("改名"));
    QVERIFY(model->index(1).data(TopicListModel::PinnedRole).toBool());

    // Deleting the first topic drops its row; the imported copy keeps its own row and moves up to
    // row 1.
    m_store->deleteChatUnit(a);
    QCOMPARE(titles(*model), (QStringList{"改名", "甲"}));
    QCOMPARE(model->topics(), m_store->chatUnits());
    // A GUID that is no longer shown gives -1.
    QCOMPARE(model->rowOf(a), -1);
}

void TestTopicListModel::loadsReplaceTheRows_data()
{
    QTest::addColumn<bool>("background");
    QTest::addRow("at once") << false;
    QTest::addRow("in the background") << true;
}

// A load drops every topic object: no row may keep one, and the rows come back with the new ones.
void TestTopicListModel::loadsReplaceTheRows()
{
    QFETCH(bool, background);
    m_store->createChatUnit(QStringLiteral("甲"));
    m_store->createChatUnit(QStringLiteral("乙"));
    // Saves finish before the reload, so the file holds both topics.
    m_store->waitForSaves();
    TopicListModel *model = m_store->topicModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // A QPointer turns null once its object is destroyed, which the end of the test waits for.
    const QPointer<MChatUnit> old = model->topicAt(0);
    // Whenever a topic object goes, the rows hold what the store holds, and so never that topic.
    QList<bool> inStep;
    // As each old topic is destroyed, it records whether the row count matched the store's count
    // at that moment.
    for (MChatUnit *unit : m_store->chatUnits()) {
        connect(unit, &QObject::destroyed, this,
                [&inStep, model, this] { inStep << (model->rowCount() == m_store->chatUnits().size()); });
    }

    if (background) {
        // In the background case the rows are already empty right after loading starts, before
        // dataLoaded arrives.
        m_store->initialize();
        QSignalSpy loaded(m_store.get(), &ChatManager::dataLoaded);
        m_store->startLoading();
        QCOMPARE(model->rowCount(), 0);
        QVERIFY(loaded.wait());
    } else {
        m_store->loadData();
    }
    QCOMPARE(titles(*model), (QStringList{"甲", "乙"}));
    QCOMPARE(model->topics(), m_store->chatUnits());
    // The first row holds a new object, not the old one.
    QVERIFY(model->topicAt(0) != old);
    // The old object may be destroyed only once events run, so the check is retried.
    QTRY_VERIFY(!old);
    // Both old topics were destroyed, and each time the rows matched the store.
    QCOMPARE(inStep, (QList<bool>{true, true}));
}

void TestTopicListModel::busyFollowsTheAwaitedTopic()
{
    const QString a = m_store->createChatUnit(QStringLiteral("甲"))->chatGuid();
    const QString b = m_store->createChatUnit(QStringLiteral("乙"))->chatGuid();
    TopicListModel *model = m_store->topicModel();
    const auto busy = [model] {
        QList<bool> rows;
        for (int row = 0; row < model->rowCount(); ++row)
            rows << model->index(row).data(TopicListModel::BusyRole).toBool();
        return rows;
    };
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QCOMPARE(busy(), (QList<bool>{false, false}));

    // Marking b busy changes one row.
    m_store->setAwaitingAnswerGuid(b);
    QCOMPARE(busy(), (QList<bool>{false, true}));
    QCOMPARE(changed.size(), 1);
    m_store->setAwaitingAnswerGuid(a);
    QCOMPARE(busy(), (QList<bool>{true, false}));
    QCOMPARE(changed.size(), 3); // the row that was busy and the one that is
    // The third signal, the one for row a, names only the busy role.
    QCOMPARE(changed.at(2).at(2).value<QList<int>>(), QList<int>{TopicListModel::BusyRole});
    // Setting the same GUID again sends nothing.
    m_store->setAwaitingAnswerGuid(a);
    QCOMPARE(changed.size(), 3);
    m_store->setAwaitingAnswerGuid(QString());
    QCOMPARE(busy(), (QList<bool>{false, false}));
}

void TestTopicListModel::pinnedComeFirst_data()
{
    QTest::addColumn<QList<bool>>("pinned");
    QTest::addColumn<QStringList>("order");
    QTest::addRow("none") << QList<bool>{false, false, false, false} << QStringList{"甲", "乙", "丙", "丁"};
    QTest::addRow("the last") << QList<bool>{false, false, false, true} << QStringList{"丁", "甲", "乙", "丙"};
    // Pinned topics keep the store's order among themselves, and so do the unpinned ones.
    QTest::addRow("two keep their order")
        << QList<bool>{false, true, false, true} << QStringList{"乙", "丁", "甲", "丙"};
    QTest::addRow("all") << QList<bool>{true, true, true, true} << QStringList{"甲", "乙", "丙", "丁"};
}

// Pins set before and after the order is made give the same rows, and each group keeps the store's
// order through later changes.
void TestTopicListModel::pinnedComeFirst()
{
    QFETCH(QList<bool>, pinned);
    QFETCH(QStringList, order);
    QStringList guids;
    for (const char *title : {"甲", "乙", "丙", "丁"})
        guids << m_store->createChatUnit(QString::fromUtf8(title))->chatGuid();
    // later is made before the pins are set and made after them, and both must show the same
    // order.
    PinnedFirstTopics later(m_store->topicModel());
    QAbstractItemModelTester tester(&later, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (int i = 0; i < guids.size(); ++i)
        m_store->setChatUnitPinned(guids.at(i), pinned.at(i));
    QCOMPARE(titles(later), order);
    PinnedFirstTopics made(m_store->topicModel());
    QCOMPARE(titles(made), order);

    // A new topic joins the unpinned ones at their end; unpinning all gives the store's order.
    m_store->createChatUnit(QStringLiteral("戊"));
    QCOMPARE(titles(later), QStringList(order) << QStringLiteral("戊"));
    for (const QString &guid : guids)
        m_store->setChatUnitPinned(guid, false);
    QCOMPARE(titles(later), (QStringList{"甲", "乙", "丙", "丁", "戊"}));
}

QM_TEST_GUILESS_MAIN(TestTopicListModel)
#include "tst_topiclistmodel.moc"
