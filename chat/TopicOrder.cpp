#include "chat/TopicOrder.h"

#include "chat/MChatUnit.h"

#include <algorithm>

QList<MChatUnit *> pinnedFirst(QList<MChatUnit *> units)
{
    std::stable_partition(units.begin(), units.end(), [](const MChatUnit *unit) { return unit->isPinned(); });
    return units;
}
