#pragma once

#include <cstddef>
#include <string_view>

namespace Platform {

// File access through raw system calls only, for use inside signal handlers.
class RawFile
{
public:
    // Creates the folder and its missing parents.
    static bool makePath(const char *folder);
    // Opens for appending (created when missing); -1 on failure.
    static int openAppend(const char *path);
    // Creates a file that must not exist yet; -1 on failure (errno EEXIST when it exists).
    static int createExclusive(const char *path);
    static bool writeAll(int fd, std::string_view data);
    static void close(int fd);
    // When the file at path holds limit bytes or more, it replaces the file at older; false when it
    // stays (small enough, missing, or the rename failed).
    static bool rotateIfLarger(const char *path, const char *older, long long limit);
    // Copies the whole content of the file at path to fd.
    static void copyFile(const char *path, int fd);
};

// One entry of a line-oriented log, written with raw system calls: local time stamp
// "yyyy-MM-dd hh:mm:ss.zzz ", the pieces written in between, and a final line feed.
class RawLogEntry
{
public:
    RawLogEntry(const char *folder, const char *path);
    ~RawLogEntry();
    RawLogEntry(const RawLogEntry &) = delete;
    RawLogEntry &operator=(const RawLogEntry &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    void write(std::string_view text);

private:
    int m_fd = -1;
};

} // namespace Platform
