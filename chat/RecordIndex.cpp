/*
 * Steps from a topic's current message index to its neighbours. A null topic or a step past either
 * end gives -1.
 */
#include "chat/RecordIndex.h"

#include "chat/MChatUnit.h"

int lastRecordIndex(const MChatUnit *topic)
{
    return topic ? topic->recordCount() - 1 : -1;
}

bool hasNextRecord(const MChatUnit *topic)
{
    return nextRecordIndex(topic) >= 0;
}

bool hasPreviousRecord(const MChatUnit *topic)
{
    return previousRecordIndex(topic) >= 0;
}

int nextRecordIndex(const MChatUnit *topic)
{
    if (!topic)
        return -1;
    const int current = topic->currentMessageIndex();
    // For example, with 3 records and the current index 2 there is no next one, so the result is
    // -1.
    return (current >= 0 && current < topic->recordCount() - 1) ? current + 1 : -1;
}

int previousRecordIndex(const MChatUnit *topic)
{
    if (!topic)
        return -1;
    const int current = topic->currentMessageIndex();
    return current > 0 ? current - 1 : -1;
}
