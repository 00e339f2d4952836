#pragma once

#include "tools/standin/ScriptedReply.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace StandIn {

// What a normal answer holds.
struct AnswerScript
{
    QString think;
    QString answer;
    int promptTokens = 0;
    int completionTokens = 0;
    double points = 0;
    int pieceChars = 6; // characters per streamed piece
    int delayMs = 0;    // pause before each write
};

// The event-stream line forms the chat service writes.
namespace Events {
QByteArray delta(const QString &content, const QString &think);
QByteArray revoke(const QString &reason);
QJsonObject finalObject(const AnswerScript &script);
QJsonObject failure(const QString &message, const QString &errorCode);
QByteArray dataLine(const QJsonObject &object, const QByteArray &prefix = "data: ", const QByteArray &lineEnd = "\n\n");
} // namespace Events

// Streamed replies chosen by the model name of a request ("Y-Model"). Names:
//   normal (and any name not listed), revoke, fail-<ErrorCode>, data-noblank, crlf, comments,
//   bare-final, two-finals, split-line, split-utf8, no-final-newline, caps-prefix, empty,
//   http-<status>, reset, silent, stall-after-headers
namespace StreamScenarios {
QStringList names();
ScriptedReply build(const QString &name, const AnswerScript &script);
// The answer every scenario but "normal" streams, so tests can compare against it.
AnswerScript fixedScript();
} // namespace StreamScenarios

} // namespace StandIn
