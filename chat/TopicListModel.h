#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>

class ChatManager;
class MChatUnit;

// The topics of the store, one row each, in the store's order. Follows the store's signals alone:
// a topic created, imported, deleted, renamed or pinned, a load, and the topic awaiting an answer.
class TopicListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        GuidRole = Qt::UserRole,
        TitleRole,
        PinnedRole,
        // True for the topic whose answer is awaited.
        BusyRole,
        // The first role free for the models that add their own.
        FirstFreeRole,
    };

    explicit TopicListModel(ChatManager *store);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Null for a row that does not exist.
    MChatUnit *topicAt(int row) const;
    QList<MChatUnit *> topics() const;
    // -1 when no row holds the topic.
    int rowOf(const QString &guid) const;

private:
    void reset();
    void insertTopic(MChatUnit *unit);
    void removeTopic(const QString &guid);
    void topicChanged(MChatUnit *unit);
    void busyChanged(const QString &previous, const QString &current);

    ChatManager *m_store = nullptr;
    QList<QPointer<MChatUnit>> m_topics;
};
