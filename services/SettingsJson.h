#pragma once

#include "services/AppSettingsData.h"

#include <nlohmann/json.hpp>

#include <QString>

// Conversions between the settings record and the JSON of "config.json". Reading is strict by type:
// a wrong type throws the JSON library's type error.
namespace SettingsJson {

nlohmann::json toJson(const QString &text);
QString textFromJson(const nlohmann::json &value);

nlohmann::json toJson(const AppSettingsData &data);
AppSettingsData fromJson(const nlohmann::json &object);

// The exact bytes of "config.json": two-blank indent, keys in byte order, UTF-8 unescaped, no final
// line break.
QByteArray serialise(const AppSettingsData &data);

} // namespace SettingsJson
