/*
 * Draws the overview's topic tiles and the drawer's topic list after logging in through
 * MainWindowFixture. Each grab is compared pixel for pixel with a picture kept under data/, once
 * with the light theme and once with the dark. Topics are written into the chat data file by a
 * short-lived ChatManager before the window exists, so they are what the window shows at log-in.
 * The test then creates, deletes, renames and unpins topics through the application's own
 * ChatManager and grabs both lists again.
 */
#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "tests/support/TestMain.h"
#include "tests/ui/MainWindowFixture.h"
#include "toolkitui/SidebarWidget.h"
#include "toolkitui/ThemeManager.h"
#include "ui/overview/OverviewWidget.h"
#include "ui/window/MainWindow.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QTabWidget>

using StandIn::StandInServer;
using ToolkitUI::ThemeManager;

namespace {

// This title is wider than either list, so the pictures record how each list shows a title that
// does not fit.
const QString kLongTitle = QStringLiteral("一个很长很长的话题名称，长到在抽屉和磁贴里都放不下，只好省略");

// Five topics, two of them pinned; the first is the one reopened at log-in.
QStringList seedTopics()
{
    // The data file is removed first, so only these five topics exist.
    QFile::remove(MainWindowFixture::chatDataPath());
    const QStringList titles{QStringLiteral("周末旅行攻略"), QStringLiteral("Python 学习计划"),
                             QStringLiteral("论文摘要润色"), QStringLiteral("家庭菜谱：红烧肉"), kLongTitle};
    const QList<bool> pinned{false, true, false, true, false};
    Logger logger;
    ChatManager store(&logger);
    store.loadData();
    QStringList guids;
    for (int i = 0; i < titles.size(); ++i) {
        guids << store.createChatUnit(titles.at(i))->chatGuid();
        store.setChatUnitPinned(guids.last(), pinned.at(i));
    }
    store.setCurrentChatUnitGUID(guids.constFirst());
    // Waits for pending saves before this local store goes out of scope, so the window later reads
    // the complete file.
    store.waitForSaves();
    return guids;
}

ChatManager *store()
{
    // Returns the ChatManager the running application uses, which is separate from the short-lived
    // one in seedTopics.
    return Application::service<ChatManager>();
}

void settle()
{
    // Pending deferred deletions run first, then other queued events, so the next grab shows no
    // leftover tiles or rows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The picture equals the one kept in data/ pixel for pixel; QM_UPDATE_TOPIC_LIST_LOOKS writes it
// there instead. A picture that differs stays behind in the profile's temporary folder.
void compareWithKept(const QImage &shown, const QString &name)
{
    const QString dataDir = QFINDTESTDATA("data");
    QVERIFY(!dataDir.isEmpty());
    const QString path = dataDir + QLatin1Char('/') + name;
    // Both images are converted to RGB32, so a difference in stored format alone never counts.
    const QImage actual = shown.convertToFormat(QImage::Format_RGB32);
    if (qEnvironmentVariableIsSet("QM_UPDATE_TOPIC_LIST_LOOKS")) {
        QVERIFY(actual.save(path));
        return;
    }
    const QImage expected = QImage(path).convertToFormat(QImage::Format_RGB32);
    QVERIFY2(!expected.isNull(), qPrintable(path));
    int differing = 0;
    // Pixels are counted only when the sizes match; a size mismatch fails with a count of 0.
    if (actual.size() == expected.size()) {
        for (int y = 0; y < actual.height(); ++y) {
            for (int x = 0; x < actual.width(); ++x)
                differing += actual.pixel(x, y) != expected.pixel(x, y) ? 1 : 0;
        }
    }
    if (actual.size() != expected.size() || differing > 0) {
        const QString kept = QDir::temp().filePath(name);
        actual.save(kept);
        QFAIL(qPrintable(QStringLiteral("%1: %2 pixels differ, size %3x%4 against %5x%6; shown as %7")
                             .arg(name)
                             .arg(differing)
                             .arg(actual.width())
                             .arg(actual.height())
                             .arg(expected.width())
                             .arg(expected.height())
                             .arg(kept)));
    }
}

} // namespace

// The overview's tiles and the drawer's topic list, as drawn before their lists became views of
// one model, kept in data/ for both modes: at log-in, and after the store changed under them.
class TestTopicListLooks : public QObject
{
    Q_OBJECT
private:
    // Listens for the whole run, and each row's fixture logs in against it.
    StandInServer m_server;

private slots:
    void initTestCase()
    {
        ThemeManager::instance()->initialize(qApp); // as the client's start does
        QVERIFY(m_server.listen());
    }
    // Removing the config file makes each row log in afresh.
    void init() { QFile::remove(MainWindowFixture::configPath()); }
    // The light theme is restored after each row, so a dark row cannot carry over into the next.
    void cleanup() { ThemeManager::instance()->setThemeMode(ThemeManager::Light); }

