/*
 * Factory functions for ScriptedReply; each fills only the fields its kind of reply needs and
 * leaves the rest at their defaults, with json and redirect built on raw.
 */
#include "tools/standin/ScriptedReply.h"

#include <QJsonDocument>

namespace StandIn {

ScriptedReply ScriptedReply::json(const QJsonObject &object, int status)
{
    return raw(QJsonDocument(object).toJson(QJsonDocument::Compact), status);
}

ScriptedReply ScriptedReply::raw(const QByteArray &body, int status, const QByteArray &contentType)
{
    ScriptedReply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.writes.append({body, 0});
    return reply;
}

ScriptedReply ScriptedReply::eventStream(const QList<QByteArray> &writes, int delayMs, Ending ending)
{
    ScriptedReply reply;
    reply.contentType = "text/event-stream; charset=utf-8";
    // Every event-stream write gets the same delay and the body is sent chunked.
    reply.chunked = true;
    reply.ending = ending;
    for (const QByteArray &bytes : writes)
        reply.writes.append({bytes, delayMs});
    return reply;
}

ScriptedReply ScriptedReply::silent()
{
    ScriptedReply reply;
    // No status line is sent at all, and the Stall ending keeps the socket open afterwards.
    reply.sendHeaders = false;
    reply.ending = Ending::Stall;
    return reply;
}

ScriptedReply ScriptedReply::redirect(int status, const QByteArray &location, const QByteArray &body)
{
    ScriptedReply reply = raw(body, status);
    reply.headers.append({"Location", location});
    return reply;
}

} // namespace StandIn
