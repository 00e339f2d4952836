#pragma once

#include "chat/ChatDataSnapshot.h"

#include <QByteArray>
#include <QList>
#include <QString>

class MChatUnit;

// The bytes of the chat data file: the same as QJsonDocument::toJson(Indented) of
// {"MChatUnits": [MChatUnit::toJson()...], "CurrentChatUnitGUID": guid}, written in one pass
// without building that document (a store can hold hundreds of megabytes).
QByteArray chatDataBytes(const QList<MChatUnit *> &units, const QString &currentGuid);
// The same from a snapshot; safe on any thread.
QByteArray chatDataBytes(const ChatDataSnapshot &snapshot);
