/*
 * Checks the two interchangeable choice views: a combo box wrapper and a touch variant whose
 * button opens a modal list picker. The contract slot runs the same checks on both through the
 * shared interface. The other slots pin down where the two differ: when currentIndexChanged fires,
 * the touch button caption, the picker dialog and its size. Picker tests schedule their checks
 * before clicking, because the click blocks in the picker's own event loop.
 */
#include "tests/support/TestMain.h"
#include "toolkitui/ChoiceViewCombo.h"
#include "toolkitui/ChoiceViewTouch.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>

#include <functional>
#include <memory>

using namespace ToolkitUI;

namespace {

std::unique_ptr<ChoiceViewContract> makeView(const QString &kind)
{
    // Any kind other than combo yields the touch view.
    if (kind == QLatin1String("combo"))
        return std::make_unique<ChoiceViewCombo>(nullptr);
    return std::make_unique<ChoiceViewTouch>(nullptr);
}

void fill(ChoiceViewContract &view)
{
    view.addItem(QStringLiteral("低"), 1);
    view.addItem(QStringLiteral("中"), 2);
    view.addItem(QStringLiteral("高"), 3);
    // The last value repeats the second, so findData can be checked on a duplicate.
    view.addItem(QStringLiteral("又一个中"), 2);
}

// Runs `action` on the modal picker as soon as it is open; a picker the action left open (a failed
// check) is cancelled so that the test cannot hang.
void whenPickerOpens(const std::function<void(QDialog *)> &action)
{
    // A zero-delay timer runs inside the modal loop the click starts, once the picker is the
    // active modal widget. QVERIFY inside a lambda returns only from the lambda; rejecting a
    // picker that is still visible ends that loop so the click can return.
    QTimer::singleShot(0, qApp, [action] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        action(dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
}

} // namespace

class TestChoiceViews : public QObject
{
    Q_OBJECT
private slots:
    void contract_data();
    void contract();
    void comboSignalsEveryIndexChange();
    void comboWrapsItsComboBox();
    void touchSignalsOnlyOnSetCurrentIndex();
    void touchCaptionAndToolTip();
    void touchPickerChoosesARow();
    void touchPickerCurrentRowAndCancelChangeNothing();
    void touchPickerNeedsItems();
    void touchPickerSize_data();
    void touchPickerSize();
};

void TestChoiceViews::contract_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addRow("combo") << "combo";
    QTest::addRow("touch") << "touch";
}

void TestChoiceViews::contract()
{
    QFETCH(QString, kind);
    auto view = makeView(kind);
    QCOMPARE(view->count(), 0);
    // An empty view has no choice: index -1, invalid data, empty text.
    QCOMPARE(view->currentIndex(), -1);
    QVERIFY(!view->currentData().isValid());
    QCOMPARE(view->currentText(), QString());

    fill(*view);
    QCOMPARE(view->count(), 4);
    // Adding the first item selects it.
    QCOMPARE(view->currentIndex(), 0);
    QCOMPARE(view->currentText(), QStringLiteral("低"));
    QCOMPARE(view->currentData(), QVariant(1));

    QCOMPARE(view->findData(2), 1); // the first of two equal values
    QCOMPARE(view->findData(3), 2);
    QCOMPARE(view->findData(42), -1);

    view->setCurrentIndex(2);
    QCOMPARE(view->currentIndex(), 2);
    QCOMPARE(view->currentText(), QStringLiteral("高"));
    QCOMPARE(view->currentData(), QVariant(3));

    view->setTitle(QStringLiteral("选择思考等级"));
    // Clearing returns the view to the empty state, even after a title was set.
    view->clear();
    QCOMPARE(view->count(), 0);
    QCOMPARE(view->currentIndex(), -1);
    QVERIFY(!view->currentData().isValid());
    QCOMPARE(view->currentText(), QString());
}

void TestChoiceViews::comboSignalsEveryIndexChange()
{
    ChoiceViewCombo view(nullptr);
    QSignalSpy spy(&view, &ChoiceViewContract::currentIndexChanged);
    view.addItem(QStringLiteral("低"), 1);
    // The combo emits when the first item is added and selected, but not for later additions.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 0);
    view.addItem(QStringLiteral("中"), 2);
    QCOMPARE(spy.size(), 1);

    view.setCurrentIndex(1);
    // Setting the same index again emits nothing, so there are two signals in all.
    view.setCurrentIndex(1);
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(1).at(0).toInt(), 1);

