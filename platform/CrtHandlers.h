#pragma once

namespace Platform {

// The C and C++ run-time's last-chance hooks: pure-virtual calls (the C++ ABI's hook), invalid
// parameters (a handler with an entry point that callers use to report one) and SIGABRT.
class CrtHandlers
{
public:
    using PureCallHandler = void (*)();
    // All texts UTF-8, any of them may be null.
    using InvalidParameterHandler = void (*)(const char *expression, const char *function, const char *file,
                                             unsigned line);
    using AbortSignalHandler = void (*)(int signalNumber);

    static PureCallHandler setPureCallHandler(PureCallHandler handler);
    static InvalidParameterHandler setInvalidParameterHandler(InvalidParameterHandler handler);
    // Reports an invalid parameter: calls the handler, then aborts.
    [[noreturn]] static void invalidParameter(const char *expression, const char *function, const char *file,
                                              unsigned line);
    static void setAbortSignalHandler(AbortSignalHandler handler);
    // Puts SIGABRT back to its default action and raises it.
    static void raiseDefaultAbort();
};

} // namespace Platform
