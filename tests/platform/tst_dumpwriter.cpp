/*
 * Checks the crash dump writer: the log stamp against Qt's clock, the order of sections in a dump,
 * distinct and sortable names for dumps written in quick succession, trimming old dumps by name,
 * and failure in a folder that cannot be made. The write helper wraps DumpWriter::write with a
 * fixed name prefix, turning the path it fills into a QString, or an empty string when the writer
 * reports failure. initTestCase prepares LocalTime before any slot runs.
 */
#include "platform/DumpWriter.h"
#include "platform/ExceptionPointers.h"
#include "platform/LocalTime.h"
#include "tests/support/TestMain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TestDumpWriter : public QObject
{
    Q_OBJECT

private:
    // With no info the dump is written with no fault details; sameMillisecondNeverOverwrites and
    // unwritableFolderFails use this.
    static QString write(const QString &folder, const Platform::ExceptionPointers *info = nullptr)
    {
        Platform::DumpWriter::Path path;
        if (!Platform::DumpWriter::write(QFile::encodeName(folder).constData(), "Quillmarsh_", info, path))
            return QString();
        return QFile::decodeName(path.data());
    }

private slots:
    void initTestCase() { Platform::LocalTime::prepare(); }

    void localTimeMatchesQt()
    {
        Platform::FixedText<64> stamp;
        Platform::LocalTime::appendLogStamp(stamp, Platform::LocalTime::now());
        const QDateTime parsed =
            QDateTime::fromString(QString::fromLatin1(stamp.data()), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        QVERIFY2(parsed.isValid(), stamp.data());
        // The stamp must parse as a valid date and time and lie within two seconds of Qt's current
        // time.
        QVERIFY(qAbs(parsed.msecsTo(QDateTime::currentDateTime())) < 2000);
    }

    void sectionsInOrder()
    {
        QTemporaryDir dir;
        Platform::ExceptionPointers info;
        info.code = 0xC0000005u;
        info.signalNumber = 11;
        info.signalCode = 1;
        // The target folder does not exist yet, so the writer must create both levels; the name is
        // the prefix, 8 date digits, 6 time digits and 3 millisecond digits.
        const QString path = write(dir.path() + QStringLiteral("/new/folder"), &info);
        QVERIFY(QRegularExpression(QStringLiteral("/new/folder/Quillmarsh_\\d{8}_\\d{6}_\\d{3}\\.dmp$"))
                    .match(path)
                    .hasMatch());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        const QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), QStringLiteral("QUILLMARSH-DUMP 1"));
        QVERIFY(lines.contains(QStringLiteral("pid %1").arg(getpid())));
        QVERIFY(lines.contains(QStringLiteral("signal 11")));
        QVERIFY(lines.contains(QStringLiteral("code 0xc0000005")));
        // Each search starts after the previous find, so the sections must come in this order; at
        // > 0 also keeps them off the first line, which holds the header.
        qsizetype from = 0;
        for (const QString &section : {QStringLiteral("process"), QStringLiteral("registers"), QStringLiteral("maps"),
                                       QStringLiteral("threads"), QStringLiteral("end")}) {
            const qsizetype at = lines.indexOf(section, from);
            QVERIFY2(at > 0, qPrintable(section));
            from = at + 1;
        }
        QVERIFY(text.contains(QStringLiteral("\nrip 0x")));
        QVERIFY(text.contains(QStringLiteral("[stack]")));
        // On Linux the main thread's id equals the process id, so a line starting with the pid
        // shows the main thread was listed.
        QVERIFY(text.contains(QStringLiteral("\n%1 ").arg(getpid()))); // the main thread in the thread list
    }

    void sameMillisecondNeverOverwrites()
    {
        QTemporaryDir dir;
        QStringList paths;
        for (int i = 0; i < 5; ++i)
            paths << write(dir.path());
        // Five quick writes likely share a millisecond; five distinct paths show none replaced
        // another.
        QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), 5);
        QStringList names;
        for (const QString &path : paths)
            names << QFileInfo(path).fileName();
        QStringList sorted = names;
        sorted.sort();
        // Names sorted by text equal the write order, so a later dump never sorts before an
        // earlier one.
        QCOMPARE(sorted, names);
    }

    void trimKeepsNewestByName()
    {
        QTemporaryDir dir;
        const QStringList names{QStringLiteral("Quillmarsh_20260101_000000_003.dmp"),
                                QStringLiteral("Quillmarsh_20250101_000000_000.dmp"),
                                QStringLiteral("Quillmarsh_20260101_000000_001.dmp"),
                                QStringLiteral("Quillmarsh_20260101_000000_001_1.dmp"),
                                QStringLiteral("Other_20200101_000000_000.dmp"),
                                QStringLiteral("Quillmarsh_crash.log")};
        for (const QString &name : names) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Keeping 2: the other prefix and the .log file are untouched, and of the four prefixed
        // dumps the two last by name stay; "_001_1.dmp" sorts after "_001.dmp" because '_' follows
        // '.'.
        Platform::DumpWriter::trim(QFile::encodeName(dir.path()).constData(), "Quillmarsh_", 2);
        QStringList left = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        QCOMPARE(left, (QStringList{QStringLiteral("Other_20200101_000000_000.dmp"),
                                    QStringLiteral("Quillmarsh_20260101_000000_001_1.dmp"),
                                    QStringLiteral("Quillmarsh_20260101_000000_003.dmp"),
                                    QStringLiteral("Quillmarsh_crash.log")}));
    }

    // A folder under /proc cannot be made, so the helper returns an empty string.
    void unwritableFolderFails() { QCOMPARE(write(QStringLiteral("/proc/no-such-folder")), QString()); }
};

QM_TEST_GUILESS_MAIN(TestDumpWriter)
#include "tst_dumpwriter.moc"
