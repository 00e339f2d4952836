/*
 * Installs one handler for the four fault signals and one for SIGALRM. onFault builds an
 * ExceptionPointers, either from a code queued by raiseException or by mapping the signal. It then
 * ends the process through the raw reporter, throws FaultException when the thread's scope filter
 * accepts the fault, or hands it to the unhandled filter. State shared with callers: an in-flight
 * counter that faultCaught resets, the current fault for the watchdog, and per-thread scope
 * filters and stack bounds.
 */
#include "platform/FaultHandler.h"

#include "platform/ExceptionCodes.h"
#include "platform/FaultCode.h"
#include "platform/FaultException.h"
#include "platform/LocalTime.h"

#include <atomic>
#include <csignal>
#include <execinfo.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Platform {
namespace {

constexpr std::size_t kAltStackSize = 256 * 1024;
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

std::atomic<bool> s_installed{false};
std::atomic<FaultHandler::Filter> s_unhandledFilter{nullptr};
std::atomic<FaultHandler::RawReporter> s_rawReporter{nullptr};
std::atomic<unsigned> s_watchdogSeconds{10};
// Incremented on each onFault entry and set back to 0 only by faultCaught.
std::atomic<int> s_faultsInFlight{0};
pthread_t s_mainThread;
// The fault being handled, for the watchdog.
ExceptionPointers s_current;

thread_local FaultHandler::Filter t_scopeFilter = nullptr;
// Stays zero on threads that never ran prepareThread, so an overflow there is reported as an
// access violation.
thread_local StackBounds t_stack;

[[noreturn]] void reportRawAndExit(const ExceptionPointers *info, const char *reason)
{
    if (const FaultHandler::RawReporter reporter = s_rawReporter.load())
        reporter(info, reason);
    // _exit skips atexit handlers and stdio flushing, neither of which may run inside a signal
    // handler.
    _exit(1);
}

void onWatchdog(int, siginfo_t *, void *)
{
    // An alarm that nobody armed for a fault in flight is not ours to act on.
    if (s_faultsInFlight.load() == 0)
        return;
    reportRawAndExit(&s_current, "watchdog");
}

void onFault(int signalNumber, siginfo_t *si, void *context)
{
    ExceptionPointers info;
    // A signal queued from this process carries its code in sival_int (see raiseException) and has
    // no fault address of its own.
    const bool raised = si->si_code == SI_QUEUE && si->si_pid == getpid();
    if (raised) {
        info.code = static_cast<std::uint32_t>(si->si_value.sival_int);
    } else {
        info.code = exceptionCodeFor(signalNumber, si->si_code, reinterpret_cast<std::uintptr_t>(si->si_addr), t_stack);
        info.faultAddress = si->si_addr;
    }
    info.machineContext = context;
    info.signalNumber = signalNumber;
    info.signalCode = si->si_code;

    // fetch_add returns the old count, so any entry before faultCaught has reset it is treated as
    // nested.
    if (s_faultsInFlight.fetch_add(1) != 0)
        reportRawAndExit(&info, "nested fault");
    s_current = info;
    if (!raised && info.code == ExceptionCode::StackOverflow)
        reportRawAndExit(&info, "stack overflow");
    if (!pthread_equal(pthread_self(), s_mainThread))
        reportRawAndExit(&info, "worker thread");

    // Armed before the filters run, so a filter that hangs ends the process through onWatchdog.
    alarm(s_watchdogSeconds.load());
    if (t_scopeFilter && t_scopeFilter(&info) == FaultHandler::FilterResult::ExecuteHandler) {
        alarm(0);
        throw FaultException{info.code};
    }
    if (const FaultHandler::Filter filter = s_unhandledFilter.load())
        filter(&info);
    // Nobody ended the process: let the default action do it.
    alarm(0);
    // For a real fault, returning re-runs the faulting instruction, which now takes the default
    // action and ends the process. A queued signal has no instruction to repeat, so it is raised
    // again.
    signal(signalNumber, SIG_DFL);
    if (raised)
        raise(signalNumber);
}

void installAltStack()
{
    stack_t current{};
    // An enabled alternate stack of at least kAltStackSize is left in place.
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= kAltStackSize)
        return;
    const long page = sysconf(_SC_PAGESIZE);
    // One guard page below the stack, so an overflow of the handler faults instead of corrupting.
    void *memory = mmap(nullptr, kAltStackSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    mprotect(memory, page, PROT_NONE);
    stack_t altStack{};
    altStack.ss_sp = static_cast<char *>(memory) + page;
    altStack.ss_size = kAltStackSize;
    sigaltstack(&altStack, nullptr);
}

void cacheStackBounds()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return;
    void *address = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &address, &size) == 0) {
        t_stack.low = reinterpret_cast<std::uintptr_t>(address);
        t_stack.high = t_stack.low + size;
    }
    pthread_attr_destroy(&attr);
}

} // namespace

