/*
 * Replaces a file with a named pipe, so that a reader's open blocks until feed() opens the pipe
 * for writing.
 */
#include "tests/support/PipeFile.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace TestSupport {

PipeFile::PipeFile(const QString &path)
    : m_path(path)
{
#ifdef Q_OS_UNIX
    // Any existing file is removed first, since mkfifo fails on an existing path.
    QFile::remove(path);
    m_ready = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#endif
}

PipeFile::~PipeFile()
{
#ifdef Q_OS_UNIX
    // Only when nothing was fed: a non-blocking write open fails at once unless a reader is
    // waiting. A waiting reader gets "{}" and is released.
    if (m_ready && !m_fed) {
        // Only a reader already waiting is released; without one, the open fails at once.
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, "{}", 2);
            ::close(fd);
        }
        QFile::remove(m_path);
    }
#endif
}

bool PipeFile::feed(const QByteArray &bytes)
{
#ifdef Q_OS_UNIX
    if (!m_ready || m_fed)
        return false;
    // Marked as fed before opening, so a failed feed is not retried and the destructor does not
    // write.
    m_fed = true;
    // Blocks until a reader opens the pipe.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    // Loops over partial writes and retries on EINTR; a failed or zero-length write ends the loop.
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += written;
    }
    ::close(fd);
    QFile::remove(m_path);
    // True only when every byte reached the pipe.
    return done == bytes.size();
#else
    Q_UNUSED(bytes)
    return false;
#endif
}

} // namespace TestSupport
