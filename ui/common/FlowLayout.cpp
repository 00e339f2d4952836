/*
 * Lays items out in rows that wrap at the right edge, and deletes the items it holds when it is
 * destroyed. setGeometry and heightForWidth share doLayout: the first places the items, the second
 * runs the same pass with testOnly set to measure the height a width needs. Each gap comes from
 * the stored value if it is set. Otherwise it comes from the parent widget's style or the parent
 * layout's spacing, and failing those from each item's own widget style.
 */
#include "ui/common/FlowLayout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent, int margin, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent)
    , m_horizontalSpacing(horizontalSpacing)
    , m_verticalSpacing(verticalSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    qDeleteAll(m_items);
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QSize FlowLayout::sizeHint() const
{
    // The preferred size is the minimum too; the height that a given width needs comes from
    // heightForWidth instead.
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    // The result is the widest and the tallest single item minimum, not a sum, because at the
    // narrowest width each item stands alone on its line; the margins are added after.
    QSize size(-1, -1);
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    // No expanding directions: the layout never asks for spare space.
    return {};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    // The base call records the rectangle; doLayout then moves every item into place.
    doLayout(rect, false);
}

bool FlowLayout::hasHeightForWidth() const
{
    // Returning true makes the enclosing layouts ask heightForWidth, so the height grows as the
    // width shrinks.
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), true);
}

int FlowLayout::horizontalSpacing() const
{
    // A negative stored value defers to smartSpacing, which may itself return -1 when there is no
    // parent.
    return m_horizontalSpacing >= 0 ? m_horizontalSpacing : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
    return m_verticalSpacing >= 0 ? m_verticalSpacing : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

int FlowLayout::doLayout(const QRect &rect, bool testOnly) const
{
    const QMargins margins = contentsMargins();
    const QRect effective = rect.marginsRemoved(margins);
    int x = effective.x();
    int y = effective.y();
    int lineHeight = 0;

    for (QLayoutItem *item : m_items) {
        const QWidget *widget = item->widget();
        int gapX = horizontalSpacing();
        // When both the stored value and the parent give -1, the item's widget's style supplies
        // the push-button to push-button spacing; an item without a widget keeps the value it got.
        if (gapX == -1 && widget)
            gapX = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
        int gapY = verticalSpacing();
        if (gapY == -1 && widget)
            gapY = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Vertical);

        const QSize hint = item->sizeHint();
        // Example: an effective width of 100 from x 0, items 40 wide, gap 10. The first item goes
        // at 0, the second at 50 and ends at 90. The third would end at 140, past 100, so it wraps
        // to x 0 on the next line.
        int nextX = x + hint.width() + gapX;
        // An item that ends exactly at the edge still fits; the first item of a line never wraps.
        if (x + hint.width() > effective.x() + effective.width() && lineHeight > 0) {
            x = effective.x();
            y = y + lineHeight + gapY;
            nextX = x + hint.width() + gapX;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        lineHeight = qMax(lineHeight, hint.height());
    }
    // The height runs from the rectangle's top to the bottom of the last line, plus the bottom
    // margin; the top margin is already in y, because y started at effective.y().
    return y + lineHeight - rect.y() + margins.bottom();
}

int FlowLayout::smartSpacing(QStyle::PixelMetric metric) const
{
    // A top-level layout asks its widget's style for the metric, and a nested layout uses its
    // parent layout's spacing; with no parent the result is -1.
    QObject *owner = parent();
    if (!owner)
        return -1;
    if (owner->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(owner);
        return widget->style()->pixelMetric(metric, nullptr, widget);
    }
    return static_cast<QLayout *>(owner)->spacing();
}
