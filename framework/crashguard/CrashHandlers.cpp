/*
 * Installs the last-chance handlers and carries them out: each writes a crash-log entry, usually a
 * minidump, and most end the process. The paths that may run inside a signal or fault (appendRaw,
 * rawFaultReport, onTerminate, onPureCall, onAbortSignal) write only through the byte paths and
 * code texts that Prepared::refresh copied beforehand. That is why every install function calls
 * refresh before it hooks anything. The other paths (messageHandler, fatalExit,
 * onInvalidParameter) build QStrings and go through appendCrashLog. Dialogs appear only when
 * canShowDialog agrees and CRASHGUARD_NO_UI is unset.
 */
#include "framework/crashguard/CrashGuard.h"
#include "framework/crashguard/CrashGuardPlaces.h"

#include "framework/ErrorReport.h"
#include "framework/SehErrorTable.h"
#include "platform/CrtHandlers.h"
#include "platform/ExceptionPointers.h"
#include "platform/FaultException.h"
#include "platform/LocalTime.h"
#include "platform/PrivateFiles.h"
#include "platform/Process.h"
#include "platform/RawFile.h"
#include "platform/UserValueStore.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace CrashGuard {
namespace {

// Fixed texts written verbatim by onTerminate, onPureCall and onAbortSignal. The suffix is
// appended to a fatal message whose code isUnrecoverableSehCode accepts.
constexpr const char *kTerminateText = "[FTL] std::terminate：未捕获的 C++ 异常或 noexcept 违规";
constexpr const char *kPureCallText = "[FTL] pure virtual call（对象生命周期错误）";
constexpr const char *kAbortText = "[FTL] SIGABRT（abort/断言失败路径）";
constexpr const char *kUnrecoverableSuffix = "（此类错误无法安全恢复，程序将退出）";

// Holds whatever qInstallMessageHandler returned, so messageHandler can chain to it. It is atomic
// because messages can arrive on any thread.
std::atomic<QtMessageHandler> s_previousMessageHandler{nullptr};

// Appends one fixed entry with raw system calls only.
void appendRaw(std::string_view text)
{
    // Uses the byte paths Prepared::refresh copied, so no QString is built here. places()
    // refreshes once itself if nothing refreshed before.
    const Prepared::Places &places = Prepared::places();
    Platform::RawLogEntry entry(places.folder.data(), places.crashLog.data());
    entry.write(text);
}

// Dialogs only on the application object's thread, and only while a widget application exists.
bool canShowDialog()
{
    // qobject_cast rejects a non-widget application object, and widgets may only be used on the
    // application object's thread.
    const QCoreApplication *app = QCoreApplication::instance();
    return app && qobject_cast<const QApplication *>(app) && QThread::currentThread() == app->thread();
}

QString messageTag(QtMsgType type)
{
    // An out-of-enum value gets an empty tag.
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("[DBG]");
    case QtWarningMsg:
        return QStringLiteral("[WRN]");
    case QtCriticalMsg:
        return QStringLiteral("[CRT]");
    case QtFatalMsg:
        return QStringLiteral("[FTL]");
    case QtInfoMsg:
        return QStringLiteral("[INF]");
    }
    return QString();
}

// A report written without allocating, for faults that cannot take the normal path.
void rawFaultReport(const Platform::ExceptionPointers *info, const char *reason)
{
    // A null info is treated as code 0 and signal 0.
    const std::uint32_t code = info ? info->code : 0;
    std::string_view name = "E_SEH_UNKNOWN";
    std::string_view message;
    // Kept in this frame so that message, which may view it, stays valid until the final [FTL]
    // line is written.
    Platform::FixedText<128> unknownMessage;
    if (!Prepared::codeText(code, &name, &message)) {
        unknownMessage.append("未知系统异常 (code=0x").appendHex(code, 8).appendChar(')');
        message = unknownMessage.view();
    }
    {
        // Scoped so this entry ends before writeMiniDump appends its own [DUMP] entry to the same
        // log.
        const Prepared::Places &places = Prepared::places();
        Platform::RawLogEntry entry(places.folder.data(), places.crashLog.data());
        Platform::FixedText<64> stamp;
        Platform::LocalTime::appendLogStamp(stamp, Platform::LocalTime::now());
        Platform::FixedText<128> context;
        // Records the reason passed in by the fault handler and the signal number, e.g.
        // "reason=<reason> signal=11".
        context.append("reason=").append(reason).append(" signal=").appendDecimal(info ? info->signalNumber : 0);
        entry.write("[");
        entry.write(stamp.view());
        entry.write("] ERROR ");
        entry.write(name);
        // The task name is left empty: no task is known on this path.
        entry.write(" task=\n  message: ");
        entry.write(message);
        entry.write("\n  context: ");
        entry.write(context.view());
        entry.write("\n  stack:\n");
        // The backtrace goes straight to the open log's descriptor; when the log could not be
        // opened it is skipped.
        if (entry.isOpen())
            Platform::FaultHandler::writeBacktrace(entry.fd());
    }
    // The dump comes after the log entry, so the fault is on record even when no dump can be
    // written.
    writeMiniDump(info);
    Platform::FixedText<512> fatal;
    fatal.append("[FTL] ").append(message);
    if (isUnrecoverableSehCode(code))
        fatal.append(kUnrecoverableSuffix);
    // The closing [FTL] line is a separate entry of its own.
    appendRaw(fatal.view());
}

} // namespace

