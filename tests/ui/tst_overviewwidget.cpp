/*
 * Drives the overview page against real Logger, AppSettings and ChatManager objects. init makes
 * these fresh for each test function after deleting the config and data files, so no test sees
 * another's topics or settings. makePage puts the page inside a wider host widget at 1000 by 600,
 * and the helpers reach its parts by object name. Tiles are read out of the grid layout rather
 * than from all children, because rebuilt tiles linger until their deferred deletion runs. Modal
 * dialogs are answered by the support drivers during the click that opens them, and saved state is
 * checked by rereading the files.
 */
#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "services/AppSettings.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/FileBytes.h"
#include "tests/support/InputDialogDriver.h"
#include "tests/support/MessageBoxDriver.h"
#include "tests/support/TestMain.h"
#include "toolkitui/ChoiceViewContract.h"
#include "toolkitui/ThemeManager.h"
#include "ui/common/ElidedLabel.h"
#include "ui/overview/OverviewWidget.h"
#include "ui/overview/TopicNameDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>
#include <utility>

using ToolkitUI::ThemeManager;

namespace {
// Where a tile sits in the grid.
struct Cell
{
    // Both fields start at -1, which is neither a valid row nor a valid column, until
    // getItemPosition writes them.
    int row = -1;
    int column = -1;
};

void flushDeletions()
{
    // Runs every pending deleteLater now. The tests never return to an event loop, so without this
    // the tiles of a rebuild and deleted topic objects would stay alive, QPointers to them would
    // stay set, and findChildren would still count them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

// The overview page against real services in the test's private profile.
class TestOverviewWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formFromDesigner();

    void columnCountFollowsWidth_data();
    void columnCountFollowsWidth();
    void gridFillsRowsAndStretchesBelow_data();
    void gridFillsRowsAndStretchesBelow();
    void rebuildsKeepTheGridSize();
    void resizeWithinABandKeepsTheTiles();

    void selectsTileOnlyOnLeftRelease_data();
    void selectsTileOnlyOnLeftRelease();
    void selectionSurvivesRebuilds();
    void titlesShowAsTyped();

    void createsTopicWithTrimmedName_data();
    void createsTopicWithTrimmedName();

    void renamesThroughInputDialog_data();
    void renamesThroughInputDialog();
    void deletesThroughQuestionBox_data();
    void deletesThroughQuestionBox();
    void deletedTopicLeavesNoHolder();
    void topicGoneElsewhereIsNotTouched();
    void withoutSelectionNothingOpens();
    void controlsWaitUntilTheyCanAct();
    void doubleClickOpensTheTopic();
    void longTitleKeepsItsTile();
    void renameWaitsForAName();

    void effortChoiceFallsBackWithoutWriting_data();
    void effortChoiceFallsBackWithoutWriting();
    void effortChoiceSavesAChange();
    void themeCheckSwitchesAndSaves();
    void settingsEditsSave();
    void effortChoiceKeepsItsHeight();
    void nameFieldStaysCentredOnWidePages();

    void accountName_data();
    void accountName();
    void showCreateTabClearsAndFocuses();
    void logoutButtonAsks();

private:
    OverviewWidget *makePage();
    void addTopics(const QStringList &titles);
    QList<QGroupBox *> liveTiles() const;
    QGroupBox *tileFor(const QString &title) const;
    Cell cellOf(QWidget *tile) const;
    int columnsInGrid() const;
    void select(const QString &title);
    // Clicks "重命名" and "删除". A dialog either opens runs modally inside its click, where the drivers
    // record and answer it: when this returns, every dialog they opened has been seen.
    void clickRenameAndDelete();
    QString configPath() const { return AppSettings::configPath(); }

    // Recreated by init for each test function and destroyed by cleanup in reverse order of
    // creation.
    std::unique_ptr<Logger> m_logger;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<ChatManager> m_chat;
    // Hosts the page at a chosen width without a window manager in between.
    std::unique_ptr<QWidget> m_host;
    // Not owned: the page is a child of m_host and is deleted with it.
    OverviewWidget *m_page = nullptr;
};

void TestOverviewWidget::initTestCase()
{
    ThemeManager::instance()->initialize(qApp);
    // The theme stays Light between test functions; themeCheckSwitchesAndSaves ends back in Light.
    ThemeManager::instance()->setThemeMode(ThemeManager::Light);
}

void TestOverviewWidget::init()
{
    m_logger = std::make_unique<Logger>();
    // The config file is removed before AppSettings is constructed, and the data file before
    // loadData, so each test function starts without state saved by an earlier one.
    QFile::remove(AppSettings::configPath());
    m_settings = std::make_unique<AppSettings>();
    m_chat = std::make_unique<ChatManager>(m_logger.get());
    QFile::remove(m_chat->dataFilePath());
    m_chat->loadData();
}

void TestOverviewWidget::cleanup()
{
    // The host goes first so the page, which was given pointers to the services, is gone before
    // them; the flush then runs pending deferred deletions while the chat store still exists.
    m_host.reset();
    m_page = nullptr;
    flushDeletions();
    m_chat.reset();
    m_settings.reset();
    m_logger.reset();
}

OverviewWidget *TestOverviewWidget::makePage()
{
    m_host = std::make_unique<QWidget>();
    // The host is wider than the page, so resizing the page sets its width directly; 1000 pixels
    // falls in the three-column band of columnCountFollowsWidth_data.
    m_host->resize(1400, 700);
    m_page = new OverviewWidget(m_logger.get(), m_settings.get(), m_chat.get(), m_host.get());
    m_page->resize(1000, 600);
    m_host->show();
    // Tiles are built after show, once the page has its size.
    m_page->refreshTopics();
    return m_page;
}

void TestOverviewWidget::clickRenameAndDelete()
{
    QTest::mouseClick(m_page->findChild<QPushButton *>(QStringLiteral("m_mtRenameBtn")), Qt::LeftButton);
    QTest::mouseClick(m_page->findChild<QPushButton *>(QStringLiteral("m_mtDeleteBtn")), Qt::LeftButton);
}

void TestOverviewWidget::addTopics(const QStringList &titles)
{
    for (const QString &title : titles)
        m_chat->createChatUnit(title);
}

// Tiles in the grid; tiles of earlier rebuilds wait for deletion outside it.
QList<QGroupBox *> TestOverviewWidget::liveTiles() const
{
    QList<QGroupBox *> tiles;
    auto *grid = m_page->findChild<QGridLayout *>(QStringLiteral("m_mtGridLayout"));
    for (int i = 0; i < grid->count(); ++i) {
        // Items without a widget, or whose widget is not a group box, are skipped; qobject_cast of
        // a null pointer gives null.
        if (auto *tile = qobject_cast<QGroupBox *>(grid->itemAt(i)->widget()))
            tiles.append(tile);
    }
    return tiles;
}

QGroupBox *TestOverviewWidget::tileFor(const QString &title) const
{
    for (QGroupBox *tile : liveTiles()) {
        // Matches on the label named topicCardTitle and returns the first tile in grid order, or
        // nullptr if no tile has that exact text.
        if (tile->findChild<QLabel *>(QStringLiteral("topicCardTitle"))->text() == title)
            return tile;
    }
    return nullptr;
}

Cell TestOverviewWidget::cellOf(QWidget *tile) const
{
    auto *grid = m_page->findChild<QGridLayout *>(QStringLiteral("m_mtGridLayout"));
    Cell cell;
    int rowSpan = 0;
    int columnSpan = 0;
    // Spans are read but discarded; only row and column are returned.
    grid->getItemPosition(grid->indexOf(tile), &cell.row, &cell.column, &rowSpan, &columnSpan);
    return cell;
}

int TestOverviewWidget::columnsInGrid() const
{
    int columns = 0;
    // Highest used column plus one: tiles in columns 0, 1 and 2 give 3, and no tiles give 0, so a
    // test needs at least as many topics as the columns it expects.
    for (QGroupBox *tile : liveTiles())
        columns = qMax(columns, cellOf(tile).column + 1);
    return columns;
}

void TestOverviewWidget::select(const QString &title)
{
    QGroupBox *tile = tileFor(title);
    QVERIFY2(tile, qPrintable(title));
    // Clicks 8 pixels in from the right edge at half height, on the tile body, then requires the
    // selected property; a failing check here returns from this helper only.
    QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, QPoint(tile->width() - 8, tile->height() / 2));
    QCOMPARE(tile->property("selected").toBool(), true);
}

