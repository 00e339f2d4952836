/*
 * Delivers each event inside a try block, so an exception from a handler ends only that delivery
 * and not the event loop.
 */
#include "app/crashguard/SafeApplication.h"

#include "app/crashguard/CrashGuard.h"
#include "framework/ErrorReport.h"
#include "platform/FaultException.h"

#include <QEvent>
#include <QMetaObject>

SafeApplication::SafeApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{}

bool SafeApplication::notify(QObject *receiver, QEvent *event)
{
    // Taken before delivery: the receiver may be gone once the exception arrives.
    const char *className = receiver ? receiver->metaObject()->className() : nullptr;
    // -1 marks a missing event.
    const int eventType = event ? static_cast<int>(event->type()) : -1;
    Framework::ErrorReport report;
    try {
        return QApplication::notify(receiver, event);
    } catch (const Platform::FaultException &) {
        CrashGuard::crashCaughtInEvent();
        return false;
    } catch (const std::exception &e) {
        report = Framework::ErrorReport::fromException(e);
    } catch (...) {
        report = Framework::ErrorReport::fromUnknown();
    }
    // The receiver's class and the event type say where the exception came from; for example,
    // "receiver=null eventType=null".
    report.context = QStringLiteral("receiver=%1 eventType=%2")
                         .arg(className ? QString::fromLatin1(className) : QStringLiteral("null"),
                              event ? QString::number(eventType) : QStringLiteral("null"));
    CrashGuard::appendCrashLog(report.toString());
    // The event is reported as not handled, and the loop goes on.
    return false;
}
