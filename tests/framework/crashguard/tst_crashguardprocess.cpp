// Runs the crash-guard helper in a fresh profile for each case and checks how it ended, what the
// crash log holds (in order) and how many dumps are left.

#include "tests/support/FileMode.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <signal.h>

namespace {

// What one helper run left behind: how the process ended, its exit code (-1 when it had to be
// killed after the timeout), the crash log text (empty when the log could not be opened), its
// standard output and the number of dump files in the crash folder.
struct Outcome
{
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = 0;
    QString log;
    QString output;
    int dumps = 0;
};

} // namespace

class TestCrashGuardProcess : public QObject
{
    Q_OBJECT

private:
    // Starts the helper with an environment that points APPDATA at appData and both XDG locations
    // below root, waits up to 30 s, then reads the crash log and counts the dumps. The crash
    // folder is appData/Orvelle/Quillmarsh, or root/data/Orvelle/Quillmarsh when appData is empty.
    // That fallback is the same path that XDG_DATA_HOME points to.
    Outcome run(const QStringList &arguments, const QString &appData, const QString &root, bool dialogs = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With dialogs false the variable is set to 1. With dialogs true it is still present, but
        // its value is an empty string.
        env.insert(QStringLiteral("CRASHGUARD_NO_UI"), dialogs ? QString() : QStringLiteral("1"));
        // Boxes are always answered and printed, so a box shown despite CRASHGUARD_NO_UI is seen.
        env.insert(QStringLiteral("QM_HELPER_CLICK_BOXES"), QStringLiteral("1"));
        // The offscreen platform lets the helper create its application and windows without a
        // display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("APPDATA"), appData);
        // Both XDG locations lie inside root, so a run never reads or writes the real profile of
        // the user running the tests.
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QM_CRASHGUARD_HELPER), arguments);
        Outcome outcome;
        // On timeout the helper is killed and code is forced to -1. A hang then fails the code
        // comparison instead of passing with whatever exit code kill() leaves.
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            outcome.code = -1;
        }
        outcome.status = process.exitStatus();
        // Only a run that finished in time still has 0 here, so only then is the real exit code
        // taken.
        if (outcome.code == 0)
            outcome.code = process.exitCode();
        // Only standard output is read. The recovered lines and the printed boxes that the tests
        // count are expected on it.
        outcome.output = QString::fromUtf8(process.readAllStandardOutput());
        // Must match the folder the helper uses. APPDATA wins when set; otherwise XDG_DATA_HOME
        // (root/data) is used.
        const QString folder =
            (appData.isEmpty() ? root + QStringLiteral("/data") : appData) + QStringLiteral("/Orvelle/Quillmarsh");
        QFile log(folder + QStringLiteral("/Quillmarsh_crash.log"));
        if (log.open(QIODevice::ReadOnly))
            outcome.log = QString::fromUtf8(log.readAll());
        // Counts only files matching Quillmarsh_*.dmp directly in the folder. Subfolders and other
        // files are not counted.
        outcome.dumps = QDir(folder).entryList({QStringLiteral("Quillmarsh_*.dmp")}, QDir::Files).size();
        return outcome;
    }

    // Checks that every expected piece occurs in log, each after the end of the previous match, so
    // repeated pieces need separate occurrences. Example: expected {"a","a"} in "xa-a" finds the
    // first at 1, searches on from 2 and finds the second at 3. Against "xa-" the second search
    // fails and the test fails with the whole log shown.
    static void verifyInOrder(const QString &log, const QStringList &expected)
    {
        qsizetype from = 0;
        for (const QString &piece : expected) {
            const qsizetype at = log.indexOf(piece, from);
            if (at < 0)
                QFAIL(qPrintable(QStringLiteral("missing (in order) \"%1\" in log:\n%2").arg(piece, log)));
            // Resuming past the whole match keeps one occurrence from satisfying two equal pieces.
            // Five identical dump markers therefore need five dump lines.
            from = at + piece.size();
        }
    }

