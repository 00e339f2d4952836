#pragma once

#include <QStyledItemDelegate>

// Paints a list row from the HTML in its htmlRole, wrapped to the view's width and cut after the
// number of lines in its linesRole, which alone sets the row's height: measuring the HTML of every
// row would hold the GUI thread while a long list fills. Rows without HTML are painted as usual.
class SearchResultDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int htmlRole = Qt::UserRole + 10;
    static constexpr int linesRole = Qt::UserRole + 11;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
