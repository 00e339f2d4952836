/*
 * Tests the whole-file helpers: writeEvery, which pushes a buffer into a device and reports a
 * short write, and replaceFileWhole, which swaps a file's entire contents. The replacement's mode,
 * and whether a missing folder is created, depend on the FileKind given. A link in the file's
 * place is followed only to a regular file of the same owner, and a full disk leaves the old file
 * as it was. Failures come back as a Result<void> whose failure carries a message and a non-empty
 * detail.
 */
#include "platform/WholeFile.h"
#include "tests/support/DiskFull.h"
#include "tests/support/FailingDevice.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FileMode.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using Platform::FileKind;
using Platform::Result;

class TestWholeFile : public QObject
{
    Q_OBJECT
private slots:
    // The device accepts failAfter bytes and then fails; against a 100-byte buffer, 99 is one
    // short and 100 just fits.
    void writeChecksEveryByte_data()
    {
        QTest::addColumn<qint64>("failAfter");
        QTest::addColumn<bool>("ok");
        QTest::addRow("fails at once") << qint64(0) << false;
        QTest::addRow("fails part way") << qint64(10) << false;
        QTest::addRow("one byte short") << qint64(99) << false;
        QTest::addRow("room for all") << qint64(100) << true;
    }

    void writeChecksEveryByte()
    {
        QFETCH(qint64, failAfter);
        QFETCH(bool, ok);
        TestSupport::FailingDevice device(failAfter);
        QVERIFY(device.open(QIODevice::WriteOnly));
        // writeEvery may report success only when all 100 bytes were accepted.
        const Result<void> result = Platform::writeEvery(device, QByteArray(100, 'r'));
        QCOMPARE(bool(result), ok);
        // The detail must be non-empty exactly when the write failed.
        QCOMPARE((result.ok() ? QString() : result.failure().detail).isEmpty(), ok);
        // The device takes at most min(failAfter, 100) bytes: with failAfter 10 it holds 10, and
        // with 100 it holds the whole buffer.
        QCOMPARE(device.bytesAccepted(), qMin<qint64>(failAfter, 100));
    }

    void replacesWholeWithTheKindsMode_data()
    {
        QTest::addColumn<FileKind>("kind");
        QTest::addColumn<int>("mode");
        // The file starts at 0644, so private data must drop to owner-only while a user document
        // keeps 0644.
        QTest::addRow("private data") << FileKind::PrivateData << 0600;
        QTest::addRow("user document") << FileKind::UserDocument << 0644;
    }