// The texts, numbers and roles of the form: a designer edit that drifts from them shows here.
void TestOverviewWidget::formFromDesigner()
{
    makePage();
    QCOMPARE(m_page->objectName(), QStringLiteral("OverviewWidget"));
    QCOMPARE(m_page->findChild<QVBoxLayout *>(QStringLiteral("mainLayout"))->contentsMargins(),
             QMargins(24, 12, 24, 12));

    auto *tabs = m_page->findChild<QTabWidget *>(QStringLiteral("m_tabWidget"));
    QCOMPARE(tabs->count(), 3);
    const QStringList tabNames{"m_createTopicTab", "m_manageTab", "m_settingsTab"};
    // The tab texts include their surrounding spaces, which are compared exactly.
    const QStringList tabTexts{"    新话题    ", "  话题管理  ", "  全局设置  "};
    for (int i = 0; i < tabs->count(); ++i) {
        QCOMPARE(tabs->widget(i)->objectName(), tabNames.at(i));
        QCOMPARE(tabs->tabText(i), tabTexts.at(i));
    }

    // Looks up a label by object name; a missing one gives nullptr, which the loop below reports
    // by name before using it.
    const auto label = [this](const char *name) { return m_page->findChild<QLabel *>(QLatin1String(name)); };
    const struct
    {
        const char *name;
        const char *text;
        bool bold;
    } titles[] = {
        {"m_ctTitle", "欢迎", true},
        {"m_ctHint", "请输入新话题的名称", false},
        {"m_mtTitle", "话题管理", true},
        {"m_stTitle", "全局设置", true},
    };
    for (const auto &title : titles) {
        QLabel *shown = label(title.name);
        QVERIFY2(shown, title.name);
        QCOMPARE(shown->text(), QString::fromUtf8(title.text));
        // The sizes of the form give way to the application style sheet's font size; the weight stays.
        QCOMPARE(shown->font().weight() == QFont::Bold, title.bold);
    }
    QCOMPARE(label("m_ctTitle")->alignment(), Qt::Alignment(Qt::AlignCenter));
    QCOMPARE(label("m_ctHint")->alignment(), Qt::Alignment(Qt::AlignCenter));
    QCOMPARE(label("m_mtHint")->property("property").toString(), QStringLiteral("subheading"));
    QCOMPARE(label("m_stAutoSaveHint")->text(), QStringLiteral("修改会自动保存"));
    QCOMPARE(label("m_stAutoSaveHint")->property("hint").toBool(), true);
    QCOMPARE(label("m_stAccountLabel")->text(), QStringLiteral("当前账号：—"));

    auto *name = m_page->findChild<QLineEdit *>(QStringLiteral("m_ctNameEdit"));
    QCOMPARE(name->placeholderText(), QStringLiteral("输入新话题名称"));
    QCOMPARE(m_page->findChild<QVBoxLayout *>(QStringLiteral("ctFormLayout"))->spacing(), 6);

    auto *scroll = m_page->findChild<QScrollArea *>(QStringLiteral("m_mtScrollArea"));
    QVERIFY(scroll->widgetResizable());
    QCOMPARE(scroll->frameShape(), QFrame::NoFrame);
    QCOMPARE(scroll->widget()->objectName(), QStringLiteral("m_mtCardContainer"));
    auto *grid = m_page->findChild<QGridLayout *>(QStringLiteral("m_mtGridLayout"));
    QCOMPARE(grid->horizontalSpacing(), 12);
    QCOMPARE(grid->verticalSpacing(), 12);

    const struct
    {
        const char *name;
        const char *text;
    } buttons[] = {
        {"m_ctConfirmBtn", "确认"},     {"m_mtRenameBtn", "重命名"},   {"m_mtDeleteBtn", "删除"},
        {"m_mtRefreshBtn", "刷新列表"}, {"m_stLogoutBtn", "退出登录"},
    };
    for (const auto &button : buttons)
        QCOMPARE(m_page->findChild<QPushButton *>(QLatin1String(button.name))->text(), QString::fromUtf8(button.text));
    QCOMPARE(m_page->findChild<QGroupBox *>(QStringLiteral("stAccountGroup"))->title(), QStringLiteral("账号"));
    QCOMPARE(label("m_stServerLabel")->text(), QStringLiteral("服务器地址:"));
    QCOMPARE(label("m_stAuthLabel")->text(), QStringLiteral("标识名称:"));
    QCOMPARE(label("m_stEffortLabel")->text(), QStringLiteral("思考等级:"));
    auto *theme = m_page->findChild<QCheckBox *>(QStringLiteral("m_stThemeCheck"));
    QCOMPARE(theme->text(), QStringLiteral("深色主题"));
    // Minimum sizes are checked as lower bounds, so a style that raises them still passes.
    QVERIFY(theme->minimumHeight() >= 36);
    QVERIFY(m_page->findChild<QLineEdit *>(QStringLiteral("m_stAuthEdit"))->minimumHeight() >= 40);

    auto *container = m_page->findChild<QWidget *>(QStringLiteral("m_stEffortContainer"));
    auto *choice = m_page->findChild<QWidget *>(QStringLiteral("globalEffortChoice"));
    QVERIFY(container->minimumWidth() >= 180);
    QVERIFY(choice->minimumHeight() >= 40);
    const std::pair<QWidget *, const char *> roles[] = {
        {m_page, "page"},
        {label("m_stAccountLabel"), "metaSecondary"},
        {m_page->findChild<QPushButton *>(QStringLiteral("m_stLogoutBtn")), "dangerOutline"},
        {container, "bare"},
        {choice, "bare"},
    };
    for (const auto &[widget, role] : roles)
        QCOMPARE(widget->property("role").toString(), QString::fromLatin1(role));
}

