#include "webview/SafeAddress.h"

#include "framework/PictureHeader.h"

#include <QByteArray>
#include <QString>

namespace {

// The entities that can hide a scheme: numeric ones, and the named ones for ":", tab, line feed
// and the usual escapes. Others stay as written; they cannot produce a letter or ":".
const struct
{
    const char *name;
    char16_t value;
    bool needsSemicolon;
} namedEntities[] = {
    {"colon", u':', true}, {"Tab", u'\t', true},  {"NewLine", u'\n', true}, {"amp", u'&', false},  {"lt", u'<', false},
    {"gt", u'>', false},   {"quot", u'"', false}, {"apos", u'\'', true},    {"nbsp", 0xA0, false},
};

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isAsciiHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

int hexValue(QChar c)
{
    if (isAsciiDigit(c))
        return c.unicode() - u'0';
    return (c.unicode() | 0x20) - u'a' + 10;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

void appendCodePoint(QString &out, char32_t code)
{
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    out.append(QString::fromUcs4(&code, 1));
}

// Decodes a numeric entity at text[i] == '&'; returns the length taken, 0 when there is none.
qsizetype decodeNumeric(QStringView text, qsizetype i, QString &out)
{
    qsizetype j = i + 1;
    if (j >= text.size() || text[j] != u'#')
        return 0;
    ++j;
    const bool hex = j < text.size() && (text[j] == u'x' || text[j] == u'X');
    if (hex)
        ++j;
    const qsizetype digitsStart = j;
    char32_t code = 0;
    while (j < text.size() && (hex ? isAsciiHexDigit(text[j]) : isAsciiDigit(text[j]))) {
        const int digit = hexValue(text[j]);
        if (code <= 0x10FFFF)
            code = code * (hex ? 16 : 10) + char32_t(digit);
        ++j;
    }
    if (j == digitsStart)
        return 0;
    if (j < text.size() && text[j] == u';')
        ++j;
    appendCodePoint(out, code);
    return j - i;
}

qsizetype decodeNamed(QStringView text, qsizetype i, QString &out)
{
    for (const auto &entity : namedEntities) {
        const QLatin1String name(entity.name);
        const QStringView rest = text.mid(i + 1);
        if (!rest.startsWith(name))
            continue;
        const bool semicolon = rest.size() > name.size() && rest[name.size()] == u';';
        if (!semicolon && entity.needsSemicolon)
            continue;
        out.append(QChar(entity.value));
        return 1 + name.size() + (semicolon ? 1 : 0);
    }
    return 0;
}

QString decodeEntities(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == u'&') {
            qsizetype taken = decodeNumeric(text, i, out);
            if (taken == 0)
                taken = decodeNamed(text, i, out);
            if (taken > 0) {
                i += taken;
                continue;
            }
        }
        out.append(text[i]);
        ++i;
    }
    return out;
}

// Browsers drop tabs and line feeds anywhere in an address and spaces and controls at its ends;
// dropping every blank, control and invisible format character is stricter than both.
QString withoutBlanksAndControls(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() <= 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F) || c.isSpace() ||
            c.category() == QChar::Other_Format)
            continue;
        out.append(c);
    }
    return out;
}

QString decodedAddress(QStringView address)
{
    QString decoded = address.toString();
    for (int round = 0; round < 4; ++round) {
        QString next = decodeEntities(decoded);
        if (next == decoded)
            break;
        decoded = std::move(next);
    }
    return decoded;
}

// Pictures the engine decodes whose headers are not read here: bitmaps, icons and cursors, AVIF.
bool isUncheckedPicture(const QByteArray &bytes)
{
    return bytes.startsWith("BM") || bytes.startsWith(QByteArrayLiteral("\0\0\1\0")) ||
           bytes.startsWith(QByteArrayLiteral("\0\0\2\0")) || bytes.mid(4, 4) == "ftyp";
}

// The scheme in lower case, or an empty string for an address without one. Entities are decoded
// until nothing changes (an address may have been escaped once more on its way into the page).
QString schemeOf(QStringView address, QString *rest)
{
    const QString cleaned = withoutBlanksAndControls(decodedAddress(address)).toLower();
    if (cleaned.isEmpty() || !isAsciiLetter(cleaned[0]))
        return {};
    qsizetype i = 1;
    while (i < cleaned.size() && (isAsciiLetter(cleaned[i]) || isAsciiDigit(cleaned[i]) || cleaned[i] == u'+' ||
                                  cleaned[i] == u'-' || cleaned[i] == u'.'))
        ++i;
    if (i >= cleaned.size() || cleaned[i] != u':')
        return {};
    if (rest)
        *rest = cleaned.mid(i + 1);
    return cleaned.left(i);
}

} // namespace

bool isAllowedLinkAddress(QStringView address)
{
    const QString scheme = schemeOf(address, nullptr);
    return scheme.isEmpty() || scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

bool isAllowedImageAddress(QStringView address)
{
    QString rest;
    const QString scheme = schemeOf(address, &rest);
    if (scheme.isEmpty() || scheme == u"http" || scheme == u"https")
        return true;
    return scheme == u"data" && rest.startsWith(u"image/");
}

bool isRemoteImageAddress(QStringView address)
{
    const QString scheme = schemeOf(address, nullptr);
    return scheme == u"http" || scheme == u"https";
}

QString refusedDataPicture(QStringView address)
{
    // Read as the engine reads it: entities decoded, blanks dropped, the body percent-decoded and
    // then, for base64, decoded again.
    const QString cleaned = withoutBlanksAndControls(decodedAddress(address));
    if (!cleaned.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return {};
    const qsizetype comma = cleaned.indexOf(u',');
    if (comma < 0)
        return {};
    const bool base64 = QStringView(cleaned).mid(5, comma - 5).endsWith(QLatin1String(";base64"), Qt::CaseInsensitive);
    const QStringView body = QStringView(cleaned).mid(comma + 1);
    const QString tooLarge = QStringLiteral("图片未显示：图片超过 %1 MB").arg(kMaxDataPictureBytes / (1024 * 1024));
    if ((base64 ? body.size() / 4 * 3 : body.size() / 3) > kMaxDataPictureBytes)
        return tooLarge;
    QByteArray bytes = QByteArray::fromPercentEncoding(body.toUtf8());
    if (base64)
        bytes = QByteArray::fromBase64(bytes);
    if (bytes.size() > kMaxDataPictureBytes)
        return tooLarge;
    const PictureFormat format = pictureFormatOf(bytes);
    if (format == PictureFormat::None)
        return isUncheckedPicture(bytes) ? QStringLiteral("图片未显示：只显示 PNG、JPEG、GIF 和 WebP 图片") : QString();
    const QSize size = declaredPictureSize(bytes, format);
    if (!size.isValid())
        return QStringLiteral("图片未显示：读不出图片的尺寸");
    if (qint64(size.width()) * size.height() > kMaxDataPicturePixels)
        return QStringLiteral("图片未显示：图片尺寸 %1×%2 超过 %3 万像素")
            .arg(size.width())
            .arg(size.height())
            .arg(kMaxDataPicturePixels / 10000);
    return {};
}
