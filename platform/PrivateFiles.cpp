#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace Platform::PrivateFiles {

bool makeFolder(const QString &path)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(absolute).isDir())
        return QFile::setPermissions(absolute, kFolderPermissions);
    // Parents first, each one created for the owner only; existing ones are left as they are.
    const QString parent = QFileInfo(absolute).absolutePath();
    if (parent != absolute && !QFileInfo(parent).isDir() && !makeFolder(parent))
        return false;
    if (QDir().mkdir(absolute, kFolderPermissions))
        return true;
    // Made meanwhile by somebody else.
    return QFileInfo(absolute).isDir() && QFile::setPermissions(absolute, kFolderPermissions);
}

bool openForWriting(QFileDevice &file, QIODevice::OpenMode mode)
{
    if (!file.open(mode))
        return false;
    file.setPermissions(kFilePermissions);
    return true;
}

bool restrictDescriptor(int fd)
{
    return fd >= 0 && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
}

bool restrictFile(const QString &path)
{
    if (!QFileInfo::exists(path))
        return true;
    return QFile::setPermissions(path, kFilePermissions);
}

bool tightenFolder(const QString &path)
{
    if (!QFileInfo(path).isDir())
        return true;
    bool ok = QFile::setPermissions(path, kFolderPermissions);
    // Links are left alone: tightening one would change whatever it points to.
    const QFileInfoList files = QDir(path).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &file : files)
        ok = QFile::setPermissions(file.absoluteFilePath(), kFilePermissions) && ok;
    return ok;
}

} // namespace Platform::PrivateFiles
