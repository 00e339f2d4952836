#pragma once

#include "platform/ExceptionPointers.h"

#include <cstdint>

namespace Platform {

// Hardware faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL) turned into exceptions with Windows codes.
//
// A fault on a thread inside a FaultScope is handed to the scope's filter; when the filter
// answers ExecuteHandler, the handler throws FaultException out of the faulting instruction (code
// built with -fnon-call-exceptions unwinds from it). Every other fault goes to the unhandled filter.
// A real stack overflow, a fault while another is being handled, a fault on a thread other than the
// installing one, and a handler that does not finish within the watchdog time go to the raw
// reporter instead (raw system calls only) and end the process with code 1.
class FaultHandler
{
public:
    enum class FilterResult { ContinueSearch, ExecuteHandler };
    using Filter = FilterResult (*)(const ExceptionPointers *info);
    // reason: a short ASCII text ("stack overflow", "nested fault", "worker thread", "watchdog").
    using RawReporter = void (*)(const ExceptionPointers *info, const char *reason);

    // Installs the handlers and an alternate signal stack for the calling thread, and caches its
    // stack bounds. Call once, early, on the main thread.
    static void install();
    static bool isInstalled();
    // Alternate stack and stack bounds for a thread the program starts itself.
    static void prepareThread();

    static Filter setUnhandledExceptionFilter(Filter filter);
    static void setRawReporter(RawReporter reporter);
    static void setWatchdogSeconds(unsigned seconds);

    // Sends code through the real fault path of the calling thread, as a fault would.
    static void raiseException(std::uint32_t code);

    // Called by whoever catches FaultException: unblocks the fault signals, stops the watchdog and
    // ends the fault in flight.
    static void faultCaught();
    static void cancelWatchdog();

    // Writes the calling thread's stack (one frame per line) to fd; async-signal-safe after install.
    static void writeBacktrace(int fd);
};

// While alive, faults on the constructing thread go to filter first.
class FaultScope
{
public:
    explicit FaultScope(FaultHandler::Filter filter);
    ~FaultScope();
    FaultScope(const FaultScope &) = delete;
    FaultScope &operator=(const FaultScope &) = delete;

private:
    FaultHandler::Filter m_previous;
};

} // namespace Platform
