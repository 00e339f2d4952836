#include "framework/crashguard/CrashCounter.h"
#include "framework/crashguard/CrashGuard.h"
#include "framework/crashguard/TerminationSignals.h"

#include "framework/ErrorReport.h"
#include "platform/ExceptionPointers.h"
#include "platform/FaultException.h"

#include <QApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QTimer>

#include <utility>

namespace CrashGuard {
namespace {

std::function<void()> s_recoveryHandler;
std::function<qint64()> s_clock;
// The counter of the running guarded loop.
CrashCounter *s_activeCounter = nullptr;

CrashCounter::Clock counterClock()
{
    return [] { return s_clock ? s_clock() : QDateTime::currentMSecsSinceEpoch(); };
}

// Counts a caught crash; ends the process when crashes come too fast.
void countCrash()
{
    static CrashCounter outsideLoop(counterClock());
    CrashCounter *counter = s_activeCounter ? s_activeCounter : &outsideLoop;
    if (counter->recordCrash())
        fatalTooManyCrashes();
}

} // namespace

void setRecoveryHandler(std::function<void()> &&handler)
{
    s_recoveryHandler = std::move(handler);
}

void setCrashClock(std::function<qint64()> clock)
{
    s_clock = std::move(clock);
}

bool isUnrecoverableSehCode(std::uint32_t code)
{
    switch (code) {
    case 0xC000001Du: // illegal instruction
    case 0xC0000025u: // non-continuable exception
    case 0xC0000096u: // privileged instruction
    case 0xC00000FDu: // stack overflow
    case 0xC000013Au: // console control exit
    case 0xC0000374u: // heap corruption
    case 0xC0000409u: // stack buffer overrun
        return true;
    default:
        return false;
    }
}

void fatalTooManyCrashes()
{
    fatalExit(QStringLiteral("程序在短时间内多次崩溃，已无法继续运行"));
}

Platform::FaultHandler::FilterResult sehFilter(const Platform::ExceptionPointers *info)
{
    const std::uint32_t code = info ? info->code : 0;
    const Framework::ErrorReport report = Framework::ErrorReport::fromSehException(code, info);
    appendCrashLog(report.toString());
    writeMiniDump(info);
    if (isUnrecoverableSehCode(code))
        fatalExit(report.message + QStringLiteral("（此类错误无法安全恢复，程序将退出）"));
    return Platform::FaultHandler::FilterResult::ExecuteHandler;
}

void recover()
{
    if (s_recoveryHandler) {
        try {
            s_recoveryHandler();
        } catch (const Platform::FaultException &) {
            // A fault in the handler is a crash of its own: the event delivery that ran us counts it.
            throw;
        } catch (const std::exception &e) {
            appendCrashLog(QStringLiteral("[RECOVERY-ERR] %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            appendCrashLog(QStringLiteral("[RECOVERY-ERR] unknown"));
        }
    }
    if (isUiSuppressed() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("已自动恢复"),
                                QStringLiteral("刚才的操作触发了一个错误，程序已自动恢复到安全状态，您可以继续操作。"
                                               "\n\n日志: ") +
                                    crashLogPath(),
                                QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    box->raise();
    box->activateWindow();
}

void crashCaughtInEvent()
{
    Platform::FaultHandler::faultCaught();
    countCrash();
    // The heavier recovery runs from the event loop, once the faulting delivery has unwound.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { recover(); });
}

int guardedExec()
{
    CrashCounter counter(counterClock());
    CrashCounter *const previous = std::exchange(s_activeCounter, &counter);
    const Platform::FaultScope scope(&sehFilter);
    // Ending the session, kill or Ctrl+C closes the windows as their close buttons do (the program
    // saves), and then ends the loop.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::requested, [](int signalNumber) {
        qInfo("收到终止信号 %d，正在关闭", signalNumber);
        QCoreApplication::quit();
    });
    int result = 0;
    for (;;) {
        try {
            result = QCoreApplication::exec();
            break;
        } catch (const Platform::FaultException &) {
            // A fault outside any event delivery: re-enter the loop after recovery.
            Platform::FaultHandler::faultCaught();
            countCrash();
            recover();
        }
    }
    s_activeCounter = previous;
    return result;
}

} // namespace CrashGuard
