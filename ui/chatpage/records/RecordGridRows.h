#pragma once

#include <QMargins>
#include <QVector>

#include <functional>

// Where the rows and columns of the record grid lie: equal columns across the grid's width, and
// the top of every row measured so far, a row as tall as its tallest card. Rows are measured on
// demand, from the top down.
class RecordGridRows
{
public:
    // The cards to measure: how many there are, and the height of one at a column width.
    struct Cards
    {
        int count = 0;
        std::function<int(int item, int width)> height;
    };

    // The grid's width and its margins, read when a column is placed.
    RecordGridRows(std::function<int()> width, std::function<QMargins()> margins);

    int columnCount() const { return m_columns; }
    // False when the count is already so.
    bool setColumnCount(int columns);
    int spacing() const { return m_spacing; }
    int columnLeft(int column) const;
    int columnWidth(int column) const;

    // Measures rows until the grid reaches down to bottom (content coordinates) or ends; true
    // when the measures grew.
    bool measureTo(int bottom, const Cards &cards);
    void measureRows(int rows, const Cards &cards);
    void forget() { m_rowTops.clear(); }
    int measuredRowCount() const { return qMax(0, int(m_rowTops.size()) - 1); }
    int rowTop(int row) const { return m_rowTops.at(row); }
    // The bottom of a measured row's cards.
    int rowBottom(int row) const { return m_rowTops.at(row + 1) - m_spacing; }
    // The bottom of the measured rows, margins included.
    int measuredHeight() const;
    // The measured row whose cards span y, or -1 (above, below or in a gap).
    int rowAt(int y) const;
    // The last measured row starting at or above y; -1 above the first.
    int rowFrom(int y) const;

private:
    void measureWhile(const std::function<bool()> &wanted, const Cards &cards);

    std::function<int()> m_width;
    std::function<QMargins()> m_margins;
    int m_columns = 3;
    int m_spacing = 12;
    // Top of every measured row (content coordinates), and one past the last one's bottom.
    QVector<int> m_rowTops;
};
