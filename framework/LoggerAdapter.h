#pragma once

#include "framework/LineBuilder.h"

#include <QMutex>
#include <QObject>
#include <QStringList>

#include <memory>

namespace spdlog {
class logger;
}

namespace Framework {

class LoggerAdapter;

// One log line at a fixed level, written to the adapter when the statement ends.
class LogLine : public LineBuilder<LogLine>
{
public:
    LogLine(LoggerAdapter *adapter, int level, const QString &text);
    ~LogLine();

private:
    LoggerAdapter *m_adapter;
    int m_level;
};

// Owns the rotating spdlog file logger, keeps the newest lines in memory and re-emits every line.
class LoggerAdapter : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRecentLimit = 200;

    explicit LoggerAdapter(QObject *parent = nullptr);
    ~LoggerAdapter() override;

    // Opens dir/fileName; when the file cannot be opened the log still keeps and emits its lines.
    void initialize(const QString &dir, const QString &fileName, int maxSizeMB, int maxFiles);
    bool hasFile() const { return m_logger != nullptr; }

    // Thread-safe. Levels 0..3 reach the file; every level is kept and emitted.
    void log(int level, const QString &message);

    LogLine debug(const QString &text) { return LogLine(this, 0, text); }
    LogLine info(const QString &text) { return LogLine(this, 1, text); }
    LogLine warning(const QString &text) { return LogLine(this, 2, text); }
    LogLine error(const QString &text) { return LogLine(this, 3, text); }

    void appendRecent(const QString &line);
    void clearRecent();
    QStringList recentLines(int n = 0) const;

    void flush();

signals:
    void logMessage(int level, const QString &message);

private:
    std::shared_ptr<spdlog::logger> m_logger;
    bool m_initialized = false;
    QStringList m_recentLines;
    mutable QMutex m_mutex;
};

} // namespace Framework
