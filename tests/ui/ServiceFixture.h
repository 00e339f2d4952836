#pragma once

#include "framework/logging/Logger.h"
#include "services/ApiClient.h"
#include "services/AppSettings.h"
#include "tools/standin/StandInServer.h"

#include <QList>
#include <QPair>
#include <QString>

#include <memory>

// The services a page or dialog is given, wired to a fresh in-process stand-in. The settings are
// those of the test's private profile, with the credentials cleared so that no earlier case leaks
// into the next one.
struct ServiceFixture
{
    explicit ServiceFixture(Logger *logger)
        : logger(logger)
    {
        if (!server.listen())
            qFatal("the stand-in cannot listen");
        settings.setServerAddress(server.baseUrl());
        settings.setRemember(false);
        settings.setUserName(QString());
        settings.setPassword(QString());
        settings.setAuthCode(QString());
        client = std::make_unique<ApiClient>(logger, &settings);
        QObject::connect(logger, &Logger::logMessage, &server,
                         [this](Logger::LogLevel, const QString &line) { logs.append(line); });
    }

    bool logged(const QString &line) const { return logs.contains(line); }

    Logger *logger;
    StandIn::StandInServer server;
    AppSettings settings;
    std::unique_ptr<ApiClient> client;
    QStringList logs;
};
