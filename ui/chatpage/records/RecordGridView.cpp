/*
 * Shows the records as a scrolling grid of equal columns. Row geometry comes from RecordGridRows,
 * and painting, measuring and box hit-testing go through RecordCardDelegate. Rows are measured
 * lazily: visualRect, indexAt, paintEvent and scrolling each measure only as far down as they
 * need. updateGeometries sets the scroll range from the rows measured so far, so the range grows
 * as the grid is scrolled. Anything that can change a card's height or the column widths calls
 * forgetMeasures. The mouse handlers track the hovered card and its box, toggle participation, and
 * emit cardClicked or cardActivated.
 */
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
    , m_rows([this] { return viewport()->width(); }, [this] { return gridMargins(); })
{
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    // Tracking delivers moves with no button held, which setHover needs. WA_Hover lets HoverLeave
    // reach viewportEvent.
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
}

void RecordGridView::setCardDelegate(RecordCardDelegate *delegate)
{
    // Kept as well as set as the item delegate, because checkRect and paint are called on it
    // directly.
    m_delegate = delegate;
    setItemDelegate(delegate);
    forgetMeasures();
}

void RecordGridView::setColumnCount(int columns)
{
    if (m_rows.setColumnCount(columns))
        forgetMeasures();
}

// The style's layout margins, the same ones a grid layout would use. With them, columns get the
// widths RecordCardDelegate measures cards at.
QMargins RecordGridView::gridMargins() const
{
    const QStyle *style = viewport()->style();
    return QMargins(style->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, viewport()),
                    style->pixelMetric(QStyle::PM_LayoutTopMargin, nullptr, viewport()),
                    style->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, viewport()),
                    style->pixelMetric(QStyle::PM_LayoutBottomMargin, nullptr, viewport()));
}

RecordGridRows::Cards RecordGridView::cards() const
{
    // Empty Cards have no height function, so RecordGridRows measures nothing while the model or
    // delegate is missing.
    if (!model() || !m_delegate)
        return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex root = rootIndex();
    return {model()->rowCount(root), [this, option, root](int item, int width) mutable {
                // The height is left at 0: only the width matters to the delegate's sizeHint.
                option.rect = QRect(0, 0, width, 0);
                return m_delegate->sizeHint(option, model()->index(item, 0, root)).height();
            }};
}

void RecordGridView::forgetMeasures()
{
    m_rows.forget();
    // The delayed layout runs doItemsLayout, which measures again and resets the scroll range.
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
    // The current card of a focused view looks hovered, so keyboard moves show where they are.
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
    const int columns = m_rows.columnCount();
    // Example: model row 7 with 3 columns is grid row 2, column 1.
    const int row = index.row() / columns;
    const int column = index.row() % columns;
    // Measured on demand: a card asked for is one about to be shown.
    m_rows.measureRows(row + 1, cards());
    if (row >= m_rows.measuredRowCount())
        return QRect();
    const int top = m_rows.rowTop(row);
    const int height = m_rows.rowBottom(row) - top;
    return QRect(m_rows.columnLeft(column), top - verticalOffset(), m_rows.columnWidth(column), height);
}

