#include "ui/chatpage/records/RecordGridView.h"

#include "ui/chatpage/records/RecordCardDelegate.h"
#include "ui/chatpage/records/RecordListModel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

RecordGridView::RecordGridView(QWidget *parent)
    : QAbstractItemView(parent)
{
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
}

void RecordGridView::setCardDelegate(RecordCardDelegate *delegate)
{
    m_delegate = delegate;
    setItemDelegate(delegate);
    forgetMeasures();
}

void RecordGridView::setColumnCount(int columns)
{
    columns = qMax(1, columns);
    if (columns == m_columns)
        return;
    m_columns = columns;
    forgetMeasures();
}

QMargins RecordGridView::gridMargins() const
{
    const QStyle *style = viewport()->style();
    return QMargins(style->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, viewport()),
                    style->pixelMetric(QStyle::PM_LayoutTopMargin, nullptr, viewport()),
                    style->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, viewport()),
                    style->pixelMetric(QStyle::PM_LayoutBottomMargin, nullptr, viewport()));
}

int RecordGridView::rowCountOfGrid() const
{
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    return (count + m_columns - 1) / m_columns;
}

// Equal columns, as a grid layout with equal stretches shares the width.
int RecordGridView::columnLeft(int column) const
{
    const QMargins margins = gridMargins();
    const int available = qMax(0, viewport()->width() - margins.left() - margins.right() - m_spacing * (m_columns - 1));
    return margins.left() + column * m_spacing + available * column / m_columns;
}

int RecordGridView::columnWidth(int column) const
{
    return columnLeft(column + 1) - columnLeft(column) - m_spacing;
}

void RecordGridView::measureTo(int bottom) const
{
    measureWhile([this, bottom] { return m_rowTops.constLast() < bottom; });
}

void RecordGridView::measureRows(int rows) const
{
    measureWhile([this, rows] { return m_rowTops.size() <= rows; });
}

void RecordGridView::measureWhile(const std::function<bool()> &wanted) const
{
    if (!model() || !m_delegate)
        return;
    if (m_rowTops.isEmpty())
        m_rowTops.append(gridMargins().top());
    const int rows = rowCountOfGrid();
    const int count = model()->rowCount(rootIndex());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    while (m_rowTops.size() <= rows && wanted()) {
        const int row = int(m_rowTops.size()) - 1;
        int height = 0;
        for (int column = 0; column < m_columns && row * m_columns + column < count; ++column) {
            option.rect = QRect(0, 0, columnWidth(column), 0);
            const QModelIndex index = model()->index(row * m_columns + column, 0, rootIndex());
            height = qMax(height, m_delegate->sizeHint(option, index).height());
        }
        m_rowTops.append(m_rowTops.constLast() + height + m_spacing);
    }
}

int RecordGridView::measuredHeight() const
{
    if (m_rowTops.size() <= 1)
        return 0;
    return m_rowTops.constLast() - m_spacing + gridMargins().bottom();
}

void RecordGridView::forgetMeasures()
{
    m_rowTops.clear();
    scheduleDelayedItemsLayout();
    viewport()->update();
}

int RecordGridView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

QStyleOptionViewItem RecordGridView::cardOption(const QModelIndex &index) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    if (index == m_hover || (hasFocus() && index == currentIndex()))
        option.state |= QStyle::State_MouseOver;
    else
        option.state &= ~QStyle::State_MouseOver;
    return option;
}

QRect RecordGridView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex())
        return QRect();
    const int row = index.row() / m_columns;
    const int column = index.row() % m_columns;
    // Measured on demand: a card asked for is one about to be shown.
    measureRows(row + 1);
    if (row + 1 >= m_rowTops.size())
        return QRect();
    const int top = m_rowTops.at(row);
    const int height = m_rowTops.at(row + 1) - m_spacing - top;
    return QRect(columnLeft(column), top - verticalOffset(), columnWidth(column), height);
}

