/*
 * Builds the body and headers of one chat request. The messages are the system role and the
 * context, both skipped for a painting topic, followed by the question. Each message has its
 * adjacent Text parts merged and is turned into a prompt object under "Prompts". The headers carry
 * the topic's service and model percent-encoded, its think and limit flags, whether a picture is
 * asked for, and, when one is known, the effort.
 */
#include "chat/asking/QuestionRequest.h"

#include "chat/ContextBuilder.h"
#include "chat/MChatUnit.h"

#include <QJsonArray>
#include <QUrl>

namespace {

QString percentEncoded(const QString &text)
{
    // Encodes the text as UTF-8 with percent escapes, so a name with spaces or non-ASCII
    // characters fits in a header; for example, a space becomes "%20".
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

void mergeAdjacentTextParts(ChatMessageItem &message)
{
    QList<ContentPart> merged;
    for (const ContentPart &part : message.parts) {
        // For example, the parts Text "a", Text "b", Image, Text "c" become Text "a\nb", Image,
        // Text "c". Text parts separated by any other part stay apart.
        if (part.type == ContentPartType::Text && !merged.isEmpty() && merged.last().type == ContentPartType::Text)
            merged.last().content += QLatin1Char('\n') + part.content;
        else
            merged.append(part);
    }
    message.parts = merged;
}

QJsonObject buildPromptJson(const ChatMessageItem &message)
{
    QJsonArray parts;
    for (const ContentPart &part : message.parts)
        parts.append(
            QJsonObject{{QStringLiteral("PartType"), part.type}, {QStringLiteral("PartContent"), part.content}});
    return QJsonObject{{QStringLiteral("Role"), message.role}, {QStringLiteral("Parts"), parts}};
}

QuestionRequest buildQuestionRequest(const MChatUnit *unit, const QList<ContentPart> &question,
                                     const QString &defaultEffort, const MessageRecord *before)
{
    QList<ChatMessageItem> messages;
    if (!unit->isPainter()) {
        // The system message carries the topic's role text as a single Text part.
        messages.append({QStringLiteral("system"), {{ContentPartType::Text, unit->role()}}});
        // The context goes between the system message and the question. With `before` given, it is
        // the context that record was asked in.
        buildContextMessages(unit, &messages, before);
    }
    messages.append({QStringLiteral("user"), question});

    QJsonArray prompts;
    for (ChatMessageItem &message : messages) {
        mergeAdjacentTextParts(message);
        prompts.append(buildPromptJson(message));
    }

    QuestionRequest request;
    request.body = QJsonObject{{QStringLiteral("Prompts"), prompts}};
    request.headers = {
        {QStringLiteral("Y-ServiceName"), percentEncoded(unit->selectedService())},
        {QStringLiteral("Y-Model"), percentEncoded(unit->selectedModel())},
        {QStringLiteral("Y-ForceThink"), QString::number(unit->thinkCache())},
        {QStringLiteral("Y-ForceLimit"), QString::number(unit->limitCache())},
        {QStringLiteral("Y-AskForImage"), unit->isPainter() ? QStringLiteral("true") : QStringLiteral("false")},
    };
    // The topic's own effort wins and the default fills in when it is empty. With both empty, no
    // Y-ForceEffort header is sent.
    const QString effort = unit->thinkEffortCache().isEmpty() ? defaultEffort : unit->thinkEffortCache();
    if (!effort.isEmpty())
        request.headers.append({QStringLiteral("Y-ForceEffort"), effort});
    return request;
}
