#pragma once

#include "services/ApiClient.h"
#include "tests/support/EventWait.h"
#include "tools/standin/StandInServer.h"

#include <QList>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>

// Proves exactly that a client sent nothing, without waiting a fixed time. Made before the action;
// roundTrip() then sends one probe through the same client and waits for its answer. A request the
// client was asked for before (or on an event-loop turn since) has started and reached the stand-in
// by then, and a result queued for delivery before the probe's has been delivered (or dropped).
class ClientProbe
{
public:
    static constexpr const char *kApi = "Probe/RoundTrip";

    ClientProbe(ApiClient *client, StandIn::StandInServer *server, int answerDelayMs = 0)
        : m_client(client)
        , m_server(server)
        , m_answerDelayMs(answerDelayMs)
        , m_started(client, &ApiClient::requestStarted)
        , m_receivedBefore(server->requests().size())
    {}

    // After the round trip: the API names that the client started or the stand-in received, the
    // probe left out; empty when nothing was sent. "<no answer>" when the probe itself got none.
    QStringList roundTrip() { return roundTripThrough(m_client); }

    // The same through another client, for when the watched one is gone: the stand-in answers the
    // probe only after the given delay, so replies it was to write before that have been written.
    QStringList roundTripThrough(ApiClient *client)
    {
        StandIn::ScriptedReply reply = StandIn::ScriptedReply::raw(R"({"state":0})");
        reply.writes.first().delayMs = m_answerDelayMs;
        m_server->queueReply(QLatin1String(kApi), reply);
        bool answered = false;
        client->get(QLatin1String(kApi), [&answered](const ApiResponse &) { answered = true; });
        if (!TestSupport::waitUntil([&answered] { return answered; }))
            return {QStringLiteral("<no answer>")};

        QStringList sent;
        for (const QList<QVariant> &arguments : std::as_const(m_started)) {
            if (arguments.first().toString() != QLatin1String(kApi))
                sent << arguments.first().toString();
        }
        const QList<StandIn::RecordedRequest> received = m_server->requests();
        for (qsizetype i = m_receivedBefore; i < received.size(); ++i) {
            const QString api = received.at(i).apiName();
            if (api != QLatin1String(kApi) && !sent.contains(api))
                sent << api;
        }
        m_started.clear();
        m_receivedBefore = received.size();
        return sent;
    }

private:
    ApiClient *m_client;
    StandIn::StandInServer *m_server;
    int m_answerDelayMs;
    QSignalSpy m_started;
    qsizetype m_receivedBefore;
};
