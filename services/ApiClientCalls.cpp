// The calls of the catalogue and of the account pages: each names its endpoint, builds its request
// and reads its reply into the result the page is given.

#include "services/ApiClient.h"

#include "services/Crypto.h"
#include "services/ServiceCatalogue.h"

#include <QDateTime>
#include <QJsonObject>
#include <QUrl>

// An unsuccessful response with any parsed data is Refused even when its raw body is also set;
// only an empty data object lets the raw body decide between Parse and Network. The detail is left
// empty, so callers see just the response's message.
Platform::Failure failureOf(const ApiResponse &response)
{
    const Platform::ErrorKind kind = !response.data.isEmpty()      ? Platform::ErrorKind::Refused
                                     : !response.rawBody.isEmpty() ? Platform::ErrorKind::Parse
                                                                   : Platform::ErrorKind::Network;
    return {kind, response.message, {}};
}

namespace {

// Sent with the GET requests of registration so that no cache answers them.
QString timeParameter()
{
    // Milliseconds since the epoch, so two requests in the same millisecond carry the same value.
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

// The text goes out as UTF-8 with every byte outside the unreserved set escaped, so an "&" or "="
// in a phone number cannot start another query parameter.
QString percentEncoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

void ApiClient::fetchServiceCatalogue(CatalogueCallback callback)
{
    get(QStringLiteral("AI/v2/GetServiceModel"), [callback](const ApiResponse &response) {
        // A null callback does not stop the request; only its reply is dropped.
        if (callback)
            callback(serviceCatalogueFromResponse(response));
    });
}

void ApiClient::requestRegistrationCode(const QString &phone, RegistrationCodeCallback callback)
{
    get(QStringLiteral("Register/Code?phone=%1&t=%2").arg(percentEncoded(phone), timeParameter()),
        [callback](const ApiResponse &response) {
            if (!callback)
                return;
            if (!response.success)
                return callback(failureOf(response));
            // "result" is read first and "data" only when it is empty. When both are empty, the
            // callback still gets a success holding an empty code.
            QString code = response.data.value(QLatin1String("result")).toString();
            if (code.isEmpty())
                code = response.data.value(QLatin1String("data")).toString();
            callback(code);
        });
}

void ApiClient::registerAccount(const RegistrationForm &form, RegistrationCallback callback)
{
    QJsonObject body;
    body.insert(QStringLiteral("UserName"), form.userName);
    body.insert(QStringLiteral("NickName"), form.nickName);
    body.insert(QStringLiteral("Password"), Crypto::md5Hex(form.password));
    body.insert(QStringLiteral("Mail"), form.mail);
    body.insert(QStringLiteral("Phone"), form.phone);
    body.insert(QStringLiteral("Key"), form.referralKey);
    body.insert(QStringLiteral("Station"), m_station.isEmpty() ? QStringLiteral("网站") : m_station);
    // The body's "Password" member is masked in the log by bodyForLog, but the hash itself is what
    // the service receives.
    postJson(QStringLiteral("Register"), body, [callback](const ApiResponse &response) {
        if (callback)
            callback(response.success ? Platform::Result<void>() : failureOf(response));
    });
}

void ApiClient::fetchAgreement(AgreementCallback callback)
{
    get(QStringLiteral("Concept?ConceptName=%1&t=%2").arg(percentEncoded(QStringLiteral("用户协议")), timeParameter()),
        [callback](const ApiResponse &response) {
            if (!callback)
                return;
            QString text;
            // The "data" member is used only when the reply succeeded. "result" and the raw body
            // are tried either way, so a refused reply with any body still reaches the page as
            // text to show rather than as a failure.
            if (response.success)
                text = response.data.value(QLatin1String("data")).toString();
            if (text.isEmpty())
                text = response.data.value(QLatin1String("result")).toString();
            if (text.isEmpty())
                text = response.rawBody;
            if (text.isEmpty())
                return callback(failureOf(response));
            callback(text);
        });
}

void ApiClient::submitAppeal(const QString &userName, const QString &reason, AppealCallback callback)
{
    postJson(QStringLiteral("Account/Appeal"),
             QJsonObject{{QStringLiteral("UserName"), userName}, {QStringLiteral("AppealReason"), reason}},
             [callback](const ApiResponse &response) {
                 // On success the service's message is passed on as it is, empty or not.
                 if (callback)
                     callback(response.success ? Platform::Result<QString>(response.message)
                                               : Platform::Result<QString>(failureOf(response)));
             });
}
