#pragma once

#include "framework/logging/Logger.h"
#include "services/ApiClient.h"
#include "services/AppSettings.h"
#include "tests/support/EventWait.h"
#include "tools/standin/StandInServer.h"
#include "tools/standin/StreamScenarios.h"

#include <QObject>
#include <QStringList>
#include <QTest>

#include <memory>

// A client wired to a fresh in-process stand-in, with every log line collected.
struct ClientFixture
{
    explicit ClientFixture(Logger *logger)
        : logger(logger)
    {
        if (!server.listen())
            qFatal("the stand-in cannot listen");
        // The address is set before the client is created, so the client never exists pointing at
        // a different server.
        settings.setServerAddress(server.baseUrl());
        client = std::make_unique<ApiClient>(logger, &settings);
        // The server member is the connection's context object, so this lambda that captures this
        // is disconnected together with the fixture; the logger is shared and outlives each
        // fixture.
        QObject::connect(logger, &Logger::logMessage, &server, [this](Logger::LogLevel level, const QString &line) {
            logs.append({level, line});
        });
    }

    // Searches every collected line as a substring, ignoring the level; returns true on the first
    // match and false when nothing has been logged.
    bool logged(const QString &part) const
    {
        for (const auto &entry : logs) {
            if (entry.second.contains(part))
                return true;
        }
        return false;
    }

    Logger *logger;
    StandIn::StandInServer server;
    AppSettings settings;
    std::unique_ptr<ApiClient> client;
    // Level and text per emitted line, in order, counted only from the fixture's construction on.
    QList<QPair<Logger::LogLevel, QString>> logs;
};

// The result of one streamed question, with everything the callbacks saw.
struct StreamOutcome
{
    // Set only by the completion callback; false after runStream means the wait timed out, and the
    // lists hold only what arrived before that.
    bool finished = false;
    ChatResult result;
    QStringList contents; // onDelta content pieces
    QStringList thinks;   // onDelta reasoning pieces
    QStringList order;    // "c" or "t" per onDelta call
    // Reasons handed to the revocation callback, in arrival order.
    QStringList revoked;
};

// Waits for completion or the timeout and returns a snapshot. Within one delta call the reasoning
// piece is recorded before the content piece, so a call carrying both adds "t" then "c" to order.
inline StreamOutcome runStream(ApiClient &client, const QJsonObject &body = QJsonObject(), int timeoutMs = 5000)
{
    auto outcome = std::make_shared<StreamOutcome>();
    client.streamChat(
        body,
        [outcome](const QString &content, const QString &think) {
            if (!think.isEmpty()) {
                outcome->thinks << think;
                outcome->order << QStringLiteral("t");
            }
            if (!content.isEmpty()) {
                outcome->contents << content;
                outcome->order << QStringLiteral("c");
            }
        },
        [outcome](const ChatResult &result) {
            outcome->result = result;
            outcome->finished = true;
        },
        [outcome](const QString &reason) { outcome->revoked << reason; });
    TestSupport::waitUntil([outcome]() { return outcome->finished; }, timeoutMs);
    return *outcome;
}

inline ChatResult runChat(ApiClient &client, bool painting, const QJsonObject &body = QJsonObject(),
                          int timeoutMs = 5000)
{
    // On timeout, errorCode becomes "<no callback>", so a missing callback reads as a comparable
    // failure instead of a default result.
    auto state = std::make_shared<std::pair<bool, ChatResult>>(false, ChatResult());
    auto callback = [state](const ChatResult &result) { *state = {true, result}; };
    if (painting)
        client.paint(body, callback);
    else
        client.chat(body, callback);
    if (!TestSupport::waitUntil([state]() { return state->first; }, timeoutMs))
        state->second.errorCode = QStringLiteral("<no callback>");
    return state->second;
}

struct LoginOutcome
{
    bool finished = false;
    bool success = false;
    LoginInfo info;
};

// Waits for the login callback; finished stays false on timeout, and success is whatever the
// callback reported.
inline LoginOutcome runLogin(ApiClient &client, const QString &user = QStringLiteral("demo"),
                             const QString &password = QStringLiteral("demo123"), int timeoutMs = 5000)
{
    auto outcome = std::make_shared<LoginOutcome>();
    client.login(user, password, [outcome](bool success, const LoginInfo &info) { *outcome = {true, success, info}; });
    TestSupport::waitUntil([outcome]() { return outcome->finished; }, timeoutMs);
    return *outcome;
}

inline ApiResponse runGet(ApiClient &client, const QString &api, int timeoutMs = 5000)
{
    auto state = std::make_shared<std::pair<bool, ApiResponse>>(false, ApiResponse());
    client.get(api, [state](const ApiResponse &response) { *state = {true, response}; });
    // On timeout, message becomes "<no callback>" so the caller can tell a missing answer from an
    // empty one.
    if (!TestSupport::waitUntil([state]() { return state->first; }, timeoutMs))
        state->second.message = QStringLiteral("<no callback>");
    return state->second;
}
