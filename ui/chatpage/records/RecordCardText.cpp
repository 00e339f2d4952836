#include "ui/chatpage/records/RecordCardText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRect>
#include <QTextLine>
#include <QTextOption>

#include <cmath>

RecordCardText::RecordCardText(int capacity)
    : m_laid(capacity)
{}

bool RecordCardText::handles(const QString &text)
{
    // A text with length variants picks one as it is drawn: left to the label.
    // Right-to-left texts are measured and drawn in different directions, tabs and returns are
    // spaced their own way: left to the label too.
    return !text.isEmpty() && !text.contains(QChar(0x9c)) && !text.contains(u'\t') && !text.contains(u'\r') &&
           !text.isRightToLeft();
}

const RecordCardText::Laid *RecordCardText::laid(const QString &text, const QFont &font, int width)
{
    if (!handles(text))
        return nullptr;
    Key key{text, font, width};
    if (const Laid *known = m_laid.object(key))
        return known;

    // As a label's text is drawn: breaks become line separators.
    QString shown = text;
    shown.replace(u'\n', QChar::LineSeparator);
    auto *laid = new Laid;
    laid->layout.setText(shown);
    laid->layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    laid->layout.setTextOption(option);
    laid->layout.setCacheEnabled(true);

    const qreal leading = QFontMetricsF(font).leading();
    qreal height = -leading;
    laid->layout.beginLayout();
    for (QTextLine line = laid->layout.createLine(); line.isValid(); line = laid->layout.createLine()) {
        line.setLineWidth(qMax<qreal>(0, width));
        height += leading;
        // Lines on whole pixels.
        height = std::ceil(height);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        laid->width = qMax(laid->width, line.naturalTextWidth());
    }
    laid->layout.endLayout();
    laid->height = height;
    laid->widestWord = laid->layout.minimumWidth();
    const Laid *result = laid;
    m_laid.insert(std::move(key), laid);
    return result;
}

void RecordCardText::draw(QPainter *painter, const QRect &r, int flags, const QString &text, const QFont &font)
{
    const Laid *known = laid(text, font, r.width());
    if (!known)
        return;
    // Lines past the first that reaches the bottom of r are left out, as a label leaves them.
    const QTextLayout &layout = known->layout;
    int lines = 0;
    qreal height = 0;
    qreal width = 0;
    while (lines < layout.lineCount()) {
        const QTextLine line = layout.lineAt(lines++);
        height = line.y() + line.ascent() + line.descent();
        width = qMax(width, line.naturalTextWidth());
        if (height >= r.height())
            break;
    }
    qreal top = 0;
    if (flags & Qt::AlignBottom)
        top = r.height() - height;
    else if (flags & Qt::AlignVCenter)
        top = (r.height() - height) / 2;
    const QPointF origin(r.x(), r.y() + top);
    const bool clip = !QRectF(r).contains(QRectF(origin, QSizeF(width, height)));
    if (clip) {
        painter->save();
        painter->setClipRect(r, Qt::IntersectClip);
    }
    for (int i = 0; i < lines; ++i)
        layout.lineAt(i).draw(painter, origin);
    if (clip)
        painter->restore();
}
