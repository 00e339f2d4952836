/*
 * Adds one role to the pinned-first view of the topic list: true for the row whose GUID matches
 * the shown one. Changing the shown topic emits dataChanged only for the old and new rows, found
 * in the source model and mapped into this one.
 */
#include "ui/window/DrawerTopics.h"

#include <utility>

DrawerTopics::DrawerTopics(TopicListModel *topics, QObject *parent)
    : PinnedFirstTopics(topics, parent)
{}

QVariant DrawerTopics::data(const QModelIndex &index, int role) const
{
    if (role == ShownRole)
        return !m_shown.isEmpty() && index.data(TopicListModel::GuidRole).toString() == m_shown;
    return PinnedFirstTopics::data(index, role);
}

void DrawerTopics::setShownTopic(const QString &guid)
{
    if (guid == m_shown)
        return;
    const QString previous = std::exchange(m_shown, guid);
    shownChanged(previous);
    shownChanged(guid);
}

void DrawerTopics::shownChanged(const QString &guid)
{
    auto *topics = static_cast<TopicListModel *>(sourceModel());
    const int row = guid.isEmpty() || !topics ? -1 : topics->rowOf(guid);
    // A GUID the source no longer holds, such as a deleted topic's, sends nothing.
    if (row < 0)
        return;
    const QModelIndex shown = mapFromSource(topics->index(row));
    emit dataChanged(shown, shown, {ShownRole});
}