private slots:
    // Each row gives the helper arguments and whether the process ends by a crash or a normal
    // exit. It also gives the exit code compared as is (crash rows expect SIGABRT), the log pieces
    // in order, the dump count and how many recovered lines the helper prints.
    void endings_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("crashes");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<int>("dumps");
        QTest::addColumn<int>("recoveries");

        // Fragments shared by many rows. dump is only the line prefix, so each occurrence matches
        // one dump entry whatever path follows it.
        const QString terminate = QStringLiteral("[FTL] std::terminate：未捕获的 C++ 异常或 noexcept 违规");
        const QString sigabrt = QStringLiteral("[FTL] SIGABRT（abort/断言失败路径）");
        const QString dump = QStringLiteral("[DUMP] ");
        const QString unrecoverable = QStringLiteral("（此类错误无法安全恢复，程序将退出）");
        // Builds the arguments for an action inside the guarded event loop. Step and code are
        // always passed, defaulting to "0" and an empty string. Example: loop("raise", 2, 0,
        // "e0001234") gives {"loop", "raise", "2", "0", "e0001234"}.
        const auto loop = [](const QString &action, int faults, int step = 0, const QString &code = QString()) {
            return QStringList{QStringLiteral("loop"), action, QString::number(faults), QString::number(step), code};
        };

        // Outside the event loop.
        QTest::addRow("uncaught exception")
            << QStringList{QStringLiteral("uncaught")} << true << int(SIGABRT)
            << QStringList{terminate + QStringLiteral(" what(): 缺失依赖: Logger (请先注册)"), dump, sigabrt} << 1 << 0;
        // Like the uncaught exception, the fatal line comes first, then the dump, then the SIGABRT
        // line that follows it.
        QTest::addRow("pure virtual call")
            << QStringList{QStringLiteral("purecall")} << true << int(SIGABRT)
            << QStringList{QStringLiteral("[FTL] pure virtual call（对象生命周期错误）"), dump, sigabrt} << 1 << 0;
        // A plain abort logs the SIGABRT line before its single dump.
        QTest::addRow("abort") << QStringList{QStringLiteral("abort")} << true << int(SIGABRT)
                               << QStringList{sigabrt, dump} << 1 << 0;
        QTest::addRow("invalid parameter")
            << QStringList{QStringLiteral("invalid-parameter")} << true << int(SIGABRT)
            << QStringList{QStringLiteral("[FTL] CRT 非法参数：func expr %2F (file.cpp:42)"), dump, sigabrt} << 1 << 0;
        // The fatal message writes its own dump; the abort that follows writes the first-caller one.
        QTest::addRow("qFatal") << QStringList{QStringLiteral("qfatal")} << true << int(SIGABRT)
                                << QStringList{QStringLiteral("[FTL] fatal %2F boom ("), dump, sigabrt} << 2 << 0;
        // A warning alone ends nothing: exit 0, no dump, no recovery. Each line ends with " (:0)"
        // and a newline. The %2F and %3 in the second message must reach the log unchanged.
        QTest::addRow("context-free warning")
            << QStringList{QStringLiteral("warning")} << false << 0
            << QStringList{QStringLiteral(" [WRN] hello (:0)\n"), QStringLiteral(" [WRN] x %2F %3 y (:0)\n")} << 0 << 0;
        // Outside the loop a fault is not a crash exit but a normal exit with code 1. The log
        // holds the error entry with an empty task, then the dump, then the fatal line.
        QTest::addRow("null write outside the loop")
            << QStringList{QStringLiteral("null-write")} << false << 1
            << QStringList{QStringLiteral("ERROR E_SEH_ACCESS_VIOLATION task=\n  message: 访问违规(空指针/越界)\n"),
                           dump, QStringLiteral("[FTL] 访问违规(空指针/越界)\n")}
            << 1 << 0;
        QTest::addRow("divide by zero outside the loop")
            << QStringList{QStringLiteral("divide")} << false << 1
            << QStringList{QStringLiteral("ERROR E_SEH_DIVIDE_BY_ZERO"), dump, QStringLiteral("[FTL] 除零")} << 1 << 0;
        // Recursion ends the same way, but its fatal line carries the suffix for errors that
        // cannot be recovered.
        QTest::addRow("unbounded recursion")
            << QStringList{QStringLiteral("recursion")} << false << 1
            << QStringList{QStringLiteral("ERROR E_SEH_STACK_OVERFLOW task=\n  message: 栈溢出\n"), dump,
                           QStringLiteral("[FTL] 栈溢出") + unrecoverable}
            << 1 << 0;
        // A fault on a worker thread is logged with a reason naming the worker thread before its
        // dump.
        QTest::addRow("fault on another thread")
            << QStringList{QStringLiteral("thread-fault")} << false << 1
            << QStringList{QStringLiteral("ERROR E_SEH_ACCESS_VIOLATION"), QStringLiteral("reason=worker thread"), dump}
            << 1 << 0;
        // When the handler hangs, the reason recorded is the watchdog, and the run still ends with
        // code 1 and one dump.
        QTest::addRow("hanging handler ended by the watchdog")
            << QStringList{QStringLiteral("watchdog")} << false << 1
            << QStringList{QStringLiteral("ERROR E_SEH_ACCESS_VIOLATION"), QStringLiteral("reason=watchdog"), dump} << 1
            << 0;

        // Inside the guarded event loop.
        QTest::addRow("exception from a slot")
            << loop(QStringLiteral("throw"), 3) << false << 7
            << QStringList{QStringLiteral("ERROR E_UNKNOWN task=\n  message: slot boom %2F\n  context: receiver=QTimer "
                                          "eventType=1\n")}
            << 0 << 0;
        // A single fault in a slot writes one dump, is recovered once and leaves the loop to end
        // with code 7.
        QTest::addRow("null write in a slot")
            << loop(QStringLiteral("null-write"), 1) << false << 7
            << QStringList{QStringLiteral("ERROR E_SEH_ACCESS_VIOLATION"), dump} << 1 << 1;
        // Up to five faults in a minute are each dumped and recovered.
        QTest::addRow("five faults within a minute") << loop(QStringLiteral("null-write"), 5) << false << 7
                                                     << QStringList{dump, dump, dump, dump, dump} << 5 << 5;
        // The sixth fault in the window is dumped but not recovered: six dumps, five recovered
        // lines, then the fatal line and exit code 1.
        QTest::addRow("sixth fault within a minute")
            << loop(QStringLiteral("null-write"), 6) << false << 1
            << QStringList{dump,
                           dump,
                           dump,
                           dump,
                           dump,
                           dump,
                           QStringLiteral("[FTL] 程序在短时间内多次崩溃，已无法继续运行")}
            << 6 << 5;
        // With step 20000, all twelve faults recover and the loop ends with 7, yet only ten dump
        // files are expected to remain.
        QTest::addRow("faults spread wider than the window")
            << loop(QStringLiteral("null-write"), 12, 20000) << false << 7 << QStringList{dump} << 10 << 12;
        // Faults while painting and inside a modal dialog both recover, each writing its own dump.
        QTest::addRow("fault while painting") << loop(QStringLiteral("paint"), 2) << false << 7
                                              << QStringList{QStringLiteral("E_SEH_ACCESS_VIOLATION")} << 2 << 2;
        QTest::addRow("fault inside a modal dialog") << loop(QStringLiteral("dialog"), 2) << false << 7
                                                     << QStringList{QStringLiteral("E_SEH_ACCESS_VIOLATION")} << 2 << 2;
        // An exception thrown by the recovery handler is logged once per fault. Each fault still
        // counts as recovered.
        QTest::addRow("recovery handler throws") << loop(QStringLiteral("recovery-throws"), 2) << false << 7
                                                 << QStringList{QStringLiteral("[RECOVERY-ERR] recovery boom"),
                                                                QStringLiteral("[RECOVERY-ERR] recovery boom")}
                                                 << 2 << 2;
        // An illegal instruction inside the loop is not recovered. The fatal line has the
        // unrecoverable suffix and the exit code is 1.
        QTest::addRow("illegal instruction") << loop(QStringLiteral("trap"), 1) << false << 1
                                             << QStringList{QStringLiteral("ERROR E_SEH_ILLEGAL_INSTRUCTION"), dump,
                                                            QStringLiteral("[FTL] 非法指令") + unrecoverable}
                                             << 1 << 0;
        // A fault that cannot unwind ends the process as an unrecoverable one.
        for (const QString &action : {QStringLiteral("noexcept"), QStringLiteral("destructor")}) {
            // For both actions, the terminate line carrying the fault text must come after the
            // dump and before the fatal line.
            QTest::addRow("fault that cannot unwind (%s)", qPrintable(action))
                << loop(action, 1) << false << 1
                << QStringList{QStringLiteral("ERROR E_SEH_ACCESS_VIOLATION"), dump,
                               terminate + QStringLiteral(" what(): fault 0xc0000005"),
                               QStringLiteral("[FTL] 访问违规(空指针/越界)") + unrecoverable}
                << 1 << 0;
        }
        // A real division by zero inside the loop recovers like a null write.
        QTest::addRow("real divide by zero recovers") << loop(QStringLiteral("divide"), 2) << false << 7
                                                      << QStringList{QStringLiteral("E_SEH_DIVIDE_BY_ZERO")} << 2 << 2;
        // A raised code with no known message is reported with its code in the message, and the
        // loop recovers from it.
        QTest::addRow("raised unknown code recovers")
            << loop(QStringLiteral("raise"), 2, 0, QStringLiteral("e0001234")) << false << 7
            << QStringList{QStringLiteral("ERROR E_SEH_UNKNOWN task=\n  message: 未知系统异常 (code=0xe0001234)\n")}
            << 2 << 2;
        // Each raised code here pairs with the message expected for it. Every one must end the
        // process with code 1, one dump and no recovery.
        const QList<QPair<QString, QString>> unrecoverableCodes{
            {QStringLiteral("c000001d"), QStringLiteral("非法指令")},
            {QStringLiteral("c0000025"), QStringLiteral("不可继续异常")},
            {QStringLiteral("c0000096"), QStringLiteral("特权指令")},
            {QStringLiteral("c00000fd"), QStringLiteral("栈溢出")},
            {QStringLiteral("c000013a"), QStringLiteral("未知系统异常 (code=0xc000013a)")},
            {QStringLiteral("c0000374"), QStringLiteral("堆损坏")},
            {QStringLiteral("c0000409"), QStringLiteral("栈缓冲区溢出(/GS)")},
        };
        // The message appears twice: in the error entry and in the fatal line with the
        // unrecoverable suffix.
        for (const auto &[code, message] : unrecoverableCodes) {
            QTest::addRow("raised 0x%s ends the process", qPrintable(code))
                << loop(QStringLiteral("raise"), 1, 0, code) << false << 1
                << QStringList{QStringLiteral("  message: ") + message, dump,
                               QStringLiteral("[FTL] ") + message + unrecoverable}
                << 1 << 0;
        }
    }

    // Runs one row in its own temporary profile with dialogs off, then checks the ending, the log
    // order, the dump count and the recovered lines.
    void endings()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, crashes);
        QFETCH(int, code);
        QFETCH(QStringList, log);
        QFETCH(int, dumps);
        QFETCH(int, recoveries);

        QTemporaryDir root;
        const Outcome outcome = run(arguments, root.path() + QStringLiteral("/appdata"), root.path());
        root.setAutoRemove(!QTest::currentTestFailed());
        QCOMPARE(outcome.status, crashes ? QProcess::CrashExit : QProcess::NormalExit);
        QCOMPARE(outcome.code, code);
        verifyInOrder(outcome.log, log);
        QCOMPARE(outcome.dumps, dumps);
        // Counts exact "recovered\n" lines, so five recoveries need five separate lines.
        QCOMPARE(outcome.output.count(QStringLiteral("recovered\n")), recoveries);
        // With CRASHGUARD_NO_UI set, no box may be printed at all.
        QVERIFY2(!outcome.output.contains(QStringLiteral("box ")), qPrintable(outcome.output));
    }

    // Each row lists the box lines expected in order on standard output when dialogs are allowed,
    // with %1 standing for the run's crash folder.
    void dialogs_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("boxes");

        // Box texts end with two blank lines and the log label. The path after the label is not
        // checked.
        const QString log = QStringLiteral("\n\n日志: ");
        // %1: the crash folder of the run, which holds the dumps.
        const QString dumps = QStringLiteral("\nDump: %1\n");
        QTest::addRow("recovery notice")
            << QStringList{QStringLiteral("loop"), QStringLiteral("null-write"), QStringLiteral("1")} << 7
            << QStringList{QStringLiteral(
                               "box 已自动恢复|刚才的操作触发了一个错误，程序已自动恢复到安全状态，您可以继续操作。") +
                           log};
        // The "bare" action still shows the recovery notice. Only its title part is checked here.
        QTest::addRow("recovery notice without a recovery handler")
            << QStringList{QStringLiteral("loop"), QStringLiteral("bare"), QStringLiteral("1")} << 7
            << QStringList{QStringLiteral("box 已自动恢复|")};
        // An unrecoverable fault shows the crash box with the fault message and suffix. The
        // crash-folder line follows it.
        QTest::addRow("unrecoverable fault")
            << QStringList{QStringLiteral("loop"), QStringLiteral("raise"), QStringLiteral("1"), QStringLiteral("0"),
                           QStringLiteral("c000013a")}
            << 1
            << QStringList{QStringLiteral("box 程序崩溃|程序遇到致命错误，即将关闭。\n\n未知系统异常 (code=0xc000013a)"
                                          "（此类错误无法安全恢复，程序将退出）") +
                               log,
                           dumps};
        QTest::addRow("fault in a destructor")
            << QStringList{QStringLiteral("loop"), QStringLiteral("destructor"), QStringLiteral("1")} << 1
            << QStringList{QStringLiteral("box 程序崩溃|程序遇到致命错误，即将关闭。\n\n访问违规(空指针/越界)"
                                          "（此类错误无法安全恢复，程序将退出）") +
                               log,
                           dumps};
        // Five recovery notices precede the final crash box. One recovery piece is enough because
        // matching only has to find it before the crash box.
        QTest::addRow("too many crashes")
            << QStringList{QStringLiteral("loop"), QStringLiteral("null-write"), QStringLiteral("6")} << 1
            << QStringList{QStringLiteral("box 已自动恢复|"),
                           QStringLiteral("box 程序崩溃|程序遇到致命错误，即将关闭。\n\n"
                                          "程序在短时间内多次崩溃，已无法继续运行")};
        // An empty list means no box may be printed at all.
        QTest::addRow("null write outside the loop shows nothing before the application exists")
            << QStringList{QStringLiteral("null-write")} << 1 << QStringList{};
    }

    // Runs with dialogs enabled. The real crash folder replaces %1 in every expected box, so the
    // dump line must name exactly that folder.
    void dialogs()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QStringList, boxes);

        QTemporaryDir root;
        const QString appData = root.path() + QStringLiteral("/appdata");
        const Outcome outcome = run(arguments, appData, root.path(), true);
        root.setAutoRemove(!QTest::currentTestFailed());
        QCOMPARE(outcome.code, code);
        const QString folder = appData + QStringLiteral("/Orvelle/Quillmarsh");
        for (QString &box : boxes)
            box.replace(QStringLiteral("%1"), folder);
        verifyInOrder(outcome.output, boxes);
        // The dumps lie in the crash folder itself; no empty folder is made for them.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/dumps")));
        // An empty expected list passes verifyInOrder without checking anything, so the absence of
        // boxes is checked here.
        if (boxes.isEmpty())
            QVERIFY2(!outcome.output.contains(QStringLiteral("box ")), qPrintable(outcome.output));
    }

    // A directory made at the crash log's path keeps the log from being opened as a file. The null
    // write must still end with code 1 and leave its one dump.
    void unwritableCrashLogStillEnds()
    {
        QTemporaryDir root;
        const QString appData = root.path() + QStringLiteral("/appdata");
        QVERIFY(QDir().mkpath(appData + QStringLiteral("/Orvelle/Quillmarsh/Quillmarsh_crash.log")));
        const Outcome outcome = run({QStringLiteral("null-write")}, appData, root.path());
        QCOMPARE(outcome.status, QProcess::NormalExit);
        QCOMPARE(outcome.code, 1);
        QCOMPARE(outcome.dumps, 1);
    }

    // Whatever an earlier version left readable by all is tightened when the guard is installed.
    void crashFilesAreTheOwnersOnly_data()
    {
        QTest::addColumn<bool>("leftOpen");
        QTest::addRow("fresh profile") << false;
        QTest::addRow("files left readable by all") << true;
    }

    // Whether or not the files were left open beforehand, the crash and config folders must end up
    // at 0700 and every file in them at 0600.
    void crashFilesAreTheOwnersOnly()
    {
        QFETCH(bool, leftOpen);
        QTemporaryDir root;
        const QString appData = root.path() + QStringLiteral("/appdata");
        const QString folder = appData + QStringLiteral("/Orvelle/Quillmarsh");
        const QString values = root.path() + QStringLiteral("/config/Orvelle/Quillmarsh");
        // Two logs, an old dump and the config file, created only in the left-open row.
        const QStringList oldFiles{folder + QStringLiteral("/Quillmarsh_crash.log"),
                                   folder + QStringLiteral("/Quillmarsh_crash.1.log"),
                                   folder + QStringLiteral("/Quillmarsh_20200101_000000_000.dmp"),
                                   values + QStringLiteral("/user-values.json")};
        if (leftOpen) {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QDir().mkpath(values));
            for (const QString &path : oldFiles) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(path.endsWith(QLatin1String(".json")) ? "{}" : "old\n");
                file.close();
                // 0644 files and 0755 folders are readable by group and others before the run.
                QVERIFY(TestSupport::setFileMode(path, 0644));
            }
            QVERIFY(TestSupport::setFileMode(folder, 0755));
            QVERIFY(TestSupport::setFileMode(values, 0755));
        }
        const Outcome outcome = run({QStringLiteral("null-write")}, appData, root.path());
        root.setAutoRemove(!QTest::currentTestFailed());
        QCOMPARE(outcome.code, 1);
        QCOMPARE(TestSupport::fileMode(folder), 0700);
        QCOMPARE(TestSupport::fileMode(values), 0700);
        const QStringList written = QDir(folder).entryList(QDir::Files);
        // Fresh: crash log plus new dump is two. Left open: the crash log is reused, so three old
        // files plus the new dump make four.
        QCOMPARE(written.size(), leftOpen ? 4 : 2); // the crash log and the new dump, beside the old ones
        for (const QString &name : written)
            QVERIFY2(TestSupport::fileMode(folder + QLatin1Char('/') + name) == 0600, qPrintable(name));
        QCOMPARE(TestSupport::fileMode(values + QStringLiteral("/user-values.json")), 0600);
    }

    // An existing 5 MiB crash log is moved unchanged to Quillmarsh_crash.1.log and a new log is
    // started for the run.
    void crashLogRotatesAtInstall()
    {
        QTemporaryDir root;
        const QString appData = root.path() + QStringLiteral("/appdata");
        const QString folder = appData + QStringLiteral("/Orvelle/Quillmarsh");
        QVERIFY(QDir().mkpath(folder));
        // Exactly 5 MiB of 'x', which must come back byte for byte from the rotated file.
        const QByteArray full(5 * 1024 * 1024, 'x');
        {
            QFile log(folder + QStringLiteral("/Quillmarsh_crash.log"));
            QVERIFY(log.open(QIODevice::WriteOnly));
            QCOMPARE(log.write(full), full.size());
        }
        const Outcome outcome = run({QStringLiteral("warning")}, appData, root.path());
        root.setAutoRemove(!QTest::currentTestFailed());
        QCOMPARE(outcome.code, 0);
        QFile older(folder + QStringLiteral("/Quillmarsh_crash.1.log"));
        QVERIFY(older.open(QIODevice::ReadOnly));
        QCOMPARE(older.readAll(), full);
        // The new log must start with "20", so none of the old bytes stay in front of the run's
        // lines.
        QVERIFY2(outcome.log.startsWith(QStringLiteral("20")), qPrintable(outcome.log.left(100)));
        QVERIFY(outcome.log.contains(QStringLiteral("[WRN] hello (:0)")));
    }

    // While the guarded loop runs, a termination signal closes the windows and ends the loop as a
    // quit would; a signal the starter ignored (nohup) stays ignored; after the loop SIGTERM ends
    // the process as before.
    void terminationSignals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // 0 means no signal is ignored by the starter, as no signal has that number.
        QTest::addColumn<int>("ignoredByStarter");
        QTest::addColumn<QList<int>>("sent");
        QTest::addColumn<bool>("killed");
        QTest::addColumn<int>("handled");

        const QStringList wait{QStringLiteral("terminate")};
        QTest::addRow("SIGTERM") << wait << 0 << QList<int>{SIGTERM} << false << int(SIGTERM);
        QTest::addRow("SIGINT") << wait << 0 << QList<int>{SIGINT} << false << int(SIGINT);
        QTest::addRow("SIGHUP") << wait << 0 << QList<int>{SIGHUP} << false << int(SIGHUP);
        // SIGHUP ignored at start stays ignored. Only the SIGTERM sent after it may be logged as
        // handled.
        QTest::addRow("SIGHUP ignored by the starter")
            << wait << int(SIGHUP) << QList<int>{SIGHUP, SIGTERM} << false << int(SIGTERM);
        // With "again", SIGTERM after the loop kills the process, giving a crash exit, yet the
        // output still has all three lines.
        QTest::addRow("SIGTERM after the loop") << QStringList{QStringLiteral("terminate"), QStringLiteral("again")}
                                                << 0 << QList<int>{SIGTERM} << true << int(SIGTERM);
    }

    // Starts the helper directly instead of through run(), because it must set the signal
    // dispositions the child starts with. Signals are sent only after "ready", so they reach the
    // guarded loop.
    void terminationSignals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, ignoredByStarter);
        QFETCH(QList<int>, sent);
        QFETCH(bool, killed);
        QFETCH(int, handled);

        QTemporaryDir root;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CRASHGUARD_NO_UI"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // APPDATA is root itself, so the crash log lies in root/Orvelle/Quillmarsh.
        env.insert(QStringLiteral("APPDATA"), root.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.path() + QStringLiteral("/config"));
        QProcess process;
        process.setProcessEnvironment(env);
        // Runs in the child before the helper starts. Each of the three signals is reset to
        // default or set to ignored, so no disposition of the test runner leaks in. An ignored
        // disposition stays in force across exec.
        process.setChildProcessModifier([ignoredByStarter] {
            for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP})
                std::signal(signalNumber, signalNumber == ignoredByStarter ? SIG_IGN : SIG_DFL);
        });
        process.start(QStringLiteral(QM_CRASHGUARD_HELPER), arguments);
        QByteArray output;
        // Reads until "ready" arrives or nothing arrives for 30 s. The check after the loop fails
        // with whatever output there was.
        while (!output.contains("ready\n") && process.waitForReadyRead(30000))
            output += process.readAllStandardOutput();
        QVERIFY2(output.contains("ready\n"), output.constData());
        // kill returns 0 when the signal was delivered to the helper's process.
        for (const int signalNumber : sent)
            QCOMPARE(::kill(process.processId(), signalNumber), 0);
        QVERIFY(process.waitForFinished(30000));
        output += process.readAllStandardOutput();

        QCOMPARE(process.exitStatus(), killed ? QProcess::CrashExit : QProcess::NormalExit);
        // The exit code means nothing for a crash exit, so it is checked only when the process
        // exited normally.
        if (!killed)
            QCOMPARE(process.exitCode(), 0);
        // Every row expects the same exact output: the window closed and the loop ended with 0.
        QCOMPARE(output, QByteArray("ready\nwindow closed\nended 0\n"));
        QFile log(root.path() + QStringLiteral("/Orvelle/Quillmarsh/Quillmarsh_crash.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        // %1 takes the signal number, such as 15 for SIGTERM on Linux.
        const QString request = QStringLiteral("收到终止信号 %1，正在关闭");
        QVERIFY2(text.contains(request.arg(handled)), qPrintable(text));
        // No signal other than the handled one may be logged as a termination request.
        for (const int signalNumber : sent) {
            if (signalNumber != handled)
                QVERIFY2(!text.contains(request.arg(signalNumber)), qPrintable(text));
        }
    }

    // With APPDATA empty, the crash log must appear under root/data/Orvelle/Quillmarsh, the folder
    // run() reads in that case.
    void crashFolderFallsBackWithoutAppData()
    {
        QTemporaryDir root;
        const Outcome outcome = run({QStringLiteral("warning")}, QString(), root.path());
        QCOMPARE(outcome.code, 0);
        QVERIFY2(outcome.log.contains(QStringLiteral("[WRN] hello (:0)")), qPrintable(outcome.log));
    }
};

QM_TEST_GUILESS_MAIN(TestCrashGuardProcess)
#include "tst_crashguardprocess.moc"
