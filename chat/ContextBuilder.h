#pragma once

#include "chat/ChatMessageItem.h"

#include <QList>

class MChatUnit;

// Appends a user and an assistant message for each record of the topic that takes part in the
// context, oldest first.
void buildContextMessages(const MChatUnit *topic, QList<ChatMessageItem> *out);
