#pragma once

class ChatManager;
class MChatUnit;
class QWidget;

enum class TopicPickerKind {
    RecordSource, // the topic whose records are the question's context
    RoleTarget,   // the topic that receives the role output
};

// Lets the person pick, among all topics, the context source or the role target of the topic; the
// first row stands for the topic itself. Nothing opens without a topic, a store or any topic in it.
// Returns whether the topic's field changed; the caller refreshes its links.
bool runTopicPicker(TopicPickerKind kind, ChatManager *chatManager, MChatUnit *topic, QWidget *parent);