void installUnhandledExceptionFilter()
{
    // Refreshing first means the raw reporter has its places and code texts ready for a fault that
    // arrives right after install().
    Prepared::refresh();
    Platform::FaultHandler::install();
    Platform::FaultHandler::setRawReporter(&rawFaultReport);
    Platform::FaultHandler::setUnhandledExceptionFilter(&unhandledExceptionFilter);
}

void installMessageHandler()
{
    // The folder must exist before rotation and the first append. The later refresh copies the
    // places once more.
    Platform::PrivateFiles::makeFolder(dataDirectory());
    Platform::PrivateFiles::tightenFolder(dataDirectory());
    rotateCrashLog();
    Prepared::refresh();
    // Chains to the previous handler, which messageHandler calls first.
    s_previousMessageHandler.store(qInstallMessageHandler(&messageHandler));
}

void installCrtHandlers()
{
    Prepared::refresh();
    // std::terminate, pure virtual calls and invalid CRT parameters each end in onTerminate,
    // onPureCall or onInvalidParameter.
    std::set_terminate(&onTerminate);
    Platform::CrtHandlers::setPureCallHandler(&onPureCall);
    Platform::CrtHandlers::setInvalidParameterHandler(&onInvalidParameter);
    // The run time here shows no abort dialog and sends no fault report: nothing to switch off.
    Platform::CrtHandlers::setAbortSignalHandler(&onAbortSignal);
    // The local-dump values are also registered here, so installing the CRT handlers stores them
    // too.
    registerWerLocalDumps();
}

void registerWerLocalDumps()
{
    // Only the values are stored: nothing here writes local dumps, so the folder is not created.
    const QString dumps = dumpsDirectory();
    // The executable path is cut to its first 260 characters before its file name is taken. When
    // no name results, nothing is stored.
    const QString executable = QFileInfo(Platform::Process::executablePath().left(260)).fileName();
    if (executable.isEmpty())
        return;
    // The same three values are written under one key for this executable and one for
    // QtWebEngineProcess.exe.
    Platform::UserValueStore store(userValueStorePath());
    const QList<Platform::UserValueStore::NamedValue> values{
        {QStringLiteral("DumpFolder"), {Platform::UserValueStore::Type::ExpandString, QDir::toNativeSeparators(dumps)}},
        {QStringLiteral("DumpType"), {Platform::UserValueStore::Type::Dword, 1u}},
        {QStringLiteral("DumpCount"), {Platform::UserValueStore::Type::Dword, 10u}},
    };
    for (const QString &name : {executable, QStringLiteral("QtWebEngineProcess.exe")}) {
        store.setValues(QStringLiteral("Software\\Microsoft\\Windows\\Windows Error Reporting\\LocalDumps\\") + name,
                        values);
    }
}

bool isUiSuppressed()
{
    // Any non-empty value of CRASHGUARD_NO_UI turns off the dialogs here, in messageHandler and in
    // recover.
    return !qEnvironmentVariableIsEmpty("CRASHGUARD_NO_UI");
}

void fatalExit(const QString &message)
{
    // The log is written before any dialog, so the failure is recorded even if the dialog never
    // closes.
    appendCrashLog(QStringLiteral("[FTL] ") + message);
    if (!isUiSuppressed() && canShowDialog()) {
        // The watchdog is cancelled before the modal dialog waits for the user.
        Platform::FaultHandler::cancelWatchdog();
        QMessageBox box(QMessageBox::Critical, QStringLiteral("程序崩溃"),
                        QStringLiteral("程序遇到致命错误，即将关闭。\n\n%1\n\n日志: %2\nDump: %3")
                            .arg(message, crashLogPath(), dataDirectory()),
                        QMessageBox::Ok);
        box.exec();
    }
    // The process ends with exit code 1 whether or not a dialog was shown.
    Platform::Process::exitImmediately(1);
}

