/*
 * Reads a reply body as a JSON object, also accepting a body that is a JSON string whose text
 * encodes an object.
 */
#include "services/LenientJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

namespace LenientJson {

std::optional<QJsonObject> readObject(const QByteArray &body)
{
    const QJsonDocument direct = QJsonDocument::fromJson(body);
    if (direct.isObject())
        return direct.object();

    // QJsonDocument parses only arrays and objects at the top level, so a bare string is wrapped:
    // "\"{...}\"" becomes ["{...}"]. An empty body gives [] and fails the one-element test.
    const QByteArray wrapped = "[" + QString::fromUtf8(body).trimmed().toUtf8() + "]";
    const QJsonDocument array = QJsonDocument::fromJson(wrapped);
    if (!array.isArray() || array.array().size() != 1 || !array.array().at(0).isString())
        return std::nullopt;
    const QJsonDocument inner = QJsonDocument::fromJson(array.array().at(0).toString().toUtf8());
    // An empty object from the direct parse is accepted, but one from the string form is not.
    if (!inner.isObject() || inner.object().isEmpty())
        return std::nullopt;
    return inner.object();
}

} // namespace LenientJson
