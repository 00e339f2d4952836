#pragma once

#include <QString>

namespace Platform {

class Process
{
public:
    // Ends the process at once: no destructors, no atexit handlers, no buffered output.
    [[noreturn]] static void exitImmediately(int code);
    // Full path of the running executable ("" when unknown).
    static QString executablePath();
    static long processId();
    static long threadId();
};

} // namespace Platform
