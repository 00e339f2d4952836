#pragma once

#include "chat/ChatMessageItem.h"
#include "chat/ContentPart.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

class MChatUnit;
class MessageRecord;

// The body and the per-request headers of one chat request.
struct QuestionRequest
{
    QJsonObject body;
    QList<QPair<QString, QString>> headers; // in the order they are set
};

// Consecutive "Text" parts become one, joined by line feeds.
void mergeAdjacentTextParts(ChatMessageItem &message);
QJsonObject buildPromptJson(const ChatMessageItem &message);

// The request for a question of the topic: the role and the context first unless the topic paints.
// With a record given, the context is the one that record was asked in.
QuestionRequest buildQuestionRequest(const MChatUnit *unit, const QList<ContentPart> &question,
                                     const QString &defaultEffort, const MessageRecord *before = nullptr);
