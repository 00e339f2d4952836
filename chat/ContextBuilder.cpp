/*
 * Turns a topic's selected records into user and assistant message pairs, oldest first, stopping
 * at the given record.
 */
#include "chat/ContextBuilder.h"

#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"

void buildContextMessages(const MChatUnit *topic, QList<ChatMessageItem> *out, const MessageRecord *before)
{
    if (!topic || !out)
        return;
    for (const MessageRecord *record : topic->records()) {
        if (record == before)
            break;
        if (!record->IsSelected)
            continue;
        ChatMessageItem user{QStringLiteral("user"), {}};
        // A record with no parts sends its Ask text. A record whose parts are all blank is skipped
        // along with its answer, so messages stay paired.
        if (record->AskContents.isEmpty())
            user.parts.append({ContentPartType::Text, record->Ask});
        else
            user.parts = requestParts(record->AskContents);
        if (user.parts.isEmpty())
            continue;
        out->append(user);
        out->append({QStringLiteral("assistant"), {{ContentPartType::Text, record->Answer}}});
    }
}
