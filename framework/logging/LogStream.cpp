/*
 * Builds one line through LineBuilder and, when the stream is destroyed, hands the text to the
 * logger's adapter.
 */
#include "framework/logging/LogStream.h"

#include "framework/logging/Logger.h"
#include "framework/LoggerAdapter.h"

LogStream::LogStream(Logger *logger, int level, const QString &format)
    : LineBuilder(format)
    , m_logger(logger)
    , m_level(level)
{}

LogStream::~LogStream()
{
    if (!m_logger || !m_logger->adapter())
        return;
    // A missing logger or adapter, or a level outside Debug to Error, drops the line silently.
    if (m_level < Logger::Debug || m_level > Logger::Error)
        return;
    Framework::LogLine(m_logger->adapter(), m_level, text());
}