    void tilesAndDrawerLookAsBefore_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addRow("light") << false;
        QTest::addRow("dark") << true;
    }

    void tilesAndDrawerLookAsBefore()
    {
        QFETCH(bool, dark);
        const QString mode = dark ? QStringLiteral("dark") : QStringLiteral("light");
        const QStringList guids = seedTopics();
        MainWindowFixture f(m_server);
        QVERIFY(f.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));
        QCOMPARE(f.currentPage(), int(MainWindow::ChatPage));
        // The theme is switched after log-in, so the grabs show the lists redrawn for that mode.
        ThemeManager::instance()->setThemeMode(dark ? ThemeManager::Dark : ThemeManager::Light);
        auto *sidebar = f.window()->findChild<ToolkitUI::SidebarWidget *>();
        QVERIFY(sidebar);

        // The drawer marks the topic reopened at log-in.
        f.window()->setDrawerOpen(true);
        settle();
        compareWithKept(sidebar->grab().toImage(), QStringLiteral("topiclists-drawer-%1.png").arg(mode));

        // Moves to the overview's manage tab and clicks the tile titled 论文摘要润色, so its selected
        // look is part of the picture.
        f.clickDrawerItem(QStringLiteral("从这里开始"));
        QCOMPARE(f.currentPage(), int(MainWindow::OverviewPage));
        OverviewWidget *page = f.window()->overviewPage();
        page->findChild<QTabWidget *>(QStringLiteral("m_tabWidget"))
            ->setCurrentWidget(page->findChild<QWidget *>(QStringLiteral("m_manageTab")));
        settle();
        for (QGroupBox *tile : page->findChildren<QGroupBox *>(QStringLiteral("topicCard"))) {
            if (tile->findChild<QLabel *>(QStringLiteral("topicCardTitle"))->text() == QStringLiteral("论文摘要润色"))
                QTest::mouseClick(tile, Qt::LeftButton);
        }
        settle();
        auto *tiles = page->findChild<QWidget *>(QStringLiteral("m_mtCardContainer"));
        QVERIFY(tiles);
        compareWithKept(tiles->grab().toImage(), QStringLiteral("topiclists-tiles-%1.png").arg(mode));

        // Created, deleted, renamed and unpinned through the store; the selection follows its topic.
        store()->createChatUnit(QStringLiteral("新的话题"));
        store()->deleteChatUnit(guids.at(3));
        store()->renameChatUnit(guids.at(2), QStringLiteral("论文润色"));
        store()->setChatUnitPinned(guids.at(1), false);
        settle();
        compareWithKept(tiles->grab().toImage(), QStringLiteral("topiclists-tiles-changed-%1.png").arg(mode));
        // The drawer is opened again before its second grab, so the sidebar shows the changed
        // list.
        f.window()->setDrawerOpen(true);
        settle();
        compareWithKept(sidebar->grab().toImage(), QStringLiteral("topiclists-drawer-changed-%1.png").arg(mode));
    }
};

QM_TEST_MAIN(TestTopicListLooks)
#include "tst_topiclistlooks.moc"
