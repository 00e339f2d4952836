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
//   http-<status>, reset, silent, stall-after-headers, trickle, long-100k, partial-then-fail,
//   partial-then-error,
// and the hostile ones (see HostileReplies.h), some meant for other endpoints through the control
// request: redirect-<status>, crlf-token, huge-line (100 MiB), flood, flood-think, byte-drip (a
// byte a second), huge-body (200 MiB, chunked), huge-catalogue (100,001 services, a 10 MiB name).
namespace StreamScenarios {
QStringList names();
ScriptedReply build(const QString &name, const AnswerScript &script);
// The answer every scenario but "normal" and "long-100k" streams, so tests can compare against it.
AnswerScript fixedScript();
// The answer of "long-100k": about 100 KB of markdown in about 2,000 pieces, 5 ms apart.
AnswerScript longScript();
// The answer a scenario streams (for "normal": the fixed one).
AnswerScript scriptOf(const QString &name);
// About `bytes` bytes of UTF-8 markdown: headings, prose, lists, tables and code, ending in kLongAnswerEnd.
QString longAnswer(int bytes);
constexpr const char kLongAnswerEnd[] = "全文完";
// Where "redirect-<status>" points unless the control request names another address.
constexpr const char kRedirectTarget[] = "http://127.0.0.1:9/elsewhere";
// What "trickle" writes, one character a second, over and over.
constexpr const char kTrickleText[] = "慢慢地说。";
// The pieces "partial-then-fail" and "partial-then-error" write before failing.
QStringList partialPieces();
} // namespace StreamScenarios

} // namespace StandIn
