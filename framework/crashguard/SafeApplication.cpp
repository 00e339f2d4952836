#include "framework/crashguard/SafeApplication.h"

#include "framework/crashguard/CrashGuard.h"
#include "framework/ErrorReport.h"
#include "platform/FaultException.h"

#include <QEvent>
#include <QMetaObject>

namespace {

// Exempt from UBSan's vptr check, and only this call: the web engine's own receivers (such as
// QtWebEngineCore::RenderWidgetHostViewQtDelegateItem) come from libQt6WebEngineCore, which is
// built without RTTI, so their vtables hold no type information and the check takes every one of
// them for a corrupt object. The call is the same one Qt makes on every receiver.
__attribute__((no_sanitize("vptr"))) const char *classNameOf(const QObject *receiver)
{
    return receiver ? receiver->metaObject()->className() : nullptr;
}

} // namespace

SafeApplication::SafeApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{}

bool SafeApplication::notify(QObject *receiver, QEvent *event)
{
    // Taken before delivery: the receiver may be gone once the exception arrives.
    const char *className = classNameOf(receiver);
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
    report.context = QStringLiteral("receiver=%1 eventType=%2")
                         .arg(className ? QString::fromLatin1(className) : QStringLiteral("null"),
                              event ? QString::number(eventType) : QStringLiteral("null"));
    CrashGuard::appendCrashLog(report.toString());
    return false;
}
