/*
 * Checks symbolic links with lstat, which looks at the link itself, and resolves them with stat
 * and canonical paths, which follow it. A link's target is accepted only when it is owned by the
 * effective user and is either a regular file or a folder strictly inside root. moveAside renames
 * the link itself to a free, time-stamped name.
 */
#include "platform/ProfileLinks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace Platform::ProfileLinks {
namespace {

bool statOf(const QString &path, struct stat &info)
{
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

bool isLink(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

QString linkText(const QString &path)
{
    return QFileInfo(path).symLinkTarget();
}

QString ownFileBehind(const QString &path)
{
    if (!isLink(path))
        return QString();
    const QString target = QFileInfo(path).canonicalFilePath();
    struct stat info
    {
    };
    // A dangling or looping link has an empty canonical path and is refused before stat is called.
    // Ownership is compared with the effective user id.
    if (target.isEmpty() || !statOf(target, info) || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return QString();
    return target;
}

QString ownFolderBehind(const QString &path, const QString &root)
{
    if (!isLink(path))
        return QString();
    const QString target = QFileInfo(path).canonicalFilePath();
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    struct stat info
    {
    };
    if (target.isEmpty() || canonicalRoot.isEmpty() || !statOf(target, info) || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
        return QString();
    // Both paths are canonical, so testing the prefix with a trailing slash keeps siblings out:
    // with root /a/p, /a/p2 fails and /a/p/x passes. Root itself is refused.
    if (target == canonicalRoot || !target.startsWith(canonicalRoot + QLatin1Char('/')))
        return QString();
    return target;
}

Result<QString> moveAside(const QString &path, const QDateTime &now)
{
    const QString stem = path + QStringLiteral(".link-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate = stem;
    // The counter starts at 2, so the second name tried is stem-2. isLink also catches a dangling
    // link, which exists() does not see.
    for (int n = 2; QFileInfo::exists(candidate) || isLink(candidate); ++n)
        candidate = stem + QLatin1Char('-') + QString::number(n);
    // rename() acts on the link itself, never on what it points at.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(candidate).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(::strerror(errno));
        return Failure{ErrorKind::Io, QStringLiteral("无法移走链接 %1").arg(QDir::toNativeSeparators(path)), reason};
    }
    return candidate;
}

} // namespace Platform::ProfileLinks