void TestOverviewWidget::columnCountFollowsWidth_data()
{
    // Widths below 600 give one column, 600 to 899 two, 900 to 1199 three, and 1200 and up four;
    // each row sits on one side of a band edge.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::addRow("599") << 599 << 1;
    QTest::addRow("600") << 600 << 2;
    QTest::addRow("899") << 899 << 2;
    QTest::addRow("900") << 900 << 3;
    QTest::addRow("1199") << 1199 << 3;
    QTest::addRow("1200") << 1200 << 4;
}

void TestOverviewWidget::columnCountFollowsWidth()
{
    QFETCH(int, width);
    QFETCH(int, columns);
    // The static rule is checked first, then the live grid must agree with it.
    QCOMPARE(OverviewWidget::columnCountForWidth(width), columns);

    // Six topics can fill up to four columns, so columnsInGrid can see every column count in the
    // table.
    addTopics({"一", "二", "三", "四", "五", "六"});
    makePage();
    // Start from the other end of the range so that every row crosses at least one band edge.
    m_page->resize(width < 900 ? 1300 : 500, 600);
    m_page->resize(width, 600);
    QCOMPARE(columnsInGrid(), columns);

    auto *grid = m_page->findChild<QGridLayout *>(QStringLiteral("m_mtGridLayout"));
    // Columns past the used ones must be back at stretch 0: the 1300 start used four columns, so
    // at 599 only column 0 may keep stretch 1.
    for (int column = 0; column < 8; ++column)
        QCOMPARE(grid->columnStretch(column), column < columns ? 1 : 0);
}

void TestOverviewWidget::gridFillsRowsAndStretchesBelow_data()
{
    QTest::addColumn<int>("topics");
    QTest::addColumn<QList<int>>("tilesPerRow");
    // At 1000 pixels the grid has three columns, so seven topics fill rows of 3, 3 and 1.
    QTest::addRow("seven in three columns") << 7 << QList<int>{3, 3, 1};
    QTest::addRow("six in three columns") << 6 << QList<int>{3, 3};
    QTest::addRow("none") << 0 << QList<int>{};
}

void TestOverviewWidget::gridFillsRowsAndStretchesBelow()
{
    QFETCH(int, topics);
    QFETCH(QList<int>, tilesPerRow);
    for (int i = 0; i < topics; ++i)
        m_chat->createChatUnit(QStringLiteral("话题 %1").arg(i + 1));
    makePage();
    // Resizing to the width makePage already set and refreshing again must give the same
    // placement.
    m_page->resize(1000, 600);
    m_page->refreshTopics();

    QList<int> perRow(tilesPerRow.size(), 0);
    const QList<MChatUnit *> units = m_chat->chatUnits();
    // Tile i goes to row i / 3, column i % 3: the seventh topic, i = 6, lands in row 2, column 0.
    for (int i = 0; i < units.size(); ++i) {
        QGroupBox *tile = tileFor(units.at(i)->chatTitle());
        QVERIFY(tile);
        const Cell cell = cellOf(tile);
        // List order, left to right and top to bottom.
        QCOMPARE(cell.row, i / 3);
        QCOMPARE(cell.column, i % 3);
        ++perRow[cell.row];
    }
    QCOMPARE(perRow, tilesPerRow);

    auto *grid = m_page->findChild<QGridLayout *>(QStringLiteral("m_mtGridLayout"));
    // The stretch row is the first row after the tiles (row 3 for seven topics, row 2 for six, row
    // 0 with none), and every other row keeps stretch 0.
    const int stretchRow = int(tilesPerRow.size());
    for (int row = 0; row < grid->rowCount(); ++row)
        QCOMPARE(grid->rowStretch(row), row == stretchRow ? 1 : 0);
}

