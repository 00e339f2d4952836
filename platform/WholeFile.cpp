#include "platform/WholeFile.h"

#include "platform/PrivateFiles.h"
#include "platform/ProfileLinks.h"

#include <QFileInfo>
#include <QSaveFile>

namespace Platform {
namespace {
Failure failed(const QString &path, const QString &reason)
{
    return {ErrorKind::Io, QStringLiteral("无法写入文件 %1").arg(path), reason};
}
} // namespace

Result<void> writeEvery(QIODevice &device, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = device.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return Failure{ErrorKind::Io, QStringLiteral("写入中断"), device.errorString()};
        done += written;
    }
    return {};
}

Result<void> replaceFileWhole(const QString &path, const QByteArray &bytes, FileKind kind,
                              QIODevice::OpenMode extraMode)
{
    const bool privateData = kind == FileKind::PrivateData;
    // A link to a file of the owner's own is followed: the file it points at is replaced, keeping
    // the link and that file's mode. Through any other link nothing is written.
    QString target = path;
    const bool throughLink = privateData && ProfileLinks::isLink(path);
    if (throughLink) {
        target = ProfileLinks::ownFileBehind(path);
        if (target.isEmpty())
            return failed(path, QStringLiteral("a symbolic link to something other than a file of the owner"));
    }
    // The folder may have been removed while the program ran.
    if (privateData && !throughLink && !PrivateFiles::makeFolder(QFileInfo(path).absolutePath()))
        return failed(path, QStringLiteral("cannot create the folder"));
    QSaveFile file(target);
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | extraMode;
    if (!(privateData && !throughLink ? PrivateFiles::openForWriting(file, mode) : file.open(mode)))
        return failed(path, file.errorString());
    if (const Result<void> written = writeEvery(file, bytes); !written) {
        file.cancelWriting();
        return failed(path, written.failure().detail);
    }
    // QSaveFile::commit does not notice a failure of its own last flush.
    if (!file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return failed(path, reason);
    }
    if (!file.commit())
        return failed(path, file.errorString());
    return {};
}

} // namespace Platform
