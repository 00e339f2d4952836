/*
 * Keeps the geometry of the record grid. Column positions are worked out from the width and
 * margins callbacks each time they are asked for. Row tops are a list that only grows, filled by
 * measureWhile, which takes each row's height as the largest Cards::height of its cards. m_rowTops
 * starts at the top margin and gains one entry per measured row, so n measured rows leave n+1
 * entries. Measures never change in place: forget() must be called when widths, columns or card
 * heights change.
 */
#include "ui/chatpage/records/RecordGridRows.h"

#include <algorithm>
#include <utility>

RecordGridRows::RecordGridRows(std::function<int()> width, std::function<QMargins()> margins)
    : m_width(std::move(width))
    , m_margins(std::move(margins))
{}

bool RecordGridRows::setColumnCount(int columns)
{
    // Clamped to at least one column, which also keeps the row count division in measureWhile from
    // dividing by zero.
    columns = qMax(1, columns);
    if (columns == m_columns)
        return false;
    m_columns = columns;
    return true;
}

// Equal columns, as a grid layout with equal stretches shares the width.
int RecordGridRows::columnLeft(int column) const
{
    const QMargins margins = m_margins();
    const int available = qMax(0, m_width() - margins.left() - margins.right() - m_spacing * (m_columns - 1));
    // Example: width 1000, margins 10 and 10, spacing 12, three columns gives available 956.
    // Columns 0 to 3 then start at 10, 340, 671 and 1002, so the column widths are 318, 319 and
    // 319. The rounding error goes to the later columns, and the total is 956.
    return margins.left() + column * m_spacing + available * column / m_columns;
}

int RecordGridRows::columnWidth(int column) const
{
    return columnLeft(column + 1) - columnLeft(column) - m_spacing;
}

bool RecordGridRows::measureTo(int bottom, const Cards &cards)
{
    const qsizetype before = m_rowTops.size();
    measureWhile([this, bottom] { return m_rowTops.constLast() < bottom; }, cards);
    return m_rowTops.size() != before;
}

void RecordGridRows::measureRows(int rows, const Cards &cards)
{
    // Wants the list to reach rows+1 entries, that is, rows measured rows.
    measureWhile([this, rows] { return m_rowTops.size() <= rows; }, cards);
}

void RecordGridRows::measureWhile(const std::function<bool()> &wanted, const Cards &cards)
{
    // Cards without a height function, as the view gives when it has no model or delegate, measure
    // nothing.
    if (!cards.height)
        return;
    if (m_rowTops.isEmpty())
        m_rowTops.append(m_margins().top());
    // Rounds up. Example: 7 cards in 3 columns make 3 rows, so the loop stops at 4 entries however
    // far wanted reaches.
    const int rows = (cards.count + m_columns - 1) / m_columns;
    while (m_rowTops.size() <= rows && wanted()) {
        const int row = int(m_rowTops.size()) - 1;
        int height = 0;
        for (int column = 0; column < m_columns && row * m_columns + column < cards.count; ++column)
            height = qMax(height, cards.height(row * m_columns + column, columnWidth(column)));
        // Each new entry adds one spacing past the row's bottom. rowBottom and measuredHeight take
        // it off again.
        m_rowTops.append(m_rowTops.constLast() + height + m_spacing);
    }
}

int RecordGridRows::measuredHeight() const
{
    if (m_rowTops.size() <= 1)
        return 0;
    return m_rowTops.constLast() - m_spacing + m_margins().bottom();
}

int RecordGridRows::rowAt(int y) const
{
    const auto next = std::upper_bound(m_rowTops.cbegin(), m_rowTops.cend(), y);
    if (next == m_rowTops.cbegin() || next == m_rowTops.cend())
        return -1;
    // Example: tops {10, 210, 410} with spacing 12. y 100 gives row 0, y 200 is in the gap (200 ≥
    // 198) and gives -1, and y 410 or more gives -1.
    if (y >= *next - m_spacing)
        return -1;
    return int(next - m_rowTops.cbegin()) - 1;
}

int RecordGridRows::rowFrom(int y) const
{
    // Gives -1 for an empty list or for y above the top margin. It gives measuredRowCount() when y
    // is at or past the last entry, so callers must bound the result.
    return int(std::upper_bound(m_rowTops.cbegin(), m_rowTops.cend(), y) - m_rowTops.cbegin()) - 1;
}