void TestOverviewWidget::rebuildsKeepTheGridSize()
{
    addTopics({"一", "二", "三", "四", "五"});
    makePage();
    auto *grid = m_page->findChild<QGridLayout *>(QStringLiteral("m_mtGridLayout"));
    // QGridLayout never lowers its row count, so an unchanged count after 50 rebuilds shows that
    // no rebuild placed anything below the old rows.
    const int rows = grid->rowCount();
    for (int i = 0; i < 50; ++i)
        m_page->refreshTopics();
    flushDeletions();
    QCOMPARE(grid->rowCount(), rows);
    QCOMPARE(liveTiles().size(), 5);
    // After the flush only the five grid tiles remain as children, so the tiles of earlier builds
    // were deleted, not only taken out of the grid.
    QCOMPARE(m_page->findChildren<QGroupBox *>(QStringLiteral("topicCard")).size(), 5);

    // Fewer topics after a deletion: the stretch moves up and no old stretch stays behind.
    m_chat->deleteChatUnit(m_chat->chatUnits().constLast()->chatGuid());
    m_chat->deleteChatUnit(m_chat->chatUnits().constLast()->chatGuid());
    m_page->refreshTopics();
    for (int row = 0; row < grid->rowCount(); ++row)
        QCOMPARE(grid->rowStretch(row), row == 1 ? 1 : 0);
}

void TestOverviewWidget::resizeWithinABandKeepsTheTiles()
{
    addTopics({"一", "二", "三", "四"});
    makePage();
    // 950 pixels is in the three-column band, and every width up to 1180 stays in it.
    m_page->resize(950, 600);
    const QPointer<QGroupBox> before = tileFor(QStringLiteral("一"));
    QVERIFY(before);
    for (int width = 960; width < 1200; width += 20)
        m_page->resize(width, 600);
    flushDeletions();
    // The tile outliving the flush shows that no rebuild happened within the band.
    QVERIFY(before);
    QCOMPARE(columnsInGrid(), 3);

    // 1200 crosses into four columns, which rebuilds the grid and deletes the old tile.
    m_page->resize(1200, 600);
    flushDeletions();
    QVERIFY(!before);
    QCOMPARE(columnsInGrid(), 4);
}

void TestOverviewWidget::selectsTileOnlyOnLeftRelease_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("onTitle");
    QTest::addColumn<bool>("selects");
    // Only the left button selects, whether on the tile or on its title label; the press and
    // release at (4, 4) are local to whichever widget is the target.
    QTest::addRow("left on the tile") << Qt::LeftButton << false << true;
    QTest::addRow("left on the title") << Qt::LeftButton << true << true;
    QTest::addRow("right") << Qt::RightButton << false << false;
    QTest::addRow("right on the title") << Qt::RightButton << true << false;
    QTest::addRow("middle") << Qt::MiddleButton << false << false;
}

void TestOverviewWidget::selectsTileOnlyOnLeftRelease()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, onTitle);
    QFETCH(bool, selects);
    addTopics({"甲", "乙", "丙"});
    makePage();
    // Selecting must never create a topic, so chatCreated has to stay silent through every click.
    QSignalSpy created(m_page, &OverviewWidget::chatCreated);

    QGroupBox *tile = tileFor(QStringLiteral("乙"));
    QVERIFY(tile);
    QCOMPARE(tile->objectName(), QStringLiteral("topicCard"));
    QCOMPARE(tile->property("role").toString(), QStringLiteral("tile"));
    QCOMPARE(tile->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(tile->height(), 44);

    // A press alone never selects.
    QWidget *target = onTitle ? static_cast<QWidget *>(tile->findChild<QLabel *>()) : tile;
    QTest::mousePress(target, button, Qt::NoModifier, QPoint(4, 4));
    QCOMPARE(tile->property("selected").toBool(), false);
    QTest::mouseRelease(target, button, Qt::NoModifier, QPoint(4, 4));

    // After the release exactly the clicked tile is marked for the left button, and no tile for
    // the others.
    for (QGroupBox *each : liveTiles()) {
        const bool expected = selects && each == tile;
        QCOMPARE(each->property("selected").toBool(), expected);
    }
    QCOMPARE(created.size(), 0);

    // Another left click moves the mark.
    select(QStringLiteral("丙"));
    QCOMPARE(tile->property("selected").toBool(), false);
}

void TestOverviewWidget::selectionSurvivesRebuilds()
{
    addTopics({"甲", "乙"});
    makePage();
    select(QStringLiteral("乙"));
    m_page->refreshTopics();
    // The resize to 500 crosses into the one-column band, so the tiles are rebuilt again and the
    // mark must follow the topic, not the tile object.
    m_page->resize(500, 600);
    QCOMPARE(tileFor(QStringLiteral("乙"))->property("selected").toBool(), true);
    QCOMPARE(tileFor(QStringLiteral("甲"))->property("selected").toBool(), false);
}

void TestOverviewWidget::titlesShowAsTyped()
{
    // Markup in a title or a user name is shown, not interpreted.
    const QString markup = QStringLiteral("<b>加粗</b><img src=\"x.png\">");
    addTopics({markup});
    makePage();
    m_page->setAccountName(markup);
    QLabel *title = tileFor(markup)->findChild<QLabel *>();
    auto *account = m_page->findChild<QLabel *>(QStringLiteral("m_stAccountLabel"));
    for (QLabel *label : {title, account}) {
        // Shown as plain text, the label needs at least the advance of every typed character,
        // markup included; if the tags were rendered they would not be counted as text.
        const int typedWidth = label->fontMetrics().horizontalAdvance(label->text());
        QVERIFY2(label->sizeHint().width() >= typedWidth, qPrintable(label->objectName()));
    }
}

