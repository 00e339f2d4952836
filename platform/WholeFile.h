#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace Platform {

enum class FileKind {
    // The client's own data: a missing folder is made for the owner only, the file is owner-only
    // before it holds any data.
    PrivateData,
    // A file the person chose: its folder must exist, the file gets the usual mode.
    UserDocument,
};

// Writes every byte to an open device, checking each write. A failure is of kind Io with a fixed
// Chinese message; its detail is the system's reason.
Result<void> writeEvery(QIODevice &device, const QByteArray &bytes);

// Replaces the file at path whole or leaves what was there untouched: a save file is opened,
// written, flushed and committed by a rename, every step checked. For PrivateData, where path is a
// symbolic link, the owner's regular file it points at is replaced (the link stays, and that file's
// mode); a link to anything else is refused and nothing is written.
Result<void> replaceFileWhole(const QString &path, const QByteArray &bytes, FileKind kind,
                              QIODevice::OpenMode extraMode = {});

} // namespace Platform