QModelIndex RecordGridView::indexAt(const QPoint &point) const
{
    if (!model())
        return QModelIndex();
    const int y = point.y() + verticalOffset();
    measureTo(y + 1);
    const auto next = std::upper_bound(m_rowTops.cbegin(), m_rowTops.cend(), y);
    if (next == m_rowTops.cbegin() || next == m_rowTops.cend())
        return QModelIndex();
    const int row = int(next - m_rowTops.cbegin()) - 1;
    if (y >= *next - m_spacing)
        return QModelIndex();
    for (int column = 0; column < m_columns; ++column) {
        const int left = columnLeft(column);
        if (point.x() >= left && point.x() < left + columnWidth(column)) {
            const int item = row * m_columns + column;
            return item < model()->rowCount(rootIndex()) ? model()->index(item, 0, rootIndex()) : QModelIndex();
        }
    }
    return QModelIndex();
}

void RecordGridView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const QRect rect = visualRect(index);
    if (!rect.isValid())
        return;
    updateGeometries();
    QScrollBar *bar = verticalScrollBar();
    const int top = rect.top() + verticalOffset();
    const int height = viewport()->height();
    if (hint == PositionAtTop || (hint == EnsureVisible && rect.top() < 0))
        bar->setValue(top - m_spacing);
    else if (hint == PositionAtBottom || (hint == EnsureVisible && rect.bottom() >= height))
        bar->setValue(top + rect.height() + m_spacing - height);
    else if (hint == PositionAtCenter)
        bar->setValue(top + rect.height() / 2 - height / 2);
}

QModelIndex RecordGridView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    if (!model())
        return QModelIndex();
    const int count = model()->rowCount(rootIndex());
    if (count == 0)
        return QModelIndex();
    const QModelIndex current = currentIndex();
    int item = current.isValid() ? current.row() : 0;
    if (!current.isValid())
        return model()->index(0, 0, rootIndex());
    const int rowsInPage = qMax(1, viewport()->height() / qMax(1, visualRect(current).height() + m_spacing));
    switch (cursorAction) {
    case MoveLeft:
    case MovePrevious:
        item -= 1;
        break;
    case MoveRight:
    case MoveNext:
        item += 1;
        break;
    case MoveUp:
        item -= m_columns;
        break;
    case MoveDown:
        item += m_columns;
        break;
    case MovePageUp:
        item -= m_columns * rowsInPage;
        break;
    case MovePageDown:
        item += m_columns * rowsInPage;
        break;
    case MoveHome:
        item = 0;
        break;
    case MoveEnd:
        item = count - 1;
        break;
    }
    if (cursorAction == MoveUp || cursorAction == MoveDown) {
        if (item < 0 || item >= count)
            return current;
    }
    return model()->index(qBound(0, item, count - 1), 0, rootIndex());
}

void RecordGridView::reset()
{
    m_hover = QModelIndex();
    m_pressed = QModelIndex();
    m_rowTops.clear();
    QAbstractItemView::reset();
}

void RecordGridView::doItemsLayout()
{
    // Measured again from the top; what was in view is measured before the scroll range is set.
    const int value = verticalScrollBar()->value();
    m_rowTops.clear();
    measureTo(value + viewport()->height() * 2);
    QAbstractItemView::doItemsLayout();
    verticalScrollBar()->setValue(value);
}

void RecordGridView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // Only a tick leaves the card's size as it is: a mark draws a wider border.
    const bool sameSize = !roles.isEmpty() && std::all_of(roles.cbegin(), roles.cend(),
                                                          [](int role) { return role == Qt::CheckStateRole; });
    if (!sameSize) {
        forgetMeasures();
        return;
    }
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    viewport()->update();
}

void RecordGridView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    forgetMeasures();
}

void RecordGridView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    forgetMeasures();
}

void RecordGridView::updateGeometries()
{
    measureTo(verticalOffset() + viewport()->height() * 2);
    QScrollBar *bar = verticalScrollBar();
    bar->setSingleStep(20);
    bar->setPageStep(viewport()->height());
    bar->setRange(0, qMax(0, measuredHeight() - viewport()->height()));
    QAbstractItemView::updateGeometries();
}

