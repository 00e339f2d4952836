/*
 * Static helpers that report on, or end, the running process, each through a single POSIX or Linux
 * system call.
 */
#include "platform/Process.h"

#include <QFile>

#include <climits>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

void Process::exitImmediately(int code)
{
    _exit(code);
}

QString Process::executablePath()
{
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so only n bounds the bytes taken; a failure (-1) gives
    // the empty string.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return QString();
    return QFile::decodeName(QByteArray(buffer, static_cast<int>(n)));
}

long Process::processId()
{
    return static_cast<long>(getpid());
}

long Process::threadId()
{
    return static_cast<long>(syscall(SYS_gettid));
}

} // namespace Platform
