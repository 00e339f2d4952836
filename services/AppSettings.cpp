#include "services/AppSettings.h"

#include "framework/ConfigError.h"
#include "platform/PrivateFiles.h"
#include "platform/ProfileLinks.h"
#include "platform/SaveLeftovers.h"
#include "platform/WholeFile.h"
#include "services/SettingsJson.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <string>

namespace {
// Far beyond the one level of a real settings file.
constexpr int kMaxNesting = 64;
} // namespace

AppSettings::AppSettings(QObject *parent)
    : QObject(parent)
{
    const QString path = configPath();
    if (QFile::exists(path) || Platform::ProfileLinks::isLink(path)) {
        m_data = loadFromFile(path);
    } else {
        migrateLegacySettings(m_data);
        // A failure here is told by the first change's save, which tries again.
        static_cast<void>(saveToFile(m_data, path));
    }
    // A save killed before its rename leaves a copy of the settings, password and all, beside them.
    Platform::removeSaveLeftovers(path);
}

template<typename T> void AppSettings::assign(T AppSettingsData::*field, const T &value, const char *key)
{
    if (m_data.*field == value)
        return;
    m_data.*field = value; // kept in memory even when the file cannot take it
    save();
    emit settingChanged(QString::fromLatin1(key));
}

void AppSettings::setServerAddress(const QString &value)
{
    assign(&AppSettingsData::serverAddress, value, "serverAddress");
}

void AppSettings::setUserName(const QString &value)
{
    assign(&AppSettingsData::userName, value, "userName");
}

void AppSettings::setPassword(const QString &value)
{
    assign(&AppSettingsData::password, value, "password");
}

void AppSettings::setAuthName(const QString &value)
{
    assign(&AppSettingsData::authName, value, "authName");
}

void AppSettings::setRemember(bool value)
{
    assign(&AppSettingsData::isRemember, value, "isRemember");
}

void AppSettings::setAuthCode(const QString &value)
{
    assign(&AppSettingsData::authCode, value, "authCode");
}

void AppSettings::setDefaultThink(int value)
{
    assign(&AppSettingsData::defaultThink, value, "defaultThink");
}

void AppSettings::setDefaultLimit(int value)
{
    assign(&AppSettingsData::defaultLimit, value, "defaultLimit");
}

void AppSettings::setDefaultEffort(const QString &value)
{
    assign(&AppSettingsData::defaultEffort, value, "defaultEffort");
}

void AppSettings::setDarkTheme(bool value)
{
    assign(&AppSettingsData::isDarkTheme, value, "isDarkTheme");
}

void AppSettings::setLastChatGuid(const QString &value)
{
    assign(&AppSettingsData::lastChatGuid, value, "lastChatGuid");
}

void AppSettings::setFontSizeLevel(int value)
{
    assign(&AppSettingsData::fontSizeLevel, AppSettingsData::knownFontSize(value), "fontSizeLevel");
}

bool AppSettings::save()
{
    const Platform::Result<void> saved = saveToFile(m_data, configPath());
    if (saved) {
        m_saveFailing = false;
        return true;
    }
    // Told once per run of failures; every later change tries again.
    if (!m_saveFailing) {
        m_saveFailing = true;
        emit saveFailed(saved.failure().detail);
    }
    return false;
}

QString AppSettings::configPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    Platform::PrivateFiles::makeFolder(dir);
    return dir + QStringLiteral("/config.json");
}

