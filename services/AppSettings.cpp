#include "services/AppSettings.h"

#include "framework/ConfigError.h"
#include "platform/PrivateFiles.h"
#include "services/SettingsJson.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

AppSettings::AppSettings(QObject *parent)
    : QObject(parent)
{
    const QString path = configPath();
    if (QFile::exists(path)) {
        m_data = loadFromFile(path);
    } else {
        migrateLegacySettings(m_data);
        saveToFile(m_data, path);
    }
}

template<typename T> void AppSettings::assign(T AppSettingsData::*field, const T &value, const char *key)
{
    if (m_data.*field == value)
        return;
    m_data.*field = value;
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

void AppSettings::save()
{
    saveToFile(m_data, configPath());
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
    if (!QFile::exists(path))
        return defaults;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Framework::ConfigError("E_CONFIG_IO", "无法打开配置文件: " + path.toStdString());
    const QByteArray bytes = file.readAll();

    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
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

bool AppSettings::saveToFile(const AppSettingsData &data, const QString &path)
{
    try {
        const QByteArray bytes = SettingsJson::serialise(data);
        // The old file is replaced only after every byte reached the disk. The flush is checked
        // here because QSaveFile::commit does not notice a failure of its own last flush: on a
        // full disk it would put an empty file in place of the settings.
        QSaveFile file(path);
        if (!Platform::PrivateFiles::openForWriting(file))
            return false;
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            file.cancelWriting();
            return false;
        }
        return file.commit();
    } catch (...) {
        return false;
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