QModelIndex RecordGridView::indexAt(const QPoint &point) const
{
    if (!model())
        return QModelIndex();
    const int y = point.y() + verticalOffset();
    // Measures down to y+1 so that the row spanning y, if any, is known.
    m_rows.measureTo(y + 1, cards());
    const int row = m_rows.rowAt(y);
    if (row < 0)
        return QModelIndex();
    const int columns = m_rows.columnCount();
    for (int column = 0; column < columns; ++column) {
        const int left = m_rows.columnLeft(column);
        // A point in the spacing between columns matches no column and returns an invalid index.
        if (point.x() >= left && point.x() < left + m_rows.columnWidth(column)) {
            const int item = row * columns + column;
            // The last row may be partly empty.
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
    // Done before setValue so that the range takes in the rows just measured. Otherwise the bar
    // would clamp the value to the old range.
    updateGeometries();
    QScrollBar *bar = verticalScrollBar();
    const int top = rect.top() + verticalOffset();
    const int height = viewport()->height();
    // Example: viewport 600, offset 0, card top 1000 and height 250 with EnsureVisible. The card's
    // bottom is below the viewport, so the value becomes 1000 + 250 + spacing − 600.
    if (hint == PositionAtTop || (hint == EnsureVisible && rect.top() < 0))
        bar->setValue(top - spacing());
    else if (hint == PositionAtBottom || (hint == EnsureVisible && rect.bottom() >= height))
        bar->setValue(top + rect.height() + spacing() - height);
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
    const int columns = m_rows.columnCount();
    // Example: viewport 600 and a card height 250 plus spacing 12 give 2 rows per page. It is
    // never less than 1.
    const int rowsInPage = qMax(1, viewport()->height() / qMax(1, visualRect(current).height() + spacing()));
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
        item -= columns;
        break;
    case MoveDown:
        item += columns;
        break;
    case MovePageUp:
        item -= columns * rowsInPage;
        break;
    case MovePageDown:
        item += columns * rowsInPage;
        break;
    case MoveHome:
        item = 0;
        break;
    case MoveEnd:
        item = count - 1;
        break;
    }
    // Up and Down past either end keep the current card. Every other move is clamped to the first
    // or last card.
    if (cursorAction == MoveUp || cursorAction == MoveDown) {
        if (item < 0 || item >= count)
            return current;
    }
    return model()->index(qBound(0, item, count - 1), 0, rootIndex());
}

void RecordGridView::reset()
{
    // Dropped before the model resets, since these rows may not exist afterwards.
    m_hover = QModelIndex();
    m_pressed = QModelIndex();
    m_rows.forget();
    QAbstractItemView::reset();
}

void RecordGridView::doItemsLayout()
{
    // Measured again from the top; what was in view is measured before the scroll range is set.
    const int value = verticalScrollBar()->value();
    m_rows.forget();
    m_rows.measureTo(value + viewport()->height() * 2, cards());
    QAbstractItemView::doItemsLayout();
    // Set again once the range is rebuilt. A value past the new range is clamped by the bar.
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
    m_rows.measureTo(verticalOffset() + viewport()->height() * 2, cards());
    QScrollBar *bar = verticalScrollBar();
    // Steps are in pixels because the view scrolls per pixel.
    bar->setSingleStep(20);
    bar->setPageStep(viewport()->height());
    bar->setRange(0, qMax(0, m_rows.measuredHeight() - viewport()->height()));
    QAbstractItemView::updateGeometries();
}

void RecordGridView::scrollContentsBy(int dx, int dy)
{
    QAbstractItemView::scrollContentsBy(dx, dy);
    // More rows are measured as the grid scrolls, so the range grows ahead of the person.
    if (m_rows.measureTo(verticalOffset() + viewport()->height() * 3, cards()))
        updateGeometries();
}

bool RecordGridView::event(QEvent *event)
{
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        // The heights the model keeps were measured with the old style or font, and sizeHint would
        // return them unchanged.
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
    m_rows.measureTo(area.bottom() + verticalOffset() + 1, cards());
    const int columns = m_rows.columnCount();
    // Starts at 0 when the dirty area begins above the first row, in the top margin.
    for (int row = qMax(0, m_rows.rowFrom(y)); row < m_rows.measuredRowCount(); ++row) {
        // Stops at the first row that starts below the dirty area.
        if (m_rows.rowTop(row) - verticalOffset() > area.bottom())
            break;
        for (int column = 0; column < columns && row * columns + column < count; ++column) {
            const QModelIndex index = model()->index(row * columns + column, 0, rootIndex());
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
    // The delegate is told the box is hovered only while the pointer is on it, so the box alone
    // gets its hover look.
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
    // Remembered so that a release counts as a toggle only if the press was on the same box.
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
    // A move between a card and its box also repaints, so the box's hover look follows the
    // pointer.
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
    // A release on the box never emits cardClicked, even when the press started elsewhere.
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
    // A double click arrives in place of the second press. Recording a press here lets the release
    // that follows toggle the box again, as two single clicks would.
    if (m_delegate->checkRect(cardOption(index), index).contains(point)) {
        m_pressed = index;
        m_pressedOnCheck = true;
        return;
    }
    emit cardActivated(index);
}

void RecordGridView::toggleParticipation(const QModelIndex &index)
{
    // Anything but Checked, including PartiallyChecked, becomes Checked.
    const bool checked = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    model()->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}
