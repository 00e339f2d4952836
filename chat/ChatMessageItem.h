#pragma once

#include "chat/ContentPart.h"

#include <QList>
#include <QString>

// One message of a chat request's context.
struct ChatMessageItem
{
    QString role;
    QList<ContentPart> parts;
};
