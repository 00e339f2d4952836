/*
 * Table test of exceptionCodeFor, which maps a signal number, its signal code, the fault address
 * and the thread's stack bounds to one exception code. mapping_data lists the cases, and mapping
 * runs each against a stack from 0x7f0000100000 up to 8 MiB above it. A final slot checks empty
 * stack bounds.
 */
#include "platform/ExceptionCodes.h"
#include "platform/FaultCode.h"
#include "tests/support/TestMain.h"

#include <QTest>

#include <csignal>

class TestFaultCode : public QObject
{
    Q_OBJECT

private slots:
    void mapping_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("signalCode");
        QTest::addColumn<quintptr>("address");
        QTest::addColumn<uint>("code");

        using namespace Platform::ExceptionCode;
        // The lower stack bound used in mapping; the stack rows are offsets from it.
        const quintptr low = 0x7f0000100000;
        QTest::addRow("null write") << SIGSEGV << int(SEGV_MAPERR) << quintptr(0) << AccessViolation;
        QTest::addRow("write to read-only page") << SIGSEGV << int(SEGV_ACCERR) << quintptr(0x1000) << AccessViolation;
        // 300 bytes and 900 KiB below the stack count as overflow whatever the signal code, 2 MiB
        // below does not, so the overflow band below the stack ends between those two.
        QTest::addRow("just below the stack") << SIGSEGV << int(SEGV_MAPERR) << low - 300 << StackOverflow;
        QTest::addRow("stack guard gap") << SIGSEGV << int(SEGV_ACCERR) << low - 900 * 1024 << StackOverflow;
        QTest::addRow("far below the stack") << SIGSEGV << int(SEGV_MAPERR) << low - 2 * 1024 * 1024 << AccessViolation;
        // A fault inside the stack bounds is an access violation, not an overflow.
        QTest::addRow("deep inside the stack")
            << SIGSEGV << int(SEGV_ACCERR) << low + 4 * 1024 * 1024 << AccessViolation;
        QTest::addRow("integer divide") << SIGFPE << int(FPE_INTDIV) << quintptr(0) << IntegerDivideByZero;
        QTest::addRow("integer overflow") << SIGFPE << int(FPE_INTOVF) << quintptr(0) << IntegerOverflow;
        QTest::addRow("float divide") << SIGFPE << int(FPE_FLTDIV) << quintptr(0) << FloatDivideByZero;
        QTest::addRow("illegal opcode") << SIGILL << int(ILL_ILLOPN) << quintptr(0) << IllegalInstruction;
        QTest::addRow("privileged opcode") << SIGILL << int(ILL_PRVOPC) << quintptr(0) << PrivilegedInstruction;
        QTest::addRow("privileged register") << SIGILL << int(ILL_PRVREG) << quintptr(0) << PrivilegedInstruction;
        QTest::addRow("bus misaligned") << SIGBUS << int(BUS_ADRALN) << quintptr(0x1001) << DatatypeMisalignment;
        QTest::addRow("bus past mapped file") << SIGBUS << int(BUS_ADRERR) << quintptr(0x1000) << InPageError;
        // A signal outside the mapped ones gives UnknownFault.
        QTest::addRow("other signal") << SIGTRAP << 0 << quintptr(0) << UnknownFault;
    }

    void mapping()
    {
        QFETCH(int, signalNumber);
        QFETCH(int, signalCode);
        QFETCH(quintptr, address);
        QFETCH(uint, code);
        const Platform::StackBounds stack{0x7f0000100000, 0x7f0000900000};
        QCOMPARE(Platform::exceptionCodeFor(signalNumber, signalCode, address, stack), code);
    }

    void unknownStackNeverOverflows()
    {
        // With empty bounds an address 16 bytes below the stack row's low bound is still only an
        // access violation.
        QCOMPARE(Platform::exceptionCodeFor(SIGSEGV, SEGV_MAPERR, 0x7f00000ffff0, Platform::StackBounds{}),
                 Platform::ExceptionCode::AccessViolation);
    }
};

QM_TEST_GUILESS_MAIN(TestFaultCode)
#include "tst_faultcode.moc"
