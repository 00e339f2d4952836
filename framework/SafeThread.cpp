/*
 * Runs a callable on a QThread, or an event loop when none is given, and turns any exception that
 * escapes into an ErrorReport tagged with objectName and emitted as threadError from the thread
 * itself.
 */
#include "framework/SafeThread.h"

namespace Framework {

SafeThread::SafeThread(QObject *parent)
    : SafeThread(nullptr, parent)
{}

SafeThread::SafeThread(std::function<void()> body, QObject *parent)
    : QThread(parent)
    , m_body(std::move(body))
{
    // Registration lets queued connections carry an ErrorReport across threads.
    qRegisterMetaType<Framework::ErrorReport>("Framework::ErrorReport");
}

void SafeThread::run()
{
    ErrorReport report;
    try {
        if (m_body)
            m_body();
        else
            exec();
        // A normal return skips the report; only the catch blocks reach the emit.
        return;
    } catch (const std::exception &e) {
        report = ErrorReport::fromException(e);
    } catch (...) {
        report = ErrorReport::fromUnknown();
    }
    report.task = objectName();
    emit threadError(report);
}

} // namespace Framework
