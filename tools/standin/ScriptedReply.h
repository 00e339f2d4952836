#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>

namespace StandIn {

// A reply as a list of separate writes, each after its own pause, and how the connection ends.
struct ScriptedReply
{
    enum class Ending {
        Finish, // complete the body and close
        Reset,  // drop the connection with a TCP reset
        Stall,  // keep the connection open and write nothing more
        Repeat, // play the writes again from the first, until the client goes away
    };
    struct Write
    {
        QByteArray bytes;
        int delayMs = 0;
    };

    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QList<QPair<QByteArray, QByteArray>> headers; // further header lines, such as a redirect's Location
    bool chunked = false;                         // event streams are sent chunked, so a cut connection is visible
    bool sendHeaders = true;
    QList<Write> writes;
    Ending ending = Ending::Finish;
    // With Ending::Repeat: the first write played again, and how often the writes from there are
    // played in all before the reply finishes (0: until the client goes away). A body of known
    // length gets its Content-Length; one without end and not chunked ends when the connection does.
    int repeatFrom = 0;
    int repeatTimes = 0;

    static ScriptedReply json(const QJsonObject &object, int status = 200);
    static ScriptedReply raw(const QByteArray &body, int status = 200,
                             const QByteArray &contentType = "application/json; charset=utf-8");
    // An event stream; each element is written on its own, delayMs apart.
    static ScriptedReply eventStream(const QList<QByteArray> &writes, int delayMs = 0, Ending ending = Ending::Finish);
    // Accepts the connection and never answers.
    static ScriptedReply silent();
    // A redirect (301, 302, 303, 307 or 308) to location, with the given body.
    static ScriptedReply redirect(int status, const QByteArray &location, const QByteArray &body = "{}");
};

} // namespace StandIn