void TestOverviewWidget::createsTopicWithTrimmedName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byReturn");
    QTest::addColumn<QString>("expected"); // empty: nothing is created
    QTest::addRow("button") << QStringLiteral("读书笔记") << false << QStringLiteral("读书笔记");
    QTest::addRow("return") << QStringLiteral("读书笔记") << true << QStringLiteral("读书笔记");
    // Leading and trailing whitespace, tabs and newlines included, is cut; the inner space stays.
    QTest::addRow("trimmed") << QStringLiteral("  \t旅行 计划 \n") << false << QStringLiteral("旅行 计划");
    QTest::addRow("spaces only") << QStringLiteral("   ") << false << QString();
    QTest::addRow("spaces only by return") << QStringLiteral(" \t ") << true << QString();
    QTest::addRow("empty") << QString() << false << QString();
}

void TestOverviewWidget::createsTopicWithTrimmedName()
{
    QFETCH(QString, typed);
    QFETCH(bool, byReturn);
    QFETCH(QString, expected);
    makePage();
    m_page->showCreateTab();
    QSignalSpy created(m_page, &OverviewWidget::chatCreated);
    auto *edit = m_page->findChild<QLineEdit *>(QStringLiteral("m_ctNameEdit"));
    edit->setText(typed);
    // Both the Return key in the edit and the confirm button must give the same result.
    if (byReturn)
        QTest::keyClick(edit, Qt::Key_Return);
    else
        QTest::mouseClick(m_page->findChild<QPushButton *>(QStringLiteral("m_ctConfirmBtn")), Qt::LeftButton);

    // A blank name creates nothing and leaves the typed text in the edit.
    if (expected.isEmpty()) {
        QCOMPARE(created.size(), 0);
        QVERIFY(m_chat->chatUnits().isEmpty());
        QCOMPARE(edit->text(), typed);
        return;
    }
    QCOMPARE(created.size(), 1);
    // The first argument of chatCreated is the new unit, read back as MChatUnit *.
    auto *unit = created.at(0).at(0).value<MChatUnit *>();
    QVERIFY(unit);
    QCOMPARE(unit->chatTitle(), expected);
    QCOMPARE(m_chat->chatUnits(), QList<MChatUnit *>{unit});
    QVERIFY(edit->text().isEmpty());

    // It is in the file.
    ChatManager reread(nullptr);
    reread.loadData();
    QVERIFY(reread.findChatUnit(unit->chatGuid()));
    QCOMPARE(reread.findChatUnit(unit->chatGuid())->chatTitle(), expected);
}

void TestOverviewWidget::renamesThroughInputDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::addRow("new name") << true << QStringLiteral("新名字") << QStringLiteral("新名字");
    // Unlike creation, a rename keeps surrounding spaces.
    QTest::addRow("kept as typed") << true << QStringLiteral("  带空格  ") << QStringLiteral("  带空格  ");
    QTest::addRow("same name") << true << QStringLiteral("旧名字") << QStringLiteral("旧名字");
    // An accepted empty name changes nothing, just like a cancel.
    QTest::addRow("empty") << true << QString() << QStringLiteral("旧名字");
    QTest::addRow("cancelled") << false << QStringLiteral("新名字") << QStringLiteral("旧名字");
}

void TestOverviewWidget::renamesThroughInputDialog()
{
    QFETCH(bool, accept);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    addTopics({"旧名字", "别的"});
    makePage();
    select(QStringLiteral("旧名字"));
    MChatUnit *unit = m_chat->chatUnits().constFirst();
    const QPointer<QGroupBox> oldTile = tileFor(QStringLiteral("旧名字"));
    // The data file is removed so that its return proves a save happened.
    QFile::remove(m_chat->dataFilePath());

    TestSupport::InputDialogDriver dialogs;
    // The driver answers the next input dialog with this text, or with a cancel, while the click
    // below is still running.
    if (accept)
        dialogs.queueText(typed);
    else
        dialogs.queueCancel();
    QTest::mouseClick(m_page->findChild<QPushButton *>(QStringLiteral("m_mtRenameBtn")), Qt::LeftButton);

    QCOMPARE(dialogs.seen().size(), 1);
    QCOMPARE(dialogs.seen().at(0).title, QStringLiteral("重命名"));
    QCOMPARE(dialogs.seen().at(0).label, QStringLiteral("新名称:"));
    QCOMPARE(dialogs.seen().at(0).initialText, QStringLiteral("旧名字"));
    QCOMPARE(unit->chatTitle(), expected);

    // Flushed so that the old tile, if the grid was rebuilt, is deleted before the QPointer is
    // read.
    flushDeletions();
    // A rename to the same text still counts as renamed: the file must come back and the old tile
    // must be replaced.
    const bool renamed = accept && !typed.isEmpty();
    // A rename saves and rebuilds the grid, even to the same text; the tile stays selected.
    QCOMPARE(QFile::exists(m_chat->dataFilePath()), renamed);
    QCOMPARE(oldTile.isNull(), renamed);
    QVERIFY(tileFor(expected));
    QCOMPARE(tileFor(expected)->property("selected").toBool(), true);
}

void TestOverviewWidget::deletesThroughQuestionBox_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addRow("yes") << QMessageBox::Yes;
    QTest::addRow("no") << QMessageBox::No;
}

