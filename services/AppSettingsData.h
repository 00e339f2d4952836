#pragma once

#include <QString>

// The user's settings of the whole client, as one value record.
struct AppSettingsData
{
    static QString defaultServerAddress() { return QStringLiteral("https://api.quillmarsh.example/"); }

    QString serverAddress = defaultServerAddress();
    QString userName;
    QString password;
    QString authName = QStringLiteral("岚舟");
    bool isRemember = false;
    QString authCode;
    int defaultThink = 80;
    int defaultLimit = 2000;
    QString defaultEffort = QStringLiteral("normal");
    bool isDarkTheme = false;
    QString lastChatGuid;
    // The interface's text size: 0 小, 1 标准, 2 大, 3 特大.
    static constexpr int kStandardFontSize = 1;
    static constexpr int kLargestFontSize = 3;
    // The level as given when the client knows it, else the standard one.
    static int knownFontSize(qint64 level)
    {
        return level >= 0 && level <= kLargestFontSize ? int(level) : kStandardFontSize;
    }
    int fontSizeLevel = kStandardFontSize;

    bool operator==(const AppSettingsData &other) const
    {
        return serverAddress == other.serverAddress && userName == other.userName && password == other.password &&
               authName == other.authName && isRemember == other.isRemember && authCode == other.authCode &&
               defaultThink == other.defaultThink && defaultLimit == other.defaultLimit &&
               defaultEffort == other.defaultEffort && isDarkTheme == other.isDarkTheme &&
               lastChatGuid == other.lastChatGuid && fontSizeLevel == other.fontSizeLevel;
    }
    bool operator!=(const AppSettingsData &other) const { return !(*this == other); }
};
