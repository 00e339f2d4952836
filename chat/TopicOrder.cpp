/*
 * Orders a topic model so pinned rows come first, comparing the pin role and falling back to the
 * source row, so each group keeps the store's order.
 */
#include "chat/TopicOrder.h"

#include "chat/TopicListModel.h"

PinnedFirstTopics::PinnedFirstTopics(QAbstractItemModel *topics, QObject *parent)
    : QSortFilterProxyModel(parent)
{
    // Only a change of the pin moves a row.
    setSortRole(TopicListModel::PinnedRole);
    setSourceModel(topics);
    sort(0);
}

bool PinnedFirstTopics::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const bool leftPinned = left.data(TopicListModel::PinnedRole).toBool();
    const bool rightPinned = right.data(TopicListModel::PinnedRole).toBool();
    if (leftPinned != rightPinned)
        return leftPinned;
    return left.row() < right.row();
}