void TestOverviewWidget::deletesThroughQuestionBox()
{
    QFETCH(QMessageBox::StandardButton, answer);
    addTopics({"保留", "要删的"});
    makePage();
    select(QStringLiteral("要删的"));
    // The guid is taken before the click, since a Yes answer deletes the unit object.
    const QString guid = m_chat->chatUnits().constLast()->chatGuid();

    TestSupport::MessageBoxDriver boxes;
    boxes.queueAnswer(answer);
    QTest::mouseClick(m_page->findChild<QPushButton *>(QStringLiteral("m_mtDeleteBtn")), Qt::LeftButton);

    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().at(0).title, QStringLiteral("确认删除"));
    QCOMPARE(boxes.seen().at(0).text, QStringLiteral("确定删除话题「要删的」吗？"));
    QCOMPARE(boxes.seen().at(0).icon, QMessageBox::Question);

    // On Yes the topic leaves the store, the grid and the file; on No all three keep it and the
    // tile keeps its mark.
    const bool deleted = answer == QMessageBox::Yes;
    QCOMPARE(m_chat->findChatUnit(guid) == nullptr, deleted);
    QCOMPARE(liveTiles().size(), deleted ? 1 : 2);
    ChatManager reread(nullptr);
    reread.loadData();
    QCOMPARE(reread.chatUnits().size(), deleted ? 1 : 2);
    if (!deleted)
        QCOMPARE(tileFor(QStringLiteral("要删的"))->property("selected").toBool(), true);
}

void TestOverviewWidget::deletedTopicLeavesNoHolder()
{
    addTopics({"保留", "要删的"});
    makePage();
    select(QStringLiteral("要删的"));
    // MChatUnit is a QObject, so this QPointer turns null once the unit object itself is deleted.
    const QPointer<MChatUnit> doomed = m_chat->chatUnits().constLast();
    const QString guid = doomed->chatGuid();

    TestSupport::MessageBoxDriver boxes;
    boxes.queueAnswer(QMessageBox::Yes);
    QTest::mouseClick(m_page->findChild<QPushButton *>(QStringLiteral("m_mtDeleteBtn")), Qt::LeftButton);
    QCOMPARE(boxes.seen().size(), 1);
    flushDeletions();
    QVERIFY(doomed.isNull());

    // findChildren also reaches tiles still waiting for deletion, but after the flush none may
    // carry the deleted guid or a mark.
    for (QGroupBox *tile : m_page->findChildren<QGroupBox *>(QStringLiteral("topicCard"))) {
        QVERIFY(tile->property("topicGuid").toString() != guid);
        QCOMPARE(tile->property("selected").toBool(), false);
    }

    // The selection went with the topic: neither button opens anything now.
    TestSupport::InputDialogDriver dialogs;
    clickRenameAndDelete();
    QVERIFY(dialogs.seen().isEmpty());
    // The count stays at the one box answered earlier, so no second question opened.
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(m_chat->chatUnits().size(), 1);
}

void TestOverviewWidget::topicGoneElsewhereIsNotTouched()
{
    addTopics({"一", "二"});
    makePage();
    select(QStringLiteral("二"));
    // The store drops every topic object and reads the file again (as crash recovery does), then
    // the topic is deleted from elsewhere; the page still has its old tiles.
    m_chat->loadData();
    m_chat->deleteChatUnit(m_chat->chatUnits().constLast()->chatGuid());
    flushDeletions();

    TestSupport::InputDialogDriver dialogs;
    TestSupport::MessageBoxDriver boxes;
    clickRenameAndDelete();
    // With its selected topic gone from the store, the page must open neither dialog.
    QVERIFY(dialogs.seen().isEmpty());
    QVERIFY(boxes.seen().isEmpty());

    // Only a refresh drops the tile of the deleted topic.
    m_page->refreshTopics();
    QCOMPARE(liveTiles().size(), 1);
    QVERIFY(tileFor(QStringLiteral("一")));
}

void TestOverviewWidget::withoutSelectionNothingOpens()
{
    addTopics({"一"});
    makePage();
    TestSupport::InputDialogDriver dialogs;
    TestSupport::MessageBoxDriver boxes;
    clickRenameAndDelete();
    QVERIFY(dialogs.seen().isEmpty());
    QVERIFY(boxes.seen().isEmpty());
    QCOMPARE(m_chat->chatUnits().size(), 1);
}

void TestOverviewWidget::effortChoiceFallsBackWithoutWriting_data()
{
    // Unknown, empty and differently cased values show the normal choice; only exact lower-case
    // names select their own entry.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addRow("unknown") << QStringLiteral("turbo") << QStringLiteral("正常(normal)");
    QTest::addRow("empty") << QString() << QStringLiteral("正常(normal)");
    QTest::addRow("other case") << QStringLiteral("MAX") << QStringLiteral("正常(normal)");
    QTest::addRow("max") << QStringLiteral("max") << QStringLiteral("最强(max)");
    QTest::addRow("close") << QStringLiteral("close") << QStringLiteral("关闭思考(close)");
}

void TestOverviewWidget::effortChoiceFallsBackWithoutWriting()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    m_settings->setDefaultEffort(stored);
    // setDefaultEffort has already written the config, which is captured byte for byte.
    const QByteArray before = TestSupport::readFile(configPath());
    QVERIFY(!before.isEmpty());

    makePage();
    auto *choice = m_page->findChild<ToolkitUI::ChoiceViewContract *>(QStringLiteral("globalEffortChoice"));
    QVERIFY(choice);
    QCOMPARE(choice->parentWidget()->objectName(), QStringLiteral("m_stEffortContainer"));
    QCOMPARE(choice->count(), 4);
    QCOMPARE(choice->currentText(), shown);
    // The fallback is only shown: the stored value and the file's bytes stay as they were.
    QCOMPARE(m_settings->defaultEffort(), stored);
    QCOMPARE(TestSupport::readFile(configPath()), before);
}

void TestOverviewWidget::effortChoiceSavesAChange()
{
    makePage();
    auto *choice = m_page->findChild<ToolkitUI::ChoiceViewContract *>(QStringLiteral("globalEffortChoice"));
    // findData finds the item by its data value; choosing it saves to memory and to the file at
    // once, with no further event needed.
    choice->setCurrentIndex(choice->findData(QStringLiteral("low")));
    QCOMPARE(m_settings->defaultEffort(), QStringLiteral("low"));
    QCOMPARE(AppSettings::loadFromFile(configPath()).defaultEffort, QStringLiteral("low"));
}

