/*
 * Makes folders and appends to, creates, rotates and copies files through open, write, read,
 * rename, stat and mkdir. RawLogEntry ties one log line to one open descriptor: the constructor
 * creates the folder, opens the log for appending and writes the time stamp. Each write() passes
 * its text straight through, and the destructor adds the line feed and closes. When the open
 * fails, every later step does nothing.
 */
#include "platform/RawFile.h"

#include "platform/FixedText.h"
#include "platform/LocalTime.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

bool RawFile::makePath(const char *folder)
{
    FixedText<4096> path;
    path.append(folder);
    if (path.size() == 0)
        return false;
    char *text = const_cast<char *>(path.data());
    // The loop runs up to size() so that the final zero ends the last component. For "/a/b", mkdir
    // is called on "/a" and then on "/a/b". Starting at 1 skips the leading slash.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (text[i] != '/' && text[i] != '\0')
            continue;
        const char saved = text[i];
        text[i] = '\0';
        // EEXIST counts as success, so parents that already exist are passed over. New folders get
        // mode 0700.
        if (::mkdir(text, 0700) != 0 && errno != EEXIST)
            return false;
        text[i] = saved;
    }
    return true;
}

int RawFile::openAppend(const char *path)
{
    return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

int RawFile::createExclusive(const char *path)
{
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

bool RawFile::writeAll(int fd, std::string_view data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        // An interrupted write is retried. A write of zero bytes returns false, so the loop cannot
        // spin.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void RawFile::close(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

bool RawFile::rotateIfLarger(const char *path, const char *older, long long limit)
{
    struct stat info
    {
    };
    // A missing file, or one below limit, is not rotated. rename replaces older in one step: with
    // a limit of 1048576, a 2 MB log moves to older.
    if (::stat(path, &info) != 0 || info.st_size < limit)
        return false;
    return ::rename(path, older) == 0;
}

void RawFile::copyFile(const char *path, int fd)
{
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Copying stops at end of file, at a read error or at the first failed write. Whatever was
        // copied up to then stays in fd.
        if (n <= 0 || !writeAll(fd, std::string_view(buffer, static_cast<std::size_t>(n))))
            break;
    }
    ::close(in);
}

RawLogEntry::RawLogEntry(const char *folder, const char *path)
{
    if (folder)
        RawFile::makePath(folder);
    m_fd = RawFile::openAppend(path);
    if (m_fd < 0)
        return;
    FixedText<64> stamp;
    LocalTime::appendLogStamp(stamp, LocalTime::now());
    stamp.appendChar(' ');
    RawFile::writeAll(m_fd, stamp.view());
}

RawLogEntry::~RawLogEntry()
{
    if (m_fd < 0)
        return;
    RawFile::writeAll(m_fd, "\n");
    RawFile::close(m_fd);
}

void RawLogEntry::write(std::string_view text)
{
    if (m_fd >= 0)
        RawFile::writeAll(m_fd, text);
}

} // namespace Platform