Platform::FaultHandler::FilterResult unhandledExceptionFilter(const Platform::ExceptionPointers *info)
{
    // No return is needed: fatalExit never returns.
    const Framework::ErrorReport report = Framework::ErrorReport::fromSehException(info ? info->code : 0, info);
    appendCrashLog(report.toString());
    writeMiniDump(info);
    fatalExit(report.message);
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The previous handler runs first, so its output is unaffected by what follows.
    if (const QtMessageHandler previous = s_previousMessageHandler.load())
        previous(type, context, message);
    const QString tag = messageTag(type);
    // One pass: a placeholder inside the message or the file name stays as it is.
    appendCrashLog(QStringLiteral("%1 %2 (%3:%4)")
                       .arg(tag, message, context.file ? QString::fromUtf8(context.file) : QString(),
                            QString::number(context.line)));
    // Warnings and worse are also echoed to stderr and flushed at once.
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(stderr, "%s %s\n", tag.toLocal8Bit().constData(), message.toLocal8Bit().constData());
        std::fflush(stderr);
    }
    // Qt aborts by itself after a fatal message returns from the handler, so this only dumps and
    // shows the dialog.
    if (type == QtFatalMsg) {
        writeMiniDump(nullptr);
        if (!isUiSuppressed() && canShowDialog()) {
            QMessageBox box(QMessageBox::Critical, QStringLiteral("严重错误"),
                            QStringLiteral("程序遇到严重错误，即将关闭。\n\n") + message, QMessageBox::Ok);
            box.exec();
        }
    }
}

void onTerminate()
{
    const char *what = nullptr;
    bool faultInFlight = false;
    std::uint32_t faultCode = 0;
    Platform::FixedText<64> faultText;
    // With no active exception, only the fixed text is logged. Rethrowing is the only way to learn
    // the exception's type.
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (const Platform::FaultException &fault) {
            faultInFlight = true;
            faultCode = fault.code;
            faultText.append("fault 0x").appendHex(fault.code, 8);
            // faultText lives in this frame, so what stays valid for the log entry below.
            what = faultText.data();
        } catch (...) {
        }
    }
    {
        // Written raw, because terminate can arrive in any state, including inside a handler.
        const Prepared::Places &places = Prepared::places();
        Platform::RawLogEntry entry(places.folder.data(), places.crashLog.data());
        entry.write(kTerminateText);
        if (what) {
            entry.write(" what(): ");
            entry.write(what);
        }
    }
    // A fault that could not unwind (it met a destructor or other noexcept code) was reported and
    // dumped when it was raised; it ends the process like every other fault that cannot be recovered.
    if (faultInFlight) {
        QString name;
        // The default shows the code as eight zero-padded lowercase hex digits (0x1D becomes
        // 0000001d). lookupSehCode replaces it for a known code.
        QString message = QStringLiteral("未知系统异常 (code=0x%1)").arg(faultCode, 8, 16, QLatin1Char('0'));
        Framework::lookupSehCode(faultCode, &name, &message);
        // fatalExit does not return, so a fault never reaches the abort below.
        fatalExit(message + QString::fromUtf8(kUnrecoverableSuffix));
    }
    // std::abort raises SIGABRT, which reaches onAbortSignal. The once-only dump keeps that second
    // handler from writing another dump.
    writeMiniDumpOnce();
    std::abort();
}

void onPureCall()
{
    // Only raw writes here, since the object state that led to the call cannot be relied on.
    appendRaw(kPureCallText);
    writeMiniDumpOnce();
    std::abort();
}

void onInvalidParameter(const char *expression, const char *function, const char *file, unsigned line)
{
    // The text is built from function, expression, file and line, in that order.
    appendCrashLog(QStringLiteral("[FTL] CRT 非法参数：%1 %2 (%3:%4)")
                       .arg(QString::fromUtf8(function), QString::fromUtf8(expression), QString::fromUtf8(file),
                            QString::number(line)));
    writeMiniDumpOnce();
    std::abort();
}

void onAbortSignal(int)
{
    // The dump was usually taken by the handler that called abort, so writeMiniDumpOnce does
    // nothing then. After logging, the default abort behaviour follows.
    appendRaw(kAbortText);
    writeMiniDumpOnce();
    Platform::CrtHandlers::raiseDefaultAbort();
}

} // namespace CrashGuard
