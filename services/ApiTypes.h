#pragma once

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

// Result of asking for a registration code (ApiClient::requestRegistrationCode): the code the
// service sent, for comparing with the one the person types; empty after a failure.
struct RegistrationCodeResult
{
    bool success = false;
    QString message;
    QString code;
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

// Result of a registration.
struct RegistrationResult
{
    bool success = false;
    QString message;
};

// Result of fetching the user agreement (ApiClient::fetchAgreement). The text is what there is to
// show: the agreement, or after a refusal the reply's "result" member or else its whole body;
// empty when there is nothing.
struct AgreementResult
{
    bool success = false;
    QString message;
    QString text;
};

// Result of an account appeal.
struct AppealResult
{
    bool success = false;
    QString message;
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

// Result of a download (ApiClient::download).
struct DownloadResult
{
    bool ok = false;
    QByteArray bytes;
    bool tooLarge = false; // the body passed the bound and was not read further
    QString reason;        // for the log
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