void FaultHandler::install()
{
    if (s_installed.exchange(true))
        return;
    s_mainThread = pthread_self();
    LocalTime::prepare();
    // backtrace() loads its unwinder on first use; do that now rather than inside a handler.
    void *frames[4];
    backtrace(frames, 4);
    prepareThread();

    struct sigaction action
    {
    };
    action.sa_sigaction = &onFault;
    // SA_NODEFER leaves the fault signals unblocked while the handler runs, so a fault inside it
    // re-enters onFault and is reported as nested. SA_ONSTACK lets a thread whose stack has
    // overflowed still run the handler.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kFaultSignals)
        sigaction(signalNumber, &action, nullptr);

    struct sigaction watchdog
    {
    };
    watchdog.sa_sigaction = &onWatchdog;
    watchdog.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&watchdog.sa_mask);
    sigaction(SIGALRM, &watchdog, nullptr);
}

bool FaultHandler::isInstalled()
{
    return s_installed.load();
}

void FaultHandler::prepareThread()
{
    installAltStack();
    cacheStackBounds();
}

FaultHandler::Filter FaultHandler::setUnhandledExceptionFilter(Filter filter)
{
    return s_unhandledFilter.exchange(filter);
}

void FaultHandler::setRawReporter(RawReporter reporter)
{
    s_rawReporter.store(reporter);
}

void FaultHandler::setWatchdogSeconds(unsigned seconds)
{
    s_watchdogSeconds.store(seconds);
}

__attribute__((noinline)) void FaultHandler::raiseException(std::uint32_t code)
{
    // Through a pointer the compiler cannot see through: the libc declaration says it never throws,
    // but the handler of the signal it sends may.
    int (*volatile send)(pthread_t, int, const sigval) = &pthread_sigqueue;
    sigval value{};
    value.sival_int = static_cast<int>(code);
    // pthread_sigqueue sets si_code to SI_QUEUE and si_pid to this process, which is how onFault
    // tells this path apart from a real fault.
    send(pthread_self(), SIGSEGV, value);
}

void FaultHandler::faultCaught()
{
    alarm(0);
    sigset_t signals;
    sigemptyset(&signals);
    for (int signalNumber : kFaultSignals)
        sigaddset(&signals, signalNumber);
    // Unblocks the fault signals in case they were left blocked on the way out of the handler.
    // Resetting the counter afterwards makes the next fault count as a new one.
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    s_faultsInFlight.store(0);
}

void FaultHandler::cancelWatchdog()
{
    alarm(0);
}

void FaultHandler::writeBacktrace(int fd)
{
    void *frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
}

// Scopes nest: each one saves the filter it replaces, and its destructor puts that filter back.
FaultScope::FaultScope(FaultHandler::Filter filter)
    : m_previous(t_scopeFilter)
{
    t_scopeFilter = filter;
}

FaultScope::~FaultScope()
{
    t_scopeFilter = m_previous;
}

} // namespace Platform