    view.setCurrentIndex(7); // outside the items: no choice
    QCOMPARE(view.currentIndex(), -1);
    QCOMPARE(spy.at(2).at(0).toInt(), -1);

    // Clearing from index 0 emits -1 as the last signal.
    view.setCurrentIndex(0);
    view.clear();
    QCOMPARE(spy.last().at(0).toInt(), -1);
}

void TestChoiceViews::comboWrapsItsComboBox()
{
    ChoiceViewCombo view(nullptr);
    auto *combo = view.findChild<QComboBox *>(QStringLiteral("choiceViewCombo"));
    QVERIFY(combo);
    QCOMPARE(view.focusProxy(), combo);
    // The inner combo box expands both ways to fill the view.
    QCOMPARE(combo->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(combo->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    // The title becomes the combo box's accessible name.
    view.setTitle(QStringLiteral("选择全局思考等级"));
    QCOMPARE(combo->accessibleName(), QStringLiteral("选择全局思考等级"));
    // Values match exactly and by type.
    view.addItem(QStringLiteral("文本"), QStringLiteral("Abc"));
    QCOMPARE(view.findData(QStringLiteral("abc")), -1);
    QCOMPARE(view.findData(QStringLiteral("Abc")), 0);
}

void TestChoiceViews::touchSignalsOnlyOnSetCurrentIndex()
{
    ChoiceViewTouch view(nullptr);
    QSignalSpy spy(&view, &ChoiceViewContract::currentIndexChanged);
    fill(view);
    // Unlike the combo, the touch view selects index 0 silently when items are added.
    QCOMPARE(spy.size(), 0);
    QCOMPARE(view.currentIndex(), 0);

    view.setCurrentIndex(0);
    // The current index, and indices outside -1 to 3, change nothing and emit nothing.
    view.setCurrentIndex(-2);
    view.setCurrentIndex(4);
    QCOMPARE(spy.size(), 0);
    QCOMPARE(view.currentIndex(), 0);

    view.setCurrentIndex(3);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 3);

    // -1 is accepted as no choice and is signalled.
    view.setCurrentIndex(-1);
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(1).at(0).toInt(), -1);
    QCOMPARE(view.currentIndex(), -1);

    view.setCurrentIndex(1);
    // Clearing from index 1 emits once more, for three signals in all.
    view.clear();
    QCOMPARE(spy.size(), 3);
    QCOMPARE(view.currentIndex(), -1);
}

void TestChoiceViews::touchCaptionAndToolTip()
{
    ChoiceViewTouch view(nullptr);
    auto *button = view.findChild<QPushButton *>(QStringLiteral("choiceViewButton"));
    QVERIFY(button);
    QCOMPARE(view.focusProxy(), button);
    QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    // With no choice, the caption is the placeholder followed by two spaces and a down triangle,
    // and there is no tool tip.
    QCOMPARE(button->text(), QStringLiteral("请选择  \u25BC"));
    QCOMPARE(button->toolTip(), QString());

    view.addItem(QStringLiteral("高"), 3);
    // A choice shows its text before the triangle and also as the tool tip.
    QCOMPARE(button->text(), QStringLiteral("高  \u25BC"));
    QCOMPARE(button->toolTip(), QStringLiteral("高"));

    view.setCurrentIndex(-1);
    QCOMPARE(button->text(), QStringLiteral("请选择  \u25BC"));
    QCOMPARE(button->toolTip(), QString());

    view.setCurrentIndex(0);
    view.clear();
    QCOMPARE(button->text(), QStringLiteral("请选择  \u25BC"));
}

