/*
 * Static helpers: MD5 digests as lowercase hex, and a symmetric text cipher. The cipher XORs the
 * text's UTF-8 bytes with a SHA-256 key and carries the result as Base64. The same XOR both
 * encrypts and decrypts, so decrypt reverses encrypt only when given the same passphrase.
 */
#include "services/Crypto.h"

#include <QCryptographicHash>

namespace {
const char *const kBuiltInPassphrase = "WnlimazAkt@7686!LvnhgRbpz#CIB";
}

Crypto::Crypto(QObject *parent)
    : QObject(parent)
{}

QString Crypto::md5Hex(const QString &text)
{
    return md5Hex(text.toUtf8());
}

QString Crypto::md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QByteArray Crypto::deriveKey(const QString &passphrase)
{
    return QCryptographicHash::hash(passphrase.toUtf8(), QCryptographicHash::Sha256);
}

// data is taken by value, so the caller's bytes stay unchanged.
QByteArray Crypto::xorWithKey(QByteArray data, const QByteArray &key)
{
    // The key is always 32 bytes, so the modulo never divides by zero. Byte 33, for example, uses
    // key byte 1.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(data[i] ^ key[i % key.size()]);
    return data;
}

QString Crypto::encrypt(const QString &text, const QString &passphrase)
{
    return toBase64(xorWithKey(text.toUtf8(), deriveKey(passphrase)));
}

QString Crypto::decrypt(const QString &base64, const QString &passphrase)
{
    return QString::fromUtf8(xorWithKey(fromBase64(base64), deriveKey(passphrase)));
}

QString Crypto::encryptWithBuiltInKey(const QString &text)
{
    return encrypt(text, QString::fromLatin1(kBuiltInPassphrase));
}

QString Crypto::decryptWithBuiltInKey(const QString &base64)
{
    return decrypt(base64, QString::fromLatin1(kBuiltInPassphrase));
}

QString Crypto::toBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray Crypto::fromBase64(const QString &text)
{
    return QByteArray::fromBase64(text.toLatin1());
}
