/*
 * Checks PrivateFiles, which gives the folders and files it makes or writes owner-only modes.
 * Folders get 0700 at every new level and existing ones are tightened without touching their
 * parents; files written through QSaveFile or QFile end at 0600; links and their targets are left
 * alone; an open that cannot succeed is reported; missing paths count as success when tightening.
 * writeLoose sets up the group- and world-readable starting point each case narrows, and modes are
 * read and set through TestSupport's fileMode and setFileMode.
 */
#include "platform/PrivateFiles.h"
#include "tests/support/FileMode.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::fileMode;
using TestSupport::setFileMode;

namespace {

// Each step must succeed for true: write all bytes, flush, then set 0644 so the file starts
// readable by group and others.
bool writeLoose(const QString &path, const QByteArray &bytes = "x")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() &&
           setFileMode(path, 0644);
}

} // namespace

class TestPrivateFiles : public QObject
{
    Q_OBJECT
private slots:
    void foldersAreMadeForTheOwnerOnly()
    {
        QTemporaryDir root;
        const QString deep = root.filePath(QStringLiteral("a/b/c"));
        QVERIFY(Platform::PrivateFiles::makeFolder(deep));
        // Every level makeFolder created, not only the last, must end at 0700.
        for (const QString &folder : {root.filePath(QStringLiteral("a")), root.filePath(QStringLiteral("a/b")), deep})
            QCOMPARE(fileMode(folder), 0700);

        // An existing folder is tightened; its existing parents are not touched.
        const QString existing = root.filePath(QStringLiteral("open/inner"));
        QVERIFY(QDir().mkpath(existing));
        QVERIFY(setFileMode(root.filePath(QStringLiteral("open")), 0755));
        QVERIFY(setFileMode(existing, 0777));
        // The existing folder drops from 0777 to 0700 while its parent keeps 0755.
        QVERIFY(Platform::PrivateFiles::makeFolder(existing));
        QCOMPARE(fileMode(existing), 0700);
        QCOMPARE(fileMode(root.filePath(QStringLiteral("open"))), 0755);

        // What the owner took from himself is not given back.
        const QString readOnly = root.filePath(QStringLiteral("read-only"));
        QVERIFY(QDir().mkpath(readOnly));
        QVERIFY(setFileMode(readOnly, 0555));
        QVERIFY(Platform::PrivateFiles::makeFolder(readOnly));
        // 0555 becomes 0500: group and other rights go, and the write right the owner lacked is
        // not added.
        QCOMPARE(fileMode(readOnly), 0500);

        // A folder below a plain file cannot be made.
        QVERIFY(writeLoose(root.filePath(QStringLiteral("plain"))));
        // Making a folder fails when a plain file sits on its path.
        QVERIFY(!Platform::PrivateFiles::makeFolder(root.filePath(QStringLiteral("plain/sub"))));
    }

    // Neither making the client's folder nor tightening its files changes a mode through a link.
    void noModeIsChangedThroughALink()
    {
        QTemporaryDir profile;
        QTemporaryDir elsewhere;
        const QString folder = elsewhere.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(setFileMode(folder, 0755));
        const QString file = elsewhere.filePath(QStringLiteral("file"));
        QVERIFY(writeLoose(file));

        const QString folderLink = profile.filePath(QStringLiteral("backups"));
        const QString fileLink = profile.filePath(QStringLiteral("config.json"));
        QVERIFY(QFile::link(folder, folderLink));
        QVERIFY(QFile::link(file, fileLink));
        // Both links point into another folder; the calls must succeed without changing the
        // targets' modes.
        QVERIFY(Platform::PrivateFiles::makeFolder(folderLink));
        QVERIFY(Platform::PrivateFiles::restrictFile(fileLink));
        QVERIFY(Platform::PrivateFiles::tightenFolder(profile.path()));
        QCOMPARE(fileMode(folder), 0755);
        QCOMPARE(fileMode(file), 0644);
        QVERIFY(QFileInfo(folderLink).isSymLink());
        // The links stay links, so neither call replaced one with a real folder or file.
        QVERIFY(QFileInfo(fileLink).isSymLink());
    }

