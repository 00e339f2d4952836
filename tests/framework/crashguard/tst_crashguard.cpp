/*
 * Checks the crash guard's static helpers and its crash counter, with SafeApplication as the
 * application type. init() deletes the data directory before each test, so every test starts with
 * no log, older log or dumps, and many checks read the crash log back through readLog(). The tests
 * cover paths derived from APPDATA, log entry format, file modes and rotation, pruning of mini
 * dumps, stored local dump settings, message formatting, which exception codes count as
 * unrecoverable, the sliding crash window, and exceptions thrown from slots.
 */
#include "framework/crashguard/CrashCounter.h"
#include "framework/crashguard/CrashGuard.h"
#include "framework/crashguard/SafeApplication.h"
#include "platform/UserValueStore.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FileMode.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <stdexcept>

class TestCrashGuard : public QObject
{
    Q_OBJECT

private:
    // A missing or unopenable log reads as an empty string, so a check against it fails as a
    // mismatch rather than an error.
    static QString readLog()
    {
        QFile file(CrashGuard::crashLogPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void init() { QDir(CrashGuard::dataDirectory()).removeRecursively(); }

    void crashFolderFollowsAppData()
    {
        const QByteArray saved = qgetenv("APPDATA");
        qputenv("APPDATA", "/some/where");
        QCOMPARE(CrashGuard::dataDirectory(), QStringLiteral("/some/where/Orvelle/Quillmarsh"));
        QCOMPARE(CrashGuard::crashLogPath(), QStringLiteral("/some/where/Orvelle/Quillmarsh/Quillmarsh_crash.log"));
        QCOMPARE(CrashGuard::dumpsDirectory(), QStringLiteral("/some/where/Orvelle/Quillmarsh/dumps"));
        // Dump files go straight into the data directory, not into the dumps subfolder.
        QVERIFY(
            QRegularExpression(QStringLiteral("^/some/where/Orvelle/Quillmarsh/Quillmarsh_\\d{8}_\\d{6}_\\d{3}\\.dmp$"))
                .match(CrashGuard::newDumpPath())
                .hasMatch());
        // An empty APPDATA falls back to the generic data location with the same two subfolders;
        // the saved value is restored afterwards.
        qputenv("APPDATA", "");
        QCOMPARE(CrashGuard::dataDirectory(), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                                  QStringLiteral("/Orvelle/Quillmarsh"));
        qputenv("APPDATA", saved);
    }

    // Each entry is a millisecond time stamp, a space, the text as given and a line feed: "%1"
    // stays literal and an embedded newline is written unescaped. The folder must be owner-only
    // (0700) and the log owner read-write (0600).
    void crashLogEntryHasTimeStampAndLineFeed()
    {
        CrashGuard::appendCrashLog(QStringLiteral("第一 %1"));
        CrashGuard::appendCrashLog(QStringLiteral("two\nlines"));
        const QRegularExpression entry(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} 第一 %1\n"
                           "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} two\nlines\n$"));
        QVERIFY2(entry.match(readLog()).hasMatch(), qPrintable(readLog()));
        QCOMPARE(TestSupport::fileMode(CrashGuard::dataDirectory()), 0700);
        QCOMPARE(TestSupport::fileMode(CrashGuard::crashLogPath()), 0600);
    }

    void crashLogRotatesAtFiveMiB()
    {
        QVERIFY(QDir().mkpath(CrashGuard::dataDirectory()));
        const auto fill = [](char c, qsizetype size) {
            QFile file(CrashGuard::crashLogPath());
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QByteArray(size, c)) == size;
        };
        const qsizetype limit = 5 * 1024 * 1024;

        // One byte under the limit, appending leaves the old content in place and creates no older
        // file.
        QVERIFY(fill('a', limit - 1));
        CrashGuard::appendCrashLog(QStringLiteral("below the limit"));
        QVERIFY(!QFileInfo::exists(CrashGuard::crashLogOlderPath()));
        QVERIFY(readLog().startsWith(QStringLiteral("aaa")));

