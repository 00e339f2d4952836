#pragma once

#include "platform/FaultHandler.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <functional>

namespace Platform {
struct ExceptionPointers;
}

// Records every failure the program cannot handle in its normal flow, keeps the crash log and the
// dumps, and ends the process in an orderly way when it must. Nothing here throws to its caller.
namespace CrashGuard {

// Installation, in this order, before anything else in main().
void installUnhandledExceptionFilter();
void installMessageHandler();
void installCrtHandlers();
void registerWerLocalDumps();

// Places, computed afresh at each call.
QString dataDirectory();
QString crashLogPath();
QString dumpsDirectory();
QString newDumpPath();
// The per-user value store that holds the local-dump settings.
QString userValueStorePath();

void appendCrashLog(const QString &text);
// Moves a crash log of 5 MiB or more to crashLogOlderPath(), replacing the older one there.
void rotateCrashLog();
QString crashLogOlderPath();
void writeMiniDump(const Platform::ExceptionPointers *info);
void writeMiniDumpOnce();
[[noreturn]] void fatalExit(const QString &message);
bool isUiSuppressed();

// Last-chance handlers.
Platform::FaultHandler::FilterResult unhandledExceptionFilter(const Platform::ExceptionPointers *info);
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
void onTerminate();
void onPureCall();
void onInvalidParameter(const char *expression, const char *function, const char *file, unsigned line);
void onAbortSignal(int signalNumber);

// The guarded event loop.
int guardedExec();
void setRecoveryHandler(std::function<void()> &&handler);
void recover();
Platform::FaultHandler::FilterResult sehFilter(const Platform::ExceptionPointers *info);
[[noreturn]] void fatalTooManyCrashes();
bool isUnrecoverableSehCode(std::uint32_t code);
// A fault was caught while an event was delivered: count it, and recover from the event loop
// right after the faulting event (or end the process when crashes come too fast).
void crashCaughtInEvent();
// The clock of the crash counter, in milliseconds since the epoch (the system clock when empty).
void setCrashClock(std::function<qint64()> clock);

} // namespace CrashGuard
