#pragma once

#include <QFileDevice>
#include <QString>

// The client's folders and files hold credentials, conversations and crash data: they are kept for
// their owner only (new folders 0700, new files 0600). Tightening an existing one takes every right
// away from group and others and leaves the owner's as they are; a symbolic link is never tightened,
// nor what it points at. Failures are returned, never thrown.
namespace Platform::PrivateFiles {

inline constexpr QFileDevice::Permissions kFolderPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Creates the folder and every missing parent for the owner only; an existing folder is tightened.
// False only when the folder does not exist afterwards.
bool makeFolder(const QString &path);
// Opens a QFile or QSaveFile for writing and makes it owner-only before it holds any data. Only a
// failure to open is an error: a file system without modes still gets its save.
bool openForWriting(QFileDevice &file, QIODevice::OpenMode mode = QIODevice::WriteOnly);
// The same for an open descriptor (a file that another library opened).
bool restrictDescriptor(int fd);
// An existing file made owner-only; a missing file is no error.
bool restrictFile(const QString &path);
// The folder made owner-only, and every file directly in it (copies and logs of earlier versions).
bool tightenFolder(const QString &path);

} // namespace Platform::PrivateFiles