        // Each time the log reaches the limit it replaces the one older file.
        for (const char c : {'b', 'c'}) {
            // At exactly the limit the whole file moves to the .1.log and the log restarts with
            // only the new entry; after both rounds just these two files exist.
            QVERIFY(fill(c, limit));
            CrashGuard::appendCrashLog(QStringLiteral("after %1").arg(QLatin1Char(c)));
            QFile older(CrashGuard::crashLogOlderPath());
            QVERIFY(older.open(QIODevice::ReadOnly));
            QCOMPARE(older.readAll(), QByteArray(limit, c));
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\S+ after %1\n$").arg(QLatin1Char(c)))
                         .match(readLog())
                         .hasMatch(),
                     qPrintable(readLog().left(200)));
        }
        QCOMPARE(QDir(CrashGuard::dataDirectory()).entryList({QStringLiteral("Quillmarsh_crash*")}, QDir::Files),
                 (QStringList{QStringLiteral("Quillmarsh_crash.1.log"), QStringLiteral("Quillmarsh_crash.log")}));
    }

    // Each of the twelve dumps logs a "[DUMP]" line; names must be unique and sort in write order,
    // and dropping the first two gives exactly the files left, each 0600.
    void twelveDumpsLeaveTheTenNewest()
    {
        for (int i = 0; i < 12; ++i)
            CrashGuard::writeMiniDump(nullptr);
        QStringList written;
        const QRegularExpression dumpEntry(QStringLiteral("\\[DUMP\\] (\\S+)\n"));
        for (auto it = dumpEntry.globalMatch(readLog()); it.hasNext();)
            written << QFileInfo(it.next().captured(1)).fileName();
        QCOMPARE(written.size(), 12);
        QCOMPARE(QSet<QString>(written.begin(), written.end()).size(), 12); // none overwrote another
        QStringList sorted = written;
        sorted.sort();
        QCOMPARE(sorted, written); // names sort in the order they were written
        const QStringList left =
            QDir(CrashGuard::dataDirectory()).entryList({QStringLiteral("Quillmarsh_*.dmp")}, QDir::Files, QDir::Name);
        QCOMPARE(left, written.mid(2));
        for (const QString &name : left)
            QCOMPARE(TestSupport::fileMode(QDir(CrashGuard::dataDirectory()).filePath(name)), 0600);
    }

    void localDumpValuesAreStoredForBothPrograms()
    {
        // The settings go to the value store at userValueStorePath(); for both this test program
        // and the Qt web engine helper it needs the dumps folder as an expandable string with
        // native separators, type 1 and count 10, and only those two keys.
        CrashGuard::registerWerLocalDumps();
        QVERIFY(!QFileInfo::exists(CrashGuard::dumpsDirectory())); // nothing here writes local dumps
        const Platform::UserValueStore store(CrashGuard::userValueStorePath());
        const QString base = QStringLiteral("Software\\Microsoft\\Windows\\Windows Error Reporting\\LocalDumps\\");
        const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        for (const QString &name : {self, QStringLiteral("QtWebEngineProcess.exe")}) {
            const auto folder = store.value(base + name, QStringLiteral("DumpFolder"));
            const auto type = store.value(base + name, QStringLiteral("DumpType"));
            const auto count = store.value(base + name, QStringLiteral("DumpCount"));
            QVERIFY2(folder && type && count, qPrintable(name));
            QCOMPARE(folder->type, Platform::UserValueStore::Type::ExpandString);
            QCOMPARE(folder->data.toString(), QDir::toNativeSeparators(CrashGuard::dumpsDirectory()));
            QCOMPARE(type->type, Platform::UserValueStore::Type::Dword);
            QCOMPARE(type->data.toUInt(), 1u);
            QCOMPARE(count->type, Platform::UserValueStore::Type::Dword);
            QCOMPARE(count->data.toUInt(), 10u);
        }
        QCOMPARE(store.keys().size(), 2);
    }

    void messageHandlerFillsPlaceholdersOnce()
    {
        // The category becomes a three-letter tag and file:line is appended, with an empty context
        // giving "(:0)"; the "%2F", "%3" and "%1" in text and file name must come out unchanged.
        const QMessageLogContext context("src/a%1.cpp", 12, "f", "default");
        CrashGuard::messageHandler(QtInfoMsg, context, QStringLiteral("50%2F done %3"));
        CrashGuard::messageHandler(QtDebugMsg, QMessageLogContext(), QStringLiteral("plain"));
        const QString log = readLog();
        QVERIFY2(log.contains(QStringLiteral(" [INF] 50%2F done %3 (src/a%1.cpp:12)\n")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral(" [DBG] plain (:0)\n")), qPrintable(log));
    }

    void unrecoverableCodes_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<bool>("unrecoverable");
        // Access violation, divide by zero, array bounds and an unlisted code stay recoverable;
        // the seven codes in the loop must be reported unrecoverable.
        QTest::addRow("access violation") << 0xC0000005u << false;
        QTest::addRow("divide by zero") << 0xC0000094u << false;
        QTest::addRow("array bounds") << 0xC000008Cu << false;
        QTest::addRow("unknown") << 0xE0001234u << false;
        for (uint code : {0xC000001Du, 0xC0000025u, 0xC0000096u, 0xC00000FDu, 0xC000013Au, 0xC0000374u, 0xC0000409u})
            QTest::addRow("0x%08x", code) << code << true;
    }

    void unrecoverableCodes()
    {
        QFETCH(uint, code);
        QFETCH(bool, unrecoverable);
        QCOMPARE(CrashGuard::isUnrecoverableSehCode(code), unrecoverable);
    }

    void crashCounterWindow_data()
    {
        QTest::addColumn<QList<qint64>>("gaps"); // ms before each crash
        QTest::addColumn<int>("fatalAt");        // index of the crash that is too many, -1 for none
        // Traced with the times the gaps add up to: six crashes less than 60000 ms apart, first to
        // last, are fatal. {0,1,1,1,1,59995} puts the sixth at 59999 ms, which is fatal; with
        // 59996 it lands at 60000 and is not.
        QTest::addRow("six at once") << QList<qint64>{0, 0, 0, 0, 0, 0} << 5;
        QTest::addRow("five at once survive") << QList<qint64>{0, 0, 0, 0, 0} << -1;
        QTest::addRow("sixth just inside the minute") << QList<qint64>{0, 1, 1, 1, 1, 59995} << 5;
        QTest::addRow("sixth at a full minute") << QList<qint64>{0, 1, 1, 1, 1, 59996} << -1;
        // At 13 s apart six crashes span 65000 ms, never inside a minute; at 11 s apart the sixth
        // comes at 55000 ms. In the burst, the crash at 0 has left the window by 61000, so the
        // seventh, at 65000, is the sixth of the burst.
        QTest::addRow("every 13 s forever") << QList<qint64>(30, 13000) << -1;
        QTest::addRow("every 11 s") << QList<qint64>(30, 11000) << 5;
        // A burst after the first minute still counts: the window slides.
        QTest::addRow("burst after a quiet minute") << QList<qint64>{0, 61000, 1000, 1000, 1000, 1000, 1000} << 6;
    }

    // Only the first fatal index is kept, and total() must count every crash, including those
    // after it.
    void crashCounterWindow()
    {
        QFETCH(QList<qint64>, gaps);
        QFETCH(int, fatalAt);
        TestSupport::FakeClock clock;
        CrashCounter counter([&clock] { return clock.msecsSinceEpoch(); });
        int firstFatal = -1;
        for (int i = 0; i < gaps.size(); ++i) {
            clock.advance(gaps.at(i));
            if (counter.recordCrash() && firstFatal < 0)
                firstFatal = i;
        }
        QCOMPARE(firstFatal, fatalAt);
        QCOMPARE(counter.total(), int(gaps.size()));
    }

    // The 20 ms timer firing proves the loop went on after the 0 ms timer's slot threw; the log
    // entry has an empty task and names the receiver class and the numeric timer event type.
    void exceptionFromSlotIsReportedAndLoopGoesOn()
    {
        QTimer thrower;
        thrower.setSingleShot(true);
        connect(&thrower, &QTimer::timeout, this, [] { throw std::runtime_error("slot %1 failed"); });
        thrower.start(0);
        QTimer later;
        later.setSingleShot(true);
        QSignalSpy fired(&later, &QTimer::timeout);
        later.start(20);
        QVERIFY(fired.wait(2000));
        const QString log = readLog();
        QVERIFY2(log.contains(QStringLiteral("ERROR E_UNKNOWN task=\n  message: slot %1 failed\n"
                                             "  context: receiver=QTimer eventType=") +
                              QString::number(int(QEvent::Timer)) + QLatin1Char('\n')),
                 qPrintable(log));
    }
};

// All these tests run with SafeApplication as the application type.
QM_TEST_MAIN_IMPL(SafeApplication, TestCrashGuard)
#include "tst_crashguard.moc"