AppSettingsData AppSettings::loadFromFile(const QString &path)
{
    AppSettingsData defaults;
    // A link is read only when it points at a file of the owner's own: never a device, a folder or
    // someone else's file, and a dangling one is no settings either.
    const bool link = Platform::ProfileLinks::isLink(path);
    if (link && Platform::ProfileLinks::ownFileBehind(path).isEmpty())
        throw Framework::ConfigError("E_CONFIG_LINK", "配置文件是指向其他对象的链接: " + path.toStdString());
    if (!link && !QFile::exists(path))
        return defaults;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Framework::ConfigError("E_CONFIG_IO", "无法打开配置文件: " + path.toStdString());
    // Checked before reading: a huge file would otherwise be held in memory several times over while
    // parsing. A device that tells no size is read no further than the limit.
    const auto tooLarge = [&path](const std::string &found) {
        return Framework::ConfigError("E_CONFIG_SIZE", "配置文件过大: " + path.toStdString() + " " + found +
                                                           "，上限为 " + std::to_string(kMaxFileSize) + " 字节");
    };
    if (file.size() > kMaxFileSize)
        throw tooLarge("有 " + std::to_string(file.size()) + " 字节");
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (bytes.size() > kMaxFileSize)
        throw tooLarge("读取时超出");

    // The settings merge recurses once per level of nesting: a file nested deeper than any real
    // settings file is refused while parsing, before it can exhaust the stack.
    const nlohmann::json::parser_callback_t limitDepth = [](int depth, nlohmann::json::parse_event_t event,
                                                            nlohmann::json &) {
        if (event == nlohmann::json::parse_event_t::object_start ||
            event == nlohmann::json::parse_event_t::array_start) {
            if (depth >= kMaxNesting)
                throw Framework::ConfigError("E_CONFIG_PARSE",
                                             "配置文件解析失败: 嵌套层级超过 " + std::to_string(kMaxNesting));
        }
        return true;
    };
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), limitDepth);
    } catch (const nlohmann::json::exception &e) {
        // Parse errors, and also a number too large for a double while parsing.
        throw Framework::ConfigError("E_CONFIG_PARSE", std::string("配置文件解析失败: ") + e.what());
    }

    try {
        nlohmann::json merged = SettingsJson::toJson(defaults);
        merged.merge_patch(parsed);
        return SettingsJson::fromJson(merged);
    } catch (const Framework::ConfigError &) {
        throw;
    } catch (const std::exception &e) {
        throw Framework::ConfigError("E_CONFIG_TYPE", std::string("配置字段类型不匹配: ") + e.what());
    }
}

Platform::Result<void> AppSettings::saveToFile(const AppSettingsData &data, const QString &path)
{
    const auto fail = [](Platform::ErrorKind kind, const QString &reason) {
        return Platform::Failure{kind, reason, reason};
    };
    try {
        const QByteArray bytes = SettingsJson::serialise(data);
        if (bytes.size() > kMaxFileSize)
            return fail(
                Platform::ErrorKind::TooLarge,
                QStringLiteral("设置内容有 %1 字节，超过配置文件的上限 %2 字节").arg(bytes.size()).arg(kMaxFileSize));
        return Platform::replaceFileWhole(path, bytes, Platform::FileKind::PrivateData);
    } catch (const std::exception &e) {
        return fail(Platform::ErrorKind::Io, QString::fromUtf8(e.what()));
    } catch (...) {
        return fail(Platform::ErrorKind::Io, QStringLiteral("未知错误"));
    }
}

void AppSettings::migrateLegacySettings(AppSettingsData &data)
{
    QSettings store(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvelle"),
                    QStringLiteral("Quillmarsh"));
    auto text = [&store](const char *key, QString &field) {
        field = store.value(QLatin1String(key), field).toString();
    };
    auto flag = [&store](const char *key, bool &field) { field = store.value(QLatin1String(key), field).toBool(); };
    auto number = [&store](const char *key, int &field) { field = store.value(QLatin1String(key), field).toInt(); };
    text("ServerAddress", data.serverAddress);
    text("UserName", data.userName);
    text("Password", data.password);
    text("AuthName", data.authName);
    flag("IsRemember", data.isRemember);
    text("AuthCode", data.authCode);
    number("DefaultThink", data.defaultThink);
    number("DefaultLimit", data.defaultLimit);
    text("DefaultEffort", data.defaultEffort);
    flag("DarkTheme", data.isDarkTheme);
    text("LastChatGuid", data.lastChatGuid);
}
