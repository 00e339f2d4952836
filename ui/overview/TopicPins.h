#pragma once

#include <QPointer>
#include <QPushButton>
#include <QString>

class ChatManager;
class QLabel;
class QMenu;
class QWidget;

// Pinning topics from the overview and the drawer. Everything holds the topic by GUID: it may be
// gone by the time a button is clicked or a menu action chosen.
namespace TopicPins {

// "置顶" for a topic not pinned, "取消置顶" for a pinned one.
QString actionText(bool pinned);

// Adds the action that pins or unpins the topic; nothing when the topic is not in the store.
void addMenuAction(QMenu &menu, ChatManager *chatManager, const QString &guid);

// The small mark on the tile of a pinned topic.
QLabel *createMark(QWidget *parent);

} // namespace TopicPins

// Pins or unpins one topic of the store; its text follows that topic's pin. Disabled while it has no
// topic, or its topic is gone.
class TopicPinButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TopicPinButton(ChatManager *chatManager, QWidget *parent = nullptr);

    void setTopicGuid(const QString &guid);
    QString topicGuid() const { return m_guid; }

private:
    void toggle();
    void follow();

    QPointer<ChatManager> m_chatManager;
    QString m_guid;
};
