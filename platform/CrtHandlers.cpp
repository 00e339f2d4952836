/*
 * Keeps process-wide last-chance handlers for pure-virtual calls and invalid parameters in
 * atomics, and each setter returns the handler it replaces. Each reporting path calls the
 * registered handler, if any, and then aborts. The SIGABRT functions install a handler or send the
 * signal to its default action.
 */
#include "platform/CrtHandlers.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace Platform {
namespace {

std::atomic<CrtHandlers::PureCallHandler> s_pureCall{nullptr};
std::atomic<CrtHandlers::InvalidParameterHandler> s_invalidParameter{nullptr};

} // namespace

CrtHandlers::PureCallHandler CrtHandlers::setPureCallHandler(PureCallHandler handler)
{
    return s_pureCall.exchange(handler);
}

CrtHandlers::InvalidParameterHandler CrtHandlers::setInvalidParameterHandler(InvalidParameterHandler handler)
{
    return s_invalidParameter.exchange(handler);
}

void CrtHandlers::invalidParameter(const char *expression, const char *function, const char *file, unsigned line)
{
    if (const InvalidParameterHandler handler = s_invalidParameter.load())
        handler(expression, function, file, line);
    // Also reached when no handler is set or the handler returns, so this call never returns.
    std::abort();
}

void CrtHandlers::setAbortSignalHandler(AbortSignalHandler handler)
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, nullptr);
}

void CrtHandlers::raiseDefaultAbort()
{
    // A handler installed by setAbortSignalHandler runs with SIGABRT blocked, because SA_NODEFER
    // is not set. SIGABRT is therefore unblocked here; otherwise raise would leave it pending
    // instead of ending the process.
    signal(SIGABRT, SIG_DFL);
    sigset_t abortOnly;
    sigemptyset(&abortOnly);
    sigaddset(&abortOnly, SIGABRT);
    pthread_sigmask(SIG_UNBLOCK, &abortOnly, nullptr);
    raise(SIGABRT);
}

} // namespace Platform

// The C++ ABI calls this for a call through a pure virtual function; this definition replaces the
// run-time's so that the registered handler sees it first.
extern "C" void __cxa_pure_virtual()
{
    if (const Platform::CrtHandlers::PureCallHandler handler = Platform::s_pureCall.load())
        handler();
    std::abort();
}
