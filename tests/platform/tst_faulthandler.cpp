// Runs the fault-layer helper and checks which handler received each kind of fault, with which
// code, and how the process ended.

#include "tests/support/TestMain.h"

#include <QProcess>
#include <QTest>

#include <csignal>

class TestFaultHandler : public QObject
{
    Q_OBJECT

private slots:
    void faults_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("crashes");
        QTest::addColumn<int>("code");

        // Builds the helper's arguments: the mode, then the fault, with "segv" when none is given.
        const auto args = [](const char *mode, const char *fault = "segv") {
            return QStringList{QString::fromLatin1(mode), QString::fromLatin1(fault)};
        };
        // repeated(3) matches the helper's three rounds in scope mode, each a filter line then a
        // caught line.
        QTest::addRow("scope catches every null write")
            << args("scope") << QStringLiteral("filter c0000005\ncaught c0000005\n").repeated(3) << false << 0;
        QTest::addRow("scope catches every divide by zero")
            << args("scope", "fpe") << QStringLiteral("filter c0000094\ncaught c0000094\n").repeated(3) << false << 0;
        QTest::addRow("scope catches every raised code")
            << args("scope", "raise:c0000374") << QStringLiteral("filter c0000374\ncaught c0000374\n").repeated(3)
            << false << 0;
        // Rows ending in the unhandled filter expect a normal exit with code 5, the code that
        // filter exits with.
        QTest::addRow("scope passes on to the unhandled filter")
            << args("scope-continue") << QStringLiteral("unhandled c0000005\n") << false << 5;
        QTest::addRow("illegal instruction")
            << args("unhandled", "ill") << QStringLiteral("unhandled c000001d\n") << false << 5;
        QTest::addRow("raised code") << args("unhandled", "raise:e06d7363") << QStringLiteral("unhandled e06d7363\n")
                                     << false << 5;
        // For a crash the code column holds the signal the process died of, compared with exitCode
        // below.
        QTest::addRow("no filter: default action") << args("no-filter") << QString() << true << int(SIGSEGV);
        QTest::addRow("raised, no filter: default action")
            << args("no-filter", "raise:c0000005") << QString() << true << int(SIGSEGV);
        // Rows that reach the raw reporter expect a normal exit with code 1 and only the
        // reporter's line.
        QTest::addRow("fault inside the filter")
            << args("nested") << QStringLiteral("raw nested fault c0000005\n") << false << 1;
        QTest::addRow("stack overflow") << args("overflow") << QStringLiteral("raw stack overflow c00000fd\n") << false
                                        << 1;
        QTest::addRow("fault on another thread")
            << args("thread") << QStringLiteral("raw worker thread c0000005\n") << false << 1;
        // The hooks print their line and the process then dies by SIGABRT; the null file shows as
        // "(null)".
        QTest::addRow("pure call hook") << args("purecall") << QStringLiteral("pure call\n") << true << int(SIGABRT);
        QTest::addRow("invalid parameter entry point")
            << args("invalid-parameter") << QStringLiteral("invalid p != nullptr|f|(null)|7\n") << true << int(SIGABRT);
        QTest::addRow("alarm without a fault is ignored")
            << args("stray-alarm") << QStringLiteral("survived\n") << false << 0;
        // The build passes the helper's path as QM_PLATFORM_FAULT_HELPER; the helper must report
        // that same path for itself.
        QTest::addRow("executable path") << args("executable") << QStringLiteral(QM_PLATFORM_FAULT_HELPER "\n") << false
                                         << 0;
    }

    void faults()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, output);
        QFETCH(bool, crashes);
        QFETCH(int, code);

        QProcess process;
        process.start(QStringLiteral(QM_PLATFORM_FAULT_HELPER), arguments);
        // 20 seconds leaves room for the overflow row's deep recursion and for dumps written
        // before the process ends.
        QVERIFY(process.waitForFinished(20000));
        // Output is compared exactly, so a missing or extra line, including the final newline,
        // fails the row.
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), output);
        QCOMPARE(process.exitStatus(), crashes ? QProcess::CrashExit : QProcess::NormalExit);
        QCOMPARE(process.exitCode(), code);
    }
};

QM_TEST_GUILESS_MAIN(TestFaultHandler)
#include "tst_faulthandler.moc"
