#pragma once

#include "ui/chatpage/records/RecordGridRows.h"

#include <QAbstractItemView>
#include <QPersistentModelIndex>

class RecordCardDelegate;

// The records of a list model as cards in a grid of equal columns, left to right and top to
// bottom; a row is as tall as its tallest card. Rows are measured as they come into view, so a
// long topic opens as fast as a short one. A left click on a card outside its participation box
// reports cardClicked(); the box toggles the record's participation (Qt::CheckStateRole), as does
// Space on the current card (the delegate's standard handling of a checkable item).
class RecordGridView : public QAbstractItemView
{
    Q_OBJECT
public:
    explicit RecordGridView(QWidget *parent = nullptr);

    void setCardDelegate(RecordCardDelegate *delegate);
    RecordCardDelegate *cardDelegate() const { return m_delegate; }

    void setColumnCount(int columns);
    int columnCount() const { return m_rows.columnCount(); }
    // Gaps between cards and around the grid.
    int spacing() const { return m_rows.spacing(); }
    QMargins gridMargins() const;

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    // The option a card is painted with, its rect in viewport coordinates.
    QStyleOptionViewItem cardOption(const QModelIndex &index) const;

    void reset() override;
    void doItemsLayout() override;

signals:
    void cardClicked(const QModelIndex &index);
    void cardActivated(const QModelIndex &index);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection &) const override { return QRegion(); }

    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // The model's cards as the rows measure them; none without a model or a delegate.
    RecordGridRows::Cards cards() const;
    void forgetMeasures();
    void setHover(const QModelIndex &index, bool onCheck);
    void toggleParticipation(const QModelIndex &index);

    RecordCardDelegate *m_delegate = nullptr;
    // Measured as cards are asked for, from const lookups too.
    mutable RecordGridRows m_rows;
    QPersistentModelIndex m_hover;
    QPersistentModelIndex m_pressed;
    bool m_pressedOnCheck = false;
    bool m_hoverOnCheck = false;
};
