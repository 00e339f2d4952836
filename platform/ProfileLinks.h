#pragma once

#include "platform/Result.h"

#include <QDateTime>
#include <QString>

// Symbolic links where the client keeps a file or folder of its own. A link the person made to a
// file of their own is followed; whatever else a link points at is never written through, and the
// link itself is renamed aside so the client can go on with a file of its own.
namespace Platform::ProfileLinks {

// The name itself is a symbolic link (a dangling one too).
bool isLink(const QString &path);
// Where the link points, as written in it: for messages.
QString linkText(const QString &path);
// The canonical path behind a link when that is a regular file of this process's owner; empty
// otherwise (a dangling link, a folder, a device, another owner's file, a path that is no link).
QString ownFileBehind(const QString &path);
// The same for a folder of this owner that lies inside root.
QString ownFolderBehind(const QString &path, const QString &root);
// Renames the link, never what it points at, to "<name>.link-yyyyMMdd-HHmmss" in its folder
// ("-2", "-3", … when taken); the new path.
Result<QString> moveAside(const QString &path, const QDateTime &now = QDateTime::currentDateTime());

} // namespace Platform::ProfileLinks