void RecordGridView::scrollContentsBy(int dx, int dy)
{
    QAbstractItemView::scrollContentsBy(dx, dy);
    // More rows are measured as the grid scrolls, so the range grows ahead of the person.
    const int before = int(m_rowTops.size());
    measureTo(verticalOffset() + viewport()->height() * 3);
    if (m_rowTops.size() != before)
        updateGeometries();
}

bool RecordGridView::event(QEvent *event)
{
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        if (auto *records = qobject_cast<RecordListModel *>(model()))
            records->forgetMeasuredHeights();
        forgetMeasures();
    }
    return QAbstractItemView::event(event);
}

bool RecordGridView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave)
        setHover(QModelIndex(), false);
    return QAbstractItemView::viewportEvent(event);
}

void RecordGridView::paintEvent(QPaintEvent *event)
{
    if (!model() || !m_delegate)
        return;
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int count = model()->rowCount(rootIndex());
    const int y = area.top() + verticalOffset();
    measureTo(area.bottom() + verticalOffset() + 1);
    auto row = int(std::upper_bound(m_rowTops.cbegin(), m_rowTops.cend(), y) - m_rowTops.cbegin()) - 1;
    for (row = qMax(0, row); row + 1 < m_rowTops.size(); ++row) {
        if (m_rowTops.at(row) - verticalOffset() > area.bottom())
            break;
        for (int column = 0; column < m_columns && row * m_columns + column < count; ++column) {
            const QModelIndex index = model()->index(row * m_columns + column, 0, rootIndex());
            const QStyleOptionViewItem option = cardOption(index);
            if (option.rect.intersects(area))
                m_delegate->paint(&painter, option, index);
        }
    }
}

void RecordGridView::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
    forgetMeasures();
}

void RecordGridView::setHover(const QModelIndex &index, bool onCheck)
{
    const QModelIndex before = m_hover;
    m_hover = index;
    m_hoverOnCheck = onCheck;
    if (m_delegate)
        m_delegate->setHoveredCheck(onCheck ? index : QModelIndex());
    if (before.isValid())
        viewport()->update(visualRect(before));
    if (index.isValid())
        viewport()->update(visualRect(index));
}

void RecordGridView::mousePressEvent(QMouseEvent *event)
{
    m_pressed = indexAt(event->position().toPoint());
    m_pressedOnCheck = m_pressed.isValid() && event->button() == Qt::LeftButton &&
                       m_delegate->checkRect(cardOption(m_pressed), m_pressed).contains(event->position().toPoint());
    if (m_pressed.isValid())
        selectionModel()->setCurrentIndex(m_pressed, QItemSelectionModel::NoUpdate);
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void RecordGridView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    const bool onCheck = index.isValid() && m_delegate->checkRect(cardOption(index), index).contains(point);
    if (index != m_hover || onCheck != m_hoverOnCheck)
        setHover(index, onCheck);
    QAbstractItemView::mouseMoveEvent(event);
}

void RecordGridView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    event->accept();
    if (event->button() != Qt::LeftButton || !index.isValid())
        return;
    if (m_delegate->checkRect(cardOption(index), index).contains(point)) {
        // A box toggles when pressed and released on it, as a check box does.
        if (m_pressedOnCheck && index == m_pressed)
            toggleParticipation(index);
        return;
    }
    emit cardClicked(index);
}

void RecordGridView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    event->accept();
    if (!index.isValid() || event->button() != Qt::LeftButton)
        return;
    if (m_delegate->checkRect(cardOption(index), index).contains(point)) {
        m_pressed = index;
        m_pressedOnCheck = true;
        return;
    }
    emit cardActivated(index);
}

void RecordGridView::toggleParticipation(const QModelIndex &index)
{
    const bool checked = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    model()->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}
