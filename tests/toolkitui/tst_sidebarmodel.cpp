/*
 * Checks how SidebarWidget mirrors a QStandardItemModel in its QListWidget. The model's rows
 * appear after every row added by hand and follow the model's inserts, renames, removals, sorts
 * and clears. The rows also run the caller's callbacks and menus, and the row whose mark role is
 * true is the one selected. The helpers read the list back as plain text or as the single marked
 * row, and build model items that carry a key in Qt::UserRole.
 */
#include "tests/support/TestMain.h"
#include "toolkitui/SidebarWidget.h"

#include <QListWidget>
#include <QMenu>
#include <QStandardItemModel>

using ToolkitUI::SidebarWidget;

namespace {

// One above Qt::UserRole, so the mark never collides with the key that row() stores in
// Qt::UserRole.
constexpr int kMarkRole = Qt::UserRole + 1;

QStringList texts(const QListWidget *list)
{
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->item(i)->text();
    return shown;
}

// Returns a text only when exactly one item is selected and that item is also the current one; any
// other state, including no selection, gives an empty string.
QString marked(const QListWidget *list)
{
    const QList<QListWidgetItem *> selected = list->selectedItems();
    return selected.size() == 1 && selected.first() == list->currentItem() ? selected.first()->text() : QString();
}

// The model takes ownership of the returned item once it is appended or inserted.
QStandardItem *row(const QString &text, const QString &key)
{
    auto *item = new QStandardItem(text);
    item->setData(key, Qt::UserRole);
    return item;
}

} // namespace

// The drawer's rows of a model: they follow the model below the rows added by hand, act on the
// model's row and show the row its mark role names.
class TestSidebarModel : public QObject
{
    Q_OBJECT
private slots:
    void rowsFollowTheModel();
    void rowsActAndMark();
};

void TestSidebarModel::rowsFollowTheModel()
{
    QStandardItemModel model;
    model.appendRow(row(QStringLiteral("甲"), QStringLiteral("a")));
    SidebarWidget sidebar;
    sidebar.addItem(QStringLiteral("从这里开始"), [] {});
    SidebarWidget::ModelRows rows;
    rows.textPrefix = QStringLiteral("  ");
    sidebar.setModel(&model, rows);
    // Rows added later still come before the model's.
    sidebar.addSeparator();
    QListWidget *list = sidebar.list();
    // The separator shows as an empty text, and the model's single row carries the two-space
    // prefix from ModelRows.
    QCOMPARE(texts(list), (QStringList{"从这里开始", "", "  甲"}));
    // Model rows get a fixed height of 40 and no preferred width.
    QCOMPARE(list->item(2)->sizeHint(), QSize(0, 40));
    QCOMPARE(list->item(2)->data(Qt::UserRole).toString(), QStringLiteral("a"));

    model.appendRow(row(QStringLiteral("乙"), QStringLiteral("b")));
    model.insertRow(0, row(QStringLiteral("丙"), QStringLiteral("c")));
    // Inserting at model row 0 puts the new row straight after the separator, at list row 2, not
    // at the top of the list.
    QCOMPARE(texts(list), (QStringList{"从这里开始", "", "  丙", "  甲", "  乙"}));
    model.item(1)->setText(QStringLiteral("改名"));
    model.removeRow(0);
    QCOMPARE(texts(list), (QStringList{"从这里开始", "", "  改名", "  乙"}));
    // Sorting the model reorders its list rows to match.
    model.sort(0);
    QCOMPARE(texts(list), (QStringList{"从这里开始", "", "  乙", "  改名"}));
    // clear() removes the model's rows but leaves the two hand-added rows.
    model.clear();
    QCOMPARE(texts(list), (QStringList{"从这里开始", ""}));

    model.appendRow(row(QStringLiteral("丁"), QStringLiteral("d")));
    // After clearItems the widget no longer follows the model, so the row appended next adds
    // nothing and the list stays empty.
    sidebar.clearItems();
    model.appendRow(row(QStringLiteral("戊"), QStringLiteral("e")));
    QCOMPARE(list->count(), 0);
}

void TestSidebarModel::rowsActAndMark()
{
    QStandardItemModel model;
    for (const char *text : {"甲", "乙", "丙"})
        model.appendRow(row(QString::fromUtf8(text), QString::fromUtf8(text)));
    SidebarWidget sidebar;
    QStringList ran;
    sidebar.addItem(QStringLiteral("从这里开始"), [&ran] { ran << QStringLiteral("header"); });
    SidebarWidget::ModelRows rows;
    rows.markRole = kMarkRole;
    rows.activated = [&ran](const QModelIndex &index) { ran << index.data(Qt::UserRole).toString(); };
    rows.menu = [](const QModelIndex &index, QMenu &menu) { menu.addAction(index.data().toString()); };
    sidebar.setModel(&model, rows);
    QListWidget *list = sidebar.list();
    // Nothing is marked until some row's mark role turns true.
    QCOMPARE(marked(list), QString());

    model.item(1)->setData(true, kMarkRole);
    QCOMPARE(marked(list), QStringLiteral("乙"));
    // The mark stays on its row when rows come and go above it.
    model.insertRow(0, row(QStringLiteral("丁"), QStringLiteral("丁")));
    QCOMPARE(marked(list), QStringLiteral("乙"));
    // After the insert, model row 2 is the marked row, so clearing its mark leaves nothing marked.
    model.item(2)->setData(false, kMarkRole);
    QCOMPARE(marked(list), QString());
    // With the inserted row on top, model row 3 is the last of the original rows, shown at list
    // row 4.
    model.item(3)->setData(true, kMarkRole);
    QCOMPARE(marked(list), QStringLiteral("丙"));

    // There is no separator here, so list row 2 is model row 1, the first original row, and
    // activated reports its Qt::UserRole key.
    emit list->itemClicked(list->item(2));
    QCOMPARE(ran, QStringList{"甲"});
    // The row by hand runs its callback and keeps no mark: the model's row stays marked.
    list->setCurrentRow(0);
    emit list->itemClicked(list->item(0));
    QCOMPARE(ran, (QStringList{"甲", "header"}));
    QCOMPARE(marked(list), QStringLiteral("丙"));

    sidebar.resize(240, 400);
    sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
    // List row 3 is model row 2, so the menu callback receives that row's display text.
    const QPoint at = list->visualItemRect(list->item(3)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("乙"));
    menu->close();
}

QM_TEST_MAIN(TestSidebarModel)
#include "tst_sidebarmodel.moc"
