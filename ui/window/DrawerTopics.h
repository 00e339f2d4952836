#pragma once

#include "chat/TopicListModel.h"
#include "chat/TopicOrder.h"

#include <QString>

// The drawer's topics: pinned first, with the one the chat page shows.
class DrawerTopics : public PinnedFirstTopics
{
    Q_OBJECT
public:
    enum Role {
        // True for the topic the chat page shows.
        ShownRole = TopicListModel::FirstFreeRole,
    };

    explicit DrawerTopics(TopicListModel *topics, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Empty when no topic is on show.
    void setShownTopic(const QString &guid);
    QString shownTopic() const { return m_shown; }

private:
    void shownChanged(const QString &guid);

    QString m_shown;
};
