#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <optional>

namespace LenientJson {

// A reply body read as an object: either the body itself, or a JSON string that holds an encoded
// object. Nothing (or an empty object from the string form) gives no value.
std::optional<QJsonObject> readObject(const QByteArray &body);

} // namespace LenientJson
