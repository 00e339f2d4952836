#include "services/LoggedBody.h"

#include "services/NetworkLimits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

namespace LoggedBody {
namespace {

bool isSecretKey(const QString &key)
{
    return key == QLatin1String("Password") || key == QLatin1String("token");
}

// Masks "Password" and "token" members at any depth.
QJsonValue maskSecrets(const QJsonValue &value, bool *masked)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (isSecretKey(it.key())) {
                *it = QStringLiteral("***");
                *masked = true;
            } else {
                *it = maskSecrets(*it, masked);
            }
        }
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it)
            *it = maskSecrets(*it, masked);
        return array;
    }
    return value;
}

// Text that is no JSON document (cut short, or a JSON string holding one): the value after a
// secret's quoted name, escaped quotes included, is replaced; a quoted value up to its closing
// quote (or the end of the text), any other up to the next delimiter.
QString maskSecretsInText(const QString &text)
{
    static const QRegularExpression quoted(QStringLiteral(R"((\\?"(?:Password|token)\\?"\s*:\s*\\?")[^"\\]*)"));
    static const QRegularExpression bare(
        QStringLiteral(R"((\\?"(?:Password|token)\\?"\s*:\s*)([^"\\\s,{}\[\]][^,}\]\s]*))"));
    QString masked = text;
    masked.replace(quoted, QStringLiteral("\\1***"));
    masked.replace(bare, QStringLiteral("\\1\"***\""));
    return masked;
}

QString masked(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError && (document.isObject() || document.isArray())) {
        bool found = false;
        const QJsonValue value =
            maskSecrets(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()), &found);
        if (!found)
            return QString::fromUtf8(body);
        const QJsonDocument out = value.isObject() ? QJsonDocument(value.toObject()) : QJsonDocument(value.toArray());
        return QString::fromUtf8(out.toJson(QJsonDocument::Compact));
    }
    return maskSecretsInText(QString::fromUtf8(body));
}

// At most `bytes` bytes, never ending inside a UTF-8 character.
QByteArray headOf(const QByteArray &body, qsizetype bytes)
{
    qsizetype end = bytes;
    while (end > 0 && (static_cast<unsigned char>(body.at(end)) & 0xc0) == 0x80)
        --end;
    return body.left(end);
}

} // namespace

QString forLog(const QByteArray &body)
{
    if (body.size() <= NetworkLimits::kLoggedBodyBytes)
        return masked(body);
    // Cut before masking: the head alone is read as text, a secret cut short is masked to its end.
    return maskSecretsInText(QString::fromUtf8(headOf(body, NetworkLimits::kLoggedBodyBytes))) +
           QStringLiteral("…（共 %1 字节，只记下前 %2 字节）").arg(body.size()).arg(NetworkLimits::kLoggedBodyBytes);
}

} // namespace LoggedBody
