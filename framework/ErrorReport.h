#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <exception>

namespace Platform {
struct ExceptionPointers;
}

namespace Framework {

// The one error record of the framework: a caught exception or a hardware fault.
struct ErrorReport
{
    QString code;
    QString message;
    QString stack;
    QString context;
    QString task;
    QDateTime timestamp;
    bool recoverable = true;

    static ErrorReport fromException(const std::exception &e);
    static ErrorReport fromUnknown();
    static ErrorReport fromSehException(std::uint32_t code, const Platform::ExceptionPointers *info);

    QString toString() const;
};

// Stack of the calling thread, at most 32 frames, printed by backward-cpp.
QString captureStackTrace();
// Stack of the thread that handles the fault described by info ("(no exception pointers)" for null).
QString captureStackTrace(const Platform::ExceptionPointers *info);

} // namespace Framework

Q_DECLARE_METATYPE(Framework::ErrorReport)
