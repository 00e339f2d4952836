/*
 * Checks FlowLayout, which places items left to right inside its margins and starts a new line
 * when the next item would pass the right edge, never resizing an item. Data rows give widths and
 * expected positions and heights, and each is checked through heightForWidth, then setGeometry at
 * the origin and at an offset. Other tests cover the empty layout, the minimum size, where a
 * negative gap is taken from (the parent widget's style, an enclosing layout's spacing, or the
 * item's own style), indexes outside the list, ownership of items, and a host widget's height
 * following its width. GapStyle gives distinct gap numbers for each source, so the measured
 * positions show which source was used.
 */
#include "tests/support/TestMain.h"
#include "ui/common/FlowLayout.h"

#include <QPointer>
#include <QProxyStyle>
#include <QSpacerItem>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace {

// A style with known layout gaps, so that gaps taken from the style can be told apart.
class GapStyle : public QProxyStyle
{
public:
    // Wraps Fusion so every metric other than the two gaps comes from a real style.
    GapStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {}

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        // 7 and 5 are what a layout gets when it asks the parent widget's style for its gaps.
        if (metric == PM_LayoutHorizontalSpacing)
            return 7;
        if (metric == PM_LayoutVerticalSpacing)
            return 5;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    int layoutSpacing(QSizePolicy::ControlType, QSizePolicy::ControlType, Qt::Orientation orientation,
                      const QStyleOption *, const QWidget *) const override
    {
        // 3 across and 2 down for every pair of control types; these apply when gaps come from the
        // item's own style.
        return orientation == Qt::Horizontal ? 3 : 2;
    }
};

// An item that tells when the layout deletes it.
class WatchedItem : public QSpacerItem
{
public:
    explicit WatchedItem(bool *deleted)
        : QSpacerItem(10, 10)
        , m_deleted(deleted)
    {}
    // Writes through the pointer, so the flag must outlive the item.
    ~WatchedItem() override { *m_deleted = true; }

private:
    bool *m_deleted;
};

// A fixed size means the layout cannot shrink or stretch the box; as a child of the parent it is
// deleted with it.
QWidget *fixedBox(QWidget *parent, int width, int height)
{
    auto *box = new QWidget(parent);
    box->setFixedSize(width, height);
    return box;
}

} // namespace

class TestFlowLayout : public QObject
{
    Q_OBJECT
private slots:
    void wrapsLikeWords_data();
    void wrapsLikeWords();
    void emptyLayoutIsItsMargins_data();
    void emptyLayoutIsItsMargins();
    void minimumSizeIsTheLargestItem();
    void negativeSpacingComesFromTheParent();
    void negativeSpacingWithoutParentComesFromTheItem();
    void itemAccessOutsideTheListChangesNothing_data();
    void itemAccessOutsideTheListChangesNothing();
    void ownsItsItems();
    void widgetHeightFollowsWidth();
};

// Worked example for "two then one": x of 4, then 4+100+18=122; the third would end at
// 240+100=340, past 4+236=240, so it wraps to y 4+30+10=44; height 4+30+10+30+4=78. At width 218
// the second ends exactly at 222, which still fits; at 217 it does not.
void TestFlowLayout::wrapsLikeWords_data()
{
    QTest::addColumn<int>("effectiveWidth");
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<QList<QPoint>>("positions");
    QTest::addColumn<int>("height");
    // Items 30 high, margin 4, gaps 18 across and 10 down: positions are inside the margins.
    QTest::addRow("two then one") << 236 << QList<int>{100, 100, 100} << QList<QPoint>{{4, 4}, {122, 4}, {4, 44}} << 78;
    QTest::addRow("ends exactly at the edge")
        << 218 << QList<int>{100, 100, 100} << QList<QPoint>{{4, 4}, {122, 4}, {4, 44}} << 78;
    QTest::addRow("one short: a line each")
        << 217 << QList<int>{100, 100, 100} << QList<QPoint>{{4, 4}, {4, 44}, {4, 84}} << 118;
    QTest::addRow("wide first item stays and overflows")
        << 150 << QList<int>{400, 50} << QList<QPoint>{{4, 4}, {4, 44}} << 78;
    QTest::addRow("wide item after another gets its own line")
        << 150 << QList<int>{50, 400, 50} << QList<QPoint>{{4, 4}, {4, 44}, {4, 84}} << 118;
    QTest::addRow("all on one line") << 1000 << QList<int>{100, 100, 100} << QList<QPoint>{{4, 4}, {122, 4}, {240, 4}}
                                     << 38;
}