void TestOverviewWidget::themeCheckSwitchesAndSaves()
{
    ThemeManager *theme = ThemeManager::instance();
    // The test starts from Light with the stored flag off, so building the page must switch
    // nothing.
    theme->setThemeMode(ThemeManager::Light);
    QSignalSpy changed(theme, &ThemeManager::themeChanged);
    m_settings->setDarkTheme(false);
    makePage();
    auto *check = m_page->findChild<QCheckBox *>(QStringLiteral("m_stThemeCheck"));
    QVERIFY(!check->isChecked());
    QCOMPARE(changed.size(), 0);

    // One click switches the mode, emits one themeChanged, updates the setting, writes the file
    // and changes the application style sheet.
    check->click();
    QCOMPARE(theme->themeMode(), ThemeManager::Dark);
    QCOMPARE(changed.size(), 1);
    QVERIFY(m_settings->isDarkTheme());
    QVERIFY(AppSettings::loadFromFile(configPath()).isDarkTheme);
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("#252526")));

    check->click();
    QCOMPARE(theme->themeMode(), ThemeManager::Light);
    QCOMPARE(changed.size(), 2);
    QVERIFY(!AppSettings::loadFromFile(configPath()).isDarkTheme);

    // A stored dark theme ticks the box without switching anything at construction.
    m_settings->setDarkTheme(true);
    changed.clear();
    // A page built with a stored dark theme ticks the box without emitting themeChanged, so the
    // theme stays Light for the tests that follow.
    OverviewWidget second(m_logger.get(), m_settings.get(), m_chat.get());
    QVERIFY(second.findChild<QCheckBox *>(QStringLiteral("m_stThemeCheck"))->isChecked());
    QCOMPARE(changed.size(), 0);
    QCOMPARE(theme->themeMode(), ThemeManager::Light);
}

void TestOverviewWidget::settingsEditsSave()
{
    m_settings->setServerAddress(QStringLiteral("http://127.0.0.1:1/"));
    m_settings->setAuthName(QStringLiteral("旧标识"));
    makePage();
    auto *server = m_page->findChild<QLineEdit *>(QStringLiteral("m_stServerEdit"));
    auto *auth = m_page->findChild<QLineEdit *>(QStringLiteral("m_stAuthEdit"));
    QCOMPARE(server->text(), QStringLiteral("http://127.0.0.1:1/"));
    QCOMPARE(auth->text(), QStringLiteral("旧标识"));
    QVERIFY(server->minimumHeight() >= 40);

    // Typing into the server field saves without waiting for Return, and setText on the auth field
    // saves too.
    server->setFocus();
    server->selectAll();
    QTest::keyClicks(server, QStringLiteral("http://127.0.0.1:2/"));
    QCOMPARE(AppSettings::loadFromFile(configPath()).serverAddress, QStringLiteral("http://127.0.0.1:2/"));
    auth->setText(QStringLiteral("新标识"));
    QCOMPARE(AppSettings::loadFromFile(configPath()).authName, QStringLiteral("新标识"));

    // Editing finished saves what is held, also after the file went away.
    QFile::remove(configPath());
    QTest::keyClick(server, Qt::Key_Return);
    QCOMPARE(AppSettings::loadFromFile(configPath()).serverAddress, QStringLiteral("http://127.0.0.1:2/"));
}

void TestOverviewWidget::effortChoiceKeepsItsHeight()
{
    makePage();
    m_page->findChild<QTabWidget *>(QStringLiteral("m_tabWidget"))
        ->setCurrentWidget(m_page->findChild<QWidget *>(QStringLiteral("m_settingsTab")));
    auto *choice = m_page->findChild<QWidget *>(QStringLiteral("globalEffortChoice"));
    // Posted layout requests are delivered now, so sizes are read after layout even without an
    // event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const int height = choice->height();
    // The choice must be 40 to 48 pixels high and keep that height when the page grows to 1400
    // high.
    QVERIFY2(height >= 40 && height <= 48, qPrintable(QString::number(height)));

    // A maximised window on a tall screen.
    m_host->resize(1400, 1500);
    m_page->resize(1000, 1400);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(choice->height(), height);
}

void TestOverviewWidget::nameFieldStaysCentredOnWidePages()
{
    makePage();
    m_host->resize(1800, 700);
    m_page->resize(1700, 600);
    m_page->showCreateTab();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto *form = m_page->findChild<QWidget *>(QStringLiteral("m_ctFormContainer"));
    // At 1700 wide the form keeps a width of 520 and is centred: its centre must lie within 2
    // pixels of 850.
    QCOMPARE(form->width(), 520);
    QVERIFY(m_page->findChild<QLineEdit *>(QStringLiteral("m_ctNameEdit"))->width() >= 480);
    const int centre = form->mapTo(m_page, form->rect().center()).x();
    QVERIFY2(qAbs(centre - m_page->width() / 2) <= 2, qPrintable(QString::number(centre)));
}

void TestOverviewWidget::accountName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::addRow("name") << QStringLiteral("demo") << QStringLiteral("当前账号：demo");
    QTest::addRow("chinese") << QStringLiteral("小舟") << QStringLiteral("当前账号：小舟");
    // A %1 in the name must appear literally.
    QTest::addRow("placeholder in name") << QStringLiteral("a%1b") << QStringLiteral("当前账号：a%1b");
    QTest::addRow("empty") << QString() << QStringLiteral("当前账号：—");
}

void TestOverviewWidget::accountName()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    makePage();
    auto *label = m_page->findChild<QLabel *>(QStringLiteral("m_stAccountLabel"));
    QCOMPARE(label->text(), QStringLiteral("当前账号：—"));
    // A name is set first, so the empty row proves the label is reset to the dash rather than left
    // at its initial text.
    m_page->setAccountName(QStringLiteral("someone"));
    m_page->setAccountName(name);
    QCOMPARE(label->text(), shown);
}