void TestChoiceViews::touchPickerChoosesARow()
{
    ChoiceViewTouch view(nullptr);
    fill(view);
    view.setTitle(QStringLiteral("选择思考等级"));
    view.setCurrentIndex(1);
    QSignalSpy spy(&view, &ChoiceViewContract::currentIndexChanged);
    // Watches the dialog so its deletion after closing can be checked.
    QPointer<QDialog> seen;

    whenPickerOpens([&](QDialog *dialog) {
        seen = dialog;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("选择思考等级"));
        QCOMPARE(dialog->parentWidget(), &view);
        // The picker's size comes from pickerSize for the available area of the view's screen,
        // with 280 by 400 as its minimum.
        QCOMPARE(dialog->minimumSize(), QSize(280, 400));
        QCOMPARE(dialog->size(), ChoiceViewTouch::pickerSize(view.screen()->availableGeometry()));
        auto *label = dialog->findChild<QLabel *>();
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("选择思考等级"));
        QCOMPARE(label->property("role").toString(), QStringLiteral("dialogTitle"));
        auto *list = dialog->findChild<QListWidget *>(QStringLiteral("choiceViewList"));
        QVERIFY(list);
        QCOMPARE(list->count(), 4);
        QCOMPARE(list->item(3)->text(), QStringLiteral("又一个中"));
        QCOMPARE(list->currentRow(), 1);
        auto *cancel = dialog->findChild<QPushButton *>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("取消"));
        QCOMPARE(cancel->minimumHeight(), 40);
        // Activating row 2 picks it and closes the picker.
        emit list->itemActivated(list->item(2));
    });
    view.findChild<QPushButton *>(QStringLiteral("choiceViewButton"))->click();

    QVERIFY(!seen); // destroyed when the picker closed
    QCOMPARE(view.currentIndex(), 2);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 2);
}

void TestChoiceViews::touchPickerCurrentRowAndCancelChangeNothing()
{
    ChoiceViewTouch view(nullptr);
    fill(view);
    QSignalSpy spy(&view, &ChoiceViewContract::currentIndexChanged);
    auto *button = view.findChild<QPushButton *>(QStringLiteral("choiceViewButton"));

    whenPickerOpens([](QDialog *dialog) {
        // Without a title, the picker uses a default one.
        QCOMPARE(dialog->windowTitle(), QStringLiteral("请选择"));
        auto *list = dialog->findChild<QListWidget *>(QStringLiteral("choiceViewList"));
        // Clicking the row that is already current closes the picker without a change.
        emit list->itemClicked(list->item(0));
    });
    button->click();
    QCOMPARE(spy.size(), 0);
    QCOMPARE(view.currentIndex(), 0);

    // The cancel button also closes the picker without a change.
    whenPickerOpens([](QDialog *dialog) { dialog->findChild<QPushButton *>()->click(); });
    button->click();
    QCOMPARE(spy.size(), 0);
    QCOMPARE(view.currentIndex(), 0);
}

void TestChoiceViews::touchPickerNeedsItems()
{
    ChoiceViewTouch view(nullptr);
    // With no items the click opens no picker, so it returns at once and no dialog child exists.
    view.findChild<QPushButton *>(QStringLiteral("choiceViewButton"))->click();
    QVERIFY(!view.findChild<QDialog *>());
}

void TestChoiceViews::touchPickerSize_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("size");
    // The width is the available width less 16, capped at 400 and never under 280: 360 gives 344,
    // 300 gives 284, 290 gives 280. The height is 560 in these rows, and 400 when the area is only
    // 380 high.
    QTest::addRow("desktop") << QRect(0, 0, 1920, 1040) << QSize(400, 560);
    QTest::addRow("no screen fallback") << QRect(0, 0, 360, 640) << QSize(344, 560);
    QTest::addRow("300 wide") << QRect(0, 0, 300, 700) << QSize(284, 560);
    QTest::addRow("290 wide: minimum width") << QRect(0, 0, 290, 700) << QSize(280, 560);
    QTest::addRow("short: minimum height") << QRect(0, 0, 800, 380) << QSize(400, 400);
}

void TestChoiceViews::touchPickerSize()
{
    QFETCH(QRect, available);
    QFETCH(QSize, size);
    // pickerSize is static and needs no widget.
    QCOMPARE(ChoiceViewTouch::pickerSize(available), size);
}

QM_TEST_MAIN(TestChoiceViews)
#include "tst_choiceviews.moc"