void TestFlowLayout::wrapsLikeWords()
{
    QFETCH(int, effectiveWidth);
    QFETCH(QList<int>, widths);
    QFETCH(QList<QPoint>, positions);
    QFETCH(int, height);

    QWidget host;
    // The arguments are parent, margin, across gap and down gap.
    auto *flow = new FlowLayout(&host, 4, 18, 10);
    QList<QWidget *> boxes;
    for (int width : widths) {
        boxes.append(fixedBox(&host, width, 30));
        flow->addWidget(boxes.constLast());
    }
    // Adds the 4-pixel margin on each side.
    const int outerWidth = effectiveWidth + 8;
    // Checked before any setGeometry call, so height-for-width does not depend on a previous
    // layout pass.
    QCOMPARE(flow->heightForWidth(outerWidth), height);
    flow->setGeometry(QRect(0, 0, outerWidth, height));
    for (int i = 0; i < boxes.size(); ++i) {
        QCOMPARE(boxes.at(i)->pos(), positions.at(i));
        // Never shrunk or stretched.
        QCOMPARE(boxes.at(i)->size(), QSize(widths.at(i), 30));
    }

    // Laid out from an offset rectangle, the same arrangement moves with it and has the same height.
    flow->setGeometry(QRect(20, 30, outerWidth, height));
    // The offset row checks the first and last box.
    QCOMPARE(boxes.at(0)->pos(), positions.at(0) + QPoint(20, 30));
    QCOMPARE(boxes.constLast()->pos(), positions.constLast() + QPoint(20, 30));
}

void TestFlowLayout::emptyLayoutIsItsMargins_data()
{
    QTest::addColumn<int>("width");
    QTest::addRow("0") << 0;
    QTest::addRow("narrow") << 10;
    QTest::addRow("wide") << 2000;
}

void TestFlowLayout::emptyLayoutIsItsMargins()
{
    QFETCH(int, width);
    QWidget host;
    auto *flow = new FlowLayout(&host, 6, 18, 10);
    QCOMPARE(flow->count(), 0);
    // 12 is the top plus bottom margin of 6, whatever the width.
    QCOMPARE(flow->heightForWidth(width), 12);
    QCOMPARE(flow->minimumSize(), QSize(11, 11));
    QCOMPARE(flow->sizeHint(), flow->minimumSize());
    QVERIFY(flow->hasHeightForWidth());
    // The layout asks for no extra space in either direction.
    QCOMPARE(flow->expandingDirections(), Qt::Orientations());
}

void TestFlowLayout::minimumSizeIsTheLargestItem()
{
    QWidget host;
    auto *flow = new FlowLayout(&host, 3, 18, 10);
    flow->addWidget(fixedBox(&host, 120, 20));
    flow->addWidget(fixedBox(&host, 40, 50));
    // Component-wise: the widest and the tallest item, plus the margins.
    QCOMPARE(flow->minimumSize(), QSize(126, 56));
    // The size hint equals the minimum size here too.
    QCOMPARE(flow->sizeHint(), QSize(126, 56));
}

void TestFlowLayout::negativeSpacingComesFromTheParent()
{
    GapStyle style;
    QWidget host;
    host.setStyle(&style);
    // A gap of -1 means "take it from elsewhere"; with a parent widget the layout reports the
    // style's pixel metrics 7 and 5.
    auto *flow = new FlowLayout(&host, 0, -1, -1);
    QCOMPARE(flow->horizontalSpacing(), 7);
    QCOMPARE(flow->verticalSpacing(), 5);
    QWidget *first = fixedBox(&host, 50, 20);
    QWidget *second = fixedBox(&host, 50, 20);
    QWidget *third = fixedBox(&host, 50, 20);
    for (QWidget *box : {first, second, third})
        flow->addWidget(box);
    flow->setGeometry(QRect(0, 0, 110, 100));
    // 50+7=57.
    QCOMPARE(second->pos(), QPoint(57, 0));
    // The third box would start at 114 and end at 164, past 110, so it wraps to y 20+5=25.
    QCOMPARE(third->pos(), QPoint(0, 25));

    // A stored gap of 0 or more is used as it is.
    auto *fixedGaps = new FlowLayout(nullptr, 0, 0, 0);
    QCOMPARE(fixedGaps->horizontalSpacing(), 0);
    QCOMPARE(fixedGaps->verticalSpacing(), 0);
    delete fixedGaps;

    // Inside another layout the gaps are that layout's spacing.
    QWidget outer;
    auto *column = new QVBoxLayout(&outer);
    column->setSpacing(9);
    // A layout with no parent widget, nested in a column, reports the column's spacing of 9 for
    // both gaps.
    auto *nested = new FlowLayout(nullptr, 0, -1, -1);
    column->addLayout(nested);
    QCOMPARE(nested->horizontalSpacing(), 9);
    QCOMPARE(nested->verticalSpacing(), 9);
}

