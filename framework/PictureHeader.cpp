/*
 * Recognizes PNG, JPEG, GIF and WebP data by its first bytes and reads the declared width and
 * height from each format's header fields without decoding pixels. pictureFormatOf picks the
 * format and declaredPictureSize hands the bytes to one reader per format. Each reader checks the
 * byte count before reading and returns an invalid size when the header is short or malformed;
 * declaredPictureSize also turns any zero size into an invalid one.
 */
#include "framework/PictureHeader.h"

#include <climits>

namespace {

quint32 bigEndian16(const QByteArray &bytes, qsizetype at)
{
    // Reads bytes[at] and bytes[at+1] without a bounds check, so callers make sure both exist.
    return (quint32(quint8(bytes[at])) << 8) | quint8(bytes[at + 1]);
}

quint32 bigEndian32(const QByteArray &bytes, qsizetype at)
{
    return (bigEndian16(bytes, at) << 16) | bigEndian16(bytes, at + 2);
}

// Least significant byte first, so the bytes 0x34 0x12 with count 2 give 0x1234.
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
    // Values above INT_MAX are clamped so the conversion to int never goes negative.
    return QSize(int(qMin<quint32>(bigEndian32(bytes, 16), INT_MAX)),
                 int(qMin<quint32>(bigEndian32(bytes, 20), INT_MAX)));
}

QSize gifSize(const QByteArray &bytes)
{
    if (bytes.size() < 10)
        return QSize();
    // Width at offsets 6-7 and height at 8-9, two bytes each, little-endian.
    return QSize(int(littleEndian(bytes, 6, 2)), int(littleEndian(bytes, 8, 2)));
}

QSize jpegSize(const QByteArray &bytes)
{
    // Segments follow the start marker until a start of frame, which holds the size.
    qsizetype at = 2;
    // Each step needs the marker's two bytes and a two-byte length.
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
        // The length counts its own two bytes plus the payload, so the next marker is at at + 2 +
        // length; a length below 2 would land inside the length field and is rejected.
        const qsizetype length = bigEndian16(bytes, at + 2);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || at + 9 > bytes.size())
                return QSize();
            // Height is at at+5 and width at at+7, after the marker, the length and one more byte;
            // reading both needs at+9 bytes.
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
    // Width-1 is at offset 24 and height-1 at 27, three bytes each; the 30-byte check covers both.
    if (chunk == "VP8X") // canvas size minus one, 24 bits each
        return QSize(int(littleEndian(bytes, 24, 3)) + 1, int(littleEndian(bytes, 27, 3)) + 1);
    if (chunk == "VP8L") { // signature, then 14 bits each of size minus one
        if (quint8(bytes[20]) != 0x2F)
            return QSize();
        const quint32 bits = littleEndian(bytes, 21, 4);
        // Width-1 is in the low 14 bits and height-1 in the next 14: bits 0xC4063 give width
        // 0x63+1 = 100 and height 49+1 = 50.
        return QSize(int(bits & 0x3FFF) + 1, int((bits >> 14) & 0x3FFF) + 1);
    }
    if (chunk == "VP8 ") { // a key frame's start code, then 14 bits each of size
        if (quint8(bytes[23]) != 0x9D || quint8(bytes[24]) != 0x01 || quint8(bytes[25]) != 0x2A)
            return QSize();
        // Stored without the minus one, so a zero here reaches declaredPictureSize and becomes
        // invalid.
        return QSize(int(littleEndian(bytes, 26, 2) & 0x3FFF), int(littleEndian(bytes, 28, 2) & 0x3FFF));
    }
    return QSize();
}

} // namespace

PictureFormat pictureFormatOf(const QByteArray &bytes)
{
    if (bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return PictureFormat::Png;
    if (bytes.startsWith(QByteArrayLiteral("\xFF\xD8\xFF")))
        return PictureFormat::Jpeg;
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return PictureFormat::Gif;
    // At least 12 bytes are needed before the form type at offsets 8..11 is compared.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return PictureFormat::Webp;
    return PictureFormat::None;
}

QSize declaredPictureSize(const QByteArray &bytes, PictureFormat format)
{
    QSize size;
    switch (format) {
    case PictureFormat::Png:
        size = pngSize(bytes);
        break;
    case PictureFormat::Jpeg:
        size = jpegSize(bytes);
        break;
    case PictureFormat::Gif:
        size = gifSize(bytes);
        break;
    case PictureFormat::Webp:
        size = webpSize(bytes);
        break;
    case PictureFormat::None:
        break;
    }
    // Zero or negative dimensions give the invalid QSize, just as a failed read does.
    return size.width() > 0 && size.height() > 0 ? size : QSize();
}
