#pragma once

#include "framework/LineBuilder.h"

class Logger;

// One log line built in one statement and written when the statement ends:
//   LogStream(logger, Logger::Info, "已保存 %1 个话题").arg(count);
class LogStream : public Framework::LineBuilder<LogStream>
{
public:
    LogStream(Logger *logger, int level, const QString &format);
    ~LogStream();

private:
    Logger *m_logger;
    int m_level;
};
