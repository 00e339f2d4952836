/*
 * Tests a store of typed values grouped under keys and kept in one file at a given path. A second
 * store opened on the same path must see what the first wrote, and setValues must merge names into
 * a key without dropping the others. A file the store cannot read opens as empty and is copied
 * aside before the first write. When that copy cannot be made, or the new file cannot be written,
 * setValues returns false and the old bytes stay on disk. Each test makes its own temporary
 * folder, so the stores share no file.
 */
#include "platform/UserValueStore.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FileMode.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using Platform::UserValueStore;

class TestUserValueStore : public QObject
{
    Q_OBJECT

private slots:
    void roundTripKeepsTypesAndOtherKeys()
    {
        QTemporaryDir dir;
        // Neither a nor b exists yet, so setValues must create both levels; the mode checks below
        // cover each one.
        const QString path = dir.filePath(QStringLiteral("a/b/values.json"));
        {
            UserValueStore store(path);
            QVERIFY(
                store.setValues(QStringLiteral("K\\One"),
                                {{QStringLiteral("Folder"), {UserValueStore::Type::ExpandString, QStringLiteral("/x")}},
                                 {QStringLiteral("Count"), {UserValueStore::Type::Dword, 4000000000u}}}));
            QVERIFY(store.setValues(QStringLiteral("K\\Two"),
                                    {{QStringLiteral("Name"), {UserValueStore::Type::String, QStringLiteral("名")}}}));
            // A second write to K\One that names only Count must replace Count and keep Folder,
            // which the reads below confirm.
            QVERIFY(store.setValues(QStringLiteral("K\\One"),
                                    {{QStringLiteral("Count"), {UserValueStore::Type::Dword, 10u}}}));
        }
        // The values are the user's own: the file and the folders made for it are not for others.
        QCOMPARE(TestSupport::fileMode(path), 0600);
        QCOMPARE(TestSupport::fileMode(dir.filePath(QStringLiteral("a/b"))), 0700);
        QCOMPARE(TestSupport::fileMode(dir.filePath(QStringLiteral("a"))), 0700);
        // The writing store has gone out of scope, so this fresh store can only see values that
        // reached the file.
        const UserValueStore store(path);
        // The comparison needs the exact order; here insertion order and sorted order are the
        // same, so either would pass.
        QCOMPARE(store.keys(), (QStringList{QStringLiteral("K\\One"), QStringLiteral("K\\Two")}));
        const auto folder = store.value(QStringLiteral("K\\One"), QStringLiteral("Folder"));
        QVERIFY(folder);
        QCOMPARE(folder->type, UserValueStore::Type::ExpandString);
        QCOMPARE(folder->data.toString(), QStringLiteral("/x"));
        const auto count = store.value(QStringLiteral("K\\One"), QStringLiteral("Count"));
        QVERIFY(count);
        QCOMPARE(count->type, UserValueStore::Type::Dword);
        QCOMPARE(count->data.toUInt(), 10u);
        QCOMPARE(store.value(QStringLiteral("K\\Two"), QStringLiteral("Name"))->data.toString(), QStringLiteral("名"));
        // A missing name or a missing key yields an empty result, not a failure.
        QVERIFY(!store.value(QStringLiteral("K\\Two"), QStringLiteral("Missing")));
        QVERIFY(!store.value(QStringLiteral("K\\Three"), QStringLiteral("Name")));
    }

    void unreadableFileIsKeptAsideBeforeWriting_data()
    {
        QTest::addColumn<QByteArray>("content");
        // A valid document under another key; each row spoils it in one way, and the kept-aside
        // copy must still hold these exact bytes.
        const QByteArray values = R"({"Other": {"Kept": {"type": "REG_SZ", "data": "precious"}}})";
        QTest::addRow("not json") << QByteArray("{ not json");
        QTest::addRow("one trailing NUL") << values + QByteArray(1, '\0');
        // 4 MiB of spaces on top of the JSON puts the file past that size by the JSON's own
        // length.
        QTest::addRow("over 4 MiB") << values + QByteArray(4 * 1024 * 1024, ' ');
        QTest::addRow("an array") << QByteArray("[") + values + "]";
        // An empty file also counts as unreadable and still gets a copy, an empty one.
        QTest::addRow("empty") << QByteArray();
    }

