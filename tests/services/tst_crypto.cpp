/*
 * Tests the Crypto service with Qt Test data-driven cases. md5Hex is compared against fixed hex
 * digests for both QString and UTF-8 QByteArray input. Encrypt/decrypt round trips are checked for
 * ciphertext size, reversibility and sensitivity to the passphrase. A final case rebuilds the
 * ciphertext by hand by XORing with the 32-byte derived key, and also checks the Base64 helpers.
 */
#include "services/Crypto.h"
#include "tests/support/TestMain.h"

class TestCrypto : public QObject
{
    Q_OBJECT

private slots:
    void md5_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        QTest::addRow("empty") << QString() << QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
        QTest::addRow("abc") << QStringLiteral("abc") << QStringLiteral("900150983cd24fb0d6963f7d28e17f72");
        // UTF-8 bytes e4 bd a0 e5 a5 bd, not UTF-16.
        QTest::addRow("chinese") << QStringLiteral("你好") << QStringLiteral("7eca689f0d3389d9dea66ae112e5cfd7");
        QTest::addRow("demo password") << QStringLiteral("demo123")
                                       << QStringLiteral("62cc2d8b4bf2d8728120d052163a77df");
    }

    void md5()
    {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        QCOMPARE(Crypto::md5Hex(text), digest);
        // Both overloads must give the same digest, so the QString overload has to hash the
        // string's UTF-8 bytes.
        QCOMPARE(Crypto::md5Hex(text.toUtf8()), digest);
    }

    void cipherRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("passphrase");
        QTest::addRow("empty") << QString() << QStringLiteral("k");
        QTest::addRow("ascii") << QStringLiteral("hello world") << QStringLiteral("secret");
        // Forty CJK characters encode to 120 UTF-8 bytes, so the 32-byte key wraps several times.
        QTest::addRow("longer than key") << QStringLiteral("岚舟").repeated(20) << QStringLiteral("口令");
        QTest::addRow("empty passphrase") << QStringLiteral("abc") << QString();
    }

    void cipherRoundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QString, passphrase);
        const QString sealed = Crypto::encrypt(text, passphrase);
        // The decoded ciphertext is exactly as long as the UTF-8 plaintext, so no padding, IV or
        // tag is added; "hello world" gives 11 bytes.
        QCOMPARE(Crypto::fromBase64(sealed).size(), text.toUtf8().size());
        QCOMPARE(Crypto::decrypt(sealed, passphrase), text);
        QCOMPARE(Crypto::decryptWithBuiltInKey(Crypto::encryptWithBuiltInKey(text)), text);
        // This check is skipped for empty text, because an empty ciphertext decrypts to empty
        // under any passphrase.
        if (!text.isEmpty())
            QVERIFY(Crypto::decrypt(sealed, passphrase + QLatin1Char('x')) != text);
    }

    void cipherIsXorWithSha256Key()
    {
        const QByteArray key = Crypto::deriveKey(QStringLiteral("abc"));
        QCOMPARE(key.toHex(), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        const QByteArray plain(40, 'A');
        QByteArray expected = plain;
        // The key repeats every 32 bytes, so byte 33 uses key[1]; 40 bytes exercise the wrap.
        for (int i = 0; i < expected.size(); ++i)
            expected[i] = char(expected[i] ^ key[i % 32]);
        QCOMPARE(Crypto::encrypt(QString::fromLatin1(plain), QStringLiteral("abc")),
                 QString::fromLatin1(expected.toBase64()));
        QCOMPARE(Crypto::toBase64(QByteArray("\xff\x00", 2)), QStringLiteral("/wA="));
        // The embedded space shows that fromBase64 skips whitespace.
        QCOMPARE(Crypto::fromBase64(QStringLiteral("/w A=")), QByteArray("\xff\x00", 2));
    }
};

QM_TEST_GUILESS_MAIN(TestCrypto)
#include "tst_crypto.moc"
