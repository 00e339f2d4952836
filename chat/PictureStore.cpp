#include "chat/PictureStore.h"

#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <climits>
#include <utility>

namespace {

quint32 bigEndian16(const QByteArray &bytes, qsizetype at)
{
    return (quint32(quint8(bytes[at])) << 8) | quint8(bytes[at + 1]);
}

quint32 bigEndian32(const QByteArray &bytes, qsizetype at)
{
    return (bigEndian16(bytes, at) << 16) | bigEndian16(bytes, at + 2);
}

quint32 littleEndian(const QByteArray &bytes, qsizetype at, int count)
{
    quint32 value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

QSize pngSize(const QByteArray &bytes)
{
    // The first chunk is IHDR: width and height, big-endian.
    if (bytes.size() < 24 || bytes.mid(12, 4) != "IHDR")
        return QSize();
    return QSize(int(qMin<quint32>(bigEndian32(bytes, 16), INT_MAX)),
                 int(qMin<quint32>(bigEndian32(bytes, 20), INT_MAX)));
}

QSize gifSize(const QByteArray &bytes)
{
    if (bytes.size() < 10)
        return QSize();
    return QSize(int(littleEndian(bytes, 6, 2)), int(littleEndian(bytes, 8, 2)));
}

QSize jpegSize(const QByteArray &bytes)
{
    // Segments follow the start marker until a start of frame, which holds the size.
    qsizetype at = 2;
    while (at + 4 <= bytes.size()) {
        if (quint8(bytes[at]) != 0xFF)
            return QSize();
        const quint8 marker = quint8(bytes[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // no length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // end of image, start of scan: no frame header came
            return QSize();
        const qsizetype length = bigEndian16(bytes, at + 2);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || at + 9 > bytes.size())
                return QSize();
            return QSize(int(bigEndian16(bytes, at + 7)), int(bigEndian16(bytes, at + 5)));
        }
        if (length < 2)
            return QSize();
        at += 2 + length;
    }
    return QSize();
}

QSize webpSize(const QByteArray &bytes)
{
    if (bytes.size() < 30)
        return QSize();
    const QByteArray chunk = bytes.mid(12, 4);
    if (chunk == "VP8X") // canvas size minus one, 24 bits each
        return QSize(int(littleEndian(bytes, 24, 3)) + 1, int(littleEndian(bytes, 27, 3)) + 1);
    if (chunk == "VP8L") { // signature, then 14 bits each of size minus one
        if (quint8(bytes[20]) != 0x2F)
            return QSize();
        const quint32 bits = littleEndian(bytes, 21, 4);
        return QSize(int(bits & 0x3FFF) + 1, int((bits >> 14) & 0x3FFF) + 1);
    }
    if (chunk == "VP8 ") { // a key frame's start code, then 14 bits each of size
        if (quint8(bytes[23]) != 0x9D || quint8(bytes[24]) != 0x01 || quint8(bytes[25]) != 0x2A)
            return QSize();
        return QSize(int(littleEndian(bytes, 26, 2) & 0x3FFF), int(littleEndian(bytes, 28, 2) & 0x3FFF));
    }
    return QSize();
}

} // namespace

PictureStore::PictureStore(QString folder)
    : m_folder(std::move(folder))
{}

QString PictureStore::folderBeside(const QString &dataFilePath)
{
    return QFileInfo(dataFilePath).absolutePath() + QStringLiteral("/pictures");
}

PictureStore::Type PictureStore::typeOf(const QByteArray &bytes)
{
    if (bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return Type::Png;
    if (bytes.startsWith(QByteArrayLiteral("\xFF\xD8\xFF")))
        return Type::Jpeg;
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return Type::Gif;
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return Type::Webp;
    return Type::None;
}

QSize PictureStore::declaredSize(const QByteArray &bytes, Type type)
{
    QSize size;
    switch (type) {
    case Type::Png:
        size = pngSize(bytes);
        break;
    case Type::Jpeg:
        size = jpegSize(bytes);
        break;
    case Type::Gif:
        size = gifSize(bytes);
        break;
    case Type::Webp:
        size = webpSize(bytes);
        break;
    case Type::None:
        break;
    }
    return size.width() > 0 && size.height() > 0 ? size : QSize();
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
    if (name.isEmpty() || name.size() > 255 || name.contains(QLatin1String("..")) || QDir::isAbsolutePath(name))
        return false;
    for (const QChar c : name) {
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
    if (bytes.size() > kMaxBytes)
        return refused(Platform::ErrorKind::TooLarge, QStringLiteral("图片超过 %1 字节").arg(kMaxBytes));
    const Type type = typeOf(bytes);
    const QSize size = declaredSize(bytes, type);
    if (type == Type::None || !size.isValid())
        return refused(Platform::ErrorKind::NotAnImage,
                       type == Type::None
                           ? QStringLiteral("不是 PNG、JPEG、GIF 或 WebP 图片（%1 字节）").arg(bytes.size())
                           : QStringLiteral("图片头不完整（%1 字节）").arg(bytes.size()));
    if (qint64(size.width()) * size.height() > kMaxPixels)
        return refused(Platform::ErrorKind::TooLarge,
                       QStringLiteral("图片声明的尺寸 %1×%2 过大").arg(size.width()).arg(size.height()));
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
    QByteArray bytes = file.read(kMaxBytes + 1);
    const Type found = typeOf(bytes);
    if (bytes.size() > kMaxBytes || found == Type::None)
        return QByteArray();
    if (type)
        *type = found;
    return bytes;
}

QString PictureStore::dataUrl(const QString &name) const
{
    Type type = Type::None;
    const QByteArray bytes = read(name, &type);
    if (bytes.isEmpty())
        return QString();
    return QStringLiteral("data:%1;base64,").arg(mimeTypeOf(type)) + QString::fromLatin1(bytes.toBase64());
}

QStringList PictureStore::remove(const QStringList &names, const QSet<QString> &stillReferenced) const
{
    QStringList removed;
    for (const QString &name : names) {
        if (stillReferenced.contains(name) || removed.contains(name))
            continue;
        const QString path = pathOf(name);
        if (!path.isEmpty() && QFile::remove(path))
            removed.append(name);
    }
    return removed;
}
