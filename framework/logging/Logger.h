#pragma once

#include <QObject>
#include <QString>

namespace Framework {
class LoggerAdapter;
}

class LogStream;

// The application's log service: the rotating file "Quillmarsh.log" in the application-data folder.
class Logger : public QObject
{
    Q_OBJECT
public:
    enum LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };
    Q_ENUM(LogLevel)

    explicit Logger(QObject *parent = nullptr);
    ~Logger() override;

    // Writes one line at once; a level outside 0..3 is dropped.
    void log(LogLevel level, const QString &text);
    LogStream info(const QString &text);

    Framework::LoggerAdapter *adapter() const { return m_adapter; }

signals:
    void logMessage(Logger::LogLevel level, const QString &message);

private:
    Framework::LoggerAdapter *m_adapter = nullptr;
};
