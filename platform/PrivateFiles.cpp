#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace Platform::PrivateFiles {
namespace {

// Tightening only takes rights away from group and others: whatever the owner chose for himself
// (a folder made read-only, say) stays as it was.
constexpr mode_t kOthers = S_IRWXG | S_IRWXO;

bool dropOthers(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info
    {
    };
    if (::lstat(name.constData(), &info) != 0)
        return false;
    // A mode is never changed through a link: it would change whatever the link points at.
    if (S_ISLNK(info.st_mode) || (info.st_mode & kOthers) == 0)
        return true;
    return ::chmod(name.constData(), info.st_mode & 07777 & ~kOthers) == 0;
}

} // namespace

bool makeFolder(const QString &path)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    // A folder that exists stays usable even where its mode cannot be changed.
    if (QFileInfo(absolute).isDir()) {
        dropOthers(absolute);
        return true;
    }
    // Parents first, each one created for the owner only; existing ones are left as they are.
    const QString parent = QFileInfo(absolute).absolutePath();
    if (parent != absolute && !QFileInfo(parent).isDir() && !makeFolder(parent))
        return false;
    if (QDir().mkdir(absolute, kFolderPermissions))
        return true;
    // Made meanwhile by somebody else.
    if (!QFileInfo(absolute).isDir())
        return false;
    dropOthers(absolute);
    return true;
}

bool openForWriting(QFileDevice &file, QIODevice::OpenMode mode)
{
    if (!file.open(mode))
        return false;
    restrictDescriptor(file.handle());
    return true;
}

bool restrictDescriptor(int fd)
{
    struct stat info
    {
    };
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return false;
    if ((info.st_mode & kOthers) == 0)
        return true;
    return ::fchmod(fd, info.st_mode & 07777 & ~kOthers) == 0;
}

bool restrictFile(const QString &path)
{
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return true;
    return dropOthers(path);
}

bool tightenFolder(const QString &path)
{
    if (!QFileInfo(path).isDir())
        return true;
    bool ok = dropOthers(path);
    // Links are left alone: tightening one would change whatever it points to.
    const QFileInfoList files = QDir(path).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &file : files)
        ok = dropOthers(file.absoluteFilePath()) && ok;
    return ok;
}

} // namespace Platform::PrivateFiles
