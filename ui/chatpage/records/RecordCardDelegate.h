#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <memory>

class RecordCard;
class RemoteThumbnails;

// Paints the record tab's cards: one RecordCard, never shown, is filled with each record in turn
// and drawn where the view places the record, so the cards look as the style sheet says in either
// mode. Works with RecordListModel.
class RecordCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit RecordCardDelegate(RemoteThumbnails *thumbnails, QObject *parent = nullptr);
    ~RecordCardDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The card's height at the width of option.rect.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Where the participation box of the card in option.rect is.
    QRect checkRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // The card whose participation box is under the pointer.
    void setHoveredCheck(const QModelIndex &index) { m_hoveredCheck = index; }

    // The card filled with the record at the size of option.rect, as it is painted; for tests.
    RecordCard *cardFor(const QStyleOptionViewItem &option, const QModelIndex &index) const;

private:
    // Fills the card; false for a record that is gone.
    bool fill(const QModelIndex &index, const QSize &size) const;

    std::unique_ptr<QWidget> m_holder;
    RecordCard *m_card;
    QPersistentModelIndex m_hoveredCheck;
};