    void unreadableFileIsKeptAsideBeforeWriting()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("values.json"));
        QVERIFY(TestSupport::writeFile(path, content));
        UserValueStore store(path);
        // The unreadable content, including the Other key, is not visible through the store.
        QVERIFY(store.keys().isEmpty());
        QVERIFY(store.setValues(QStringLiteral("K"), {{QStringLiteral("V"), {UserValueStore::Type::Dword, 1u}}}));
        QCOMPARE(store.value(QStringLiteral("K"), QStringLiteral("V"))->data.toUInt(), 1u);

        // The copy's name is the file name plus a damaged- suffix, so a glob finds it whatever
        // follows.
        const QStringList copies = QDir(dir.path()).entryList({QStringLiteral("values.json.damaged-*")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(TestSupport::readFile(dir.filePath(copies.first())), content);
        // The fresh file is readable, so the next write keeps it and makes no further copy.
        QVERIFY(store.setValues(QStringLiteral("K"), {{QStringLiteral("W"), {UserValueStore::Type::Dword, 2u}}}));
        // V is still there after W was added, so the rewritten file was read back rather than
        // replaced by W alone.
        QCOMPARE(store.value(QStringLiteral("K"), QStringLiteral("V"))->data.toUInt(), 1u);
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("values.json.damaged-*")}, QDir::Files).size(), 1);
    }

    void unreadableFileThatCannotBeKeptAsideIsLeftAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("values.json"));
        // The trailing NUL makes this unreadable, so a write would first need a copy in the same
        // folder.
        const QByteArray content = QByteArray(R"({"Other": {}})") + QByteArray(1, '\0');
        QVERIFY(TestSupport::writeFile(path, content));
        bool written = true;
        {
            // With the folder read-only no copy can be made, and the store must refuse to write
            // instead of losing the old bytes.
            TestSupport::ReadOnlyFolder readOnly(dir.path());
            if (!readOnly.isReadOnly())
                QSKIP("this system cannot make a folder read-only for the current user");
            UserValueStore store(path);
            written = store.setValues(QStringLiteral("K"), {{QStringLiteral("V"), {UserValueStore::Type::Dword, 1u}}});
        }
        QVERIFY(!written);
        QCOMPARE(TestSupport::readFile(path), content);
    }

    void fullDiskKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("values.json"));
        UserValueStore store(path);
        QVERIFY(store.setValues(QStringLiteral("K"), {{QStringLiteral("V"), {UserValueStore::Type::Dword, 1u}}}));
        const QByteArray before = TestSupport::readFile(path);
        bool written = true;
        {
            // Limiting files to the current size means the larger document with a 500-character
            // string cannot be written whole.
            TestSupport::FileSizeLimit limit(before.size());
            if (!limit.isActive())
                QSKIP("file size limits are not available here");
            written = store.setValues(QStringLiteral("K"),
                                      {{QStringLiteral("Long"), {UserValueStore::Type::String, QString(500, 'x')}}});
        }
        QVERIFY(!written);
        // The failed write must not have truncated or partly rewritten the file.
        QCOMPARE(TestSupport::readFile(path), before);
    }

    void unwritableLocationReportsFailure()
    {
        // No folder can be created under /proc, so the write fails before any file is opened.
        UserValueStore store(QStringLiteral("/proc/no-such/values.json"));
        QVERIFY(!store.setValues(QStringLiteral("K"), {{QStringLiteral("V"), {UserValueStore::Type::Dword, 1u}}}));
    }
};

QM_TEST_GUILESS_MAIN(TestUserValueStore)
#include "tst_uservaluestore.moc"