    void replacesWholeWithTheKindsMode()
    {
        QFETCH(FileKind, kind);
        QFETCH(int, mode);
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("file.json"));
        // The old contents are 5000 bytes, far longer than the new ones, so a replacement that did
        // not truncate would leave trailing 'o' bytes.
        QVERIFY(TestSupport::writeFile(path, QByteArray(5000, 'o')));
        QVERIFY(TestSupport::setFileMode(path, 0644));
        QVERIFY(Platform::replaceFileWhole(path, "new", kind));
        QCOMPARE(TestSupport::readFile(path), QByteArray("new"));
        // A user document keeps the mode it had; the client's data is owner-only.
        QCOMPARE(TestSupport::fileMode(path), mode);
        // Only file.json remains: no temporary file is left beside it.
        QCOMPARE(QDir(root.path()).entryList(QDir::Files), QStringList{"file.json"});
    }

    void aMissingFolderIsMadeOnlyForPrivateData()
    {
        QTemporaryDir root;
        const QString own = root.filePath(QStringLiteral("gone/data.json"));
        // The missing folder is created for private data, and owner-only.
        QVERIFY(Platform::replaceFileWhole(own, "x", FileKind::PrivateData));
        QCOMPARE(TestSupport::fileMode(root.filePath(QStringLiteral("gone"))), 0700);

        const QString chosen = root.filePath(QStringLiteral("nowhere/export.json"));
        // A user document's folder is not created, so the write fails and nowhere must not appear.
        const Result<void> result = Platform::replaceFileWhole(chosen, "x", FileKind::UserDocument);
        QVERIFY(!result);
        QCOMPARE(result.failure().message, QStringLiteral("无法写入文件 %1").arg(chosen));
        QVERIFY(!result.failure().detail.isEmpty());
        QVERIFY(!QFile::exists(root.filePath(QStringLiteral("nowhere"))));
    }

    // What stands behind a link in place of the client's file: only a file of the owner's own is
    // written, and then the file, not the link, is replaced, keeping its mode.
    void aLinkIsFollowedOnlyToAFileOfTheOwner_data()
    {
        QTest::addColumn<QString>("behind");
        QTest::addColumn<bool>("followed");
        QTest::addRow("own file") << "file" << true;
        QTest::addRow("dangling") << "nothing" << false;
        QTest::addRow("folder") << "folder" << false;
        QTest::addRow("fifo") << "fifo" << false;
        QTest::addRow("another owner's file") << "foreign" << false;
    }

    void aLinkIsFollowedOnlyToAFileOfTheOwner()
    {
        QFETCH(QString, behind);
        QFETCH(bool, followed);
        QTemporaryDir profile;
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("target"));
        const QByteArray old = "the person's own bytes";
        // The foreign case starts as an ordinary file and is then given to another owner below.
        if (behind == QLatin1String("file") || behind == QLatin1String("foreign")) {
            QVERIFY(TestSupport::writeFile(target, old));
            QVERIFY(TestSupport::setFileMode(target, 0644));
        } else if (behind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(target));
            QVERIFY(TestSupport::setFileMode(target, 0755));
        } else if (behind == QLatin1String("fifo")) {
            // A fifo stands where a regular file is expected, and the helper must refuse it.
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0644), 0);
        }
        if (behind == QLatin1String("foreign")) {
            // Changing a file's owner to another user works only as root, so other users skip this
            // row.
            if (::geteuid() != 0)
                QSKIP("giving a file to another owner needs root");
            QCOMPARE(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
        }
        const QString link = profile.filePath(QStringLiteral("data.json"));
        QVERIFY(QFile::link(target, link));
        // A snapshot of the target's folder, to prove that no temporary file was left next to the
        // target.
        const QStringList elsewhereBefore = QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const int modeBefore = TestSupport::fileMode(target);

        const Result<void> result = Platform::replaceFileWhole(link, "new", FileKind::PrivateData);
        QCOMPARE(result.ok(), followed);
        // In every case the link must stay a link to the same target; only the target's contents
        // may change.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), target);
        QCOMPARE(TestSupport::fileMode(target), modeBefore);
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), elsewhereBefore);
        // QDir::System also lists broken links and special files, so the dangling link itself is
        // counted and nothing else may sit beside it.
        QCOMPARE(QDir(profile.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList{"data.json"});
        if (followed)
            QCOMPARE(TestSupport::readFile(target), QByteArray("new"));
        else if (behind == QLatin1String("foreign"))
            QCOMPARE(TestSupport::readFile(target), old);
        else if (behind == QLatin1String("nothing"))
            QVERIFY(!QFileInfo::exists(target));
        // Each refused target must come back as a failure with a detail.
        if (!followed)
            QVERIFY(!result.failure().detail.isEmpty());
    }

    void aFullDiskLeavesTheOldFile()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("disk"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/data.json");
        // The old file is 1000 bytes; the new contents are 256 KiB, which cannot fit on the filled
        // disk.
        const QByteArray old(1000, 'o');
        QVERIFY(TestSupport::writeFile(path, old));
        TestSupport::DiskFull disk(folder);
        QVERIFY2(disk.fill(), qPrintable(disk.mechanism()));
        const Result<void> result =
            Platform::replaceFileWhole(path, QByteArray(256 * 1024, 'n'), FileKind::PrivateData);
        // Room is given back before the checks, because a failing check returns from the function
        // at once.
        disk.drain();
        QVERIFY(!result);
        QVERIFY(!result.failure().detail.isEmpty());
        QCOMPARE(TestSupport::readFile(path), old);
        // The failed replacement must leave no partial or temporary file in the folder.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"data.json"});
    }
};

QM_TEST_GUILESS_MAIN(TestWholeFile)
#include "tst_wholefile.moc"
