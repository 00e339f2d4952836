/*
 * Pin controls look a topic up in the store by its GUID each time they act. The menu action and
 * the mark are made once. The button refreshes its text and enabled state whenever the store
 * reports a change, a deletion or a load, and whenever it gets a new GUID. Toggling writes the
 * opposite of the current pin to the store, and the store's change signal then updates the
 * button's text.
 */
#include "ui/overview/TopicPins.h"

#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

namespace TopicPins {

QString actionText(bool pinned)
{
    return pinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶");
}

void addMenuAction(QMenu &menu, ChatManager *chatManager, const QString &guid)
{
    const MChatUnit *unit = chatManager ? chatManager->findChatUnit(guid) : nullptr;
    if (!unit)
        return;
    // The wanted pin is fixed when the menu is built, so choosing the action later sets that value
    // rather than toggling a pin that changed in between.
    const bool pin = !unit->isPinned();
    QAction *action = menu.addAction(actionText(unit->isPinned()));
    action->setObjectName(QStringLiteral("topicPinAction"));
    // The store as context: a menu outliving it does nothing.
    QObject::connect(action, &QAction::triggered, chatManager,
                     [chatManager, guid, pin] { chatManager->setChatUnitPinned(guid, pin); });
}

QLabel *createMark(QWidget *parent)
{
    auto *mark = new QLabel(QStringLiteral("置顶"), parent);
    mark->setObjectName(QStringLiteral("topicCardPinMark"));
    mark->setProperty("role", QStringLiteral("metaMuted"));
    return mark;
}

} // namespace TopicPins

TopicPinButton::TopicPinButton(ChatManager *chatManager, QWidget *parent)
    : QPushButton(parent)
    , m_chatManager(chatManager)
{
    setObjectName(QStringLiteral("m_mtPinBtn"));
    connect(this, &QPushButton::clicked, this, &TopicPinButton::toggle);
    if (chatManager) {
        // A pin changed from the drawer, or the topic deleted, shows here too.
        connect(chatManager, &ChatManager::chatUnitChanged, this, &TopicPinButton::follow);
        connect(chatManager, &ChatManager::chatUnitDeleted, this, &TopicPinButton::follow);
        connect(chatManager, &ChatManager::dataLoaded, this, &TopicPinButton::follow);
    }
    // A button made without a GUID starts disabled, with the text for an unpinned topic.
    follow();
}

void TopicPinButton::setTopicGuid(const QString &guid)
{
    m_guid = guid;
    follow();
}

void TopicPinButton::toggle()
{
    if (const MChatUnit *unit = m_chatManager ? m_chatManager->findChatUnit(m_guid) : nullptr)
        m_chatManager->setChatUnitPinned(m_guid, !unit->isPinned()); // its change signal calls follow()
}

void TopicPinButton::follow()
{
    // The lookup is skipped for an empty GUID. A cleared manager pointer or a topic not found also
    // leaves unit null, which gives the unpinned text and a disabled button.
    const MChatUnit *unit = m_chatManager && !m_guid.isEmpty() ? m_chatManager->findChatUnit(m_guid) : nullptr;
    setText(TopicPins::actionText(unit && unit->isPinned()));
    setEnabled(unit != nullptr);
}
