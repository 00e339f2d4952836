/*
 * Writes log lines to a rotating spdlog file, keeps the newest in memory and re-emits each as
 * logMessage. LogLine gathers arguments through LineBuilder and passes the filled text to
 * LoggerAdapter::log from its destructor. log ignores every line until initialize has run, whether
 * or not the file opened; the list of recent lines is guarded by m_mutex.
 */
#include "framework/LoggerAdapter.h"

#include "platform/PrivateFiles.h"

#include <QMutexLocker>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>

namespace Framework {
namespace {
// The name the logger is registered under in spdlog; the destructor drops it again.
const char kLoggerName[] = "framework";
}

LogLine::LogLine(LoggerAdapter *adapter, int level, const QString &text)
    : LineBuilder(text)
    , m_adapter(adapter)
    , m_level(level)
{}

LogLine::~LogLine()
{
    // A null adapter makes the line do nothing.
    if (m_adapter)
        m_adapter->log(m_level, text());
}

LoggerAdapter::LoggerAdapter(QObject *parent)
    : QObject(parent)
{}

LoggerAdapter::~LoggerAdapter()
{
    if (m_logger) {
        m_logger->flush();
        spdlog::drop(kLoggerName);
        m_logger.reset();
    }
}

void LoggerAdapter::initialize(const QString &dir, const QString &fileName, int maxSizeMB, int maxFiles)
{
    // Set before the file is tried, so lines are kept and emitted even when opening fails.
    m_initialized = true;
    Platform::PrivateFiles::makeFolder(dir);
    const std::string path = (dir + QLatin1Char('/') + fileName).toStdString();
    // Every file the sink opens (the log, and the new one after each rotation) is the owner's only.
    spdlog::file_event_handlers ownerOnly;
    ownerOnly.after_open = [](const spdlog::filename_t &, std::FILE *file) {
        Platform::PrivateFiles::restrictDescriptor(fileno(file));
    };
    try {
        // The size is in bytes, e.g. 5 MB gives 5,242,880; the false tells spdlog not to rotate
        // when the file is opened.
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            path, static_cast<std::size_t>(maxSizeMB) * 1048576u, static_cast<std::size_t>(maxFiles), false, ownerOnly);
        auto logger = std::make_shared<spdlog::logger>(kLoggerName, std::move(sink));
        logger->set_level(spdlog::level::trace);
        // Info and higher reach the disk at once; debug lines wait for the next flush.
        logger->flush_on(spdlog::level::info);
        spdlog::register_logger(logger);
        m_logger = std::move(logger);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "warning: log file %s cannot be opened (%s); logging to memory only\n", path.c_str(),
                     e.what());
        // Without a logger only the file is skipped; log still fills the memory list and emits the
        // signal.
        m_logger.reset();
    }
}

void LoggerAdapter::log(int level, const QString &message)
{
    if (!m_initialized)
        return;
    // Levels outside 0..3 have no spdlog level here and skip the file.
    if (m_logger && level >= 0 && level <= 3) {
        static constexpr spdlog::level::level_enum levels[] = {spdlog::level::debug, spdlog::level::info,
                                                               spdlog::level::warn, spdlog::level::err};
        const QByteArray utf8 = message.toUtf8();
        // Passed as plain text: logged JSON is full of braces that must not be read as a format.
        m_logger->log(levels[level], spdlog::string_view_t(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    }
    appendRecent(message);
    emit logMessage(level, message);
}

void LoggerAdapter::appendRecent(const QString &line)
{
    QMutexLocker lock(&m_mutex);
    m_recentLines.append(line);
    // Drops the oldest lines so at most kRecentLimit remain.
    while (m_recentLines.size() > kRecentLimit)
        m_recentLines.removeFirst();
}

void LoggerAdapter::clearRecent()
{
    QMutexLocker lock(&m_mutex);
    m_recentLines.clear();
}

QStringList LoggerAdapter::recentLines(int n) const
{
    QMutexLocker lock(&m_mutex);
    // A zero, negative or oversized n returns every kept line; otherwise the last n.
    if (n <= 0 || n >= m_recentLines.size())
        return m_recentLines;
    return m_recentLines.mid(m_recentLines.size() - n);
}

void LoggerAdapter::flush()
{
    if (m_logger)
        m_logger->flush();
}

} // namespace Framework
