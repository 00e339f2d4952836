/*
 * Keeps pictures as files in one folder, under random names ending in the extension of their
 * sniffed format. keep checks the bytes before writing them whole. Every other method turns a name
 * into a path through pathOf, which refuses names that are not plain, so a bad name reads as
 * absent. read caps the bytes it returns and re-checks their format, and dataUrl and remove build
 * on read and pathOf.
 */
#include "chat/PictureStore.h"

#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <utility>

PictureStore::PictureStore(QString folder)
    : m_folder(std::move(folder))
{}

QString PictureStore::folderBeside(const QString &dataFilePath)
{
    return QFileInfo(dataFilePath).absolutePath() + QStringLiteral("/pictures");
}

PictureStore::Type PictureStore::typeOf(const QByteArray &bytes)
{
    return pictureFormatOf(bytes);
}

QSize PictureStore::declaredSize(const QByteArray &bytes, Type type)
{
    return declaredPictureSize(bytes, type);
}

QString PictureStore::mimeTypeOf(Type type)
{
    switch (type) {
    case Type::Png:
        return QStringLiteral("image/png");
    case Type::Jpeg:
        return QStringLiteral("image/jpeg");
    case Type::Gif:
        return QStringLiteral("image/gif");
    case Type::Webp:
        return QStringLiteral("image/webp");
    case Type::None:
        break;
    }
    return QString();
}

QString PictureStore::extensionOf(Type type)
{
    switch (type) {
    case Type::Png:
        return QStringLiteral("png");
    case Type::Jpeg:
        return QStringLiteral("jpg");
    case Type::Gif:
        return QStringLiteral("gif");
    case Type::Webp:
        return QStringLiteral("webp");
    case Type::None:
        break;
    }
    return QString();
}

bool PictureStore::isPlainName(const QString &name)
{
    // Refuses empty names, names over 255 characters, any name containing ".." (so "a..png" too),
    // and absolute paths; "." is refused at the end.
    if (name.isEmpty() || name.size() > 255 || name.contains(QLatin1String("..")) || QDir::isAbsolutePath(name))
        return false;
    for (const QChar c : name) {
        // Separators, drive colons and control characters are refused, so a name like "sub/x.png"
        // never reaches another folder.
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return name != QLatin1String(".");
}

Platform::Result<QString> PictureStore::keep(const QByteArray &bytes) const
{
    const auto refused = [](Platform::ErrorKind kind, const QString &reason) {
        return Platform::Failure{kind, reason, reason};
    };
    // Size is checked before sniffing, so oversized input is refused without its header being
    // read.
    if (bytes.size() > kMaxBytes)
        return refused(Platform::ErrorKind::TooLarge, QStringLiteral("图片超过 %1 字节").arg(kMaxBytes));
    const Type type = typeOf(bytes);
    const QSize size = declaredSize(bytes, type);
    if (type == Type::None || !size.isValid())
        return refused(Platform::ErrorKind::NotAnImage,
                       type == Type::None
                           ? QStringLiteral("不是 PNG、JPEG、GIF 或 WebP 图片（%1 字节）").arg(bytes.size())
                           : QStringLiteral("图片头不完整（%1 字节）").arg(bytes.size()));
    // The product is taken in 64 bits: 70000×70000 is 4.9 billion, which would overflow int.
    if (qint64(size.width()) * size.height() > kMaxPixels)
        return refused(Platform::ErrorKind::TooLarge,
                       QStringLiteral("图片声明的尺寸 %1×%2 过大").arg(size.width()).arg(size.height()));
    // The name carries no part of the input, so it always passes isPlainName; only the name is
    // returned, not the path.
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + u'.' + extensionOf(type);
    if (Platform::Result<void> written =
            Platform::replaceFileWhole(pathOf(name), bytes, Platform::FileKind::PrivateData);
        !written)
        return written.failure();
    return name;
}

QString PictureStore::pathOf(const QString &name) const
{
    return isPlainName(name) ? m_folder + u'/' + name : QString();
}

bool PictureStore::holds(const QString &name) const
{
    const QString path = pathOf(name);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QByteArray PictureStore::read(const QString &name, Type *type) const
{
    const QString path = pathOf(name);
    if (path.isEmpty())
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxBytes)
        return QByteArray();
    // Reads at most one byte past the limit, so a file that grew after the size check still shows
    // as too large.
    QByteArray bytes = file.read(kMaxBytes + 1);
    const Type found = typeOf(bytes);
    if (bytes.size() > kMaxBytes || found == Type::None)
        return QByteArray();
    // The type is set only on success; on failure the caller's value is left untouched.
    if (type)
        *type = found;
    return bytes;
}

QString PictureStore::dataUrl(const QString &name) const
{
    Type type = Type::None;
    const QByteArray bytes = read(name, &type);
    // Any read failure gives an empty string instead of a URL.
    if (bytes.isEmpty())
        return QString();
    return QStringLiteral("data:%1;base64,").arg(mimeTypeOf(type)) + QString::fromLatin1(bytes.toBase64());
}

QStringList PictureStore::remove(const QStringList &names, const QSet<QString> &stillReferenced) const
{
    QStringList removed;
    for (const QString &name : names) {
        // Names still referenced are kept, and a name already removed is skipped. The result lists
        // only files actually deleted, so missing files and failed deletions are left out.
        if (stillReferenced.contains(name) || removed.contains(name))
            continue;
        const QString path = pathOf(name);
        if (!path.isEmpty() && QFile::remove(path))
            removed.append(name);
    }
    return removed;
}
