#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Password digests in the form the chat service expects, and a small reversible text cipher
// (repeating XOR with a SHA-256 key, carried in Base64). Stateless: every operation is static.
class Crypto : public QObject
{
    Q_OBJECT
public:
    explicit Crypto(QObject *parent = nullptr);

    static QString md5Hex(const QString &text);
    static QString md5Hex(const QByteArray &bytes);
    static QByteArray deriveKey(const QString &passphrase);
    static QString encrypt(const QString &text, const QString &passphrase);
    static QString decrypt(const QString &base64, const QString &passphrase);
    static QString encryptWithBuiltInKey(const QString &text);
    static QString decryptWithBuiltInKey(const QString &base64);
    static QString toBase64(const QByteArray &bytes);
    static QByteArray fromBase64(const QString &text);

private:
    static QByteArray xorWithKey(QByteArray data, const QByteArray &key);
};
