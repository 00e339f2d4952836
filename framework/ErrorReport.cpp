/*
 * Builds ErrorReport values for a caught exception, an unknown throw or a structured exception
 * code, each with the current time and a stack trace, and formats a report as multi-line text.
 */
#include "framework/ErrorReport.h"

#include "framework/SehErrorTable.h"

namespace Framework {

ErrorReport ErrorReport::fromException(const std::exception &e)
{
    ErrorReport report;
    report.code = QStringLiteral("E_UNKNOWN");
    const char *what = e.what();
    // A null what() gives an empty message.
    report.message = what ? QString::fromUtf8(what) : QString();
    report.stack = captureStackTrace();
    report.timestamp = QDateTime::currentDateTime();
    return report;
}

ErrorReport ErrorReport::fromUnknown()
{
    ErrorReport report;
    report.code = QStringLiteral("E_UNKNOWN");
    report.message = QStringLiteral("未知异常");
    report.stack = captureStackTrace();
    report.timestamp = QDateTime::currentDateTime();
    return report;
}

ErrorReport ErrorReport::fromSehException(std::uint32_t code, const Platform::ExceptionPointers *info)
{
    ErrorReport report;
    // lookupSehCode fills code and message when it knows the code; its false return selects the
    // generic text.
    if (!lookupSehCode(code, &report.code, &report.message)) {
        report.code = QStringLiteral("E_SEH_UNKNOWN");
        // An unlisted code is shown as eight zero-padded lowercase hex digits, so code 0x1F reads
        // 0000001f.
        report.message = QStringLiteral("未知系统异常 (code=0x%1)").arg(code, 8, 16, QLatin1Char('0'));
    }
    report.stack = captureStackTrace(info);
    report.timestamp = QDateTime::currentDateTime();
    // Only these three codes mark the report not recoverable; every other code, listed or not,
    // leaves it recoverable.
    report.recoverable = code != 0xC00000FDu && code != 0xC0000374u && code != 0xC0000409u;
    return report;
}

QString ErrorReport::toString() const
{
    // One multi-argument arg() call: a placeholder inside a value is never substituted again.
    return QStringLiteral("[%1] ERROR %2 task=%3\n")
               .arg(timestamp.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")), code, task) +
           QStringLiteral("  message: ") + message + QLatin1Char('\n') + QStringLiteral("  context: ") + context +
           QLatin1Char('\n') + QStringLiteral("  stack:\n") + (stack.isEmpty() ? QStringLiteral("(none)") : stack) +
           QLatin1Char('\n');
}

} // namespace Framework
