#pragma once

#include "chat/ChatMessageItem.h"

#include <QList>

class MChatUnit;
class MessageRecord;

// Appends a user and an assistant message for each record of the topic that takes part in the
// context, oldest first; with a record given, only the records before it (the context it was asked in).
void buildContextMessages(const MChatUnit *topic, QList<ChatMessageItem> *out, const MessageRecord *before = nullptr);
