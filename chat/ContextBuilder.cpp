#include "chat/ContextBuilder.h"

#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"

void buildContextMessages(const MChatUnit *topic, QList<ChatMessageItem> *out)
{
    if (!topic || !out)
        return;
    for (const MessageRecord *record : topic->records()) {
        if (!record->IsSelected)
            continue;
        ChatMessageItem user{QStringLiteral("user"), {}};
        if (record->AskContents.isEmpty()) {
            user.parts.append({ContentPartType::Text, record->Ask});
        } else {
            for (const ContentPart &part : record->AskContents) {
                if (part.content.trimmed().isEmpty())
                    continue;
                const QString type =
                    part.type == ContentPartType::Image ? ContentPartType::Image : ContentPartType::Text;
                user.parts.append({type, part.content});
            }
        }
        if (user.parts.isEmpty())
            continue;
        out->append(user);
        out->append({QStringLiteral("assistant"), {{ContentPartType::Text, record->Answer}}});
    }
}