void TestOverviewWidget::showCreateTabClearsAndFocuses()
{
    makePage();
    auto *tabs = m_page->findChild<QTabWidget *>(QStringLiteral("m_tabWidget"));
    // A fresh page opens on the settings tab.
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("m_settingsTab"));
    auto *edit = m_page->findChild<QLineEdit *>(QStringLiteral("m_ctNameEdit"));
    edit->setText(QStringLiteral("未完成"));
    // The host must be the active window, since QApplication::focusWidget only reports focus in
    // the active window.
    m_host->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_host.get()));

    m_page->showCreateTab();
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("m_createTopicTab"));
    QVERIFY(edit->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), edit);
}

void TestOverviewWidget::logoutButtonAsks()
{
    makePage();
    QSignalSpy logout(m_page, &OverviewWidget::logoutRequested);
    QTest::mouseClick(m_page->findChild<QPushButton *>(QStringLiteral("m_stLogoutBtn")), Qt::LeftButton);
    // One click must emit logoutRequested exactly once.
    QCOMPARE(logout.size(), 1);
}

void TestOverviewWidget::controlsWaitUntilTheyCanAct()
{
    addTopics({QStringLiteral("甲")});
    makePage();
    auto *rename = m_page->findChild<QPushButton *>(QStringLiteral("m_mtRenameBtn"));
    auto *remove = m_page->findChild<QPushButton *>(QStringLiteral("m_mtDeleteBtn"));
    auto *confirm = m_page->findChild<QPushButton *>(QStringLiteral("m_ctConfirmBtn"));
    auto *name = m_page->findChild<QLineEdit *>(QStringLiteral("m_ctNameEdit"));
    QVERIFY(remove->property("danger").toBool());
    // Rename and delete start disabled and are enabled only while a tile is selected.
    QVERIFY(!rename->isEnabled());
    QVERIFY(!remove->isEnabled());
    select(QStringLiteral("甲"));
    QVERIFY(rename->isEnabled());
    QVERIFY(remove->isEnabled());
    // The chosen topic gone elsewhere: nothing to act on after the rebuild.
    m_chat->deleteChatUnit(m_chat->chatUnits().constFirst()->chatGuid());
    m_page->refreshTopics();
    QVERIFY(!rename->isEnabled());
    QVERIFY(!remove->isEnabled());

    const struct
    {
        const char *text;
        bool enabled;
    } names[] = {{"", false}, {"   ", false}, {" 乙 ", true}};
    // The confirm button follows the trimmed name: empty or blank text disables it, and a name
    // with spaces around it enables it.
    for (const auto &row : names) {
        name->setText(QString::fromUtf8(row.text));
        QVERIFY2(confirm->isEnabled() == row.enabled, row.text);
    }
}

void TestOverviewWidget::doubleClickOpensTheTopic()
{
    addTopics({QStringLiteral("甲"), QStringLiteral("乙")});
    makePage();
    QSignalSpy opened(m_page, &OverviewWidget::topicOpened);
    QTest::mouseDClick(tileFor(QStringLiteral("乙")), Qt::LeftButton);
    // A double click emits topicOpened once, with the clicked tile's unit as its argument.
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.at(0).at(0).value<MChatUnit *>()->chatTitle(), QStringLiteral("乙"));
}

void TestOverviewWidget::renameWaitsForAName()
{
    addTopics({QStringLiteral("旧名字")});
    makePage();
    select(QStringLiteral("旧名字"));
    TestSupport::DialogDriver dialogs;
    // The handler runs inside the modal dialog opened by the rename click and rejects it when
    // done, so the title stays as it was.
    dialogs.queueHandler([](QDialog *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>();
        QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        // OK starts enabled while the field holds the current name; empty or whitespace-only text
        // disables it.
        QVERIFY(ok->isEnabled());
        for (const QString &blank : {QString(), QStringLiteral("  \t ")}) {
            edit->setText(blank);
            QVERIFY(!ok->isEnabled());
        }
        edit->setText(QStringLiteral("新"));
        QVERIFY(ok->isEnabled());
        dialog->reject();
    });
    QTest::mouseClick(m_page->findChild<QPushButton *>(QStringLiteral("m_mtRenameBtn")), Qt::LeftButton);
    QCOMPARE(dialogs.seen().size(), 1);
    QCOMPARE(m_chat->chatUnits().constFirst()->chatTitle(), QStringLiteral("旧名字"));
}

void TestOverviewWidget::longTitleKeepsItsTile()
{
    // 200 copies of one character, far wider than any tile.
    const QString longTitle = QString(200, QChar(0x8BDD));
    addTopics({QStringLiteral("短"), longTitle});
    makePage();
    QGroupBox *shortTile = tileFor(QStringLiteral("短"));
    QGroupBox *longTile = tileFor(longTitle);
    // The long title must not widen its tile beyond the short one. The label keeps the full text
    // and a matching tooltip, and shows an elided form ending in an ellipsis.
    QCOMPARE(longTile->width(), shortTile->width());
    auto *label = longTile->findChild<ElidedLabel *>();
    QCOMPARE(label->text(), longTitle);
    QCOMPARE(label->toolTip(), longTitle);
    QVERIFY(label->shownText().endsWith(QStringLiteral("…")));
    QVERIFY(label->width() <= longTile->width());

    // The rename dialog is as wide as the title needs, within the window.
    const int wanted = m_page->fontMetrics().horizontalAdvance(QStringLiteral("一个颇长的话题名称，超过常见宽度"));
    // topicNameDialogWidth gives more than the text's advance for a medium title, and caps a very
    // long one at the window width less 32 pixels.
    QVERIFY(topicNameDialogWidth(m_page, QStringLiteral("一个颇长的话题名称，超过常见宽度")) > wanted);
    QCOMPARE(topicNameDialogWidth(m_page, longTitle), m_page->window()->width() - 32);
}

QM_TEST_MAIN(TestOverviewWidget)
#include "tst_overviewwidget.moc"
