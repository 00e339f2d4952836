/*
 * Draws, measures and hit-tests every record of the grid with one hidden RecordCard. fill loads
 * the row's Content and marked state from RecordListModel into the card, resizes it to the cell
 * and activates its layout. paint, sizeHint, checkRect, cardFor and helpEvent each call fill first
 * and then read the card. Because the card is shared, whatever is read from it belongs only to the
 * index filled last, so the pointer from cardFor is only good until the next fill.
 */
#include "ui/chatpage/records/RecordCardDelegate.h"

#include "chat/MessageRecord.h"
#include "ui/chatpage/records/RecordCard.h"
#include "ui/chatpage/records/RecordListModel.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QLayoutItem>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>

// m_holder is declared before m_card, so it exists when the card is made its child. Destroying the
// holder destroys the card with it, which is why m_card is a plain pointer.
RecordCardDelegate::RecordCardDelegate(RemoteThumbnails *thumbnails, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_holder(std::make_unique<QWidget>())
    , m_card(new RecordCard(m_holder.get(), thumbnails))
{
    // Shown in a holder that never is: laid out and measured as a card in a grid, never on screen.
    m_holder->setAttribute(Qt::WA_DontShowOnScreen);
    // Kept texts make filling the card again and again cheap. The cheap size hints that come with
    // them are right here, because fill always gives the card its size.
    m_card->setKeepsLaidOutTexts(true);
    m_card->show();
}

RecordCardDelegate::~RecordCardDelegate() = default;

bool RecordCardDelegate::fill(const QModelIndex &index, const QSize &size) const
{
    // Returns false for a model that isn't a RecordListModel or has no content for the row. So
    // whenever fill succeeds, model is non-null for the callers below.
    const auto *model = qobject_cast<const RecordListModel *>(index.model());
    const RecordCard::Content *content = model ? model->contentAt(index.row()) : nullptr;
    if (!content)
        return false;
    m_card->setContent(*content, model->recordAt(index.row()));
    m_card->setMarked(index.data(RecordListModel::MarkedRole).toBool());
    // An invalid size, as sizeHint passes, keeps the card's current width. The resize work is done
    // only when the size really changes.
    if (size.isValid() && m_card->size() != size) {
        const QSize before = m_card->size();
        m_card->resize(size);
        // The card is never visible: its resize reaches its layout only when sent.
        QResizeEvent resized(size, before);
        QCoreApplication::sendEvent(m_card, &resized);
        // The resize was just delivered by hand. Left set, this flag would make Qt deliver it
        // again later.
        m_card->setAttribute(Qt::WA_PendingResizeEvent, false);
    }
    // Activated at once so that the child geometries, such as the box and consumption label, match
    // the new size before paint or checkRect read them.
    m_card->layout()->activate();
    return true;
}

void RecordCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!fill(index, option.rect.size()))
        return;
    // The hover looks of the style sheet follow these flags.
    m_card->setAttribute(Qt::WA_UnderMouse, option.state.testFlag(QStyle::State_MouseOver));
    m_card->participateCheck()->setAttribute(Qt::WA_UnderMouse, m_hoveredCheck == index);
    painter->save();
    // paintDirectly and render both draw at the painter's origin, so the card is moved to the
    // cell's corner first.
    painter->translate(option.rect.topLeft());
    if (!m_card->paintDirectly(painter))
        m_card->render(painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter->restore();
    // Reset because the same card serves the next index, which may not be hovered.
    m_card->setAttribute(Qt::WA_UnderMouse, false);
    m_card->participateCheck()->setAttribute(Qt::WA_UnderMouse, false);
}

QSize RecordCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int width = option.rect.width();
    const auto *model = qobject_cast<const RecordListModel *>(index.model());
    const bool marked = index.data(RecordListModel::MarkedRole).toBool();
    // Example: at width 300, a non-marked row whose height the model already holds returns at once
    // without filling the card. Otherwise the card is measured and the model is given the height
    // for that row, width and mark.
    if (const int known = model ? model->measuredHeight(index.row(), width, marked) : -1; known >= 0)
        return QSize(width, known);
    if (!fill(index, QSize()))
        return QSize(width, 0);
    // Measured as a grid layout measures a card: its style's layout margins left out.
    const QWidgetItem item(m_card);
    // fill returned true, so model is non-null for the call below.
    const int height = item.heightForWidth(width);
    model->setMeasuredHeight(index.row(), width, marked, height);
    return QSize(width, height);
}

QRect RecordCardDelegate::checkRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!fill(index, option.rect.size()))
        return QRect();
    // The box's geometry is in card coordinates. Shifting it by the cell's corner puts it in
    // viewport coordinates, the same ones as mouse positions.
    return m_card->participateCheck()->geometry().translated(option.rect.topLeft());
}

RecordCard *RecordCardDelegate::cardFor(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return fill(index, option.rect.size()) ? m_card : nullptr;
}

bool RecordCardDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !fill(index, option.rect.size()))
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QLabel *consume = m_card->consumeLabel();
    const QRect consumeRect = consume->geometry().translated(option.rect.topLeft());
    // Passing consumeRect makes the consumption tip go away once the pointer leaves that label.
    // The card's own tip lasts across the whole cell.
    if (consumeRect.contains(event->pos()))
        QToolTip::showText(event->globalPos(), consume->toolTip(), view->viewport(), consumeRect);
    else
        QToolTip::showText(event->globalPos(), m_card->toolTip(), view->viewport(), option.rect);
    return true;
}
