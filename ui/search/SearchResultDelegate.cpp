/*
 * Rows that carry HTML are drawn in two layers. First the style draws the usual item background,
 * selection and focus with the text removed. Then a QTextDocument, laid out to the row width minus
 * the padding, is drawn clipped to the row. Their height comes from linesRole times the font's
 * line spacing plus padding, never from the document.
 */
#include "ui/search/SearchResultDelegate.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QTextDocument>

namespace {

constexpr int kPadding = 6;

void fill(QTextDocument &document, const QStyleOptionViewItem &option, const QString &html)
{
    document.setDocumentMargin(0);
    document.setDefaultFont(option.font);
    document.setHtml(html);
    // When the option has no rect yet, the width falls back to the view's width, then to 240. The
    // text width never drops below 40; a 300-wide row gives 288.
    const int width = option.rect.width() > 0 ? option.rect.width() : option.widget ? option.widget->width() : 240;
    document.setTextWidth(std::max(40, width - 2 * kPadding));
}

} // namespace

void SearchResultDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString html = index.data(htmlRole).toString();
    if (html.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem view = option;
    initStyleOption(&view, index);
    // Clearing the text stops the style from drawing the plain text under the HTML.
    view.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &view, painter, widget);

    QTextDocument document;
    fill(document, option, html);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    painter->save();
    painter->translate(option.rect.topLeft() + QPoint(kPadding, kPadding));
    // The height minus both paddings cuts off any line beyond what linesRole allowed for.
    painter->setClipRect(QRect(0, 0, option.rect.width() - kPadding, option.rect.height() - 2 * kPadding));
    document.documentLayout()->draw(painter, context);
    painter->restore();
}

QSize SearchResultDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.data(htmlRole).toString().isEmpty())
        return QStyledItemDelegate::sizeHint(option, index);
    const int lines = std::max(1, index.data(linesRole).toInt());
    // Width 0 leaves the width to the view. For example, 3 lines at a spacing of 17 give 51 + 12 =
    // 63.
    return QSize(0, lines * option.fontMetrics.lineSpacing() + 2 * kPadding);
}
