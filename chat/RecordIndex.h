#pragma once

class MChatUnit;

// Stepping through a topic's records from its current record; -1 stands for "none".
int lastRecordIndex(const MChatUnit *topic);
bool hasNextRecord(const MChatUnit *topic);
bool hasPreviousRecord(const MChatUnit *topic);
int nextRecordIndex(const MChatUnit *topic);
int previousRecordIndex(const MChatUnit *topic);
