#include "platform/UserValueStore.h"
#include "tests/support/FileMode.h"
#include "tests/support/TestMain.h"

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
        const QString path = dir.filePath(QStringLiteral("a/b/values.json"));
        {
            UserValueStore store(path);
            QVERIFY(
                store.setValues(QStringLiteral("K\\One"),
                                {{QStringLiteral("Folder"), {UserValueStore::Type::ExpandString, QStringLiteral("/x")}},
                                 {QStringLiteral("Count"), {UserValueStore::Type::Dword, 4000000000u}}}));
            QVERIFY(store.setValues(QStringLiteral("K\\Two"),
                                    {{QStringLiteral("Name"), {UserValueStore::Type::String, QStringLiteral("名")}}}));
            QVERIFY(store.setValues(QStringLiteral("K\\One"),
                                    {{QStringLiteral("Count"), {UserValueStore::Type::Dword, 10u}}}));
        }
        // The values are the user's own: the file and the folders made for it are not for others.
        QCOMPARE(TestSupport::fileMode(path), 0600);
        QCOMPARE(TestSupport::fileMode(dir.filePath(QStringLiteral("a/b"))), 0700);
        QCOMPARE(TestSupport::fileMode(dir.filePath(QStringLiteral("a"))), 0700);
        const UserValueStore store(path);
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
        QVERIFY(!store.value(QStringLiteral("K\\Two"), QStringLiteral("Missing")));
        QVERIFY(!store.value(QStringLiteral("K\\Three"), QStringLiteral("Name")));
    }

    void damagedFileReadsEmptyAndIsReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("values.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
        file.close();
        UserValueStore store(path);
        QVERIFY(store.keys().isEmpty());
        QVERIFY(store.setValues(QStringLiteral("K"), {{QStringLiteral("V"), {UserValueStore::Type::Dword, 1u}}}));
        QCOMPARE(store.value(QStringLiteral("K"), QStringLiteral("V"))->data.toUInt(), 1u);
    }

    void unwritableLocationReportsFailure()
    {
        UserValueStore store(QStringLiteral("/proc/no-such/values.json"));
        QVERIFY(!store.setValues(QStringLiteral("K"), {{QStringLiteral("V"), {UserValueStore::Type::Dword, 1u}}}));
    }
};

QM_TEST_GUILESS_MAIN(TestUserValueStore)
#include "tst_uservaluestore.moc"
