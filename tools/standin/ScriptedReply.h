#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>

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
    bool chunked = false; // event streams are sent chunked, so a cut connection is visible
    bool sendHeaders = true;
    QList<Write> writes;
    Ending ending = Ending::Finish;

    static ScriptedReply json(const QJsonObject &object, int status = 200);
    static ScriptedReply raw(const QByteArray &body, int status = 200,
                             const QByteArray &contentType = "application/json; charset=utf-8");
    // An event stream; each element is written on its own, delayMs apart.
    static ScriptedReply eventStream(const QList<QByteArray> &writes, int delayMs = 0, Ending ending = Ending::Finish);
    // Accepts the connection and never answers.
    static ScriptedReply silent();
};

} // namespace StandIn