    void savedFilesAreTheOwnersOnly_data()
    {
        QTest::addColumn<bool>("saveFile");
        QTest::addColumn<bool>("existing");
        QTest::addRow("new file through a save file") << true << false;
        QTest::addRow("readable file replaced through a save file") << true << true;
        QTest::addRow("new plain file") << false << false;
        QTest::addRow("readable plain file rewritten") << false << true;
    }

    void savedFilesAreTheOwnersOnly()
    {
        QFETCH(bool, saveFile);
        QFETCH(bool, existing);
        QTemporaryDir root;
        const QString path = root.filePath(QStringLiteral("config.json"));
        // An existing file starts at 0644 with other content, to show it is rewritten and
        // narrowed.
        if (existing)
            QVERIFY(writeLoose(path, "old"));
        const QByteArray bytes = "{\"password\": \"secret\"}";
        if (saveFile) {
            QSaveFile file(path);
            // A save file writes elsewhere and takes the path on commit, so the mode is checked
            // only after commit.
            QVERIFY(Platform::PrivateFiles::openForWriting(file));
            QCOMPARE(file.write(bytes), bytes.size());
            QVERIFY(file.commit());
        } else {
            QFile file(path);
            QVERIFY(Platform::PrivateFiles::openForWriting(file));
            // Checked right after opening, before any byte is written, so the content is never in
            // a readable file.
            QCOMPARE(fileMode(path), 0600); // before any byte is in it
            QCOMPARE(file.write(bytes), bytes.size());
        }
        QCOMPARE(fileMode(path), 0600);
        QFile check(path);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), bytes);
    }

    void openFailureIsReported()
    {
        QTemporaryDir root;
        // The parent folder is missing, so opening must fail and return false.
        QSaveFile file(root.filePath(QStringLiteral("missing/config.json")));
        QVERIFY(!Platform::PrivateFiles::openForWriting(file));
    }

    void tighteningAFolderLeavesLinksAndTheOwnersRightsAlone()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("data"));
        const QString outside = root.filePath(QStringLiteral("outside.txt"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
        QVERIFY(setFileMode(folder, 0755));
        QVERIFY(writeLoose(folder + QStringLiteral("/config.json")));
        QVERIFY(writeLoose(folder + QStringLiteral("/.hidden")));
        QVERIFY(writeLoose(folder + QStringLiteral("/kept.txt")));
        // 0444 becomes 0400, showing the owner's missing write right is not given back here
        // either.
        QVERIFY(setFileMode(folder + QStringLiteral("/kept.txt"), 0444));
        QVERIFY(writeLoose(outside));
        // A link inside the folder points at a file outside it, which must keep 0644 after
        // tightening.
        QVERIFY(QFile::link(outside, folder + QStringLiteral("/link.txt")));

        QVERIFY(Platform::PrivateFiles::tightenFolder(folder));
        QCOMPARE(fileMode(folder), 0700);
        QCOMPARE(fileMode(folder + QStringLiteral("/config.json")), 0600);
        QCOMPARE(fileMode(folder + QStringLiteral("/.hidden")), 0600);
        QCOMPARE(fileMode(folder + QStringLiteral("/kept.txt")), 0400);
        QCOMPARE(fileMode(outside), 0644);
        // Paths that do not exist count as success for both tightenFolder and restrictFile.
        QVERIFY(Platform::PrivateFiles::tightenFolder(root.filePath(QStringLiteral("not-there"))));
        QVERIFY(Platform::PrivateFiles::restrictFile(root.filePath(QStringLiteral("not-there.txt"))));
    }
};

QM_TEST_GUILESS_MAIN(TestPrivateFiles)
#include "tst_privatefiles.moc"
