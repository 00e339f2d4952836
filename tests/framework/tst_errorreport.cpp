/*
 * Checks how ErrorReport is built from SEH codes, C++ exceptions and unknown throws, how the SEH
 * table lookup treats misses, and what captureStackTrace returns. It also checks the exact text
 * layout of toString. The table rows drive fromSehException through one data-driven slot. The
 * other slots each check a single entry point on its own.
 */
#include "framework/ErrorReport.h"
#include "framework/SehErrorTable.h"
#include "platform/ExceptionPointers.h"
#include "tests/support/TestMain.h"

#include <stdexcept>

using Framework::ErrorReport;

class TestErrorReport : public QObject
{
    Q_OBJECT
private slots:
    // Pairs each SEH code with its expected name, message and recoverable flag. Stack overflow,
    // heap corruption and stack buffer overrun are the rows expected to be unrecoverable. Codes
    // outside the table fall to E_SEH_UNKNOWN, with the code printed as eight lowercase hex
    // digits, so 0x42 appears as "0x00000042".
    void table_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("recoverable");
        QTest::addRow("access") << 0xC0000005u << "E_SEH_ACCESS_VIOLATION"
                                << "访问违规(空指针/越界)" << true;
        QTest::addRow("bounds") << 0xC000008Cu << "E_SEH_ARRAY_BOUNDS"
                                << "数组越界" << true;
        QTest::addRow("divide") << 0xC0000094u << "E_SEH_DIVIDE_BY_ZERO"
                                << "除零" << true;
        QTest::addRow("stack") << 0xC00000FDu << "E_SEH_STACK_OVERFLOW"
                               << "栈溢出" << false;
        QTest::addRow("illegal") << 0xC000001Du << "E_SEH_ILLEGAL_INSTRUCTION"
                                 << "非法指令" << true;
        QTest::addRow("priv") << 0xC0000096u << "E_SEH_PRIV_INSTRUCTION"
                              << "特权指令" << true;
        QTest::addRow("noncont") << 0xC0000025u << "E_SEH_NONCONTINUABLE"
                                 << "不可继续异常" << true;
        QTest::addRow("heap") << 0xC0000374u << "E_SEH_HEAP_CORRUPTION"
                              << "堆损坏" << false;
        QTest::addRow("gs") << 0xC0000409u << "E_SEH_STACK_BUFFER_OVERRUN"
                            << "栈缓冲区溢出(/GS)" << false;
        QTest::addRow("unknown") << 0xE06D7363u << "E_SEH_UNKNOWN"
                                 << "未知系统异常 (code=0xe06d7363)" << true;
        QTest::addRow("unknown low") << 0x00000042u << "E_SEH_UNKNOWN"
                                     << "未知系统异常 (code=0x00000042)" << true;
    }

    void table()
    {
        QFETCH(uint, code);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(bool, recoverable);
        // The exception pointers carry only the code, with null and zero elsewhere. The report
        // must still get a valid timestamp and a non-empty stack from this.
        const Platform::ExceptionPointers info{code, nullptr, nullptr, 0, 0};
        const ErrorReport report = ErrorReport::fromSehException(code, &info);
        QCOMPARE(report.code, name);
        QCOMPARE(report.message, message);
        QCOMPARE(report.recoverable, recoverable);
        QVERIFY(report.timestamp.isValid());
        QVERIFY(!report.stack.isEmpty());
    }

    // A miss returns false and leaves both outputs exactly as they were. The hit that follows
    // overwrites the same variables, so outputs are written only on success.
    void lookupLeavesOutputsOnMiss()
    {
        QString name = QStringLiteral("keep"), message = QStringLiteral("keep too");
        QVERIFY(!Framework::lookupSehCode(0x1234u, &name, &message));
        QCOMPARE(name, QStringLiteral("keep"));
        QCOMPARE(message, QStringLiteral("keep too"));
        QVERIFY(Framework::lookupSehCode(0xC0000094u, &name, &message));
        QCOMPARE(name, QStringLiteral("E_SEH_DIVIDE_BY_ZERO"));
        QCOMPARE(message, QStringLiteral("除零"));
    }

    // A std::exception gives code E_UNKNOWN, its what() text as the message, recoverable true, and
    // empty context and task. A default-constructed report is recoverable but has a null
    // timestamp, so only the factory functions stamp the time.
    void fromExceptions()
    {
        const ErrorReport std = ErrorReport::fromException(std::runtime_error("坏了"));
        QCOMPARE(std.code, QStringLiteral("E_UNKNOWN"));
        QCOMPARE(std.message, QStringLiteral("坏了"));
        QVERIFY(std.recoverable);
        QVERIFY(std.context.isEmpty() && std.task.isEmpty());

        const ErrorReport unknown = ErrorReport::fromUnknown();
        QCOMPARE(unknown.code, QStringLiteral("E_UNKNOWN"));
        QCOMPARE(unknown.message, QStringLiteral("未知异常"));

        const ErrorReport defaults;
        QVERIFY(defaults.recoverable);
        QVERIFY(defaults.timestamp.isNull());
    }

    void stackTraceNamesThisTest()
    {
        const QString stack = Framework::captureStackTrace();
        // The trace must resolve this very function's name; on failure the captured trace is
        // printed. A null pointer argument yields fixed text instead of a trace.
        QVERIFY2(stack.contains(QStringLiteral("stackTraceNamesThisTest")), qPrintable(stack));
        QCOMPARE(Framework::captureStackTrace(nullptr), QStringLiteral("(no exception pointers)"));
    }

    void textForm()
    {
        ErrorReport report;
        report.code = QStringLiteral("E_SEH_ACCESS_VIOLATION");
        // The %1 and %2 in message and task must come out of toString unchanged, which shows the
        // fields are not passed through QString::arg.
        report.message = QStringLiteral("访问违规 %1 %2");
        report.task = QStringLiteral("%1");
        report.context = QStringLiteral("receiver=x eventType=12");
        report.timestamp = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678));
        // The timestamp is written as yyyy-MM-dd hh:mm:ss.zzz, and an empty stack prints as
        // "(none)".
        QCOMPARE(report.toString(), QStringLiteral("[2026-01-02 03:04:05.678] ERROR E_SEH_ACCESS_VIOLATION task=%1\n"
                                                   "  message: 访问违规 %1 %2\n"
                                                   "  context: receiver=x eventType=12\n"
                                                   "  stack:\n(none)\n"));
        report.stack = QStringLiteral("frame 1\nframe 2");
        // A non-empty stack is written as it is, after the "  stack:" line, with one trailing
        // newline.
        QVERIFY(report.toString().endsWith(QStringLiteral("  stack:\nframe 1\nframe 2\n")));
    }
};

QM_TEST_GUILESS_MAIN(TestErrorReport)
#include "tst_errorreport.moc"
