#pragma once

#include "platform/Result.h"
#include "services/ChatErrorKind.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Result of a plain request (get, post, postJson).
struct ApiResponse
{
    bool success = false;
    QString message;
    QJsonObject data;
    QString rawBody;
    // The request never got an answer from the service: refused, no route, time-out.
    bool serverUnreachable = false;
};

// The failure an unsuccessful response stands for, with its message: the service said no (Refused),
// its reply was no JSON object (Parse), or there was no reply (Network).
Platform::Failure failureOf(const ApiResponse &response);

// Result of a log-in.
struct LoginInfo
{
    QString userName;
    QString password;
    QString station;
    QString authCode;
    QString token;
    int think = 80;
    int limit = 2000;
    // A failed log-in that never reached the service (see ApiResponse).
    bool serverUnreachable = false;
    // Why a log-in failed, for the person: the service's message or the client's own.
    QString message;
};

// What a registration sends (ApiClient::registerAccount), each text as it is to be sent; the
// password as typed.
struct RegistrationForm
{
    QString userName;
    QString nickName;
    QString password;
    QString mail;
    QString phone;
    QString referralKey;
};

struct ChatUsage
{
    int promptTokens = 0;
    int completionTokens = 0;
    int totalTokens = 0;
    QString points;
    QString pointsPrompt;
    QString pointsCompletion;
};

// Result of a chat or image request.
struct ChatResult
{
    bool success = false;
    QString message;
    QString think;
    ChatUsage usage;
    QString errorCode; // the service's "ErrorCode", or the client's own (see ChatErrorKind)
    QString imageUrl;

    ChatErrorKind errorKind() const { return chatErrorKind(errorCode); }
};
