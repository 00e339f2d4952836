#pragma once

#include "platform/Result.h"
#include "services/AppSettingsData.h"

#include <QObject>
#include <QString>

// The client's settings, kept in "config.json" in the application-data folder and written at once
// on every change. The constructor throws Framework::ConfigError when the file cannot be read.
class AppSettings : public QObject
{
    Q_OBJECT
public:
    explicit AppSettings(QObject *parent = nullptr);

    QString serverAddress() const { return m_data.serverAddress; }
    QString userName() const { return m_data.userName; }
    QString password() const { return m_data.password; }
    QString authName() const { return m_data.authName; }
    bool isRemember() const { return m_data.isRemember; }
    QString authCode() const { return m_data.authCode; }
    int defaultThink() const { return m_data.defaultThink; }
    int defaultLimit() const { return m_data.defaultLimit; }
    QString defaultEffort() const { return m_data.defaultEffort; }
    bool isDarkTheme() const { return m_data.isDarkTheme; }
    QString lastChatGuid() const { return m_data.lastChatGuid; }
    int fontSizeLevel() const { return m_data.fontSizeLevel; }

    void setServerAddress(const QString &value);
    void setUserName(const QString &value);
    void setPassword(const QString &value);
    void setAuthName(const QString &value);
    void setRemember(bool value);
    void setAuthCode(const QString &value);
    void setDefaultThink(int value);
    void setDefaultLimit(int value);
    void setDefaultEffort(const QString &value);
    void setDarkTheme(bool value);
    void setLastChatGuid(const QString &value);
    // A level outside 0..AppSettingsData::kLargestFontSize stores the standard size.
    void setFontSizeLevel(int value);

    // Writes the whole record; false when the file kept its earlier contents. The first failure
    // after a success emits saveFailed.
    bool save();
    // A change the file could not take yet; save() tries again.
    bool hasUnsavedChanges() const { return m_saveFailing; }

    // The largest "config.json" that is read. The client writes a few hundred bytes; even every
    // typed field filled to the limit of its input box stays well below.
    static constexpr qint64 kMaxFileSize = 1024 * 1024;

    // "<AppDataLocation>/config.json"; creates the folder.
    static QString configPath();
    // Throws Framework::ConfigError ("E_CONFIG_IO", "E_CONFIG_SIZE" for a file larger than
    // kMaxFileSize, found before anything is read, "E_CONFIG_PARSE", "E_CONFIG_TYPE").
    static AppSettingsData loadFromFile(const QString &path);
    // Every step checked (open, full write, flush, commit); on failure the old file stays and the
    // failure's detail says why. A record that would not be read back (over kMaxFileSize) is refused.
    static Platform::Result<void> saveToFile(const AppSettingsData &data, const QString &path);
    // Fills the record from the INI store of earlier clients; the store is only read.
    static void migrateLegacySettings(AppSettingsData &data);

signals:
    void settingChanged(const QString &key);
    // A save failed after the previous one succeeded (or after start-up); reason is the system's.
    void saveFailed(const QString &reason);

private:
    template<typename T> void assign(T AppSettingsData::*field, const T &value, const char *key);

    AppSettingsData m_data;
    bool m_saveFailing = false;
};
