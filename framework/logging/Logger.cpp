/*
 * Wraps a Framework::LoggerAdapter that writes the log file in the application-data folder, and
 * re-emits its logMessage signal as this class's typed signal. log() writes one line at once;
 * info() returns a LogStream that writes when the caller's statement ends.
 */
#include "framework/logging/Logger.h"

#include "framework/logging/LogStream.h"
#include "framework/LoggerAdapter.h"

#include <QStandardPaths>

Logger::Logger(QObject *parent)
    : QObject(parent)
{
    // Registering the enum lets logMessage carry it across queued connections.
    qRegisterMetaType<Logger::LogLevel>("Logger::LogLevel");
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    m_adapter = new Framework::LoggerAdapter;
    m_adapter->initialize(dir, QStringLiteral("Quillmarsh.log"), 5, 3);
    connect(m_adapter, &Framework::LoggerAdapter::logMessage, this,
            [this](int level, const QString &message) { emit logMessage(static_cast<LogLevel>(level), message); });
    LogStream(this, Info, QStringLiteral("日志系统初始化: %1/Quillmarsh.log")).arg(dir);
}

Logger::~Logger()
{
    delete m_adapter;
}

void Logger::log(LogLevel level, const QString &text)
{
    if (!m_adapter || level < Debug || level > Error)
        return;
    Framework::LogLine(m_adapter, level, text);
}

LogStream Logger::info(const QString &text)
{
    return LogStream(this, Info, text);
}
