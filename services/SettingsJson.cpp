/*
 * Converts the settings record to and from the JSON of the settings file. Writing always emits
 * every key. Reading needs every key except fontSizeLevel, and it accepts only the expected JSON
 * type for each one. The exception is integers, which also take booleans and fractions but throw a
 * ConfigError when out of range. serialise fixes the exact bytes on disk through the library's
 * dump.
 */
#include "services/SettingsJson.h"

#include "framework/ConfigError.h"

#include <QByteArray>

#include <cmath>
#include <limits>
#include <string>

namespace SettingsJson {
namespace {

[[noreturn]] void throwOutOfRange(const char *key, const std::string &shown)
{
    // The message includes the value as the library writes it, so the log shows the number that
    // was refused.
    throw Framework::ConfigError("E_CONFIG_TYPE",
                                 std::string("配置字段类型不匹配: ") + key + " 的数值超出整数范围: " + shown);
}

// Any JSON number (a fraction cut toward zero) or a boolean; a number outside int is refused.
int intFrom(const nlohmann::json &object, const char *key)
{
    // With the library's at, a missing key throws out_of_range, and a non-object throws a type
    // error.
    const nlohmann::json &value = object.at(key);
    constexpr auto lo = std::numeric_limits<int>::min();
    constexpr auto hi = std::numeric_limits<int>::max();
    switch (value.type()) {
    case nlohmann::json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    // The library stores negative integers here and non-negative ones as number_unsigned. So this
    // branch mostly guards the lower bound.
    case nlohmann::json::value_t::number_integer: {
        const auto n = value.get<std::int64_t>();
        if (n < lo || n > hi)
            throwOutOfRange(key, value.dump());
        return static_cast<int>(n);
    }
    case nlohmann::json::value_t::number_unsigned: {
        const auto n = value.get<std::uint64_t>();
        // For example, 3000000000 arrives as unsigned, is larger than INT_MAX, and is refused.
        if (n > static_cast<std::uint64_t>(hi))
            throwOutOfRange(key, value.dump());
        return static_cast<int>(n);
    }
    case nlohmann::json::value_t::number_float: {
        // Truncating first makes 2.9 read as 2 and -2.9 read as -2. A value such as 2147483647.5
        // then still fits.
        const double d = std::trunc(value.get<double>());
        if (!std::isfinite(d) || d < lo || d > hi)
            throwOutOfRange(key, value.dump());
        return static_cast<int>(d);
    }
    default:
        // A string, null, array or object reaches here and makes the library throw.
        return value.get<int>(); // throws the library's type error
    }
}

QString textFrom(const nlohmann::json &object, const char *key)
{
    return textFromJson(object.at(key));
}

bool boolFrom(const nlohmann::json &object, const char *key)
{
    // This is strict: a 1 or a "true" is not a boolean, and either one throws a type error.
    return object.at(key).get<bool>();
}

// A size the client does not know (any other number or type) reads as the standard one.
int fontSizeLevelFrom(const nlohmann::json &object, const char *key)
{
    // This is the only optional key, so a file without it still loads. Its value is never refused.
    // Only integers are passed to knownFontSize; 2.0 or "2" give the standard size.
    const auto found = object.find(key);
    if (found == object.end())
        return AppSettingsData::kStandardFontSize;
    const nlohmann::json &value = *found;
    if (value.is_number_integer())
        return AppSettingsData::knownFontSize(value.get<std::int64_t>());
    return AppSettingsData::kStandardFontSize;
}

} // namespace

nlohmann::json toJson(const QString &text)
{
    // toStdString yields UTF-8, which is what the library expects for strings.
    return nlohmann::json(text.toStdString());
}

QString textFromJson(const nlohmann::json &value)
{
    // A non-string value throws the library's type error.
    return QString::fromStdString(value.get<std::string>());
}

nlohmann::json toJson(const AppSettingsData &data)
{
    // This writes exactly the keys that fromJson reads, so a record written by serialise loads
    // back.
    nlohmann::json object = nlohmann::json::object();
    object["serverAddress"] = toJson(data.serverAddress);
    object["userName"] = toJson(data.userName);
    object["password"] = toJson(data.password);
    object["authName"] = toJson(data.authName);
    object["isRemember"] = data.isRemember;
    object["authCode"] = toJson(data.authCode);
    object["defaultThink"] = data.defaultThink;
    object["defaultLimit"] = data.defaultLimit;
    object["defaultEffort"] = toJson(data.defaultEffort);
    object["isDarkTheme"] = data.isDarkTheme;
    object["lastChatGuid"] = toJson(data.lastChatGuid);
    object["fontSizeLevel"] = data.fontSizeLevel;
    return object;
}

AppSettingsData fromJson(const nlohmann::json &object)
{
    AppSettingsData data;
    data.serverAddress = textFrom(object, "serverAddress");
    data.userName = textFrom(object, "userName");
    data.password = textFrom(object, "password");
    data.authName = textFrom(object, "authName");
    data.isRemember = boolFrom(object, "isRemember");
    data.authCode = textFrom(object, "authCode");
    data.defaultThink = intFrom(object, "defaultThink");
    data.defaultLimit = intFrom(object, "defaultLimit");
    data.defaultEffort = textFrom(object, "defaultEffort");
    data.isDarkTheme = boolFrom(object, "isDarkTheme");
    data.lastChatGuid = textFrom(object, "lastChatGuid");
    data.fontSizeLevel = fontSizeLevelFrom(object, "fontSizeLevel");
    return data;
}

QByteArray serialise(const AppSettingsData &data)
{
    // The default object type is ordered by key bytes; dump() writes no final line break.
    return QByteArray::fromStdString(toJson(data).dump(2, ' ', false));
}

} // namespace SettingsJson
