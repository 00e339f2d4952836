#pragma once

#include <QSortFilterProxyModel>

class QAbstractItemModel;

// The order in which the overview and the drawer list topics: pinned ones first, each group in the
// store's order. Follows the topics it is given (a TopicListModel) as they change.
class PinnedFirstTopics : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit PinnedFirstTopics(QAbstractItemModel *topics, QObject *parent = nullptr);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