void TestFlowLayout::negativeSpacingWithoutParentComesFromTheItem()
{
    GapStyle style;
    QWidget host;
    auto *first = fixedBox(&host, 50, 20);
    auto *second = fixedBox(&host, 50, 20);
    auto *third = fixedBox(&host, 50, 20);
    for (QWidget *box : {first, second, third})
        box->setStyle(&style);
    // Without a parent or an enclosing layout it reports the stored -1; at layout time the gaps
    // come from each item's style, which gives 3 across and 2 down.
    FlowLayout flow(nullptr, 0, -1, -1);
    QCOMPARE(flow.horizontalSpacing(), -1);
    QCOMPARE(flow.verticalSpacing(), -1);
    for (QWidget *box : {first, second, third})
        flow.addWidget(box);
    // The boxes are at 0 and 53; the third would start at 106 and pass 105, so it wraps to y
    // 20+2=22.
    flow.setGeometry(QRect(0, 0, 105, 100));
    // The gap between two push buttons of the item's style.
    QCOMPARE(second->pos(), QPoint(53, 0));
    QCOMPARE(third->pos(), QPoint(0, 22));
}

void TestFlowLayout::itemAccessOutsideTheListChangesNothing_data()
{
    QTest::addColumn<int>("index");
    QTest::addRow("-1") << -1;
    QTest::addRow("count") << 2;
    QTest::addRow("past count") << 5;
}

void TestFlowLayout::itemAccessOutsideTheListChangesNothing()
{
    QFETCH(int, index);
    QWidget host;
    auto *flow = new FlowLayout(&host, 0, 18, 10);
    QWidget *first = fixedBox(&host, 10, 10);
    QWidget *second = fixedBox(&host, 10, 10);
    flow->addWidget(first);
    flow->addWidget(second);

    // Covers -1, exactly count (2), and past count; none may return or remove an item.
    QCOMPARE(flow->itemAt(index), nullptr);
    QCOMPARE(flow->takeAt(index), nullptr);
    QCOMPARE(flow->count(), 2);
    QCOMPARE(flow->itemAt(0)->widget(), first);
    QCOMPARE(flow->itemAt(1)->widget(), second);

    // Taking a valid index hands the item over and closes the gap.
    std::unique_ptr<QLayoutItem> taken(flow->takeAt(0));
    // The unique_ptr now owns the taken item, since the layout gave it up.
    QCOMPARE(taken->widget(), first);
    QCOMPARE(flow->count(), 1);
    QCOMPARE(flow->itemAt(0)->widget(), second);
}

void TestFlowLayout::ownsItsItems()
{
    bool deleted = false;
    {
        // The layout is destroyed at the end of this scope, and it must delete the item it was
        // given.
        auto flow = std::make_unique<FlowLayout>(nullptr, 0, 0, 0);
        flow->addItem(new WatchedItem(&deleted));
        QVERIFY(!deleted);
    }
    QVERIFY(deleted);
}

void TestFlowLayout::widgetHeightFollowsWidth()
{
    QWidget host;
    auto *flow = new FlowLayout(&host, 0, 10, 10);
    for (int i = 0; i < 4; ++i)
        flow->addWidget(fixedBox(&host, 100, 20));
    // The host widget answers heightForWidth through its layout.
    QVERIFY(host.hasHeightForWidth());
    // Four boxes need 4×100+3×10=430, which fits in 500, so there is one line of 20.
    QCOMPARE(host.heightForWidth(500), 20);
    // Two boxes need 210 and three need 320, so 230 gives two lines: 20+10+20=50.
    QCOMPARE(host.heightForWidth(230), 50);
    // One box per line: 4×20+3×10=110.
    QCOMPARE(host.heightForWidth(100), 110);
}

QM_TEST_MAIN(TestFlowLayout)
#include "tst_flowlayout.moc"
