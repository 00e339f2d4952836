#pragma once

#include <QList>

class MChatUnit;

// The order in which the overview and the drawer list topics: pinned ones first, each group in the
// store's order.
QList<MChatUnit *> pinnedFirst(QList<MChatUnit *> units);
