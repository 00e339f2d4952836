/*
 * Reads and sets a path's permission bits through stat and chmod.
 */
#include "tests/support/FileMode.h"

#include <QFile>

#include <sys/stat.h>

namespace TestSupport {

int fileMode(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // Drops the file-type bits: a regular file's 0100600 becomes 0600.
    return static_cast<int>(info.st_mode & 07777);
}

bool setFileMode(const QString &path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)) == 0;
}

} // namespace TestSupport
