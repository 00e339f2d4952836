/*
 * Mirrors the store's list of topics as one row each, holding them through QPointer so a topic
 * destroyed before its signal arrives reads as an empty row. The store's signals drive every
 * change: a created topic is inserted at the store's index, a deleted one is removed by guid, a
 * changed one refreshes its row, and a clear or a load rebuilds the whole list. BusyRole is not
 * stored here; it compares each row's guid with the store's awaiting guid, and busyChanged
 * refreshes only the rows that gained or lost that state.
 */
#include "chat/TopicListModel.h"

#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"

// The store is also the QObject parent, so the model is destroyed with the store it reads.
TopicListModel::TopicListModel(ChatManager *store)
    : QAbstractListModel(store)
    , m_store(store)
{
    connect(store, &ChatManager::chatUnitCreated, this, &TopicListModel::insertTopic);
    connect(store, &ChatManager::chatUnitDeleted, this, &TopicListModel::removeTopic);
    connect(store, &ChatManager::chatUnitChanged, this, &TopicListModel::topicChanged);
    connect(store, &ChatManager::chatUnitsCleared, this, &TopicListModel::reset);
    connect(store, &ChatManager::dataLoaded, this, &TopicListModel::reset);
    connect(store, &ChatManager::awaitingAnswerChanged, this, &TopicListModel::busyChanged);
    reset();
}

int TopicListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_topics.size());
}

QVariant TopicListModel::data(const QModelIndex &index, int role) const
{
    const MChatUnit *unit = topicAt(index.row());
    // topicAt yields null both for a row out of range and for a topic already destroyed.
    if (!unit || index.parent().isValid())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case TitleRole:
        return unit->chatTitle();
    case GuidRole:
        return unit->chatGuid();
    case PinnedRole:
        return unit->isPinned();
    case BusyRole:
        // An empty guid is never busy, so no row matches while the store awaits nothing and its
        // awaiting guid is empty.
        return !unit->chatGuid().isEmpty() && unit->chatGuid() == m_store->awaitingAnswerGuid();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> TopicListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(GuidRole, "guid");
    names.insert(TitleRole, "title");
    names.insert(PinnedRole, "pinned");
    names.insert(BusyRole, "busy");
    return names;
}

MChatUnit *TopicListModel::topicAt(int row) const
{
    // QPointer::data() is null once the topic has been destroyed, so a stale row gives null rather
    // than a dangling pointer.
    return row >= 0 && row < m_topics.size() ? m_topics.at(row).data() : nullptr;
}

QList<MChatUnit *> TopicListModel::topics() const
{
    QList<MChatUnit *> units;
    units.reserve(m_topics.size());
    // Destroyed topics are skipped, so the list can be shorter than rowCount().
    for (const QPointer<MChatUnit> &unit : m_topics) {
        if (unit)
            units.append(unit);
    }
    return units;
}

int TopicListModel::rowOf(const QString &guid) const
{
    for (int row = 0; row < m_topics.size(); ++row) {
        if (m_topics.at(row) && m_topics.at(row)->chatGuid() == guid)
            return row;
    }
    return -1;
}

void TopicListModel::reset()
{
    beginResetModel();
    m_topics.clear();
    for (MChatUnit *unit : m_store->chatUnits())
        m_topics.append(unit);
    endResetModel();
}

// New topics join the store at its end, also while a load runs.
void TopicListModel::insertTopic(MChatUnit *unit)
{
    // The row is the topic's index in the store. If that index is past the end of this list, the
    // two have drifted apart; for example, the store holds 5 topics, this list 3, and the new one
    // is at 4. A full reset then realigns them rather than inserting at a wrong row.
    const int row = int(m_store->chatUnits().indexOf(unit));
    if (row < 0 || row > m_topics.size()) {
        reset();
        return;
    }
    beginInsertRows(QModelIndex(), row, row);
    m_topics.insert(row, unit);
    endInsertRows();
}

void TopicListModel::removeTopic(const QString &guid)
{
    // Looked up by guid because the deleted topic may already be gone from the store.
    const int row = rowOf(guid);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_topics.removeAt(row);
    endRemoveRows();
}

// A rename or a pin: every role of the row may have changed.
void TopicListModel::topicChanged(MChatUnit *unit)
{
    // A topic this model does not hold is ignored.
    const int row = int(m_topics.indexOf(unit));
    if (row >= 0)
        emit dataChanged(index(row), index(row));
}

void TopicListModel::busyChanged(const QString &previous, const QString &current)
{
    for (const QString &guid : {previous, current}) {
        // An empty guid stands for "no topic awaited". Ending a wait passes the old guid and an
        // empty one, so only the old row is refreshed, and only for BusyRole.
        const int row = guid.isEmpty() ? -1 : rowOf(guid);
        if (row >= 0)
            emit dataChanged(index(row), index(row), {BusyRole});
    }
}
